/*
 * Collects the phone, SMS code and agreement for a new account, has the server check the code, and
 * then pushes the password screen with the checked values. The phone and area code come from
 * m_road, which bindActions() creates, so checkInput() and confirm() need it to have run. The
 * password screen's signedIn is passed on as this screen's own. The agreement link may have to
 * wait for the configuration, tracked by flags on the shared FMLoginManager.
 */
#include "ui/login/FMRegisterViewController.h"

#include "api/FMSignUpAPIs.h"
#include "session/FMLoginManager.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMComboBox.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMLinkLabel.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMTextField.h"
#include "ui/login/FMPasswordSetViewController.h"
#include "ui/login/FMSignInForm.h"
#include "ui/login/FMSmsRoad.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// The phone row has no placeholder key because phoneBox() sets its own text and does not read one
// from the row.
FMRegisterView::FMRegisterView(QWidget* parent)
    : FMSignInFormView({.rows = {{Field::Phone, QStringLiteral("注册手机号"), {}},
                                 {Field::SmsCode, QStringLiteral("验证码"), QStringLiteral("请输入验证码")},
                                 {Field::Agreement, {}, {}}},
                        .confirmKey = QStringLiteral("确 定")},
                       parent) {}

// --- Screen -----------------------------------------------------------------------

FMRegisterViewController::FMRegisterViewController(QObject* parent) : FMViewController(parent) {}
FMRegisterViewController::~FMRegisterViewController() = default;

FMRegisterView* FMRegisterViewController::mainView() {
    if (!m_view) m_view = FMView::make<FMRegisterView>();
    return m_view;
}

void FMRegisterViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    FMSignInForm::fillContent(this, mainView());
}

void FMRegisterViewController::viewWillAppear() {
    if (FMNavigationBar* bar = navigationBar()) bar->hide();
}

void FMRegisterViewController::bindActions() {
    FMViewController::bindActions();
    FMRegisterView* v = mainView();
    // The road works on the form's own widgets, so the phone and code rows must exist before this
    // line.
    m_road = new FMSmsRoad(this, v->areaComboBox, v->accountField, v->smsCodeField, v->smsCodeButton, true);
    QPointer<FMRegisterViewController> weak(this);
    v->returnButton->didClickEvent = [weak](FMButton*) {
        // Goes back one screen, while the password step's button returns to the root.
        if (weak && weak->navigationController()) weak->navigationController()->popViewControllerAnimated(true);
    };
    connect(v->confirmButton, &QPushButton::clicked, this, &FMRegisterViewController::confirm);
    v->protocolLabel->didClickInRangeActions = [weak](qint64 tag, qsizetype, qsizetype) {
        if (weak && tag == FMSignInForm::kAgreementTag) weak->protocolClicked();
    };
    auto manager = FMLoginManager::sharedManager();
    manager->requestConfigSubject().subscribe(this, [weak](const QVariant&) {
        if (!weak) return;
        auto m = FMLoginManager::sharedManager();
        // The manager is shared, so an answer may belong to a request made elsewhere. The flag
        // marks that the agreement link is waiting for it.
        if (!m->isRequestConfigInProtocol) return;
        // Answered once: the flag goes with the page it asked for.
        m->isRequestConfigInProtocol = false;
        FMSignInForm::openAgreement();
    });
    requestDataSource();
}

void FMRegisterViewController::requestDataSource() { FMSmsRoad::fillAreaCodes(mainView()->areaComboBox); }

bool FMRegisterViewController::checkInputMobile() { return m_road->checkInputMobile(); }

bool FMRegisterViewController::checkInput() {
    if (!checkInputMobile()) return false;
    // Emptiness is the whole test here; whether the code is right is for the server to say in
    // confirm().
    if (mainView()->smsCodeField->text().isEmpty()) {
        FMHUD::showError(FMKit::localized(QStringLiteral("请输入验证码")));
        return false;
    }
    if (!mainView()->agreeButton->isChecked()) {
        FMHUD::showError(FMKit::localized(QStringLiteral("注册用户需遵守服务协议")));
        return false;
    }
    return true;
}

void FMRegisterViewController::confirm() {
    // One check at a time: a second press while it runs sends nothing.
    if (m_confirming || !checkInput()) return;
    // Set after checkInput(), so a rejected form stays usable.
    m_confirming = true;
    auto api = std::make_shared<FMCheckSmsCodeAPI>();
    api->telephone = m_road->phone();
    api->areaCode = m_road->areaCode();
    api->smsCode = mainView()->smsCodeField->text();
    QPointer<FMRegisterViewController> weak(this);
    // Copies of what was sent: the password step gets the values the server accepted, even if the
    // fields were edited meanwhile. Capturing api itself in its own completion would make a
    // shared_ptr cycle and keep it alive.
    const QString area = api->areaCode, phone = api->telephone, code = api->smsCode;
    api->completion = [weak, area, phone, code](const FMAPIResult& result) {
        if (!weak) return;
        weak->m_confirming = false;
        if (!result.isSuccess()) return;
        auto* step = new FMPasswordSetViewController;
        step->strAreaCode = area;
        step->strMobile = phone;
        step->strSmsCode = code;
        // Signal to signal: a listener needs to connect to this screen alone. The link ends when
        // either object is destroyed.
        connect(step, &FMPasswordSetViewController::signedIn, weak.data(), &FMRegisterViewController::signedIn);
        if (FMNavigationController* nav = weak->navigationController()) nav->pushViewController(step, true);
    };
    api->request()();
}

// With the configuration still to come, a first click sets the flag and asks for it, and a second
// click returns early. The subscriber in bindActions() then clears the flag and opens one page.
void FMRegisterViewController::protocolClicked() {
    auto manager = FMLoginManager::sharedManager();
    if (manager->isRequestConfig) {
        FMSignInForm::openAgreement();
        return;
    }
    if (manager->isRequestConfigInProtocol) return; // already asked: one page when it comes
    // Set before the request, so that an answer delivered during the call still finds it.
    manager->isRequestConfigInProtocol = true;
    manager->requestConfig();
}

FMSmsRoad* FMRegisterViewController::road() const { return m_road; }
