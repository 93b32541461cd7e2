/*
 * Asks for a six-digit password on one kind of view, in two ways. The window keeps the first entry
 * in m_password, turns m_isAgain on, compares the next entry with it and hands over a match; the
 * page controller passes each entry on with its type and leaves the rest to its callback. In both,
 * the field's inputFinished signal drives the flow and the title tells the user which entry is
 * wanted. The view must exist before bindActions connects its field.
 */
#include "ui/chatsettings/FMSetPayPasswordWindow.h"

#include "ui/kit/FMKit.h"
#include "ui/kit/FMPayPasswordTextField.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

void FMPayPasswordView::initSubViews() {
    FMView::initSubViews();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(50, 50, 50, 0);
    layout->setSpacing(20);
    titleLabel = new FMLabel(FMKit::localized(QStringLiteral("设置密码")));
    titleLabel->setFont(FMTheme::font(FMTheme::Font::Title, true));
    titleLabel->setTextColor(QColor(40, 40, 40));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    subTitleLabel = new FMLabel(
        FMKit::localized(QStringLiteral("请牢记此密码，如果您忘记了您的密码，所有被隐藏的对话将会丢失。")));
    subTitleLabel->setFont(FMTheme::font(FMTheme::Font::Medium));
    subTitleLabel->setTextColor(Qt::darkGray);
    subTitleLabel->setAlignment(Qt::AlignCenter);
    subTitleLabel->setWordWrap(true);
    subTitleLabel->setFixedWidth(230);
    passwordField = new FMPayPasswordTextField;
    passwordField->setSquareBackColor(Qt::white);
    passwordField->setPointColor(QColor(72, 84, 223));
    passwordField->setFixedSize(230, 30);
    errorLabel = new FMLabel;
    errorLabel->setObjectName(QStringLiteral("passwordMismatch"));
    errorLabel->setFont(FMTheme::font(FMTheme::Font::Body));
    errorLabel->setTextColor(FMTheme::color(FMTheme::Color::Negative));
    errorLabel->setAlignment(Qt::AlignCenter);
    errorLabel->setFixedHeight(40);
    layout->addWidget(titleLabel);
    layout->addWidget(subTitleLabel, 0, Qt::AlignHCenter);
    layout->addWidget(passwordField, 0, Qt::AlignHCenter);
    layout->addWidget(errorLabel);
    layout->addSpacing(40);
}

void FMPayPasswordView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0.95f, 0.95f, 0.95f));
}

FMSetPayPasswordWindow::FMSetPayPasswordWindow(QWidget* parent) : FMWindow(parent) {
    isCloseInResignKey = true;
    setWindowTitle(FMKit::localized(QStringLiteral("私密模式")));
}

FMSetPayPasswordWindow::~FMSetPayPasswordWindow() { m_password.fill(QLatin1Char('0')); }

void FMSetPayPasswordWindow::initSubViews() {
    FMWindow::initSubViews();
    mainView = FMView::make<FMPayPasswordView>();
    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mainView);
    // 300 high unless the warning wraps to more lines than that leaves room
    // for (English takes four): then as high as the whole text needs.
    constexpr int kWidth = 330;
    setFixedSize(kWidth, std::max(300, mainView->heightForWidth(kWidth)));
}

void FMSetPayPasswordWindow::bindActions() {
    FMWindow::bindActions();
    connect(mainView->passwordField, &FMPayPasswordTextField::inputFinished, this,
            [this](const QString& digits) { inputFinished(digits); });
}

// Focus is given after the window is shown, so that digits can be typed without a click first.
void FMSetPayPasswordWindow::showWindow() {
    FMWindow::showWindow();
    mainView->passwordField->setFocus();
}

// The first entry is stored and the same field emptied for the repetition; from then on each entry
// is compared with that first one.
void FMSetPayPasswordWindow::inputFinished(const QString& digits) {
    if (!m_isAgain) {
        m_isAgain = true;
        m_password = digits;
        mainView->titleLabel->setText(FMKit::localized(QStringLiteral("再次输入密码")));
        mainView->errorLabel->clear();
        mainView->passwordField->setStringValue(QString());
        return;
    }
    // m_isAgain and m_password stay as they are on a mismatch: after 123456 and 123465, entering
    // 123456 matches the first entry and finishes.
    if (digits != m_password) {
        // Said here, on the window that asks, which stays open for another try.
        mainView->errorLabel->setText(FMKit::localized(QStringLiteral("两次密码输入不一致")));
        mainView->passwordField->setStringValue(QString());
        return;
    }
    if (!didInputFinishAction) return;
    // The action and the password are copied out before the members are reset and the window
    // closed, so the call at the end reads nothing from the window, whose closing may end its
    // life.
    const auto action = didInputFinishAction;
    const QString password = m_password;
    m_isAgain = false;
    m_password.fill(QLatin1Char('0'));
    m_password.clear();
    closeWindow();
    action(password);
}

FMPayPasswordView* FMPayPasswordViewController::mainView() {
    // Made on first use, and again if the held view was destroyed, as m_mainView is a QPointer
    // that turns null with it.
    if (!m_mainView) m_mainView = FMView::make<FMPayPasswordView>();
    return m_mainView;
}

QWidget* FMPayPasswordViewController::loadView() { return mainView(); }

void FMPayPasswordViewController::viewDidLoad() {
    FMViewController::viewDidLoad();
    updateDataSource();
    mainView()->passwordField->setFocus();
}

void FMPayPasswordViewController::bindActions() {
    FMViewController::bindActions();
    QPointer<FMPayPasswordViewController> self(this);
    connect(mainView()->passwordField, &FMPayPasswordTextField::inputFinished, this, [self](const QString& digits) {
        // The handler is looked up at each entry, so an owner may set or change it after the view
        // is bound.
        if (self && self->didInputFinishAction) self->didInputFinishAction(self->m_type, digits);
    });
}

void FMPayPasswordViewController::setType(quint64 type) {
    m_type = type;
    updateDataSource();
}

void FMPayPasswordViewController::updateDataSource() {
    // Reads m_mainView rather than calling mainView(), so setting a type early does not build the
    // view; viewDidLoad applies the title later.
    if (!m_mainView) return;
    if (m_type == 0) m_mainView->titleLabel->setText(FMKit::localized(QStringLiteral("设置密码")));
    else if (m_type == 1) m_mainView->titleLabel->setText(FMKit::localized(QStringLiteral("再次输入密码")));
}
