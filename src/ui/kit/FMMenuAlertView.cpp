/*
 * Draws a pop-up list over a whole window and reports the picked row through a callback. The
 * titles are kept as variants, turned into row values by reloadRows and painted by the registered
 * row kind. The panel and the table are built on first use, so titles can be set before the view
 * is opened. Having a parent widget is what counts as open: showWithView adopts the anchor's
 * window as parent and watches its resizes, and close undoes both.
 */
#include "ui/kit/FMMenuAlertView.h"

#include "presentation/FMRowModel.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMTableView.h"
#include "ui/kit/FMTheme.h"

#include <QGraphicsDropShadowEffect>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>

void FMMenuAlertCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto row = index.data(FMRowModel::RowValueRole).value<FMMenuAlertRow>();
    FMRowPaint::background(painter, option, FMTheme::color(FMTheme::Color::Background));
    // In a cell of 120 by 50 the inset of 15 leaves 90 by 20 for the text.
    FMRowPaint::elidedText(painter, option.rect.adjusted(15, 15, -15, -15), row.title,
                           FMTheme::font(FMTheme::Font::Large, true), FMTheme::color(FMTheme::Color::Text));
    FMRowPaint::separator(painter, option.rect, 15, FMTheme::color(FMTheme::Color::SecondaryBackground));
}

// --- Menu --------------------------------------------------------------------------

FMMenuAlertView::FMMenuAlertView(QWidget* parent) : FMView(parent) {
    setBackgroundColor(Qt::transparent);
    // The same name is given to the model in tableView; change both together.
    FMRowKinds::add<FMMenuAlertCell>(QStringLiteral("FMMenuAlertCell"));
}

int FMMenuAlertView::listHeightForCount(int count) {
    // Three titles give 150 and seven give 250, the height of five rows.
    if (count <= 0) return 0;
    return count <= 4 ? 50 * count : 250;
}

FMView* FMMenuAlertView::contentView() {
    if (!m_content) {
        m_content = FMView::make<FMView>();
        m_content->setBackgroundColor(FMTheme::color(FMTheme::Color::Background));
        auto* shadow = new QGraphicsDropShadowEffect(m_content);
        shadow->setColor(FMTheme::color(FMTheme::Color::Border));
        shadow->setOffset(3, 3);
        shadow->setBlurRadius(10);
        m_content->setGraphicsEffect(shadow);
    }
    return m_content;
}

FMTableView* FMMenuAlertView::tableView() {
    if (!m_table) {
        m_table = new FMTableView;
        m_model = new FMRowListModel<FMMenuAlertRow>(
            QStringLiteral("FMMenuAlertCell"), [](const FMMenuAlertRow& r) { return QString::number(r.row); },
            [](const FMMenuAlertRow& r) { return r.title; }, m_table);
        m_table->setModel(m_model);
        m_table->setUniformItemSizes(true);
        // The view has no selection model until setModel has run, so this connection must come
        // after it.
        connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
            const QModelIndexList rows = m_table->selectionModel()->selectedRows();
            if (didSelectRowEvent) didSelectRowEvent(rows.isEmpty() ? -1 : rows.first().row());
        });
    }
    return m_table;
}

void FMMenuAlertView::initSubViews() {
    FMView::initSubViews();
    contentView()->setParent(this);
    // m_content can be used directly because the contentView call above has created it. The
    // geometry set below is provisional: showWithView works it out again from the anchor.
    tableView()->enclosingScrollView()->setParent(m_content);
    m_content->setGeometry(0, height() - 20 - 300, 120, 300);
    m_table->setGeometry(m_content->rect());
}

QString FMMenuAlertView::titleAt(int row) const {
    // value() yields an invalid variant for a row out of range, so such a row gives a null string.
    const QVariant v = m_titles.value(row);
    return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
}

void FMMenuAlertView::setTitleArr(const QVariantList& titles) {
    m_titles = titles;
    reloadRows();
}

void FMMenuAlertView::setTitles(const QStringList& titles) {
    QVariantList list;
    for (const QString& t : titles) list << t;
    setTitleArr(list);
}

void FMMenuAlertView::reloadRows() {
    // Called for its side effect: m_model exists once the table has been built.
    tableView();
    QList<FMMenuAlertRow> rows;
    rows.reserve(m_titles.size());
    for (int row = 0; row < m_titles.size(); ++row) rows.append({row, titleAt(row)});
    m_model->setRows(std::move(rows));
}

void FMMenuAlertView::showWithView(QWidget* anchor) {
    if (isOpen() || !anchor || !anchor->window()) return;
    setUp();
    QWidget* host = anchor->window();
    setParent(host);
    setGeometry(host->rect());
    host->installEventFilter(this);
    // An anchor at y 400 with three titles gives a height of 150 and a top of 230, so the list
    // ends at 380.
    const QPoint at = anchor->mapTo(host, QPoint(0, 0));
    const int h = listHeightForCount(int(m_titles.size()));
    // The list's bottom edge 20 points above the anchor's top edge.
    m_content->setGeometry(at.x(), at.y() - 20 - h, anchor->width(), h);
    m_table->setGeometry(m_content->rect());
    raise();
    show();
}

void FMMenuAlertView::close() {
    // The filter goes first, while the host can still be found through parentWidget. Without a
    // parent the view can be opened again, and no host window deletes it any more.
    if (QWidget* host = parentWidget()) host->removeEventFilter(this);
    hide();
    setParent(nullptr);
}

void FMMenuAlertView::mousePressEvent(QMouseEvent* e) {
    // The backdrop takes every click outside the list (the anchor's too).
    if (!m_content || !m_content->geometry().contains(e->position().toPoint())) close();
    e->accept();
}

bool FMMenuAlertView::eventFilter(QObject* watched, QEvent* e) {
    if (watched == parentWidget() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return FMView::eventFilter(watched, e);
}
