// End to end through the login screen as the application composes it: a new
// account registers (captcha, the SMS code from the server's log, password)
// and is signed in; then a second client signs in to it by QR code, the key
// confirmed through the test server's control action.
#include "SignUpFixture.h"

#include "ui/login/FMLoginQRCodeView.h"
#include "ui/login/FMLoginView.h"
#include "ui/login/FMLoginViewController.h"
#include "ui/login/FMPasswordSetViewController.h"
#include "ui/login/FMRegisterViewController.h"
#include "ui/login/FMSignInScreens.h"

#include <QCheckBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>

using namespace signintest;

namespace {

// Runs two clients one after the other in a single process against the same local server, each
// with its own login stack. Between them startClient discards the window stack and the shared
// session and login objects, so the second starts signed out while the server still knows the
// account. Client holds the current login screen and collects the ids its signal reports; the
// connection refers to the Client directly, which must therefore outlive the signals.
struct Client {
    FMLoginViewController* login = nullptr;
    QStringList signedIn;
};

// A fresh client: no HTTP session, a new login stack in the window.
void startClient(SignUpFixture& f, Client& c) {
    // The old screens go before the shared objects they work with, and the spin lets their
    // deferred work finish while those objects still exist.
    delete f.nav;
    f.nav = nullptr;
    f.spin();
    JXServer::sharedInstance()->destroyInstance();
    FMLoginManager::sharedManager()->destroyInstance();
    // The clock has to be set again after the manager is discarded; the QR checks below are
    // stepped through it.
    FMLoginManager::sharedManager()->setClock(f.clock);
    c.login = new FMLoginViewController;
    // Connected before the screen is put on the stack, so that no sign-in it reports is missed.
    QObject::connect(c.login, &FMLoginViewController::signedIn, [&c](const QString& id) { c.signedIn << id; });
    f.stack(c.login);
}

bool postControlAction(const QString& url, const QString& key, const QString& userId) {
    QNetworkAccessManager http;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QUrlQuery body;
    body.addQueryItem("qrCodeKey", key);
    body.addQueryItem("userId", userId);
    QNetworkReply* reply = http.post(request, body.toString(QUrl::FullyEncoded).toUtf8());
    // The order matters: the body is read only once the reply has finished, and a time-out answers
    // false. The success mark is matched as plain text, so it must appear without spaces.
    const bool ok = waitUntil([&] { return reply->isFinished(); }) && reply->readAll().contains("\"resultCode\":1");
    delete reply;
    return ok;
}

TEST(SignInEndToEnd, RegisterThroughTheScreensThenASecondClientByQR) {
    SignUpFixture f;
    versionManage::sharedInstance()->setIsOpenSecureChat(false);
    FMSignInScreens::install();
    struct Uninstall {
        // Undoes the installation even when an ASSERT leaves the test early, and runs before the
        // fixture is torn down because it was declared later.
        ~Uninstall() { FMSignInScreens::uninstall(); }
    } uninstall;

    // --- First client: registration from the login screen --------------------------
    Client first;
    startClient(f, first);
    // The test asks for no configuration itself; the login screen does so when it starts.
    ASSERT_TRUE(waitUntil([] { return FMLoginManager::sharedManager()->isRequestConfig; }));
    auto* form = qobject_cast<FMLoginView*>(first.login->mainView());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->qrCodeButton->isVisibleTo(form)) << "the QR view is plugged in";
    form->registerButton->click();
    FMRegisterViewController* reg = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (reg = f.top<FMRegisterViewController>()) != nullptr; }));
    f.spin();
    const QString phone = uniquePhone();
    SignUpFixture::type(reg->mainView()->accountField, phone);
    reg->mainView()->smsCodeButton->click();
    ASSERT_TRUE(f.solveCaptcha());
    // Solving the captcha moved the clock by one second, which handed the text over and let the
    // SMS request go out. The count starts after that, and stays at 60 because nobody advances the
    // clock.
    ASSERT_TRUE(waitUntil([&] { return reg->mainView()->smsCodeButton->text() == codeCountShown(60); }));
    // The code as the server logged it.
    const QString code = f.signIn->smsCode("86", phone);
    ASSERT_EQ(code.size(), 6);
    SignUpFixture::type(reg->mainView()->smsCodeField, code);
    reg->mainView()->confirmButton->click();
    FMPasswordSetViewController* step = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (step = f.top<FMPasswordSetViewController>()) != nullptr; }));
    f.spin();
    step->mainView()->passwordField->setStringValue("first-pass-1");
    step->mainView()->passwordAgainField->setStringValue("first-pass-1");
    step->mainView()->confirmButton->click();
    // Setting the password leads through registration and the sign-in after it, several exchanges
    // in a row, hence the longer limit.
    ASSERT_TRUE(waitUntil([&] { return !first.signedIn.isEmpty(); }, 20000)) << f.ui.events.join(" | ");
    const QString userId = f.registrations->lastRegisteredUserId();
    EXPECT_EQ(first.signedIn, QStringList{userId}) << "signed in through the login screen";
    EXPECT_TRUE(JXServer::sharedInstance()->isLogin);

    // --- Second client: the QR code, confirmed by the phone app -------------------------
    Client second;
    startClient(f, second);
    EXPECT_FALSE(JXServer::sharedInstance()->isLogin);
    auto manager = FMLoginManager::sharedManager();
    // The key comes from the server; both the polling and the confirmation below need it.
    ASSERT_TRUE(waitUntil([&] { return !manager->qrCodeKey.isEmpty(); }));
    auto* secondForm = qobject_cast<FMLoginView*>(second.login->mainView());
    secondForm->accountField->setStringValue("13900000000");
    secondForm->qrCodeButton->click();
    f.spin();
    ASSERT_TRUE(second.login->isQRCodeViewShown());
    EXPECT_TRUE(manager->isCheckingQRCodeLoginStatus());
    // The first second triggers a check while the key is still unconfirmed. Waiting for that
    // request before confirming shows that polling goes on after a negative answer; the next
    // second then finds the confirmation.
    f.clock->advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return f.server.requestsFor("qrCodeLoginCheck").size() == 1; }));
    ASSERT_TRUE(postControlAction(f.server.apiBaseUrl() + "test/qrCodeConfirm", manager->qrCodeKey, userId));
    f.clock->advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return !second.signedIn.isEmpty(); }, 20000)) << f.ui.events.join(" | ");
    EXPECT_EQ(second.signedIn, QStringList{userId});
    EXPECT_FALSE(manager->isCheckingQRCodeLoginStatus());
    EXPECT_FALSE(JXServer::sharedInstance()->loginToken().isEmpty()) << "the session is saved";
    EXPECT_EQ(secondForm->accountField->text(), "13900000000") << "the form kept its text";
}

} // namespace
