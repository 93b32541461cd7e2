#include "ui/kit/FMListPanel.h"

#include "ui/kit/FMTableView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStandardItemModel>

#include <algorithm>

FMListPanel::FMListPanel(QWidget* parent) : FMPanel(parent) {
    m_background = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
    setAttribute(Qt::WA_TranslucentBackground, false);
}

void FMListPanel::initSubViews() {
    FMPanel::initSubViews();
    m_table = new FMTableView(this);
    m_model = new QStandardItemModel(0, 1, m_table);
    m_table->setModel(m_model);
    m_table->setGeometry(rect());
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        if (!rows.isEmpty()) didClickRow(rows.first().row());
    });
}

void FMListPanel::resizeEvent(QResizeEvent* e) {
    FMPanel::resizeEvent(e);
    if (m_table) m_table->setGeometry(rect());
}

void FMListPanel::setListDelegate(FMListPanelDelegate* delegate) {
    m_delegate = delegate;
    reloadData();
}

void FMListPanel::reloadData() {
    setUp();
    m_numberRow = m_delegate ? std::max<qint64>(0, m_delegate->numberOfRowsInFMListPanel(this)) : 0;
    m_model->setRowCount(0);
    m_model->setRowCount(int(m_numberRow));
    for (qint64 row = 0; row < m_numberRow; ++row) {
        const double height = m_delegate->listPanelHeightOfRow(this, row);
        m_table->verticalHeader()->resizeSection(int(row), std::max(1, int(height)));
        QWidget* view = m_delegate->listPanelViewForRow(this, row);
        auto* cell = qobject_cast<FMListPanelCell*>(view);
        if (!cell) {
            // Only list cells are shown; anything else becomes an empty row.
            delete view;
            view = new QWidget;
        } else {
            cell->isSelect = row == m_selectRow;
        }
        m_table->setIndexWidget(m_model->index(int(row), 0), view);
    }
}

void FMListPanel::selectRow(qint64 row) {
    setUp();
    m_selectRow = std::clamp<qint64>(row, 0, std::max<qint64>(0, m_numberRow - 1));
    reloadData();
    if (m_selectRow < m_numberRow) m_table->scrollTo(m_model->index(int(m_selectRow), 0));
}

void FMListPanel::didClickRow(qint64 row) {
    if (row < 0 || row >= m_numberRow) return;
    if (m_delegate) m_delegate->listPanelDidSelectCellForRow(this, row);
    m_table->clearSelection();
}
