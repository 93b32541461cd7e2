/*
 * Builds and lays out list rows, and works out row frames for an outline. A cell has a tick column
 * and a content area, both created on first use; layoutColumns() divides the width between them
 * according to edit mode. Views added to a cell become children of the content area, so they move
 * with it when the column opens. The cell paints its own colour layer, which selection may
 * replace.
 */
#include "ui/kit/FMTableView.h"

#include "ui/kit/FMSwitchButton.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"

#include <QPainter>

// --- Cell --------------------------------------------------------------------------

FMTableCellView::FMTableCellView(QWidget* parent) : FMView(parent) {}

QLabel* FMTableCellView::selectImgView() {
    if (!m_selectImg) {
        m_selectImg = new QLabel(this);
        m_selectImg->setAlignment(Qt::AlignCenter);
        m_selectImg->setAttribute(Qt::WA_TranslucentBackground);
        // setTick() calls selectImgView() again, so the pointer must already be set here or the
        // two would recurse without end.
        setTick();
    }
    return m_selectImg;
}

void FMTableCellView::setTick() {
    const QPixmap tick = FMKit::namedImage(selectImageName());
    // A null pixmap is passed on unscaled and leaves the column without a tick. Otherwise the
    // image fits a 20 x 20 box in its own proportions: 40 x 20 becomes 20 x 10.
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
    // The cell's two own parts stay directly under it; the content view cannot become its own
    // parent.
    if (view == m_selectImg || view == m_content) view->setParent(this);
    else view->setParent(contentView());
    // setParent() hides a widget, so it has to be shown again.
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
    // An invalid colour is skipped and the layer keeps the one it has.
    if (on && selectBackgroundColor.isValid()) m_layer = selectBackgroundColor;
    if (!on && m_background.isValid()) m_layer = m_background;
    // Must follow the change of m_select, from which the image name is chosen.
    setTick();
    update();
}

void FMTableCellView::layoutColumns() {
    if (!m_selectImg || !m_content) return;
    const int w = selectColumnWidth();
    m_selectImg->setGeometry(0, 0, w, height());
    m_selectImg->setVisible(w > 0);
    // At width 300 in edit mode the content starts at 60 and is 240 wide; below 60 its width stops
    // at 0.
    m_content->setGeometry(w, 0, std::max(0, width() - w), height());
}

void FMTableCellView::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    layoutColumns();
}

void FMTableCellView::paintEvent(QPaintEvent* e) {
    // Filled before the base class paints, so the base drawing lies on top.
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
    m_title->setTextColor(FMTheme::color(FMTheme::Color::Text));
    m_title->setFont(FMTheme::font(FMTheme::Font::Body));
    m_title->setIsVerticallyCenter(true);
    addSubview(m_title);
    m_switch = new FMSwitchButton;
    m_switch->setTintColor(FMTheme::color(FMTheme::Color::Accent));
    m_switch->setState(FMSwitchButton::On);
    addSubview(m_switch);
    connect(m_switch, &QAbstractButton::clicked, this, [this] {
        // The switch sets its state before it emits clicked(), so this reads the new value.
        // setState() sends no clicked(), so setting the switch from code is not reported.
        if (didChangeSwitchAction) didChangeSwitchAction(m_switch->state() == FMSwitchButton::On);
    });
}

void FMSwitchTableCell::resizeEvent(QResizeEvent* e) {
    // The base class sizes the content view first, and the lines below measure it.
    FMTableCellView::resizeEvent(e);
    const QWidget* content = contentView();
    const int h = content->height(), w = content->width();
    // Content of 320 x 44 puts the switch at x 270, y 9 and gives the title 240. At width 60 the
    // switch stays at 15 and the title shrinks to 0.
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
    QPalette clear = palette();
    // With a clear base colour and no viewport fill, whatever lies behind the view shows through.
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    viewport()->setAutoFillBackground(false);
}

int FMOutlineView::levelOf(const QModelIndex& index) {
    int level = 0;
    // Counts the valid ancestors: a top row has none and gives 0, its grandchild gives 2. An
    // invalid index also gives 0.
    for (QModelIndex i = index.parent(); i.isValid(); i = i.parent()) ++level;
    return level;
}

QRect FMOutlineView::frameOfCell(const QModelIndex& index) const {
    const QRect r = visualRect(index);
    // Just the vertical place comes from visualRect(). At level 2 in a 300 wide viewport x is 20
    // and the width stays 300.
    return QRect(indentForLevel(levelOf(index)), r.y(), viewport()->width(), r.height());
}
