/*
 * Keeps two stacked line edits with one text and shows one of them at a time. User edits are
 * copied across through textEdited, while the setters write text and look to the halves directly.
 * The halves are null until initSubViews() has run, so the setters call setUp() before they touch
 * them. The focus proxy moves with the visible half, so focus given to the container lands where
 * the user can type.
 */
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTheme.h"

#include "ui/kit/FMTextField.h"

#include <QFocusEvent>
#include <QToolButton>

namespace {
constexpr int kSwitchSide = 15;
constexpr int kSwitchGap = 5;
} // namespace

FMSecureTextField::FMSecureTextField(QWidget* parent) : FMView(parent) {
    // The container hands the focus to the visible half.
    setFocusPolicy(Qt::StrongFocus);
}

void FMSecureTextField::initSubViews() {
    FMView::initSubViews();
    for (FMTextField** half : {&m_plain, &m_secure}) {
        *half = new FMTextField(this);
        (*half)->setFont(FMTheme::font(FMTheme::Font::Large));
        (*half)->setTextColor(Qt::black);
    }
    m_secure->setEchoMode(QLineEdit::Password);
    m_plain->hide();
    m_secure->setIsVerticallyCenter(true); // the hidden half always centres
    setFocusProxy(m_secure);

    m_switch = new QToolButton(this);
    m_switch->setAutoRaise(true);
    // Without this a click on the eye could take the focus from the field, and switchButtonClick()
    // would find no focus to carry over.
    m_switch->setFocusPolicy(Qt::NoFocus);
    m_switch->setIconSize(QSize(kSwitchSide, kSwitchSide));
    m_switch->setIcon(FMKit::namedImage(QStringLiteral("Login_Secure_YES")));
    m_switch->setAccessibleName(FMKit::localized(QStringLiteral("显示密码")));
    layoutHalves();
}

void FMSecureTextField::bindActions() {
    FMView::bindActions();
    // Each half follows the other's user edits; program-set text goes to both.
    connect(m_plain, &QLineEdit::textEdited, this, [this](const QString& text) {
        // setText() does not emit textEdited, so the two connections cannot call each other in a
        // loop. The comparison spares a half that already matches, as setText() would move its
        // caret to the end.
        if (m_secure->text() != text) m_secure->setText(text);
    });
    connect(m_secure, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_plain->text() != text) m_plain->setText(text);
    });
    connect(m_plain, &QLineEdit::returnPressed, this, &FMSecureTextField::returnPressed);
    connect(m_secure, &QLineEdit::returnPressed, this, &FMSecureTextField::returnPressed);
    connect(m_switch, &QToolButton::clicked, this, &FMSecureTextField::switchButtonClick);
}

void FMSecureTextField::switchButtonClick() {
    setUp();
    FMTextField* from = m_isSecure ? m_secure : m_plain;
    m_isSecure = !m_isSecure;
    FMTextField* to = m_isSecure ? m_secure : m_plain;
    m_switch->setIcon(FMKit::namedImage(m_isSecure ? QStringLiteral("Login_Secure_YES") : QStringLiteral("Login_Secure_NO")));
    // The name tells what the next click does, not the present state.
    m_switch->setAccessibleName(FMKit::localized(m_isSecure ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码")));
    // Focus and caret are read before the visibility changes, since hiding a widget takes its
    // focus away.
    const bool hadFocus = from->hasFocus();
    const int caret = from->cursorPosition();
    to->setVisible(true);
    setFocusProxy(to);
    // The focus moves before the other half hides, or it would go on by Tab
    // and select the whole text.
    if (hadFocus) to->setFocus(Qt::OtherFocusReason);
    from->setVisible(false);
    to->deselect();
    // The caret index fits the other half because both hold the same text.
    to->setCursorPosition(caret);
}

void FMSecureTextField::setIsShowSecureButton(bool show) {
    setUp();
    m_showSwitch = show;
    m_switch->setVisible(show);
    // The width kept for the eye does not depend on m_showSwitch, so hiding it does not widen the
    // text.
    layoutHalves();
}

void FMSecureTextField::setIsVerticallyCenter(bool on) {
    setUp();
    m_plain->setIsVerticallyCenter(on);
}


void FMSecureTextField::setTextColor(const QColor& color) {
    setUp();
    m_plain->setTextColor(color);
    m_secure->setTextColor(color);
}

void FMSecureTextField::setFont(const QFont& font) {
    setUp();
    m_plain->setFont(font);
    m_secure->setFont(font);
}

void FMSecureTextField::setPlaceholderString(const QString& text) {
    setUp();
    m_plain->setPlaceholderText(text);
    m_secure->setPlaceholderText(text);
}

void FMSecureTextField::setStringValue(const QString& text) {
    setUp();
    m_plain->setText(text);
    m_secure->setText(text);
}

QString FMSecureTextField::stringValue() const { return m_plain ? m_plain->text() : QString(); }

void FMSecureTextField::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    layoutHalves();
}

void FMSecureTextField::focusInEvent(QFocusEvent* e) {
    (m_isSecure ? m_secure : m_plain)->setFocus(e->reason());
}

void FMSecureTextField::layoutHalves() {
    // A resize can arrive before the halves exist; initSubViews() then does the first layout
    // itself.
    if (!m_plain) return;
    // The halves leave 20 points on the right for the eye.
    const QRect halves(0, 0, std::max(0, width() - (kSwitchSide + kSwitchGap)), height());
    m_plain->setGeometry(halves);
    m_secure->setGeometry(halves);
    // In a 200 x 40 field the halves are 180 wide and the eye sits at x 185, y 12.
    m_switch->setGeometry(width() - kSwitchSide, (height() - kSwitchSide) / 2, kSwitchSide, kSwitchSide);
}
