/*
 * Sends a phone number, an SMS code and a new password typed twice as one reset request. The view
 * is just a list of rows handed to the shared sign-in form, whose fields the controller reads.
 * Phone and area code come through m_road, which bindActions creates, so that has to run before
 * the checks or confirm. confirm validates, raises m_resetting and sends; the completion lowers
 * the flag and, on success, returns to the root screen.
 */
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

FMForgetPasswordView::FMForgetPasswordView(QWidget* parent)
    : FMSignInFormView({.rows = {{Field::Phone, QStringLiteral("账号"), {}},
                                 {Field::SmsCode, QStringLiteral("验证码"), QStringLiteral("请输入验证码")},
                                 {Field::Password, QStringLiteral("新密码"), QStringLiteral("请输入新密码")},
                                 {Field::PasswordAgain, QStringLiteral("确认密码"), QStringLiteral("请输入确认新密码")}},
                        .captionsBeside = true,
                        .confirmKey = QStringLiteral("确 定")},
                       parent) {}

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

// The form has its own return button, so the bar is hidden each time the screen is about to
// appear, not just once at loading.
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
    // m_road is null until this line, and checkInputMobile and confirm use it without a test.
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

// The phone is checked first; when it fails, the passwords are not looked at.
bool FMForgetPasswordViewController::checkInput() { return checkInputMobile() && checkInputPwd(); }

void FMForgetPasswordViewController::confirm() {
    // A second press while the reset runs sends nothing.
    if (m_resetting || !checkInput()) return;
    // Raised only after the input passed, so a rejected form can be corrected and confirmed again
    // at once.
    m_resetting = true;
    auto api = std::make_shared<FMForgetPasswordAPI>();
    api->areaCode = m_road->areaCode();
    api->telephone = m_road->phone();
    // Sent even when empty (never left out): the server decides.
    api->randcode = mainView()->smsCodeField->text().isNull() ? QStringLiteral("") : mainView()->smsCodeField->text();
    api->password = mainView()->passwordField->stringValue();
    QPointer<FMForgetPasswordViewController> weak(this);
    // The block is stored in api, so it captures neither api, which would then keep itself alive,
    // nor a strong controller. The flag is lowered before the result is read, so a failed reset
    // can be retried. The success message does not depend on the screen still existing.
    api->completion = [weak](const FMAPIResult& result) {
        if (weak) weak->m_resetting = false;
        if (!result.isSuccess()) return;
        FMHUD::showSuccess(FMKit::localized(QStringLiteral("修改成功")));
        if (weak && weak->navigationController()) weak->navigationController()->popToRootViewControllerAnimated(true);
    };
    api->request()();
}

FMSmsRoad* FMForgetPasswordViewController::road() const { return m_road; }
