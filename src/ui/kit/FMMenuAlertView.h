#pragma once

#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMView.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>

class FMTableView;
template <typename T>
class FMRowListModel;

// The value of one menu row.
struct FMMenuAlertRow {
    int row = 0;
    QString title; // empty for a title that is not a string
};
Q_DECLARE_METATYPE(FMMenuAlertRow)

// The row kind of the pop-up list menu: a bold title over a thin bottom
// line, 50 points high.
class FMMenuAlertCell : public FMRowKind {
public:
    QSize naturalSize() const override { return {120, 50}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A light pop-up menu drawn inside a window: a white list of titled rows
// 20 points above its anchor, left-aligned with it and as wide, over a
// transparent backdrop covering the window; a click on the backdrop closes
// it, picking a row does not.
class FMMenuAlertView : public FMView {
    Q_OBJECT
public:
    explicit FMMenuAlertView(QWidget* parent = nullptr);

    // The row titles; a title that is not a string shows an empty row.
    QVariantList titleArr() const { return m_titles; }
    void setTitleArr(const QVariantList& titles);
    void setTitles(const QStringList& titles);

    // Called when the selected row changes (-1 when cleared).
    std::function<void(qint64 row)> didSelectRowEvent;

    FMView* contentView();
    FMTableView* tableView();

    // Opens over the anchor; nothing while already open.
    void showWithView(QWidget* anchor);
    bool isOpen() const { return parentWidget() != nullptr; }
    void close();

    // 50 points per title up to 4, 250 from 5 on, 0 for none.
    static int listHeightForCount(int count);
    QString titleAt(int row) const;

protected:
    void initSubViews() override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void reloadRows();

    QVariantList m_titles;
    FMView* m_content = nullptr;
    FMTableView* m_table = nullptr;
    FMRowListModel<FMMenuAlertRow>* m_model = nullptr;
};
