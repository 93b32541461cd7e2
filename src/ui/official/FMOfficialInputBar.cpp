/*
 * Runs the input bar under a creator account's conversation, which switches between a row of menu
 * buttons and a text box. Both contents are built once and stay in place; setStyle() shows one,
 * hides the other and changes the bar's height. A menu list that arrives replaces the buttons, and
 * each button finds its entry again through the index kept in its tag. A click either reports the
 * entry or copies its sub-entries to m_current, from which the pop-up's row callback then picks.
 * The buttons and separators are kept in no list of their own but read back from the children of
 * the button area.
 */
#include "ui/official/FMOfficialInputBar.h"

#include "ui/articles/FMOfficialArticleArt.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMMenuAlertView.h"
#include "ui/kit/FMTheme.h"

#include <QPainter>

namespace {

const char kSeparatorName[] = "menuSeparator";

QColor lineColour() { return QColor(248, 248, 248); }

QWidget* line(QWidget* parent) {
    auto* w = new QWidget(parent);
    // A plain QWidget paints its palette's window colour only with this switched on.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, lineColour());
    w->setPalette(p);
    return w;
}

QWidget* whiteView(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
    return w;
}

FMButton* toolButton(QWidget* parent, const QString& image, const QString& name) {
    auto* b = new FMButton(parent);
    b->setImage(FMOfficialArt::image(image));
    b->setImageSize(QSizeF(20, 20));
    b->setAccessibleName(name);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

FMOfficialAccountsInputView::FMOfficialAccountsInputView(QWidget* parent) : FMView(parent) {
    setBackgroundColor(Qt::white);
    // Matches the starting m_style of 0, since setStyle() returns early for an unchanged style and
    // would not set the height.
    setFixedHeight(kMenuHeight);
}

void FMOfficialAccountsInputView::initSubViews() {
    m_menuContent = whiteView(this);
    m_buttonArea = whiteView(m_menuContent);
    m_menuSeparator = line(m_menuContent);
    m_keyboardButton = toolButton(m_menuContent, QStringLiteral("chat_input_button_keyboard_on"), QStringLiteral("keyboard"));

    m_inputContent = whiteView(this);
    m_inputContent->hide();
    m_faceButton = toolButton(m_inputContent, QStringLiteral("chat_input_button_face"), QStringLiteral("emoji"));
    m_menuButton = toolButton(m_inputContent, QStringLiteral("chat_input_button_keyboard_off"), QStringLiteral("menu"));
    m_textView = new FMChatTextView(m_inputContent);
    layoutBars();
}

void FMOfficialAccountsInputView::bindActions() {
    connect(m_keyboardButton, &QAbstractButton::clicked, this, [this] { keyboardModelButtonClickEvent(); });
    connect(m_menuButton, &QAbstractButton::clicked, this, [this] { menuModeButtonClickEvent(); });
}

FMMenuAlertView* FMOfficialAccountsInputView::menuAlert() {
    // m_menuAlert is a guarded pointer, so if the list was destroyed in the meantime it reads as
    // null and a new one is made.
    if (!m_menuAlert) {
        m_menuAlert = FMView::make<FMMenuAlertView>();
        QPointer<FMOfficialAccountsInputView> self(this);
        m_menuAlert->didSelectRowEvent = [self](qint64 row) {
            // The row counts within m_current, which holds the sub-entries of the button clicked
            // last. The checks drop a row outside that list and a call that comes after the bar is
            // gone.
            if (!self || row < 0 || row >= self->m_current.size()) return;
            if (self->didSelecMenuEvent) self->didSelecMenuEvent(self->m_current.at(int(row)));
        };
        // The list lives as long as the bar (it is parented to a window while open).
        connect(this, &QObject::destroyed, m_menuAlert.data(), &QObject::deleteLater);
    }
    return m_menuAlert;
}

QList<FMButton*> FMOfficialAccountsInputView::menuButtons() const {
    QList<FMButton*> out;
    if (!m_buttonArea) return out;
    // Children are listed in the order they were made, which is left to right. Raising a widget
    // moves it to the end of the list, so layoutMenuButtons() has to raise the separators in order
    // to keep this true for them.
    for (QObject* o : m_buttonArea->children())
        if (auto* b = qobject_cast<FMButton*>(o)) out << b;
    return out;
}

QList<QWidget*> FMOfficialAccountsInputView::buttonSeparators() const {
    QList<QWidget*> out;
    if (!m_buttonArea) return out;
    for (QObject* o : m_buttonArea->children())
        if (o->objectName() == QLatin1String(kSeparatorName)) out << static_cast<QWidget*>(o);
    return out;
}

void FMOfficialAccountsInputView::setStyle(quint64 style) {
    // An unchanged style neither lays out again nor calls didToggleStyleEvent. A real change needs
    // the views from initSubViews().
    if (style == m_style) return;
    m_style = style;
    const bool keyboard = style == 1;
    m_menuContent->setVisible(!keyboard);
    m_inputContent->setVisible(keyboard);
    setFixedHeight(keyboard ? kKeyboardHeight : kMenuHeight);
    layoutBars();
    // The bar's fixed height has changed, so layouts further up are told that the parent may need
    // another size.
    if (parentWidget()) parentWidget()->updateGeometry();
    // Focus comes after the content was made visible, because a hidden widget cannot take it. The
    // callback follows last and so sees the finished state.
    if (keyboard) m_textView->setFocus(Qt::OtherFocusReason);
    if (didToggleStyleEvent) didToggleStyleEvent(style);
}

void FMOfficialAccountsInputView::reloadMenuView(const QList<Menu>& menus) {
    // Comes before the first use of m_buttonArea, which is null until initSubViews() has run.
    setUp();
    m_menus = menus;
    // A copy, because each delete takes the child out of the live list. They are deleted at once
    // rather than later, so that layoutMenuButtons() below finds only the new buttons.
    const QObjectList old = m_buttonArea->children();
    for (QObject* o : old)
        if (o->isWidgetType()) delete o;
    if (menus.isEmpty()) return;
    QPointer<FMOfficialAccountsInputView> self(this);
    for (int i = 0; i < menus.size(); ++i) {
        const Menu& entry = menus.at(i);
        auto* b = new FMButton(m_buttonArea);
        b->setImagetextSpace(5);
        b->setImagePosition(FMButton::ImageLeft);
        if (entry.hasSubEntries()) b->setImage(FMOfficialArt::image(QStringLiteral("icon_mian_menu_more")));
        b->setImageSize(QSizeF(20, 20));
        b->setText(entry.name);
        QFont f = b->font();
        f.setPixelSize(14);
        b->setFont(f);
        b->setTextColor(FMTheme::color(FMTheme::Color::Text));
        // The third button gets tag 102, and didClickMenuButtonEvent() subtracts kFirstTag to get
        // back to index 2.
        b->customTag = kFirstTag + i;
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QAbstractButton::clicked, this, [self, b] {
            if (self) self->didClickMenuButtonEvent(b);
        });
        // A child added to a parent that is already visible stays hidden until it is shown.
        b->show();
        // One separator fewer than buttons, so a lone button has none.
        if (i + 1 < menus.size()) {
            QWidget* sep = line(m_buttonArea);
            sep->setObjectName(QLatin1String(kSeparatorName));
            sep->show();
        }
    }
    layoutMenuButtons();
}

void FMOfficialAccountsInputView::menuListArrived(const QList<Menu>& menus) {
    reloadMenuView(menus);
    if (menus.isEmpty()) {
        // With nothing to show in menu mode the bar goes to the keyboard. The way back is hidden
        // separately, as setStyle() does nothing when the keyboard is already open.
        setStyle(1);
        m_menuButton->hide();
    } else if (m_style == 0) {
        m_menuButton->show();
    }
}

void FMOfficialAccountsInputView::didClickMenuButtonEvent(FMButton* button) {
    // Turns away tags that reloadMenuView() did not hand out; the check against m_menus covers the
    // upper end.
    if (!button || button->customTag < kFirstTag) return;
    const qint64 index = button->customTag - kFirstTag;
    if (index >= m_menus.size()) return;
    const Menu& entry = m_menus.at(int(index));
    if (entry.hasSubEntries()) {
        // Set before the list opens, in the same order as the titles, so that row r of the pop-up
        // is m_current[r]. reloadMenuView() leaves this copy alone, so an open pop-up keeps
        // answering with its own entries.
        m_current = entry.menuList;
        QStringList titles;
        for (const Menu& sub : m_current) titles << sub.name;
        FMMenuAlertView* alert = menuAlert();
        alert->setTitles(titles);
        alert->showWithView(button);
        return;
    }
    if (didSelecMenuEvent) didSelecMenuEvent(entry);
}

void FMOfficialAccountsInputView::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    layoutBars();
}

void FMOfficialAccountsInputView::layoutBars() {
    // A resize can arrive before initSubViews() has made the views.
    if (!m_menuContent) return;
    const int w = width();
    m_menuContent->setGeometry(0, 0, w, kMenuHeight);
    // Placed from the right edge: at a width of 630 the keyboard button starts at 580, the
    // separator stands at 569 and the button area spans 10 to 569. On a very narrow bar that area
    // shrinks to 0 rather than below.
    const int keyboardX = w - kKeyboardRight - kToolSide;
    const int separatorX = keyboardX - kKeyboardRight - 1;
    m_buttonArea->setGeometry(kButtonAreaLeft, 0, std::max(0, separatorX - kButtonAreaLeft), kMenuHeight);
    m_menuSeparator->setGeometry(separatorX, 0, 1, kMenuHeight);
    m_keyboardButton->setGeometry(keyboardX, 0, kToolSide, kMenuHeight);

    m_inputContent->setGeometry(0, 0, w, kKeyboardHeight);
    m_faceButton->setGeometry(kButtonAreaLeft, 0, kToolSide, kToolSide);
    // Kept at the right edge, but never further left than the end of the emoji button.
    m_menuButton->setGeometry(std::max(kButtonAreaLeft + kToolSide, w - kKeyboardRight - kToolSide), 0, kToolSide,
                              kToolSide);
    m_textView->setGeometry(kTextInset, kTextTop, std::max(0, w - 2 * kTextInset),
                            kKeyboardHeight - kTextTop - kTextInset);
    layoutMenuButtons();
}

void FMOfficialAccountsInputView::layoutMenuButtons() {
    const QList<FMButton*> buttons = menuButtons();
    const QList<QWidget*> separators = buttonSeparators();
    if (buttons.isEmpty()) return;
    // Edge to edge with equal widths; a lone button takes the whole area.
    const int area = m_buttonArea->width();
    const int n = int(buttons.size());
    for (int i = 0; i < n; ++i) {
        // Multiplying before dividing spreads the rounding and leaves no gaps: 559 split in three
        // gives edges at 0, 186, 372 and 559, so the widths are 186, 186 and 187.
        const int left = area * i / n;
        const int right = area * (i + 1) / n;
        buttons[i]->setGeometry(left, 0, right - left, kMenuHeight);
        if (i < separators.size()) {
            // On the button's last column, above the buttons.
            separators[i]->setGeometry(right - 1, kSeparatorInset, 1, kMenuHeight - 2 * kSeparatorInset);
            separators[i]->raise();
        }
    }
}
