/*
 * Builds the header bar from parts that are created on first request and have no parent at that
 * point. `initSubViews` attaches the ones the style needs, and `layoutParts` places them, then
 * again on every resize. It uses those parts without checking that they exist, so `initSubViews`
 * must have run before the first layout. Return and Escape in the search field are handled here
 * too, one through a signal connection and the other through an event filter.
 */
#include "ui/kit/FMSearchNavView.h"
#include "ui/kit/FMTheme.h"

#include "ui/kit/FMImageView.h"
#include "ui/kit/FMTextField.h"

#include <QKeyEvent>
#include <QPainter>

FMSearchNavView::FMSearchNavView(quint64 style, QWidget* parent) : FMView(parent), m_style(style) {
    setBackgroundColor(Qt::transparent);
}

FMSearchNavView::~FMSearchNavView() {
    // Parts read but never added for this style belong to the bar too.
    for (QWidget* part : {static_cast<QWidget*>(m_icon), static_cast<QWidget*>(m_field),
                          static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_button), m_back})
        if (part && !part->parent()) delete part;
}

FMSearchNavView* FMSearchNavView::initWithStyle(quint64 style, QWidget* parent) {
    return FMView::make<FMSearchNavView>(style, parent);
}

QWidget* FMSearchNavView::searchBackView() {
    if (!m_back) {
        auto* back = FMView::make<FMView>();
        back->setBackgroundColor(FMTheme::color(FMTheme::Color::Hover));
        back->setCornerRadius(5);
        m_back = back;
    }
    return m_back;
}

FMImageView* FMSearchNavView::searchImgView() {
    if (!m_icon) {
        m_icon = new FMImageView;
        m_icon->setBackgroundColor(Qt::transparent);
        m_icon->setImageMode(FMImageView::AspectFit);
        m_icon->setImage(FMKit::namedImage(QStringLiteral("icon_search")));
    }
    return m_icon;
}

FMTextField* FMSearchNavView::searchField() {
    if (!m_field) {
        m_field = new FMTextField;
        m_field->setTextColor(FMTheme::color(FMTheme::Color::Text));
        m_field->setFont(FMTheme::font(FMTheme::Font::Medium));
        m_field->setPlaceholderText(FMKit::localized(QStringLiteral("搜索")));
        // Installed where the field is made, so Escape is handled whichever caller asks for the
        // field first.
        m_field->installEventFilter(this);
    }
    return m_field;
}

bool FMSearchNavView::eventFilter(QObject* watched, QEvent* event) {
    // Escape empties a field holding text, as the user's own edit (the
    // search ends as when the text is deleted); an empty field lets it pass.
    if (watched && watched == m_field && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !m_field->text().isEmpty()) {
            // One press of Escape can arrive twice: first as a ShortcutOverride, which is only
            // accepted so that Qt delivers the key to the field instead of firing a shortcut, then
            // as the KeyPress that empties it. Emptying on the first would leave the second with
            // an empty field, and Escape would travel on.
            if (event->type() == QEvent::KeyPress) {
                // Selecting and deleting emits textEdited, which clear() does not, so listeners
                // for user edits hear of it.
                m_field->selectAll();
                m_field->del();
            }
            // Taken before any shortcut of the window sees it.
            event->accept();
            return true;
        }
    }
    return FMView::eventFilter(watched, event);
}

FMTextField* FMSearchNavView::titleLabel() {
    if (!m_title) {
        m_title = new FMTextField;
        m_title->setReadOnly(true);
        m_title->setAlignment(Qt::AlignCenter);
        m_title->setTextColor(FMTheme::color(FMTheme::Color::Text));
        m_title->setFont(FMTheme::font(FMTheme::Font::Title));
        m_title->setIsVerticallyCenter(true);
        m_title->setStringValue(QString(QLatin1String("")));
    }
    return m_title;
}

QPushButton* FMSearchNavView::searchButton() {
    if (!m_button) {
        m_button = new QPushButton;
        m_button->setFlat(true);
        m_button->setIcon(QIcon(FMKit::namedImage(QStringLiteral("icon_add_menu"))));
        m_button->setIconSize(QSize(25, 25));
        m_button->setAccessibleName(FMKit::localized(QStringLiteral("添加")));
    }
    return m_button;
}

void FMSearchNavView::initSubViews() {
    FMView::initSubViews();
    const auto addField = [this] {
        // The back view comes first because its getter sets m_back, the parent of the next two.
        // The children appear together with the bar; a part attached after the bar is shown would
        // need its own show().
        searchBackView()->setParent(this);
        searchImgView()->setParent(m_back);
        searchField()->setParent(m_back);
    };
    switch (m_style) {
    case 0:
        addField();
        searchButton()->setParent(this);
        break;
    case 1:
        titleLabel()->setParent(this);
        searchButton()->setParent(this);
        break;
    case 2: addField(); break;
    default: break;
    }
    layoutParts();
}

void FMSearchNavView::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    layoutParts();
}

void FMSearchNavView::layoutParts() {
    const int W = width(), H = height();
    // Centres the 25-pixel row; a bar 50 high puts it at 12, as the division drops the half.
    const int rowY = (H - 25) / 2;
    const auto placeField = [this](int backWidth) {
        m_icon->setGeometry(10, 5, 15, 15);
        const int fieldX = 10 + 15 + 5;
        // The bounds at 0 here and below keep a very narrow bar from producing negative widths.
        m_field->setGeometry(fieldX, 0, std::max(0, backWidth - 15 - fieldX), 25);
    };
    switch (m_style) {
    case 0: {
        // The row is worked out from the right edge. A bar 300 wide puts the button at 260, the
        // back view at 15 with a width of 235, and inside it the field at 30 with a width of 190.
        const int buttonX = W - 15 - 25;
        m_button->setGeometry(buttonX, rowY, 25, 25);
        const int backWidth = std::max(0, buttonX - 10 - 15);
        m_back->setGeometry(15, rowY, backWidth, 25);
        placeField(backWidth);
        break;
    }
    case 1: {
        const int buttonX = W - 15 - 25;
        m_button->setGeometry(buttonX, rowY, 25, 25);
        // The left margin of 55 nearly matches the 50 taken by the button and its gaps on the
        // right, so the centred title sits close to the middle of the bar.
        m_title->setGeometry(55, rowY, std::max(0, buttonX - 10 - 55), 25);
        break;
    }
    case 2: {
        const int backWidth = std::max(0, W - 15 - 15);
        m_back->setGeometry(15, rowY, backWidth, 25);
        placeField(backWidth);
        break;
    }
    default: break;
    }
}

void FMSearchNavView::paintEvent(QPaintEvent* e) {
    FMView::paintEvent(e);
    QPainter p(this);
    // Drawn after the base class so that the background does not cover it. Half a logical pixel is
    // one device pixel on a display with a scale of 2.
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), lineColor());
}

void FMSearchNavView::setIsSearchFieldDelegate(bool on) {
    // Dropping the old connection first means that switching on twice still calls back once per
    // Return. Switching on also creates the field if it was not made yet.
    disconnect(m_returnConnection);
    if (on) m_returnConnection = connect(searchField(), &QLineEdit::returnPressed, this, [this] { controlDoCommandInsertNewline(); });
}

bool FMSearchNavView::controlDoCommandInsertNewline() {
    if (didEnterReturnAction) didEnterReturnAction();
    return false;
}
