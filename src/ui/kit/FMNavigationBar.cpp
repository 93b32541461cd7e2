/*
 * Keeps what a screen wants in its title bar apart from the widgets that display it. An item
 * stores the texts, images and extra views and emits changed after an edit; the bar listens to the
 * one item applied to it and redraws itself from it in showItem, which ends in layoutBar. Null and
 * empty strings differ throughout: null means there is no button or title, empty means there is
 * one without text. Extra views are borrowed from the screen while its item is shown and handed
 * back by takeBackAccessories. The widgets are created in initSubViews, which has to run before an
 * item is applied.
 */
#include "ui/kit/FMNavigationBar.h"

#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"

#include <QEvent>

#include <algorithm>

namespace {
constexpr int kBand = 34;      // height of the buttons and the title
constexpr int kBottom = 5;     // gap below them
// Space between neighbours and at the bar's edges, except that a shown back button starts at 10.
constexpr int kGap = 8;
} // namespace

// --- Item ----------------------------------------------------------------------------

void FMNavigationItem::setBarHidden(bool hidden) {
    m_barHidden = hidden;
    Q_EMIT changed();
}

void FMNavigationItem::setTitle(const QString& title) {
    m_title = title;
    // Cleared before the signal, so that the bar redraws once with the title and the visibility
    // both up to date.
    m_barHidden = false;
    Q_EMIT changed();
}

void FMNavigationItem::setBackButton(const QString& title) {
    // A null title would make hasBack report no button, so it is stored as empty.
    m_backTitle = title.isNull() ? QStringLiteral("") : title;
    m_backHeading = false;
    m_barHidden = false;
    Q_EMIT changed();
}

void FMNavigationItem::setBackHeading(const QString& title) {
    m_backTitle = title.isNull() ? QStringLiteral("") : title;
    m_backHeading = true;
    m_barHidden = false;
    Q_EMIT changed();
}

void FMNavigationItem::clearBack() {
    m_backTitle = QString();
    m_backHeading = false;
    Q_EMIT changed();
}

void FMNavigationItem::setRightButton(const QString& title, const QPixmap& image, const QString& accessibleName) {
    // Stored as empty rather than null, so hasRight holds for a button that has an image and no
    // text.
    m_rightTitle = title.isNull() ? QStringLiteral("") : title;
    m_rightImage = image;
    m_rightName = accessibleName;
    m_barHidden = false;
    Q_EMIT changed();
}

void FMNavigationItem::clearRight() {
    // hasRight looks at the title and the image, so both have to become null.
    m_rightTitle = QString();
    m_rightImage = QPixmap();
    m_rightName = QString();
    Q_EMIT changed();
}

QList<QWidget*> FMNavigationItem::accessories() const {
    QList<QWidget*> views;
    // The pointers are weak: a view its screen has deleted meanwhile is left out.
    for (const auto& v : m_accessories)
        if (v) views << v.data();
    return views;
}

void FMNavigationItem::setAccessories(const QList<QWidget*>& views) {
    m_accessories.clear();
    // Ownership and parent stay as they are here; the bar reparents the views when it shows the
    // item.
    for (QWidget* v : views) m_accessories << v;
    Q_EMIT changed();
}

// --- Button --------------------------------------------------------------------------

FMNavigationButton::FMNavigationButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void FMNavigationButton::updateNavButtonConfig() {
    switch (m_style) {
    case Normal:
        // Visibility follows the title being non-null, so an empty title shows the button. Callers
        // that want a titled button hidden must hide it after their last call that ends up here.
        setHidden(!hasTitle());
        setEnabled(true);
        break;
    case TitleOnly:
        setHidden(!hasTitle());
        setEnabled(false);
        // The heading is drawn in the normal title colour.
        m_cell.disableTitleColor = m_cell.titleColor;
        break;
    // The style is a plain number, so other values can arrive; they leave visibility and the
    // enabled state as they were.
    default:
        break;
    }
    m_cell.applyTo(this);
}

void FMNavigationButton::setStyle(quint64 style) {
    if (style == m_style) return;
    if (m_style == Normal && style == TitleOnly) m_cell.disableTitleColor = QColor();
    m_style = style;
    updateNavButtonConfig();
}

void FMNavigationButton::setTitleColor(const QColor& color) {
    if (color == m_cell.titleColor) return;
    m_cell.titleColor = color;
    if (m_style == TitleOnly) m_cell.disableTitleColor = color;
    updateNavButtonConfig();
}

void FMNavigationButton::setDisableTitleColor(const QColor& color) {
    if (color == m_cell.disableTitleColor) return;
    // Lasts in the Normal style; under TitleOnly the update below puts the title colour back in
    // its place.
    m_cell.disableTitleColor = color;
    updateNavButtonConfig();
}

void FMNavigationButton::setTitle(const QString& title) {
    m_title = title.isNull() ? QStringLiteral("") : title;
    setText(m_title);
    updateNavButtonConfig();
}

void FMNavigationButton::clearTitle() {
    m_title = QString();
    setText(QString());
    updateNavButtonConfig();
}

void FMNavigationButton::showToOnlyTitle(const QString& title) {
    // setStyle returns early when the style is already set; setTitle then still applies the
    // configuration.
    setStyle(TitleOnly);
    setTitle(title);
}

// --- Bar -----------------------------------------------------------------------------

namespace {
QIcon backImage() { return QIcon(FMKit::namedImage(QStringLiteral("officialself.accounts_return"))); }
} // namespace

FMNavigationBar::FMNavigationBar(QWidget* parent) : FMView(parent) {
    setBackgroundColor(FMTheme::color(FMTheme::Color::Background));
}

void FMNavigationBar::initSubViews() {
    FMView::initSubViews();
    m_back = new FMNavigationButton(this);
    m_title = new FMLabel(this);
    m_right = new FMNavigationButton(this);
    m_line = new QWidget(this);
    m_line->setAutoFillBackground(true);
    QPalette line = m_line->palette();
    line.setColor(QPalette::Window, FMTheme::color(FMTheme::Color::Separator));
    m_line->setPalette(line);
    m_back->setAccessibleName(FMKit::localized(QStringLiteral("返回")));
    // One connection per button for the bar's life: a click goes to the
    // item shown at that moment.
    connect(m_back, &QAbstractButton::clicked, this, [this] { Q_EMIT backClicked(); });
    connect(m_right, &QAbstractButton::clicked, this, [this] {
        // The weak pointer is null when no item is applied or the item has been deleted; the click
        // then goes nowhere.
        if (m_item) Q_EMIT m_item->rightTriggered();
    });
    resetNavigationBar();
}

void FMNavigationBar::applyItem(FMNavigationItem* item) {
    if (m_item != item) {
        // Otherwise edits to the previous screen's item would go on redrawing the bar. Applying
        // the same item again keeps its connection and just redraws.
        disconnect(m_itemChanged);
        m_item = item;
        if (item) m_itemChanged = connect(item, &FMNavigationItem::changed, this, [this] { showItem(); });
    }
    showItem();
}

void FMNavigationBar::showItem() {
    FMNavigationItem* item = m_item;
    if (!item) return;
    setVisible(!item->isBarHidden());
    m_title->setText(item->title());
    if (item->hasBack()) {
        if (item->isBackHeading()) {
            // A heading leads nowhere: no back arrow beside it.
            m_back->setIcon(QIcon());
            m_back->showToOnlyTitle(item->backTitle());
        } else {
            m_back->setIcon(backImage());
            // Brings back the enabled state that an earlier heading switched off.
            m_back->setStyle(FMNavigationButton::Normal);
            m_back->setTitle(item->backTitle());
        }
        m_back->show();
    } else {
        m_back->hide();
    }
    if (item->hasRight()) {
        m_right->setIcon(QIcon(item->rightImage()));
        m_right->setTitle(item->rightTitle());
        m_right->setAccessibleName(item->rightAccessibleName().isEmpty() ? item->rightTitle() : item->rightAccessibleName());
        m_right->show();
    } else {
        m_right->hide();
    }
    // Done before the new views are added, so that a view listed by both the old and the new item
    // ends up on the bar.
    takeBackAccessories();
    for (QWidget* v : item->accessories()) {
        v->setParent(this);
        // Changing the parent hides a widget, so it has to be shown again.
        v->show();
        m_shownAccessories << v;
    }
    layoutBar();
}

void FMNavigationBar::takeBackAccessories() {
    // Another screen's buttons leave the bar, hidden; their screen still owns them.
    for (const auto& v : m_shownAccessories)
        if (v) {
            v->hide();
            v->setParent(nullptr);
        }
    m_shownAccessories.clear();
}

void FMNavigationBar::resetNavigationBar() {
    if (!isSetUp()) setUp();
    // The current item stays connected through a reset; applying another item or null afterwards
    // ends that.
    hide();
    const QColor titleColor = FMTheme::color(FMTheme::Color::Text);
    m_back->setIcon(backImage());
    m_back->setIconSize(QSize(15, 15));
    m_back->setFont(FMTheme::font(FMTheme::Font::Large));
    m_back->setTitle(QStringLiteral(""));
    m_back->setTitleColor(titleColor);

    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(FMTheme::font(FMTheme::Font::Title));
    m_title->setTextColor(titleColor);
    m_title->setText(QStringLiteral(""));

    m_right->setIcon(QIcon());
    m_right->setFont(FMTheme::font(FMTheme::Font::Large));
    m_right->setTitle(QStringLiteral(""));
    m_right->setTitleColor(titleColor);
    m_right->setAccessibleName(QString());
    // Setting titles shows a titled button, so the hiding comes last.
    m_back->hide();
    m_right->hide();
    takeBackAccessories();
    layoutBar();
}

void FMNavigationBar::setVisible(bool visible) {
    // isHidden tells the bar's own state, whereas isVisible would also depend on its ancestors.
    // Comparing before and after keeps repeated calls from emitting the signal.
    const bool wasHidden = isHidden();
    FMView::setVisible(visible);
    if (wasHidden != isHidden()) Q_EMIT hiddenChanged(isHidden());
}

bool FMNavigationBar::event(QEvent* e) {
    // A button's new title or image asks for a new layout.
    if (e->type() == QEvent::LayoutRequest) layoutBar();
    return FMView::event(e);
}

void FMNavigationBar::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    layoutBar();
}

void FMNavigationBar::layoutBar() {
    // A resize can arrive before initSubViews has created the widgets.
    if (!m_back) return;
    // At a height of 64 the band starts at 25 and ends at 59.
    const int top = height() - kBottom - kBand;
    const int backWidth = std::max(kBand, m_back->sizeHint().width());
    m_back->setGeometry(10, top, backWidth, kBand);
    const int rightWidth = std::max(kBand, m_right->sizeHint().width());
    m_right->setGeometry(width() - kGap - rightWidth, top, rightWidth, kBand);
    // The title keeps clear of the buttons shown (a hidden one takes no
    // room). It is centred in the bar when it fits there, else moved just as
    // far as it must into the space between the buttons; a title longer than
    // that space shows its beginning.
    int accessoryLeft = m_right->isHidden() ? width() - kGap : width() - rightWidth - 2 * kGap;
    // Placed from right to left, hence the reverse walk over a list kept in left-to-right order.
    // In a bar 320 wide with a right button of 60, accessoryLeft starts at 244; a view 34 wide
    // goes to 210 and leaves 202 for the next.
    for (auto it = m_shownAccessories.crbegin(); it != m_shownAccessories.crend(); ++it) {
        QWidget* v = *it;
        if (!v || v->isHidden()) continue;
        // At most 68 by 34; a view without a valid size hint gets a square of 34.
        const QSize size = v->sizeHint().isValid() ? v->sizeHint().boundedTo(QSize(kBand * 2, kBand)) : QSize(kBand, kBand);
        accessoryLeft -= size.width();
        v->setGeometry(accessoryLeft, top + (kBand - size.height()) / 2, size.width(), size.height());
        accessoryLeft -= kGap;
    }
    const int left = m_back->isHidden() ? kGap : 10 + backWidth + kGap;
    const int right = m_shownAccessories.isEmpty() ? width() - (m_right->isHidden() ? kGap : rightWidth + 2 * kGap)
                                                   : accessoryLeft;
    const int space = std::max(0, right - left);
    const int wanted = m_title->sizeHint().width();
    const int titleWidth = std::min(wanted, space);
    // With the free space from 98 to 202 in a bar 320 wide, a title of 100 would be centred at 110
    // and is moved to 102. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp requires, when no space is left.
    const int x = std::clamp((width() - titleWidth) / 2, left, std::max(left, right - titleWidth));
    m_title->setAlignment(wanted > space ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    m_title->setGeometry(x, top, titleWidth, kBand);
    m_line->setGeometry(0, height() - 1, width(), 1);
}
