/*
 * Builds the password sign-in form by filling in the hooks of FMSignInFormView. The constructor
 * hands the base its two rows and the confirm key, and the overrides add the corner button, the
 * link below the rows and the registration sentence below the confirm button. bindActions handles
 * only what stays inside the form: tidying the number, emptying the password and moving on Return.
 * Presses of the buttons and links are left to the owning controller, which connects to the public
 * members.
 */
#include "ui/login/FMLoginView.h"

#include "ui/kit/FMComboBox.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/login/FMSignInForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using FMTheme::Color;
using FMTheme::Font;

// The colour is written into the style sheet at creation, as the #rrggbb text that name() gives,
// so a link keeps the accent it was made with.
QPushButton* linkButton(const QString& key, QWidget* parent) {
    auto* b = new QPushButton(FMKit::localized(key), parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(FMTheme::font(Font::Small));
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 0; }")
                         .arg(FMTheme::color(Color::Accent).name()));
    return b;
}

// The corner button's glyph when the application has no artwork for it.
QPixmap qrGlyph() {
    const QPixmap art = FMKit::namedImage(QStringLiteral("login_qrcode_login"));
    if (!art.isNull()) return art;
    QPixmap p(28, 28);
    // A new pixmap's contents are undefined until filled.
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(Qt::NoPen);
    const QColor accent = FMTheme::color(Color::Accent);
    g.setBrush(accent);
    // Each corner mark is three nested squares: 10 wide in accent, 6 in background inset by 2, 4
    // in accent inset by 3. The brush returns to accent before the innermost one, which also
    // readies it for the next mark and the small squares after the loop.
    for (const QPoint& at : {QPoint(2, 2), QPoint(16, 2), QPoint(2, 16)}) {
        g.drawRect(QRect(at, QSize(10, 10)));
        g.setBrush(FMTheme::color(Color::Background));
        g.drawRect(QRect(at + QPoint(2, 2), QSize(6, 6)));
        g.setBrush(accent);
        g.drawRect(QRect(at + QPoint(3, 3), QSize(4, 4)));
    }
    // Four dots fill the corner without a mark: starting at 16 and 22 and 4 wide, they end at 26,
    // level with the marks.
    g.drawRect(16, 16, 4, 4);
    g.drawRect(22, 22, 4, 4);
    g.drawRect(22, 16, 4, 4);
    g.drawRect(16, 22, 4, 4);
    return p;
}

} // namespace

// Field::Phone and Field::Password are looked up again in initSubViews, so a change to these rows
// must be matched there.
FMLoginView::FMLoginView(QWidget* parent)
    : FMSignInFormView({.rows = {{Field::Phone, QStringLiteral("账号"), {}},
                                 {Field::Password, QStringLiteral("密码"), QStringLiteral("请输入密码")}},
                        .confirmKey = QStringLiteral("登 录"),
                        .confirmGap = 25},
                       parent) {}

// "+86 138-0013 " gives "86 138-0013": the inner space and dash stay, and the controller's
// checkInput then refuses them. Text without digits gives an empty string, since begin runs up to
// end.
QString FMLoginView::trimmedAccount(const QString& text) {
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !isDigit(text.at(begin))) ++begin;
    while (end > begin && !isDigit(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

void FMLoginView::initSubViews() {
    FMSignInFormView::initSubViews();
    accountLabel = captionOf(Field::Phone);
    accountBackView = boxOf(Field::Phone);
    passwordLabel = captionOf(Field::Password);
    passwordFieldBackView = boxOf(Field::Password);
}

QWidget* FMLoginView::makeCornerButton() {
    qrCodeButton = new QToolButton(this);
    qrCodeButton->setFixedSize(50, 50);
    qrCodeButton->setAutoRaise(true);
    qrCodeButton->setIcon(qrGlyph());
    qrCodeButton->setIconSize(QSize(28, 28));
    qrCodeButton->setCursor(Qt::PointingHandCursor);
    // The button shows only an icon, so this name is what a screen reader can announce.
    qrCodeButton->setAccessibleName(FMKit::localized(QStringLiteral("扫码登录")));
    qrCodeButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return qrCodeButton;
}

void FMLoginView::addBelowRows(QVBoxLayout* column) {
    forgetButton = linkButton(QStringLiteral("忘记密码?"), this);
    forgetButton->setFixedHeight(20);
    column->addSpacing(10);
    // The alignment keeps the button at its own width, so the empty space beside the text is not
    // clickable.
    column->addWidget(forgetButton, 0, Qt::AlignLeft);
}

void FMLoginView::addBelowConfirm(QVBoxLayout* column) {
    // "还没有注册？" and the link read as one sentence in any language.
    auto* registerRow = new QHBoxLayout();
    registerLabel = new FMLabel(FMKit::localized(QStringLiteral("还没有注册？")), this);
    registerLabel->setFont(FMTheme::font(Font::Small));
    registerLabel->setTextColor(FMTheme::color(Color::PlaceholderText));
    registerLabel->setMinimumHeight(registerLabel->sizeHint().height());
    registerButton = linkButton(QStringLiteral("立即注册"), this);
    // The gap is measured in the label's font, so the font must be set before this.
    registerRow->setSpacing(FMSignInForm::needsSpaceBetween(registerLabel->text(), registerButton->text())
                                ? registerLabel->fontMetrics().horizontalAdvance(QLatin1Char(' '))
                                : 0);
    registerRow->addWidget(registerLabel);
    registerRow->addWidget(registerButton);
    registerRow->addStretch(1);
    column->addSpacing(20);
    column->addLayout(registerRow);
}

void FMLoginView::bindActions() {
    FMView::bindActions();
    // A user edit of the phone number: non-digits at its ends go, and the
    // password typed for another number goes too.
    accountField->textDidChangeSubject().subscribe(this, [this](const QString& text) {
        const QString trimmed = trimmedAccount(text);
        if (trimmed != text) accountField->setStringValue(trimmed);
        // This runs even when trimming undid the edit: a letter typed after "138001" is removed
        // again, yet the password is still emptied.
        passwordField->setStringValue(QString());
    });
    // Return: phone -> password -> login.
    connect(accountField, &QLineEdit::returnPressed, this, [this] {
        // The password field has a hidden-text and a plain-text half; focus must go to the one in
        // use.
        FMTextField* half = passwordField->isSecure() ? passwordField->secureTextField() : passwordField->textField();
        half->setFocus(Qt::OtherFocusReason);
    });
    connect(passwordField, &FMSecureTextField::returnPressed, this, &FMLoginView::returnFromPassword);
}
