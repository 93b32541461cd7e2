#include "ui/login/FMLoginViewController.h"

#include "api/FMLoginAPI.h"
#include "foundation/FMLog.h"
#include "foundation/FMUserDefault.h"
#include "foundation/FMUserInterface.h"
#include "http/FMRequestSigning.h"
#include "http/JXSessionSecrets.h"
#include "session/FMLoginManager.h"
#include "storage/JXUserObject.h"
#include "ui/kit/FMComboBox.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"
#include "ui/login/FMLoginView.h"
#include "foundation/FMDispatch.h"

#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QToolButton>

namespace {

FMLoginViewController::ViewFactory& qrFactory() {
    static FMLoginViewController::ViewFactory f;
    return f;
}
FMLoginViewController::ControllerFactory& registerFactory() {
    static FMLoginViewController::ControllerFactory f;
    return f;
}
FMLoginViewController::ControllerFactory& forgetFactory() {
    static FMLoginViewController::ControllerFactory f;
    return f;
}

constexpr int kMinPhoneLength = 6;

// The configuration the sign-in waits for did not come (its request is a
// quiet one): one that never reached the server says so.
void showLoginFailure(const FMError& error) {
    if (error.kind == FMError::Kind::Transport || error.kind == FMError::Kind::HTTPStatus)
        FMUI::get().showAlert(FMKit::localized(QStringLiteral("无法连接服务器，请稍后重试")));
    else
        FMUI::get().showAlert(FMKit::localized(QStringLiteral("JXServer_ErrorNetwork")) + error.localizedDescription);
}

} // namespace

struct FMLoginViewController::Private {
    FMLoginView* form = nullptr;
    QPointer<QWidget> qrView;
    bool qrMade = false;           // the QR-code view's factory has run
    QStackedLayout* stack = nullptr;
    bool requested = false;        // the first appearance's requests went out
    bool waitingForConfig = false; // a pressed login waits for the configuration
    bool loggingIn = false;        // a password login is running
    bool signedIn = false;
};

FMLoginViewController::FMLoginViewController(QObject* parent)
    : FMViewController(parent), d(std::make_unique<Private>()) {}

FMLoginViewController::~FMLoginViewController() = default;

void FMLoginViewController::setQRCodeViewFactory(ViewFactory factory) { qrFactory() = std::move(factory); }
void FMLoginViewController::setRegisterControllerFactory(ControllerFactory factory) {
    registerFactory() = std::move(factory);
}
void FMLoginViewController::setForgetPasswordControllerFactory(ControllerFactory factory) {
    forgetFactory() = std::move(factory);
}

FMLoginView* FMLoginViewController::mainView() {
    view();
    return d->form;
}

QWidget* FMLoginViewController::mainQRCodeView() const {
    // Made on first need (see viewInitSubViews), an asker included.
    const_cast<FMLoginViewController*>(this)->makeQRCodeView();
    return d->qrView;
}

bool FMLoginViewController::isQRCodeViewShown() const {
    return d->stack && d->qrView && d->stack->currentWidget() == d->qrView;
}

void FMLoginViewController::makeQRCodeView() {
    if (!d->stack || d->qrMade) return;
    d->qrMade = true;
    if (qrFactory()) {
        d->qrView = qrFactory()(this);
        if (d->qrView) {
            d->stack->addWidget(d->qrView);
        }
    }
    d->form->qrCodeButton->setVisible(!d->qrView.isNull());
}

void FMLoginViewController::showQRCodeView() {
    view();
    makeQRCodeView();
    if (!d->qrView || isQRCodeViewShown()) return;
    d->stack->setCurrentWidget(d->qrView);
}

void FMLoginViewController::showPasswordForm() {
    view();
    if (!isQRCodeViewShown()) return;
    d->stack->setCurrentWidget(d->form);
}

// --- View ------------------------------------------------------------------------------

void FMLoginViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    // The form and the QR-code view lie in the same place; one is shown.
    auto* place = new QWidget;
    baseView()->addSubview(place);
    d->stack = new QStackedLayout(place);
    d->form = FMView::make<FMLoginView>();
    d->stack->addWidget(d->form);
    d->stack->setCurrentWidget(d->form);
    // The QR-code view lies hidden under the form: it is made after the
    // launch's queued work (or when first asked for), not with the form.
    d->form->qrCodeButton->setVisible(bool(qrFactory()));
}

void FMLoginViewController::bindActions() {
    FMViewController::bindActions();
    FMLoginView* form = d->form;
    // Only the phone number of the last login is remembered; the password
    // is never stored, so nothing fills it.
    const QString phone = FMRequestSigning::valueText(FMUserDefault::objectForKey(QStringLiteral("myUserLoginName")));
    if (!phone.isEmpty()) form->accountField->setStringValue(phone);

    connect(form->confirmButton, &QPushButton::clicked, this, &FMLoginViewController::confirm);
    connect(form, &FMLoginView::returnFromPassword, this, &FMLoginViewController::confirm);
    connect(form->qrCodeButton, &QToolButton::clicked, this, &FMLoginViewController::showQRCodeView);
    connect(form->forgetButton, &QPushButton::clicked, this, [this] { pushFromFactory(forgetFactory()); });
    connect(form->registerButton, &QPushButton::clicked, this, [this] { pushFromFactory(registerFactory()); });

    // The subscriptions end with this screen.
    auto manager = FMLoginManager::sharedManager();
    manager->requestConfigSubject().subscribe(this, [this](const QVariant&) { configurationArrived(); });
    manager->requestConfigErrorSubject().subscribe(this, [this](const FMError& error) {
        // A failed configuration ends the wait; a later press asks again.
        if (!d->waitingForConfig) return;
        d->waitingForConfig = false;
        FMLoginManager::sharedManager()->isRequestConfigInLogin = false;
        showLoginFailure(error);
    });
    manager->loginSubject().subscribe(this, [this](const QVariant& reply) {
        if (reply.typeId() == QMetaType::QVariantMap) didReceiveLoginReply(reply.toMap());
    });
}

void FMLoginViewController::viewWillAppear() {
    FMViewController::viewWillAppear();
    if (FMNavigationBar* bar = navigationBar()) bar->hide();
}

void FMLoginViewController::viewDidAppear() {
    FMViewController::viewDidAppear();
    // Only the first appearance asks; coming back from a pushed screen
    // leaves everything as it was.
    if (d->requested) return;
    d->requested = true;
    requestDataSource();
}

void FMLoginViewController::viewDidDisappear() {
    FMViewController::viewDidDisappear();
    FMLoginManager::sharedManager()->stopCheckQRCodeLoginStatus();
}

void FMLoginViewController::requestDataSource() {
    // The requests go out after the work already queued (the window's
    // screens): setting up the HTTP client and its signing is not what the
    // user waits to see.
    FMDispatch::mainAsync(this, [this] {
        // Made before the key is asked for, so it hears the key.
        makeQRCodeView();
        auto manager = FMLoginManager::sharedManager();
        // A login pressed meanwhile has asked for the configuration itself.
        if (!d->waitingForConfig) manager->requestConfig();
        manager->getQRCodeKey();
    });
    // Area codes; +86 by default (the first item without one).
    const QStringList codes = FMComboBox::areaCodes();
    qint64 index = 0;
    for (qsizetype i = 0; i < codes.size(); ++i)
        if (codes.at(i) == QLatin1String("+86")) index = i;
    d->form->areaComboBox->setDataSource(codes);
    d->form->areaComboBox->setSelectIndex(index);
}

// --- Password login -----------------------------------------------------------------

bool FMLoginViewController::checkInput() {
    view();
    const QString phone = d->form->accountField->stringValue();
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]*\\z"));
    if (!digits.match(phone).hasMatch() || phone.size() < kMinPhoneLength) {
        FMUI::get().hudShowError(FMKit::localized(QStringLiteral("请输入正确的手机号")));
        return false;
    }
    if (d->form->passwordField->stringValue().isEmpty()) {
        FMUI::get().hudShowError(FMKit::localized(QStringLiteral("请输入密码")));
        return false;
    }
    return true;
}

bool FMLoginViewController::isLoggingIn() const { return d->loggingIn || d->waitingForConfig; }

void FMLoginViewController::confirm() {
    // One login at a time: a second press while one runs (or waits for the
    // configuration) sends nothing.
    if (isLoggingIn()) return;
    if (!checkInput()) return;
    auto manager = FMLoginManager::sharedManager();
    if (manager->isRequestConfig) {
        login();
        return;
    }
    d->waitingForConfig = true;
    manager->isRequestConfigInLogin = true;
    manager->requestConfig();
}

void FMLoginViewController::configurationArrived() {
    auto manager = FMLoginManager::sharedManager();
    // Only the login that waits starts, and only once: the flag is cleared
    // here, so a later configuration reply starts nothing.
    if (!d->waitingForConfig || !manager->isRequestConfigInLogin) return;
    d->waitingForConfig = false;
    manager->isRequestConfigInLogin = false;
    login();
}

void FMLoginViewController::login() {
    FMLoginView* form = d->form;
    const QString password = form->passwordField->stringValue();
    d->loggingIn = true;
    // Held only until the login has unwrapped the message keys.
    FMLoginManager::sharedManager()->holdTypedPassword(password);

    auto api = std::make_shared<FMLoginAPI>();
    api->areaCode = form->areaComboBox->stringValue().remove(QLatin1Char('+'));
    api->telephone = form->accountField->stringValue();
    api->password = password;
    QPointer<FMLoginViewController> self(this);
    api->accountKnown = [self](const QString& userId) {
        if (self) Q_EMIT self->accountKnown(userId);
    };
    api->completion = [self](const FMAPIResult& result) {
        if (!self || result.error.kind == FMError::Kind::Refused) return;
        self->d->loggingIn = false;
        // A failure was reported (the server's message, or that no reply
        // came); the form stays as typed.
        if (result.isSuccess()) self->didSignIn(FMLoginManager::sharedManager()->signedInUserId());
    };
    api->request()();
}

// --- Signed in --------------------------------------------------------------------------

void FMLoginViewController::didReceiveLoginReply(const QVariantMap& reply) {
    // The QR-code road: the decrypted automatic-login reply is the session.
    const auto manager = FMLoginManager::sharedManager();
    manager->applyLoginReply(reply);
    didSignIn(manager->signedInUserId());
}

void FMLoginViewController::didSignIn(const QString& userId) {
    if (d->signedIn) return;
    if (userId.isEmpty()) {
        // A reply that names no account is no sign-in: what it set up is
        // undone and the screen stays usable for another try.
        FMLoginManager::sharedManager()->abandonSignIn();
        FMUI::get().showAlert(FMKit::localized(QStringLiteral("JXServer_ErrorReturn")));
        return;
    }
    d->signedIn = true;
    // The login's bookkeeping keeps the typed password among the session
    // secrets; nothing reads it back (every launch starts signed out), so it
    // is not kept at all. Only the phone number is remembered.
    JXSessionSecrets::remove(QString::fromLatin1(JXSessionSecrets::kPassword));
    qCInfo(lcApp) << "signed in";
    Q_EMIT signedIn(userId);
}

void FMLoginViewController::pushFromFactory(const ControllerFactory& factory) {
    if (!factory) return;
    FMNavigationController* navigation = navigationController();
    if (!navigation) return;
    if (FMViewController* next = factory(this)) navigation->pushViewController(next, true);
}
