#include "ui/kit/FMTableView.h"

#include "ui/kit/FMSwitchButton.h"
#include "ui/kit/FMTextField.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

FMTableView::FMTableView(QWidget* parent) : QTableView(parent) {
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTableView { background: transparent; }"));
    setShowGrid(false);
    setFocusPolicy(Qt::NoFocus);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsMovable(false);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { prepareForNewDisplay(); });
}

int FMTableView::contentHeight() const { return verticalHeader()->length(); }

void FMTableView::prepareForNewDisplay() {
    // Each step cancels the pending check and arms one new one: one check per pause.
    m_restPending.cancel();
    m_scrollAnimated = true;
    const int visible = viewport()->height();
    const int content = contentHeight();
    if (visible >= content) return;
    const double top = verticalScrollBar()->value();
    const double bottom = double(float(top + visible));
    if (bottom >= content) {
        if (m_state == 0) setState(1);
    } else if (m_state == 2) {
        setState(0);
    }
    m_lastRect = QRectF(0, top, viewport()->width(), visible);
    m_restPending.start(0.1, [this] { stopScrollAnimated(); });
}

void FMTableView::stopScrollAnimated() {
    m_scrollAnimated = false;
    m_restPending.cancel();
    const double content = contentHeight();
    if (m_lastRect.y() <= 0 && headerRefreshEvent) headerRefreshEvent();
    if (m_lastRect.y() + m_lastRect.height() >= content && footerRefreshEvent) footerRefreshEvent();
}

// --- Cell --------------------------------------------------------------------------

FMTableCellView::FMTableCellView(QWidget* parent) : FMView(parent) {}

QLabel* FMTableCellView::selectImgView() {
    if (!m_selectImg) {
        m_selectImg = new QLabel(this);
        m_selectImg->setAlignment(Qt::AlignCenter);
        m_selectImg->setAttribute(Qt::WA_TranslucentBackground);
        setTick();
    }
    return m_selectImg;
}

void FMTableCellView::setTick() {
    const QPixmap tick = FMKit::namedImage(selectImageName());
    selectImgView()->setPixmap(tick.isNull() ? tick : tick.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QWidget* FMTableCellView::contentView() {
    if (!m_content) m_content = FMView::make<FMView>(this);
    return m_content;
}

void FMTableCellView::initSubViews() {
    FMView::initSubViews();
    selectImgView();
    contentView();
    layoutColumns();
}

void FMTableCellView::addSubview(QWidget* view) {
    if (!view) return;
    if (view == m_selectImg || view == m_content) view->setParent(this);
    else view->setParent(contentView());
    view->show();
}

void FMTableCellView::setCellBackgroundColor(const QColor& color) {
    m_background = color;
    m_layer = color;
    static_cast<FMView*>(contentView())->setBackgroundColor(color);
    update();
}

void FMTableCellView::setIsEdit(bool on) {
    if (on == m_edit) return;
    m_edit = on;
    layoutColumns();
}

void FMTableCellView::setIsSelect(bool on) {
    if (on == m_select) return;
    m_select = on;
    if (on && selectBackgroundColor.isValid()) m_layer = selectBackgroundColor;
    if (!on && m_background.isValid()) m_layer = m_background;
    setTick();
    update();
}

void FMTableCellView::layoutColumns() {
    if (!m_selectImg || !m_content) return;
    const int w = selectColumnWidth();
    m_selectImg->setGeometry(0, 0, w, height());
    m_selectImg->setVisible(w > 0);
    m_content->setGeometry(w, 0, std::max(0, width() - w), height());
}

void FMTableCellView::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    layoutColumns();
}

void FMTableCellView::paintEvent(QPaintEvent* e) {
    if (m_layer.isValid() && m_layer.alpha() > 0) {
        QPainter p(this);
        p.fillRect(rect(), m_layer);
    }
    FMView::paintEvent(e);
}

FMSwitchTableCell::FMSwitchTableCell(QWidget* parent) : FMTableCellView(parent) {}

void FMSwitchTableCell::initSubViews() {
    FMTableCellView::initSubViews();
    m_title = new FMTextField;
    m_title->setReadOnly(true);
    m_title->setTextColor(QColor(40, 40, 40));
    QFont f = m_title->font();
    f.setPixelSize(13);
    m_title->setFont(f);
    m_title->setIsVerticallyCenter(true);
    addSubview(m_title);
    m_switch = new FMSwitchButton;
    m_switch->setTintColor(QColor(72, 84, 223));
    m_switch->setState(FMSwitchButton::On);
    addSubview(m_switch);
    connect(m_switch, &QAbstractButton::clicked, this, [this] {
        if (didChangeSwitchAction) didChangeSwitchAction(m_switch->state() == FMSwitchButton::On);
    });
}

void FMSwitchTableCell::resizeEvent(QResizeEvent* e) {
    FMTableCellView::resizeEvent(e);
    const QWidget* content = contentView();
    const int h = content->height(), w = content->width();
    const int switchX = std::max(15, w - 15 - 35);
    m_switch->setGeometry(switchX, (h - 25) / 2, 35, 25);
    m_title->setGeometry(15, 0, std::max(0, switchX - 15 - 15), h);
}

// --- Outline -----------------------------------------------------------------------

FMOutlineView::FMOutlineView(QWidget* parent) : QTreeView(parent) {
    setFrameShape(QFrame::NoFrame);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(10);
    setItemsExpandable(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; }"));
}

int FMOutlineView::levelOf(const QModelIndex& index) {
    int level = 0;
    for (QModelIndex i = index.parent(); i.isValid(); i = i.parent()) ++level;
    return level;
}

QRect FMOutlineView::frameOfCell(const QModelIndex& index) const {
    const QRect r = visualRect(index);
    return QRect(indentForLevel(levelOf(index)), r.y(), viewport()->width(), r.height());
}
