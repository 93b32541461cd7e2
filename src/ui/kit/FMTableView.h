#pragma once

#include "ui/kit/FMListView.h"
#include "ui/kit/FMView.h"

#include <QLabel>
#include <QTreeView>

#include <functional>

class FMSwitchButton;
class FMTextField;

// The lists' older name: an FMListView (painted rows, refresh events at
// the edges, its own scroll view) under the name the screens know.
class FMTableView : public FMListView {
    Q_OBJECT
public:
    using FMListView::FMListView;
};

// A row of the lists: a content area, and a selection column with a tick
// that opens to 60 points in edit mode (the content moves right). Views a
// subclass adds through addSubview land in the content view.
class FMTableCellView : public FMView {
    Q_OBJECT
public:
    explicit FMTableCellView(QWidget* parent = nullptr);

    QLabel* selectImgView();
    QWidget* contentView();
    void addSubview(QWidget* view);

    QColor cellBackgroundColor() const { return m_background; }
    // The cell's and the content view's background.
    void setCellBackgroundColor(const QColor& color);
    QColor selectBackgroundColor;
    // The colour the cell itself shows now.
    QColor layerColor() const { return m_layer; }

    bool isEdit() const { return m_edit; }
    void setIsEdit(bool on);
    bool isSelect() const { return m_select; }
    void setIsSelect(bool on);
    // The tick's image name ("icon_select_yes" / "icon_select_no").
    QString selectImageName() const { return m_select ? QStringLiteral("icon_select_yes") : QStringLiteral("icon_select_no"); }
    int selectColumnWidth() const { return m_edit ? 60 : 0; }

protected:
    void initSubViews() override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void layoutColumns();
    void setTick();
    QLabel* m_selectImg = nullptr;
    FMView* m_content = nullptr;
    QColor m_background;
    QColor m_layer;
    bool m_edit = false;
    bool m_select = false;
};

// A settings row: a title and a switch (on at first) reporting its state.
class FMSwitchTableCell : public FMTableCellView {
    Q_OBJECT
public:
    explicit FMSwitchTableCell(QWidget* parent = nullptr);
    FMTextField* titleLabel() const { return m_title; }
    FMSwitchButton* switchButton() const { return m_switch; }
    std::function<void(bool on)> didChangeSwitchAction;

protected:
    void initSubViews() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    FMTextField* m_title = nullptr;
    FMSwitchButton* m_switch = nullptr;
};

// The outline counterpart: no disclosure triangles, rows indented 10 points
// per level and as wide as the view.
class FMOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit FMOutlineView(QWidget* parent = nullptr);
    static int indentForLevel(int level) { return 10 * level; }
    // The level of a row (0 at the top).
    static int levelOf(const QModelIndex& index);
    QRect frameOfCell(const QModelIndex& index) const;

protected:
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
};
