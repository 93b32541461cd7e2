#include "ui/login/FMLoginView.h"

#include "ui/kit/FMComboBox.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kAccent(72, 84, 223);
const QColor kDarkText(40, 40, 40);
const QColor kBoxBorder = QColor::fromRgbF(0.9, 0.9, 0.9);

QFont systemFont(int size, bool bold = false) {
    QFont f = QApplication::font();
    f.setPixelSize(size);
    f.setBold(bold);
    return f;
}

FMLabel* label(const QString& key, QWidget* parent, int size, const QColor& color) {
    auto* l = new FMLabel(FMKit::localized(key), parent);
    l->setFont(systemFont(size));
    l->setTextColor(color);
    return l;
}

// An input box: 35 high, corner radius 5, a one-point light border.
QWidget* box(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("fmLoginBox"));
    w->setAttribute(Qt::WA_StyledBackground, true);
    w->setStyleSheet(QStringLiteral("#fmLoginBox { background: transparent; border: 1px solid %1; border-radius: 5px; }")
                         .arg(kBoxBorder.name()));
    w->setFixedHeight(35);
    return w;
}

QPushButton* linkButton(const QString& key, QWidget* parent) {
    auto* b = new QPushButton(FMKit::localized(key), parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(systemFont(12));
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 0; }")
                         .arg(kAccent.name()));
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
    g.setBrush(kAccent);
    for (const QPoint& at : {QPoint(2, 2), QPoint(16, 2), QPoint(2, 16)}) {
        g.drawRect(QRect(at, QSize(10, 10)));
        g.setBrush(Qt::white);
        g.drawRect(QRect(at + QPoint(2, 2), QSize(6, 6)));
        g.setBrush(kAccent);
        g.drawRect(QRect(at + QPoint(3, 3), QSize(4, 4)));
    }
    g.drawRect(16, 16, 4, 4);
    g.drawRect(22, 22, 4, 4);
    g.drawRect(22, 16, 4, 4);
    g.drawRect(16, 22, 4, 4);
    return p;
}

} // namespace

FMLoginView::FMLoginView(QWidget* parent) : FMView(parent) { setBackgroundColor(Qt::white); }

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
    column->setContentsMargins(60, 40, 60, 50);
    column->setSpacing(0);

    iconImgView = new FMImageView(this);
    iconImgView->setFixedSize(80, 80);
    iconImgView->setImageMode(2);
    QPixmap icon = FMKit::namedImage(QStringLiteral("AppIcon"));
    if (icon.isNull()) icon = QApplication::windowIcon().pixmap(80, 80);
    iconImgView->setImage(icon);
    column->addWidget(iconImgView, 0, Qt::AlignHCenter);

    const QString name = QApplication::applicationDisplayName().isEmpty() ? QStringLiteral("quib")
                                                                          : QApplication::applicationDisplayName();
    appNameLabel = new FMLabel(name, this);
    appNameLabel->setAlignment(Qt::AlignCenter);
    appNameLabel->setFont(systemFont(15, true));
    appNameLabel->setTextColor(kAccent);
    column->addSpacing(5);
    column->addWidget(appNameLabel);

    // Laid over the form in the top-right corner (see resize below).
    qrCodeButton = new QToolButton(this);
    qrCodeButton->setFixedSize(50, 50);
    qrCodeButton->setAutoRaise(true);
    qrCodeButton->setIcon(qrGlyph());
    qrCodeButton->setIconSize(QSize(28, 28));
    qrCodeButton->setCursor(Qt::PointingHandCursor);
    qrCodeButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));

    accountLabel = label(QStringLiteral("账号"), this, 13, kDarkText);
    column->addSpacing(25);
    column->addWidget(accountLabel);

    accountBackView = box(this);
    auto* accountRow = new QHBoxLayout(accountBackView);
    accountRow->setContentsMargins(5, 0, 10, 0);
    accountRow->setSpacing(5);
    areaComboBox = FMView::make<FMComboBox>(accountBackView);
    areaComboBox->setFixedSize(60, 35);
    accountRow->addWidget(areaComboBox, 0, Qt::AlignVCenter);
    accountField = new FMTextField(accountBackView);
    accountField->setFont(systemFont(14));
    accountField->setTextColor(kDarkText);
    accountField->setIsVerticallyCenter(true);
    accountField->setPlaceholderText(FMKit::localized(QStringLiteral("请输入手机号码")));
    accountRow->addWidget(accountField, 1, Qt::AlignVCenter);
    column->addSpacing(10);
    column->addWidget(accountBackView);

    passwordLabel = label(QStringLiteral("密码"), this, 13, kDarkText);
    column->addSpacing(20);
    column->addWidget(passwordLabel);

    passwordFieldBackView = box(this);
    auto* passwordRow = new QHBoxLayout(passwordFieldBackView);
    passwordRow->setContentsMargins(10, 0, 10, 0);
    passwordField = FMView::make<FMSecureTextField>(passwordFieldBackView);
    passwordField->setFont(systemFont(14));
    passwordField->setTextColor(kDarkText);
    passwordField->setIsVerticallyCenter(true);
    passwordField->setPlaceholderString(FMKit::localized(QStringLiteral("请输入密码")));
    passwordRow->addWidget(passwordField);
    column->addSpacing(10);
    column->addWidget(passwordFieldBackView);

    forgetButton = linkButton(QStringLiteral("忘记密码?"), this);
    forgetButton->setFixedHeight(20);
    column->addSpacing(10);
    column->addWidget(forgetButton, 0, Qt::AlignLeft);

    confirmButton = new QPushButton(FMKit::localized(QStringLiteral("登 录")), this);
    confirmButton->setFixedHeight(40);
    confirmButton->setFont(systemFont(15));
    confirmButton->setCursor(Qt::PointingHandCursor);
    confirmButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px; }")
            .arg(kAccent.name()));
    column->addSpacing(25);
    column->addWidget(confirmButton);

    auto* registerRow = new QHBoxLayout();
    registerRow->setSpacing(0);
    registerLabel = label(QStringLiteral("还没有注册？"), this, 12, QColor(160, 160, 160));
    registerButton = linkButton(QStringLiteral("立即注册"), this);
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
