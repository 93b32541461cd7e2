#pragma once

// The sign-in screens against the whole local service: accounts, password
// login, registration and resets, the automatic login, QR keys, SMS codes,
// phone checks and the slider captcha, with the account read from the HTTP
// session as the application does before a session exists.
#include "support/RecordingDesktop.h"
#include "support/ReportsShown.h"
#include "SignInFixture.h"

#include "api/TestAccountService.h"
#include "api/TestLoginService.h"
#include "api/TestPhoneBindingService.h"
#include "api/TestSignInService.h"
#include "encryption/JXMsgUtil.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMIdentity.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "session/FMLoginManager.h"
#include "storage/FDBDatabase.h"
#include "support/TestIdentity.h"
#include "ui/kit/FMComboBox.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"
#include "ui/login/FMPasswordSetViewController.h"
#include "ui/login/FMSignInForm.h"
#include "ui/login/FMSmsRoad.h"

#include <QTest>

#include <atomic>

namespace signintest {

using quibtest::TestAccountService;
using quibtest::TestLoginService;
using quibtest::TestSignInService;

inline QString uniquePhone() {
    static std::atomic<int> counter{0};
    return QString("139%1").arg(qint64(QCoreApplication::applicationPid()) * 100 + ++counter, 8, 10, QLatin1Char('0')).right(11);
}

// The code button's count as the interface's language shows it ("60S", "60 s").
inline QString codeCountShown(int seconds) {
    return FMKit::localized(QStringLiteral("%zdS")).replace(QStringLiteral("%zd"), QString::number(seconds));
}

struct SignUpFixture : SignInFixture {
    std::unique_ptr<TestLoginService> accounts;
    std::unique_ptr<TestAccountService> registrations;
    std::unique_ptr<TestSignInService> signIn;
    std::unique_ptr<quibtest::TestPhoneBindingService> phones;
    httptest::UiLog ui;
    FMScopedWiring<FMUserInterface> uiWiring{&ui};
    quibtest::ReportsShown uiWiringReports;
    quibtest::HttpSessionIdentity identity;
    FMScopedWiring<FMIdentity> identityWiring{&identity};
    // The desktop's programs (`opens` false: none); the agreement page opens
    // in the application's own window, never through them.
    quibtest::RecordingDesktop desktop;
    FMScopedWiring<FMDesktop> desktopWiring{&desktop};

    SignUpFixture() {
        accounts = std::make_unique<TestLoginService>(server);
        registrations = std::make_unique<TestAccountService>(server, *accounts);
        signIn = std::make_unique<TestSignInService>(server, *accounts, registrations.get());
        phones = std::make_unique<quibtest::TestPhoneBindingService>(server, *accounts);
        // An SMS code is sent only for a solved captcha, and only once per solution.
        signIn->captchaCheck = [this](const QString& v) { return captcha->consumeVerification(v); };
        QSettings().clear();
        static std::atomic<int> counter{0};
        JXSessionSecrets::setServicePrefix(
            QString("quib-tests-signin-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter));
        JXSessionSecrets::setUseKeychain(false);
        JXServer::sharedInstance()->destroyInstance();
        JXMsgUtil::setSharedManager(std::make_shared<JXMsgUtil>());
        FMFileManager::sharedManager()->setFileDBPath(QString());
        FDBDatabase::shared()->close();
        FDBDatabase::shared()->setAccountId(QString());
        FMLoginManager::sharedManager()->destroyInstance();
        FMLoginManager::sharedManager()->setClock(clock);
    }
    ~SignUpFixture() {
        delete nav;
        nav = nullptr;
        spin();
        FMLoginManager::sharedManager()->destroyInstance();
        for (const QString& key : JXSessionSecrets::keys()) JXSessionSecrets::remove(key);
        JXServer::sharedInstance()->destroyInstance();
        JXMsgUtil::setSharedManager(nullptr);
    }

    // The configuration as the login screen asks for it.
    void configure() {
        auto m = FMLoginManager::sharedManager();
        m->requestConfig();
        // The server's configuration points back at itself.
        ASSERT_TRUE(waitUntil([&] { return m->isRequestConfig; }));
        // The plain registration and reset: the screens' roads, not key making
        // (the endpoints' tests cover that).
        versionManage::sharedInstance()->setIsOpenSecureChat(false);
    }

    // The password step, as the SMS step hands it over, shown.
    FMPasswordSetViewController* passwordStep() {
        auto* step = new FMPasswordSetViewController;
        step->strAreaCode = "86";
        step->strMobile = uniquePhone();
        step->strSmsCode = "123456";
        nav->pushViewController(step, false);
        EXPECT_TRUE(waitUntil([&] { return top<FMPasswordSetViewController>() == step; }));
        spin();
        return step;
    }

    static void type(FMTextField* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    static void type(FMSecureTextField* field, const QString& text) {
        field->setStringValue(text);
    }

    // Solves the captcha on top of the stack; answers the screen it solved.
    FMImageCaptchaViewController* solveCaptcha() {
        FMImageCaptchaViewController* screen = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            screen = top<FMImageCaptchaViewController>();
            return screen && puzzleShown(screen);
        })) << ui.events.join(" | ").toStdString() << " / " << [&] {
            QStringList a;
            for (const auto& r : server.requests()) a << r.action + ":" + quibtest::verdictName(r.verdict);
            return a.join(",").toStdString();
        }();
        if (!screen) return nullptr;
        slideTo(screen, captcha->solution(screen->reactor()->captchaModel()->token));
        EXPECT_TRUE(waitUntil([&] { return screen->mainView()->state() == FMImageCaptchaView::Passed; }));
        clock->advance(1.0);
        spin();
        return screen;
    }
};

} // namespace signintest
