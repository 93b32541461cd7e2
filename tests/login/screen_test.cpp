// The login screen, offscreen, against the test API server: the input checks,
// the area code, phone edits, Return, the configuration wait, one login per
// press, success and failure, the remembered phone number, and the QR-code
// road ending signed in.
#include "SignInFixture.h"

#include "foundation/FMUserDefault.h"
#include "support/InterfaceLanguage.h"
#include "ui/kit/FMComboBox.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"
#include "ui/login/FMLoginView.h"
#include "ui/login/FMLoginViewController.h"

#include "encryption/JXMsgUtil.h"
#include "http/JXSessionSecrets.h"
#include "security/JXKeyChainStore.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

using namespace logintest;

class LoginScreen : public SignInTest {
protected:
    ui_test::KitFixture kit;
    std::unique_ptr<FMLoginViewController> controller;
    std::unique_ptr<QSignalSpy> signedIn;

    void SetUp() override {
        SignInTest::SetUp();
        FMUserDefault::removeObjectForKey("myUserLoginName");
    }
    void TearDown() override {
        signedIn.reset();
        controller.reset();
        kit.spin();
        SignInTest::TearDown();
    }

    // The screen as the login stack shows it first.
    FMLoginView* open(bool appear = true) {
        controller = std::make_unique<FMLoginViewController>();
        signedIn = std::make_unique<QSignalSpy>(controller.get(), &FMLoginViewController::signedIn);
        QWidget* v = controller->view();
        v->setParent(kit.window.get());
        v->setGeometry(0, 0, 400, 500);
        v->show();
        controller->viewWillAppear();
        if (appear) {
            controller->viewDidAppear();
            EXPECT_TRUE(waitUntil([&] { return manager()->isRequestConfig; }));
            EXPECT_TRUE(waitUntil([&] { return !manager()->qrCodeKey.isEmpty(); }));
        }
        return form();
    }
    FMLoginView* form() { return controller->mainView(); }

    void fill(const QString& phone, const QString& password) {
        form()->accountField->setStringValue(phone);
        form()->passwordField->setStringValue(password);
    }
    QStringList hudErrors() const {
        QStringList out;
        for (const QString& e : ui.events)
            if (e.startsWith("hudError:")) out << e.mid(9);
        return out;
    }
    void press() { QTest::mouseClick(form()->confirmButton, Qt::LeftButton); }
    void waitForLoginEnd() {
        ASSERT_TRUE(waitUntil([&] { return !controller->isLoggingIn(); }, 20000));
        ASSERT_TRUE(quibtest::waitSettled());
    }
};

TEST_F(LoginScreen, InputChecksShowTheirTextsAndSendNothing) {
    open();
    const struct {
        QString phone;
        QString password;
        QString error; // empty: the login goes out
    } cases[] = {
        {"12345", "pw", "请输入正确的手机号"},
        {"123456", "", "请输入密码"},
        {"12a456", "pw", "请输入正确的手机号"},
        {"", "pw", "请输入正确的手机号"},
        {"123 456", "pw", "请输入正确的手机号"},
        {"123456", "pw", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phone.toStdString() + " / " + c.password.toStdString());
        ui.events.clear();
        server.clearRequests();
        fill(c.phone, c.password);
        press();
        if (c.error.isEmpty()) {
            EXPECT_TRUE(hudErrors().isEmpty());
            EXPECT_TRUE(waitUntil([&] { return count("auth/getLoginCode") == 1; }));
            waitForLoginEnd();
        } else {
            EXPECT_EQ(hudErrors(), QStringList{tr(c.error)});
            ASSERT_TRUE(quibtest::waitSettled());
            EXPECT_EQ(server.requests().size(), 0);
        }
        EXPECT_EQ(form()->accountField->stringValue(), c.phone) << "the fields keep what was typed";
    }
}

TEST_F(LoginScreen, AreaCodeDefaultsToPlus86AndIsSentWithoutPlusSigns) {
    open();
    EXPECT_EQ(form()->areaComboBox->stringValue(), "+86");
    const auto& alice = addAccount(true);
    const struct {
        QString typed;
        QString sent;
    } cases[] = {{"+86", "86"}, {"+852", "852"}, {"++1", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        server.clearRequests();
        form()->areaComboBox->setStringValue(c.typed);
        fill(alice.telephone, "wrong-password");
        press();
        ASSERT_TRUE(waitUntil([&] { return count("auth/getLoginCode") == 1; }));
        EXPECT_EQ(server.lastRequest("auth/getLoginCode")->param("areaCode"), c.sent);
        waitForLoginEnd();
    }
}

TEST_F(LoginScreen, EditingThePhoneTrimsItsEndsAndClearsThePassword) {
    open();
    const struct {
        QString before;
        int cursor;
        QString typed;
        QString after;
    } cases[] = {
        {"138", 3, "a", "138"},     // a letter at the end goes
        {"138", 0, " ", "138"},     // a space at the start goes
        {"", 0, "x1", "1"},
        {"1380", 2, "a", "13a80"},  // between digits it stays
        {"138", 3, "5", "1385"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.toStdString() + " + " + c.typed.toStdString());
        fill(c.before, "secret-pw");
        form()->accountField->setFocus();
        form()->accountField->setCursorPosition(c.cursor);
        QTest::keyClicks(form()->accountField, c.typed);
        EXPECT_EQ(form()->accountField->stringValue(), c.after);
        EXPECT_EQ(form()->passwordField->stringValue(), "");
    }
    // Program-set text clears nothing.
    fill("13800000000", "kept");
    EXPECT_EQ(form()->passwordField->stringValue(), "kept");
}

TEST_F(LoginScreen, ReturnMovesFromPhoneToPasswordAndLogsInFromThePassword) {
    kit.window->activateWindow();
    open();
    const auto& alice = addAccount(true);
    fill(alice.telephone, alice.password);
    form()->accountField->setFocus();
    QTest::keyClick(form()->accountField, Qt::Key_Return);
    EXPECT_TRUE(form()->passwordField->secureTextField()->hasFocus() ||
                QApplication::focusWidget() == form()->passwordField->secureTextField());
    EXPECT_EQ(count("auth/getLoginCode"), 0);
    QTest::keyClick(form()->passwordField->secureTextField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return signedIn->size() == 1; }, 20000));
    EXPECT_EQ(count("auth/getLoginCode"), 1);
}

// The first appearance's requests go out on the next turn of the event loop:
// a login pressed before that asks for the configuration once, by itself,
// and logs in once.
TEST_F(LoginScreen, ALoginPressedBeforeTheFirstRequestsAsksForTheConfigurationOnce) {
    ASSERT_FALSE(manager()->isRequestConfig);
    const auto& alice = addAccount(true);
    open(false);
    controller->viewDidAppear();
    fill(alice.telephone, alice.password);
    press();
    ASSERT_TRUE(waitUntil([&] { return signedIn->size() == 1; }, 20000))
        << ui.events.join(" | ").toStdString() << " / " << actions().join(",").toStdString();
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(count("config"), 1);
    EXPECT_EQ(count("auth/getLoginCode"), 1);
    EXPECT_TRUE(waitUntil([&] { return !manager()->qrCodeKey.isEmpty(); })) << "the QR key is still asked for";
}

// Login before the configuration: one more configuration request, then the
// login exactly once, however many configuration replies come.
TEST_F(LoginScreen, LoginBeforeTheConfigurationWaitsForItAndRunsOnce) {
    server.queueReply("config", CannedReply::error(1010101, "busy")); // the first appearance's request fails
    Heard<FMError> refused(manager()->requestConfigErrorSubject());
    open(false);
    controller->viewDidAppear();
    ASSERT_TRUE(waitUntil([&] { return count("config") == 1; }));
    // A refusal handled after the press below would end the login's wait.
    ASSERT_TRUE(waitUntil([&] { return refused.values.size() == 1; }));
    ASSERT_TRUE(quibtest::waitIdle());
    ASSERT_FALSE(manager()->isRequestConfig);

    const auto& alice = addAccount(true);
    fill(alice.telephone, "typo");
    // The configuration reply is slow: the password is corrected meanwhile,
    // and the login uses the form as it is when the configuration comes.
    server.queueReply("config", CannedReply::ok(server.configData()).after(300));
    press();
    press(); // a double press while waiting
    form()->passwordField->setStringValue(alice.password);
    EXPECT_EQ(count("auth/getLoginCode"), 0);
    ASSERT_TRUE(waitUntil([&] { return count("config") == 2; }));
    ASSERT_TRUE(waitUntil([&] { return signedIn->size() == 1; }, 20000))
        << ui.events.join(" | ").toStdString() << " / " << actions().join(",").toStdString();
    EXPECT_EQ(count("config"), 2) << "exactly one more configuration request";
    EXPECT_EQ(count("auth/getLoginCode"), 1);
    EXPECT_FALSE(manager()->isRequestConfigInLogin);
    // A later configuration starts no second login.
    configure();
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(count("auth/getLoginCode"), 1);
    EXPECT_EQ(signedIn->size(), 1);
}

TEST_F(LoginScreen, ADoublePressSendsOneLogin) {
    open();
    const auto& alice = addAccount(true);
    fill(alice.telephone, alice.password);
    press();
    press();
    QTest::keyClick(form()->passwordField->secureTextField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return signedIn->size() == 1; }, 20000));
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(count("auth/getLoginCode"), 1);
    EXPECT_EQ(count("user/login/v1"), 1);
}

TEST_F(LoginScreen, FailureShowsAnAlertAndLeavesTheFormAsTyped) {
    open();
    const auto& alice = addAccount(true);
    const struct {
        const char* name;
        QString password;
        std::function<void()> script;
    } cases[] = {
        {"wrong password", "not-the-password", [] {}},
        {"server down", alice.password,
         [this] { server.queueReply("auth/getLoginCode", CannedReply::raw("", "text/plain", 503)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.events.clear();
        c.script();
        fill(alice.telephone, c.password);
        press();
        waitForLoginEnd();
        EXPECT_EQ(signedIn->size(), 0);
        EXPECT_EQ(ui.shown().size(), 1) << ui.events.join(" | ").toStdString();
        EXPECT_EQ(form()->accountField->stringValue(), alice.telephone);
        EXPECT_EQ(form()->passwordField->stringValue(), c.password);
        EXPECT_FALSE(JXServer::sharedInstance()->isLogin);
    }
    // The user may press again.
    fill(alice.telephone, alice.password);
    press();
    ASSERT_TRUE(waitUntil([&] { return signedIn->size() == 1; }, 20000));
}

// The service's words for a refused login are told in the interface's
// language: the wrong-password alert in English and in Chinese.
TEST_F(LoginScreen, TheWrongPasswordAlertIsInTheInterfacesLanguage) {
    const auto& alice = addAccount(true);
    const struct {
        const char* language;
        QString alert;
    } cases[] = {{"en", "alert:Wrong password"}, {"zh", "alert:密码错误"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        quibtest::InterfaceLanguage language(QString::fromLatin1(c.language));
        open();
        ui.events.clear();
        QTest::mouseClick(form()->accountField, Qt::LeftButton);
        QTest::keyClicks(form()->accountField, alice.telephone);
        QTest::mouseClick(form()->passwordField->secureTextField(), Qt::LeftButton);
        QTest::keyClicks(form()->passwordField->secureTextField(), "not-the-password");
        press();
        waitForLoginEnd();
        EXPECT_EQ(ui.shown(), QStringList{c.alert});
        signedIn.reset();
        controller.reset();
    }
}

// End to end: a password login through the screen signs in, remembers the
// phone number only, and fills the stored profile.
TEST_F(LoginScreen, PasswordLoginThroughTheScreenSignsIn) {
    FMScopedWiring<FMLoginRecord> record(&FMLoginModel::loginRecord());
    FMLoginModel::sharedInstance()->setClock(clock);
    open();
    auto& alice = addAccount(false);
    fill(alice.telephone, alice.password);
    press();
    ASSERT_TRUE(waitUntil([&] { return signedIn->size() == 1; }, 20000)) << ui.events.join(" | ").toStdString();
    EXPECT_EQ(signedIn->first().value(0).toString(), alice.userId);
    EXPECT_TRUE(JXServer::sharedInstance()->isLogin);
    EXPECT_EQ(JXServer::sharedInstance()->accessToken(), service->sessionOf(alice.userId)->token);
    EXPECT_EQ(ui.shown(), QStringList());
    clock->advance(0.5);
    EXPECT_EQ(FMUserDefault::objectForKey(FMLoginModel::kWriteKey).toMap().value("userId").toString(), alice.userId);
    // The password is kept nowhere: not among the session secrets either.
    if (haveKeyring()) JXSessionSecrets::forgetCache();
    EXPECT_EQ(JXSessionSecrets::value(JXSessionSecrets::kPassword), "");

    // The next screen shows the phone number, never the password.
    JXSessionSecrets::setValue(JXSessionSecrets::kPassword, alice.password); // even where an older one is kept
    signedIn.reset();
    controller.reset();
    open(false);
    EXPECT_EQ(form()->accountField->stringValue(), alice.telephone);
    EXPECT_EQ(form()->passwordField->stringValue(), "");
    for (const QString& key : QSettings().allKeys())
        EXPECT_NE(QSettings().value(key).toString(), alice.password) << key.toStdString();
}

// The QR-code road: a confirmed key, the automatic login, and the screen
// signed in with the decrypted reply; an unreadable reply leaves it on login.
TEST_F(LoginScreen, QRCodeConfirmationEndsSignedInThroughTheAutomaticLogin) {
    open();
    const auto& alice = addAccount(true);
    for (const bool unreadable : {true, false}) {
        SCOPED_TRACE(unreadable ? "unreadable reply" : "readable reply");
        if (unreadable) server.queueReply("user/login/auto/v1", CannedReply::ok(QJsonObject{{"data", "garbage"}}));
        FMSubscription confirm = manager()->checkQRCodeLoginStatusSubject().subscribe([](const QVariant& v) {
            const QVariantMap login = v.toMap();
            JXServer::sharedInstance()->doLoginOK(login, nullptr);
            manager()->autoLoginWithUser(login.value("loginToken").toString(), login.value("loginKey").toString());
        });
        Heard<FMError> failed(manager()->loginErrorSubject());
        manager()->getQRCodeKey();
        ASSERT_TRUE(waitUntil([&] { return !manager()->qrCodeKey.isEmpty(); }));
        ASSERT_TRUE(signInService->confirmQRCodeKey(manager()->qrCodeKey, alice.userId));
        manager()->startCheckQRCodeLoginStatus();
        tick(1.0, "qrCodeLoginCheck", count("qrCodeLoginCheck") + 1);
        if (unreadable) {
            ASSERT_TRUE(waitUntil([&] { return !failed.values.isEmpty(); }));
            ASSERT_TRUE(quibtest::waitSettled());
            EXPECT_EQ(signedIn->size(), 0) << "the screen stays on login";
        } else {
            ASSERT_TRUE(waitUntil([&] { return signedIn->size() == 1; }));
            EXPECT_EQ(signedIn->first().value(0).toString(), alice.userId);
            EXPECT_EQ(JXServer::sharedInstance()->accessToken(), service->sessions().last().token);
        }
    }
}

// The message keys come from the keychain while signing in. A keychain that
// takes 2 s to answer (each device-key call) must not freeze the window: it
// keeps painting while a keychain call is out, a second press starts nothing,
// and the sign-in ends once the keys are in.
TEST_F(LoginScreen, ASlowKeychainNeitherFreezesTheWindowNorLetsASecondLoginStart) {
    if (!haveKeyring()) GTEST_SKIP() << "no test Secret Service";
    secureChat = true;
    auto& alice = addAccount(true);
    JXMsgUtil keys;
    ASSERT_TRUE(keys.generatekeyPairsDH());
    ASSERT_TRUE(keys.generatekeyPairsRSA());
    alice.profile = QJsonObject{
        {"dhMsgPublicKey", keys.dhPublicKey()},
        {"dhMsgPrivateKey", FMEncryptionManager::wrapPrivateKeyForService(keys.dhPrivateKey(), alice.password)},
        {"rsaMsgPublicKey", keys.rsaPublicKey()},
        {"rsaMsgPrivateKey", FMEncryptionManager::wrapPrivateKeyForService(keys.rsaPrivateKey(), alice.password)}};
    open();

    // Shared with the keychain's worker, which may still be in a call when
    // the test ends. A call answers once the test lets it.
    struct Slow {
        std::atomic<bool> inKeychain{false};
        std::atomic<int> calls{0};
        QSemaphore answer;
    };
    const auto slow = std::make_shared<Slow>();
    std::atomic<bool>& inKeychain = slow->inKeychain;
    JXKeyChainStore::setBeforeCall([slow](const QString& service) {
        if (!service.startsWith("kMY_USER_PRIVATE_KEY")) return;
        ++slow->calls;
        slow->inKeychain = true;
        slow->answer.tryAcquire(1, 60000);
        slow->inKeychain = false;
    });
    struct LetAnswer {
        std::shared_ptr<Slow> slow;
        ~LetAnswer() { slow->answer.release(1000); }
    } letAnswer{slow};
    struct EndHook {
        ~EndHook() { JXKeyChainStore::setBeforeCall({}); }
    } endHook;

    // Paints of the form while a keychain call is out.
    struct PaintCounter : QObject {
        std::atomic<bool>* busy;
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && *busy) ++paints;
            return false;
        }
    } painted;
    painted.busy = &inKeychain;
    form()->installEventFilter(&painted);
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, form(), [this] { form()->update(); });
    repaint.start(20);

    fill(alice.telephone, alice.password);
    press();
    ASSERT_TRUE(waitUntil([&] { return inKeychain.load(); }, 20000)) << ui.events.join(" | ").toStdString();
    press(); // refused: the sign-in is still running
    EXPECT_TRUE(waitUntil([&] { return painted.paints >= 5; }, 10000)) << "the window paints while the keychain answers";
    slow->answer.release(1000);
    ASSERT_TRUE(waitUntil([&] { return signedIn->size() == 1; }, 30000)) << ui.events.join(" | ").toStdString();
    repaint.stop();
    form()->removeEventFilter(&painted);

    EXPECT_GE(slow->calls.load(), 1);
    EXPECT_GE(painted.paints, 5) << "the window painted while the keychain was answering";
    EXPECT_EQ(count("auth/getLoginCode"), 1) << "the second press sent nothing";
    const auto held = JXMsgUtil::sharedManager();
    EXPECT_EQ(held->dhPrivateKey(), keys.dhPrivateKey()) << "signed in with the keys installed";
    EXPECT_EQ(held->rsaPrivateKey(), keys.rsaPrivateKey());
    JXKeyChainStore::setBeforeCall({});
    JXKeyChainStore::waitForPending();
}

// The typed password is written nowhere: not among the keychain items, the
// user defaults, or any file of the home folder (account database included).
TEST_F(LoginScreen, NothingHoldsTheTypedPasswordAfterALogin) {
    open();
    const QString typed = "Typed-Secret-4711";
    const auto& alice = addAccount(true, typed);
    fill(alice.telephone, typed);
    press();
    ASSERT_TRUE(waitUntil([&] { return signedIn->size() == 1; }, 20000)) << ui.events.join(" | ").toStdString();
    if (haveKeyring()) {
        JXKeyChainStore::waitForPending();
        JXSessionSecrets::forgetCache(); // read back from the keychain
        for (const QString& key : JXSessionSecrets::keys())
            EXPECT_NE(JXKeyChainStore::load(JXSessionSecrets::serviceName(key)).toString(), typed) << key.toStdString();
    }
    for (const QString& key : JXSessionSecrets::keys())
        EXPECT_NE(JXSessionSecrets::value(key), typed) << key.toStdString();
    QSettings settings;
    settings.sync();
    for (const QString& key : settings.allKeys())
        EXPECT_FALSE(settings.value(key).toString().contains(typed)) << key.toStdString();
    QDirIterator files(tempHome().root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        EXPECT_FALSE(f.readAll().contains(typed.toUtf8())) << f.fileName().toStdString();
    }
}

// A login reply that names no account is a failure with an alert, not a
// screen stuck between signed in and not; the user can sign in again.
TEST_F(LoginScreen, AReplyWithoutAUserIdIsAFailureAndTheUserCanSignInAgain) {
    open();
    ui.events.clear();
    // The automatic login's reply, readable but without "userId".
    server.queueReply("user/login/auto/v1",
                      CannedReply::ok(QJsonObject{{"data", R"({"access_token":"orphan-token","nickname":"x"})"}}));
    manager()->autoLoginWithUser("some-login-token", QString::fromLatin1(QByteArray(16, 'k').toBase64()));
    ASSERT_TRUE(waitUntil([&] { return !ui.shown().isEmpty(); })) << ui.events.join(" | ").toStdString();
    EXPECT_EQ(ui.shown(), QStringList{"showAlert:" + tr("JXServer_ErrorReturn")});
    EXPECT_EQ(signedIn->size(), 0);
    EXPECT_FALSE(JXServer::sharedInstance()->isLogin);
    EXPECT_TRUE(JXServer::sharedInstance()->accessToken().isEmpty());

    const auto& alice = addAccount(true);
    fill(alice.telephone, alice.password);
    press();
    ASSERT_TRUE(waitUntil([&] { return signedIn->size() == 1; }, 20000)) << ui.events.join(" | ").toStdString();
    EXPECT_EQ(signedIn->first().value(0).toString(), alice.userId);
}

// The server down: Sign in says it cannot be reached (before and after the
// configuration arrived), and the QR-code key is asked again with growing
// waits on the clock until the server is back.
TEST_F(LoginScreen, WithTheServerDownSignInSaysSoAndTheQRKeyIsRetriedUntilItIsBack) {
    const QString unreachable = "showAlert:" + tr("无法连接服务器，请稍后重试");
    server.stop();
    open(false);
    controller->viewDidAppear();
    fill("13800000000", "pass-word");
    press();
    ASSERT_TRUE(waitUntil([&] { return ui.shown().contains(unreachable); }, 20000)) << ui.events.join(" | ").toStdString();
    EXPECT_FALSE(controller->isLoggingIn()) << "the user may press again";

    // The key: 1 s, 2 s, 4 s between tries while the server is down.
    for (const double wait : {1.0, 2.0, 4.0}) {
        SCOPED_TRACE(wait);
        ASSERT_TRUE(waitUntil([&] { return manager()->qrCodeKeyRetryDelay() == wait; }, 10000))
            << manager()->qrCodeKeyRetryDelay();
        EXPECT_TRUE(manager()->qrCodeKey.isEmpty());
        if (wait < 4.0) clock->advance(wait);
    }
    // Back: the next try gets a key, and nothing more is retried.
    ASSERT_TRUE(server.resume());
    clock->advance(4.0);
    ASSERT_TRUE(waitUntil([&] { return !manager()->qrCodeKey.isEmpty(); }, 10000));
    EXPECT_EQ(manager()->qrCodeKeyRetryDelay(), 0);
    EXPECT_EQ(count("getQRCodeKey"), 1);

    // Configuration not yet there: the press asks for it and the login runs.
    ui.events.clear();
    const auto& alice = addAccount(true);
    fill(alice.telephone, alice.password);
    press();
    ASSERT_TRUE(waitUntil([&] { return signedIn->size() == 1; }, 20000)) << ui.events.join(" | ").toStdString();

    // Down again after the configuration came: the login's request says so,
    // once.
    signedIn.reset();
    controller.reset();
    open(false);
    ASSERT_TRUE(manager()->isRequestConfig);
    server.stop();
    ui.events.clear();
    fill(alice.telephone, alice.password);
    press();
    const QString noReply = "hudError:" + tr("无法连接服务器，请稍后重试");
    ASSERT_TRUE(waitUntil([&] { return ui.shown().contains(noReply); }, 20000)) << ui.events.join(" | ").toStdString();
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(ui.shown().count(noReply), 1);
    EXPECT_FALSE(ui.shown().contains(unreachable)) << "not told twice";
    EXPECT_FALSE(controller->isLoggingIn());
    ASSERT_TRUE(server.resume());
}
