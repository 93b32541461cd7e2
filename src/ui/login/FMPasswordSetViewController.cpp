/*
 * Takes the new password twice, checks it locally and sends it with the area code, phone and SMS
 * code that the previous screen put into the public str fields, so those have to be filled before
 * confirm() reads them. The view only lists its rows; FMSignInFormView makes the widgets, and
 * bindActions() connects them to this controller. A successful reply leaves through the signedIn
 * signal with the user id.
 */
#include "ui/login/FMPasswordSetViewController.h"

#include "api/FMRegisterAPI.h"
#include "session/FMLoginManager.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMLinkLabel.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"
#include "ui/login/FMSignInForm.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

FMPasswordSetView::FMPasswordSetView(QWidget* parent)
    : FMSignInFormView({.rows = {{Field::Password, QStringLiteral("密码"), QStringLiteral("请输入密码")},
                                 {Field::PasswordAgain, QStringLiteral("确认密码"), QStringLiteral("请输入确认密码")},
                                 {Field::Agreement, {}, {}}},
                        .confirmKey = QStringLiteral("注 册")},
                       parent) {}

// --- Screen -----------------------------------------------------------------------

FMPasswordSetViewController::FMPasswordSetViewController(QObject* parent) : FMViewController(parent) {}
FMPasswordSetViewController::~FMPasswordSetViewController() = default;

// Made on first use and then reused, so viewInitSubViews(), bindActions() and the password checks
// share one form whichever asks first.
FMPasswordSetView* FMPasswordSetViewController::mainView() {
    if (!m_view) m_view = FMView::make<FMPasswordSetView>();
    return m_view;
}

void FMPasswordSetViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    FMSignInForm::fillContent(this, mainView());
}

void FMPasswordSetViewController::viewWillAppear() {
    if (FMNavigationBar* bar = navigationBar()) bar->hide();
}

void FMPasswordSetViewController::bindActions() {
    FMViewController::bindActions();
    FMPasswordSetView* v = mainView();
    QPointer<FMPasswordSetViewController> weak(this);
    // A stored callback is not cut off when the controller dies, as a connect() with a context
    // object is, hence the QPointer. It returns to the root screen, past the phone and code step.
    v->returnButton->didClickEvent = [weak](FMButton*) {
        if (weak && weak->navigationController()) weak->navigationController()->popToRootViewControllerAnimated(true);
    };
    v->protocolLabel->didClickInRangeActions = [](qint64 tag, qsizetype, qsizetype) {
        if (tag == FMSignInForm::kAgreementTag) FMSignInForm::openAgreement();
    };
    connect(v->confirmButton, &QPushButton::clicked, this, &FMPasswordSetViewController::confirm);
}

bool FMPasswordSetViewController::checkPasswords(const QString& password, const QString& again) {
    // Tested before the rule, so "abc" and "abd" report the mismatch and not the length.
    if (password != again) {
        FMHUD::showError(FMKit::localized(QStringLiteral("两次密码输入不一致")));
        return false;
    }
    // Both ends count: 8 and 16 characters pass, 7 and 17 fail. size() counts UTF-16 units.
    if (password.size() >= 8 && password.size() <= 16 && FMLoginManager::isRegularPassword(password)) return true;
    FMHUD::showError(FMKit::localized(QStringLiteral("密码必须是8-16位大小写字母、数字或字符(不能纯数字)")));
    return false;
}

bool FMPasswordSetViewController::regularPwd() {
    return checkPasswords(mainView()->passwordField->stringValue(), mainView()->passwordAgainField->stringValue());
}

void FMPasswordSetViewController::confirm() {
    // A second press while the registration runs sends nothing.
    if (m_registering || !regularPwd()) return;
    // As on the registration screen: no account without the agreement.
    if (!mainView()->agreeButton->isChecked()) {
        FMHUD::showError(FMKit::localized(QStringLiteral("注册用户需遵守服务协议")));
        return;
    }
    // Set after the checks have passed; any earlier, their early returns would leave the screen
    // busy for good.
    m_registering = true;
    auto api = std::make_shared<FMRegisterAPI>();
    api->areaCode = strAreaCode;
    api->telephone = strMobile;
    api->smsCode = strSmsCode;
    api->password = mainView()->passwordField->stringValue();
    QPointer<FMPasswordSetViewController> weak(this);
    // Busy until the whole registration (sign-in and profile included) has ended.
    api->completion = [weak](const FMAPIResult& result) {
        // The reply may come after the screen has gone.
        if (!weak) return;
        weak->m_registering = false;
        // A failure just clears the busy flag, so the user can press again with the fields as they
        // are.
        if (result.isSuccess()) Q_EMIT weak->signedIn(result.data.toMap().value(QStringLiteral("userId")).toString());
    };
    // request() returns a callable and the second parentheses run it, so the completion has to be
    // in place by now.
    api->request()();
}
