#pragma once

#include "ui/kit/FMPanel.h"

class FMTableView;
class FMListPanel;
class QStandardItemModel;

// A row of the list panel: carries whether it is the marked row.
class FMListPanelCell : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool isSelect = false;
};

// What the list panel asks its owner; every answer is optional.
class FMListPanelDelegate {
public:
    virtual ~FMListPanelDelegate() = default;
    virtual qint64 numberOfRowsInFMListPanel(FMListPanel*) { return 0; }
    virtual double listPanelHeightOfRow(FMListPanel*, qint64) { return 0; }
    virtual QWidget* listPanelViewForRow(FMListPanel*, qint64) { return nullptr; }
    virtual void listPanelDidSelectCellForRow(FMListPanel*, qint64) {}
};

// A pop-over list panel whose rows come from its delegate; one row can be
// marked (selectRow), a click on a row is reported and the table's own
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
    // A click on a row (the table's selection reports it).
    void didClickRow(qint64 row);

protected:
    void initSubViews() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    FMListPanelDelegate* m_delegate = nullptr;
    FMTableView* m_table = nullptr;
    QStandardItemModel* m_model = nullptr;
    qint64 m_numberRow = 0;
    qint64 m_selectRow = 0;
};
