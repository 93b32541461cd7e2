/*
 * Shows a short list of text choices in a pop-over and reports the picked row through
 * didSelectRow. The choices and the marked row live in m_data and m_current, and either setter
 * rebuilds the rows from them, so the table holds no data of its own. The table exists once
 * initSubViews has run; setDataSource forces that set-up before sizing, while a row set earlier is
 * kept and marked at the next rebuild.
 */
#include "ui/chatsettings/FMEncryptTypeListPanel.h"

#include "presentation/FMRowModel.h"
#include "ui/kit/FMListPanel.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTheme.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QVBoxLayout>

#include <algorithm>

FMEncryptTypeListPanel::FMEncryptTypeListPanel(QWidget* parent) : FMPanel(parent) {
    m_background = Qt::white;
    FMRowKinds::add<FMListPanelCell>(QStringLiteral("FMListPanelCell"));
}

void FMEncryptTypeListPanel::initSubViews() {
    FMPanel::initSubViews();
    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new FMListView;
    m_model = new FMRowListModel<FMListPanelRow>(
        QStringLiteral("FMListPanelCell"), [](const FMListPanelRow& r) { return QString::number(r.row); },
        [](const FMListPanelRow& r) { return r.value.toString(); }, m_table);
    m_model->setSizeOf([](const FMListPanelRow&) { return QSize(0, kRowHeight); });
    m_table->setModel(m_model);
    auto* shadow = new QGraphicsDropShadowEffect(m_table);
    shadow->setColor(Qt::lightGray);
    shadow->setOffset(3, 3);
    shadow->setBlurRadius(10);
    m_table->setGraphicsEffect(shadow);
    m_table->setFixedSize(kMinTextWidth + 20, 0);
    layout->addWidget(m_table);
    connect(m_table, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        pickRow(index.row());
    });
}

// The width follows the longest text between two limits: texts 120 and 210 wide give 210 + 20 =
// 230, one of 400 is cut to 300 and gives 320. Seven choices are 30 * 5 = 150 high; none gives
// height 0.
QSize FMEncryptTypeListPanel::listSizeFor(const QStringList& data) {
    const QFontMetrics fm(FMTheme::font(FMTheme::Font::Medium));
    int widest = kMinTextWidth;
    for (const QString& text : data)
        widest = std::max(widest, std::min(300, fm.boundingRect(QRect(0, 0, 300, 20), Qt::AlignLeft, text).width()));
    return {widest + 20, kRowHeight * int(std::min<qsizetype>(data.size(), kMaxRows))};
}

void FMEncryptTypeListPanel::setDataSource(const QStringList& data) {
    m_data = data;
    if (!isSetUp()) setUp();
    const QSize size = listSizeFor(data);
    m_table->setFixedSize(size);
    resize(size);
    reloadTableView();
    if (preferredRect.isValid()) updatePanelFrame();
}

void FMEncryptTypeListPanel::setCurrentSelectRow(qint64 row) {
    m_current = row;
    reloadTableView();
}

void FMEncryptTypeListPanel::reloadTableView() {
    if (!m_model) return;
    QList<FMListPanelRow> rows;
    for (qsizetype i = 0; i < m_data.size(); ++i)
        rows << FMListPanelRow{i, i == m_current, kRowHeight, QStringLiteral("FMListPanelCell"), m_data.at(i)};
    m_model->setRows(rows);
    // A marked row past the fifth could be out of sight, so the list scrolls to it; -1 or a row
    // beyond the data skips this.
    if (m_current >= 0 && m_current < m_data.size()) m_table->scrollTo(m_model->index(int(m_current)));
}

void FMEncryptTypeListPanel::pickRow(qint64 row) {
    if (row < 0 || row >= m_data.size()) return;
    closePanel();
    if (didSelectRow) didSelectRow(row);
    if (m_table) m_table->clearSelection();
}
