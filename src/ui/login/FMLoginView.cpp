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

FMLabel* label(const QString& key, QWidget* parent, Font font, Color color) {
    auto* l = new FMLabel(FMKit::localized(key), parent);
    l->setFont(FMTheme::font(font));
    l->setTextColor(FMTheme::color(color));
    l->setMinimumHeight(l->sizeHint().height());
    return l;
}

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
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(Qt::NoPen);
    const QColor accent = FMTheme::color(Color::Accent);
    g.setBrush(accent);
    for (const QPoint& at : {QPoint(2, 2), QPoint(16, 2), QPoint(2, 16)}) {
        g.drawRect(QRect(at, QSize(10, 10)));
        g.setBrush(FMTheme::color(Color::Background));
        g.drawRect(QRect(at + QPoint(2, 2), QSize(6, 6)));
        g.setBrush(accent);
        g.drawRect(QRect(at + QPoint(3, 3), QSize(4, 4)));
    }
    g.drawRect(16, 16, 4, 4);
    g.drawRect(22, 22, 4, 4);
    g.drawRect(22, 16, 4, 4);
    g.drawRect(16, 22, 4, 4);
    return p;
}

} // namespace

FMLoginView::FMLoginView(QWidget* parent) : FMView(parent) { setBackgroundColor(FMTheme::color(Color::Background)); }

QString FMLoginView::trimmedAccount(const QString& text) {
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !isDigit(text.at(begin))) ++begin;
    while (end > begin && !isDigit(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

void FMLoginView::initSubViews() {
    FMView::initSubViews();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(60, 0, 60, 20);
    column->setSpacing(0);
    // The icon and the name as on the other account screens.
    FMSignInForm::addHeader(column, this, &iconImgView, &appNameLabel);

    // Laid over the form in the top-right corner (see resize below).
    qrCodeButton = new QToolButton(this);
    qrCodeButton->setFixedSize(50, 50);
    qrCodeButton->setAutoRaise(true);
    qrCodeButton->setIcon(qrGlyph());
    qrCodeButton->setIconSize(QSize(28, 28));
    qrCodeButton->setCursor(Qt::PointingHandCursor);
    qrCodeButton->setAccessibleName(FMKit::localized(QStringLiteral("扫码登录")));
    qrCodeButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));

    accountLabel = label(QStringLiteral("账号"), this, Font::Body, Color::Text);
    column->addWidget(accountLabel);
    accountBackView = FMSignInForm::phoneBox(this, &areaComboBox, &accountField);
    column->addSpacing(10);
    column->addWidget(accountBackView);

    passwordLabel = label(QStringLiteral("密码"), this, Font::Body, Color::Text);
    column->addSpacing(20);
    column->addWidget(passwordLabel);
    passwordFieldBackView = FMSignInForm::secureBox(this, &passwordField, QStringLiteral("请输入密码"));
    column->addSpacing(10);
    column->addWidget(passwordFieldBackView);

    forgetButton = linkButton(QStringLiteral("忘记密码?"), this);
    forgetButton->setFixedHeight(20);
    column->addSpacing(10);
    column->addWidget(forgetButton, 0, Qt::AlignLeft);

    confirmButton = FMSignInForm::mainButton(QStringLiteral("登 录"), this);
    column->addSpacing(25);
    column->addWidget(confirmButton);

    // "还没有注册？" and the link read as one sentence in any language.
    auto* registerRow = new QHBoxLayout();
    registerLabel = label(QStringLiteral("还没有注册？"), this, Font::Small, Color::PlaceholderText);
    registerButton = linkButton(QStringLiteral("立即注册"), this);
    registerRow->setSpacing(FMSignInForm::needsSpaceBetween(registerLabel->text(), registerButton->text())
                                ? registerLabel->fontMetrics().horizontalAdvance(QLatin1Char(' '))
                                : 0);
    registerRow->addWidget(registerLabel);
    registerRow->addWidget(registerButton);
    registerRow->addStretch(1);
    column->addSpacing(20);
    column->addLayout(registerRow);
    column->addStretch(1);

    // Tab order follows the form.
    setTabOrder(accountField, passwordField->secureTextField());
}

void FMLoginView::bindActions() {
    FMView::bindActions();
    // A user edit of the phone number: non-digits at its ends go, and the
    // password typed for another number goes too.
    accountField->textDidChangeSubject().subscribe(this, [this](const QString& text) {
        const QString trimmed = trimmedAccount(text);
        if (trimmed != text) accountField->setStringValue(trimmed);
        passwordField->setStringValue(QString());
    });
    // Return: phone -> password -> login.
    connect(accountField, &QLineEdit::returnPressed, this, [this] {
        FMTextField* half = passwordField->isSecure() ? passwordField->secureTextField() : passwordField->textField();
        half->setFocus(Qt::OtherFocusReason);
    });
    connect(passwordField, &FMSecureTextField::returnPressed, this, &FMLoginView::returnFromPassword);
}

void FMLoginView::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    qrCodeButton->move(width() - qrCodeButton->width(), 0);
    qrCodeButton->raise();
}
