#include "ui/kit/FMMenuAlertView.h"

#include "ui/kit/FMTableView.h"
#include "ui/kit/FMTextField.h"

#include <QGraphicsDropShadowEffect>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>

FMMenuAlertCell::FMMenuAlertCell(QWidget* parent) : FMView(parent) { setBackgroundColor(Qt::white); }

FMTextField* FMMenuAlertCell::titleField() {
    if (!m_title) {
        m_title = new FMTextField(this);
        m_title->setReadOnly(true);
        m_title->setBackgroundColor(Qt::white);
        m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_title->setTextColor(QColor(40, 40, 40));
        QFont f = m_title->font();
        f.setPixelSize(15);
        f.setBold(true);
        m_title->setFont(f);
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return m_title;
}

void FMMenuAlertCell::initSubViews() {
    FMView::initSubViews();
    titleField();
}

void FMMenuAlertCell::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    titleField()->setGeometry(rect().adjusted(15, 15, -15, -15));
}

void FMMenuAlertCell::paintEvent(QPaintEvent* e) {
    FMView::paintEvent(e);
    QPainter p(this);
    p.fillRect(QRect(15, height() - 1, width() - 15, 1), QColor(248, 248, 248));
}

// --- Menu --------------------------------------------------------------------------

FMMenuAlertView::FMMenuAlertView(QWidget* parent) : FMView(parent) { setBackgroundColor(Qt::transparent); }

int FMMenuAlertView::listHeightForCount(int count) {
    if (count <= 0) return 0;
    return count <= 4 ? 50 * count : 250;
}

FMView* FMMenuAlertView::contentView() {
    if (!m_content) {
        m_content = FMView::make<FMView>();
        m_content->setBackgroundColor(Qt::white);
        auto* shadow = new QGraphicsDropShadowEffect(m_content);
        shadow->setColor(Qt::lightGray);
        shadow->setOffset(3, 3);
        shadow->setBlurRadius(10);
        m_content->setGraphicsEffect(shadow);
    }
    return m_content;
}

FMTableView* FMMenuAlertView::tableView() {
    if (!m_table) {
        m_table = new FMTableView;
        m_model = new QStandardItemModel(0, 1, m_table);
        m_table->setModel(m_model);
        m_table->verticalHeader()->setDefaultSectionSize(50);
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
    tableView()->enclosingScrollView()->setParent(m_content);
    m_content->setGeometry(0, height() - 20 - 300, 120, 300);
    m_table->setGeometry(m_content->rect());
}

QString FMMenuAlertView::titleAt(int row) const {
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
    FMTableView* table = tableView();
    m_model->setRowCount(0);
    m_model->setRowCount(int(m_titles.size()));
    for (int row = 0; row < m_titles.size(); ++row) {
        auto* cell = FMView::make<FMMenuAlertCell>();
        cell->setObjectName(QStringLiteral("FMMenuAlertCell"));
        cell->titleField()->setStringValue(titleAt(row));
        table->setIndexWidget(m_model->index(row, 0), cell);
    }
}

void FMMenuAlertView::showWithView(QWidget* anchor) {
    if (isOpen() || !anchor || !anchor->window()) return;
    setUp();
    QWidget* host = anchor->window();
    setParent(host);
    setGeometry(host->rect());
    host->installEventFilter(this);
    const QPoint at = anchor->mapTo(host, QPoint(0, 0));
    const int h = listHeightForCount(int(m_titles.size()));
    // The list's bottom edge 20 points above the anchor's top edge.
    m_content->setGeometry(at.x(), at.y() - 20 - h, anchor->width(), h);
    m_table->setGeometry(m_content->rect());
    m_table->setColumnWidth(0, anchor->width());
    raise();
    show();
}

void FMMenuAlertView::close() {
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
