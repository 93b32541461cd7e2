#include "ui/login/FMForgetPasswordViewController.h"

#include "api/FMRegisterAPI.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMComboBox.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"
#include "ui/login/FMPasswordSetViewController.h"
#include "ui/login/FMSignInForm.h"
#include "ui/login/FMSmsRoad.h"

#include <QFrame>
#include <algorithm>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kCaptionMaxWidth = 60;

// A row's caption: right-aligned, at most 60 wide and two lines (a longer
// translation wraps instead of squeezing the box beside it).
FMLabel* rowCaption(const QString& key, QWidget* parent) {
    FMLabel* label = FMSignInForm::caption(key, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setWordWrap(true);
    label->setFixedHeight(35);
    label->setMaximumWidth(kCaptionMaxWidth);
    label->setMinimumWidth(std::min(label->fontMetrics().horizontalAdvance(label->text()), kCaptionMaxWidth));
    return label;
}

} // namespace

FMForgetPasswordView::FMForgetPasswordView(QWidget* parent) : FMView(parent) {
    setBackgroundColor(FMTheme::color(FMTheme::Color::Background));
}

void FMForgetPasswordView::initSubViews() {
    FMView::initSubViews();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(60, 0, 60, 20);
    column->setSpacing(0);
    FMSignInForm::addHeader(column, this);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(15);
    grid->setVerticalSpacing(25);

    grid->addWidget(rowCaption(QStringLiteral("账号"), this), 0, 0);
    grid->addWidget(FMSignInForm::phoneBox(this, &areaComboBox, &accountField), 0, 1);

    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(15);
    QFrame* codeBox = FMSignInForm::textBox(this, &smsCodeField, QStringLiteral("请输入验证码"));
    auto* buttonBox = new FMSignInForm::Box(this);
    smsCodeButton = new FMSmsCodeButton(buttonBox);
    buttonBox->row(10, 10)->addWidget(smsCodeButton);
    // Room for the longest title ("重新验证", or "60S").
    smsCodeButton->setMinimumWidth(smsCodeButton->sizeHint().width());
    codeRow->addWidget(codeBox, 1);
    codeRow->addWidget(buttonBox);
    grid->addWidget(rowCaption(QStringLiteral("验证码"), this), 1, 0);
    grid->addLayout(codeRow, 1, 1);

    grid->addWidget(rowCaption(QStringLiteral("新密码"), this), 2, 0);
    grid->addWidget(FMSignInForm::secureBox(this, &passwordField, QStringLiteral("请输入新密码")), 2, 1);
    grid->addWidget(rowCaption(QStringLiteral("确认密码"), this), 3, 0);
    grid->addWidget(FMSignInForm::secureBox(this, &passwordAgainField, QStringLiteral("请输入确认新密码")), 3, 1);
    column->addLayout(grid);

    column->addSpacing(20);
    confirmButton = FMSignInForm::mainButton(QStringLiteral("确 定"), this);
    column->addWidget(confirmButton);
    column->addSpacing(15);
    returnButton = FMSignInForm::returnButton(this);
    returnButton->setFixedHeight(20);
    column->addWidget(returnButton, 0, Qt::AlignLeft);
    column->addStretch(1);
}

// --- Screen -----------------------------------------------------------------------

FMForgetPasswordViewController::FMForgetPasswordViewController(QObject* parent) : FMViewController(parent) {}
FMForgetPasswordViewController::~FMForgetPasswordViewController() = default;

FMForgetPasswordView* FMForgetPasswordViewController::mainView() {
    if (!m_view) m_view = FMView::make<FMForgetPasswordView>();
    return m_view;
}

void FMForgetPasswordViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    FMSignInForm::fillContent(this, mainView());
}

void FMForgetPasswordViewController::viewWillAppear() {
    if (FMNavigationBar* bar = navigationBar()) bar->hide();
}

void FMForgetPasswordViewController::bindActions() {
    FMViewController::bindActions();
    FMForgetPasswordView* v = mainView();
    QPointer<FMForgetPasswordViewController> weak(this);
    v->returnButton->didClickEvent = [weak](FMButton*) {
        if (weak && weak->navigationController()) weak->navigationController()->popToRootViewControllerAnimated(true);
    };
    m_road = new FMSmsRoad(this, v->areaComboBox, v->accountField, v->smsCodeField, v->smsCodeButton, false);
    connect(v->confirmButton, &QPushButton::clicked, this, &FMForgetPasswordViewController::confirm);
    requestDataSource();
}

void FMForgetPasswordViewController::requestDataSource() { FMSmsRoad::fillAreaCodes(mainView()->areaComboBox); }

bool FMForgetPasswordViewController::checkInputMobile() { return m_road->checkInputMobile(); }

bool FMForgetPasswordViewController::checkInputPwd() {
    return FMPasswordSetViewController::checkPasswords(mainView()->passwordField->stringValue(),
                                                       mainView()->passwordAgainField->stringValue());
}

bool FMForgetPasswordViewController::checkInput() { return checkInputMobile() && checkInputPwd(); }

void FMForgetPasswordViewController::confirm() {
    // A second press while the reset runs sends nothing.
    if (m_resetting || !checkInput()) return;
    m_resetting = true;
    auto api = std::make_shared<FMForgetPasswordAPI>();
    api->areaCode = m_road->areaCode();
    api->telephone = m_road->phone();
    // Sent even when empty (never left out): the server decides.
    api->randcode = mainView()->smsCodeField->text().isNull() ? QStringLiteral("") : mainView()->smsCodeField->text();
    api->password = mainView()->passwordField->stringValue();
    QPointer<FMForgetPasswordViewController> weak(this);
    api->completion = [weak](const FMAPIResult& result) {
        if (weak) weak->m_resetting = false;
        if (!result.isSuccess()) return;
        FMHUD::showSuccess(FMKit::localized(QStringLiteral("修改成功")));
        if (weak && weak->navigationController()) weak->navigationController()->popToRootViewControllerAnimated(true);
    };
    api->request()();
}

FMSmsRoad* FMForgetPasswordViewController::road() const { return m_road; }
