/*
 * Fills a table with rows pulled from a delegate and reports clicks back to it. reloadData asks
 * for the count and then for every row's height, kind and value, and hands the results to the
 * model, so painting reads stored values and not the delegate. The marked row is kept in
 * m_selectRow, apart from the table's own selection, which serves as a click signal and is emptied
 * after the report.
 */
#include "ui/kit/FMListPanel.h"

#include "presentation/FMRowModel.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMTableView.h"
#include "ui/kit/FMTheme.h"

#include <QItemSelectionModel>
#include <QPainter>

#include <algorithm>

FMListPanelRow FMListPanelCell::rowOf(const QModelIndex& index) {
    return index.data(FMRowModel::RowValueRole).value<FMListPanelRow>();
}

void FMListPanelCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const FMListPanelRow row = rowOf(index);
    // The mark is passed as the selected state on a copy of the option, so the row looks selected
    // though the table's selection does not hold it.
    QStyleOptionViewItem marked = option;
    if (row.isSelect) marked.state |= QStyle::State_Selected;
    FMRowPaint::background(painter, marked);
    FMRowPaint::elidedText(painter, option.rect.adjusted(10, 0, -10, 0), row.value.toString(),
                           FMTheme::font(FMTheme::Font::Body), FMTheme::color(FMTheme::Color::Text));
}

FMListPanel::FMListPanel(QWidget* parent) : FMPanel(parent) {
    m_background = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
    setAttribute(Qt::WA_TranslucentBackground, false);
    FMRowKinds::add<FMListPanelCell>(QStringLiteral("FMListPanelCell"));
}

void FMListPanel::initSubViews() {
    FMPanel::initSubViews();
    m_table = new FMTableView(this);
    m_model = new FMRowListModel<FMListPanelRow>(
        QStringLiteral("FMListPanelCell"), [](const FMListPanelRow& r) { return QString::number(r.row); },
        [](const FMListPanelRow& r) { return r.value.toString(); }, m_table);
    m_model->setKindOf([](const FMListPanelRow& r) { return r.cellClass; });
    m_model->setSizeOf([](const FMListPanelRow& r) { return QSize(0, r.height); });
    m_table->setModel(m_model);
    m_table->setGeometry(rect());
    // Connected after setModel, which gives the view a new selection model. Clearing the selection
    // raises this signal again, with no rows, and the empty check ends it there.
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
    // m_table and m_model are null until initSubViews has run, so setUp comes before their first
    // use.
    setUp();
    m_numberRow = m_delegate ? std::max<qint64>(0, m_delegate->numberOfRowsInFMListPanel(this)) : 0;
    QList<FMListPanelRow> rows;
    rows.reserve(m_numberRow);
    // Only list cells are shown; any other kind is an empty row.
    QHash<QString, bool> listCells;
    // Remembers the answer per name for this reload: 100 rows of one kind make one trial object. A
    // name that makes no list cell becomes the empty string.
    const auto listCellClass = [&](const QString& name) {
        auto it = listCells.constFind(name);
        if (it == listCells.constEnd())
            it = listCells.insert(name, dynamic_cast<FMListPanelCell*>(FMRowKinds::make(name).get()) != nullptr);
        return *it ? name : QString();
    };
    for (qint64 row = 0; row < m_numberRow; ++row) {
        FMListPanelRow value;
        value.row = row;
        value.isSelect = row == m_selectRow;
        // The fraction is cut off and the result is at least 1: 30.7 gives 30, and the delegate's
        // default of 0 gives 1.
        value.height = std::max(1, int(m_delegate->listPanelHeightOfRow(this, row)));
        value.cellClass = listCellClass(m_delegate->listPanelCellClassForRow(this, row));
        value.value = m_delegate->listPanelValueForRow(this, row);
        rows.append(std::move(value));
    }
    m_model->setRows(std::move(rows));
}

std::optional<FMListPanelRow> FMListPanel::cellAt(qint64 row) const {
    if (row < 0 || row >= m_model->rowCount()) return std::nullopt;
    const FMListPanelRow& value = m_model->valueAt(int(row));
    if (value.cellClass.isEmpty()) return std::nullopt;
    return value;
}

void FMListPanel::selectRow(qint64 row) {
    setUp();
    // Bounded by the count of the last reload: row 7 of 3 becomes 2. With no rows the upper bound
    // stays 0, as clamp needs a range that is not reversed. The reload may change the count, hence
    // the second check before scrolling.
    m_selectRow = std::clamp<qint64>(row, 0, std::max<qint64>(0, m_numberRow - 1));
    reloadData();
    if (m_selectRow < m_numberRow) m_table->scrollTo(m_model->index(int(m_selectRow), 0));
}

void FMListPanel::didClickRow(qint64 row) {
    if (row < 0 || row >= m_numberRow) return;
    if (m_delegate) m_delegate->listPanelDidSelectCellForRow(this, row);
    // Cleared after the report, so that a second click on the same row changes the selection again
    // and is heard.
    m_table->clearSelection();
}
