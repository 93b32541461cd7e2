#pragma once

#include "ui/kit/FMPanel.h"
#include "ui/kit/FMRowKind.h"

#include <QVariant>

#include <optional>

class FMTableView;
class FMListPanel;
template <typename T>
class FMRowListModel;

// The value of one row of the list panel: its place, whether it is the
// marked row, and what the panel's delegate gave for it.
struct FMListPanelRow {
    qint64 row = 0;
    bool isSelect = false;
    int height = 0;
    QString cellClass; // empty: not a list cell, an empty row
    QVariant value;
};
Q_DECLARE_METATYPE(FMListPanelRow)

// The row kind of the list panel (and the base of its screens' row kinds):
// paints the value's text, on the selection colour when it is the marked row.
class FMListPanelCell : public FMRowKind {
public:
    QSize naturalSize() const override { return {0, 0}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    static FMListPanelRow rowOf(const QModelIndex& index);
};

// What the list panel asks its owner; every answer is optional. A row is
// painted by the row kind named by listPanelCellClassForRow (an
// FMListPanelCell or a kind derived from it, see FMRowKinds) from the value
// listPanelValueForRow gives; any other name is an empty row.
class FMListPanelDelegate {
public:
    virtual ~FMListPanelDelegate() = default;
    virtual qint64 numberOfRowsInFMListPanel(FMListPanel*) { return 0; }
    virtual double listPanelHeightOfRow(FMListPanel*, qint64) { return 0; }
    virtual QString listPanelCellClassForRow(FMListPanel*, qint64) { return QStringLiteral("FMListPanelCell"); }
    virtual QVariant listPanelValueForRow(FMListPanel*, qint64) { return {}; }
    virtual void listPanelDidSelectCellForRow(FMListPanel*, qint64) {}
};

// A pop-over list panel whose rows come from its delegate; one row can be
// marked (selectRow), a click on a row is reported and the list's own
// selection cleared.
class FMListPanel : public FMPanel {
    Q_OBJECT
public:
    explicit FMListPanel(QWidget* parent = nullptr);

    // Not owned: the delegate outlives the panel or clears itself first.
    void setListDelegate(FMListPanelDelegate* delegate);
    FMListPanelDelegate* listDelegate() const { return m_delegate; }
    FMTableView* tableView() const { return m_table; }
    qint64 numberRow() const { return m_numberRow; }
    qint64 selectedRow() const { return m_selectRow; }
    // Clamped to the rows there are; reloads and scrolls the row into view.
    void selectRow(qint64 row);
    void reloadData();
    // A click on a row (the list's selection reports it).
    void didClickRow(qint64 row);
    // The value a row is painted from; none when its kind is no list cell.
    std::optional<FMListPanelRow> cellAt(qint64 row) const;

protected:
    void initSubViews() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    FMListPanelDelegate* m_delegate = nullptr;
    FMTableView* m_table = nullptr;
    FMRowListModel<FMListPanelRow>* m_model = nullptr;
    qint64 m_numberRow = 0;
    qint64 m_selectRow = 0;
};
