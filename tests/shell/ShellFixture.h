#pragma once

// The application shell in a test: the delegate launched as the program
// launches it, with the test servers on 127.0.0.1 as its peers. Everything
// the launch installed is taken down again at the end.
#include "api/FMAppConfigAPI.h"
#include "api/FMLoginAPI.h"
#include "api/TestApiServer.h"
#include "api/TestLoginService.h"
#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "foundation/FMReachability.h"
#include "foundation/FMSingleton.h"
#include "foundation/versionManage.h"
#include "http/HttpFixture.h"
#include "http/FMHTTPTransport.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "im/JXXMPP.h"
#include "im/TestIMServer.h"
#include "storage/FMMessageExpiry.h"
#include "support/AppConfig.h"
#include "support/PasswordLogin.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }

namespace shelltest {

using httptest::waitUntil;

inline QString uniqueUserId() {
    static std::atomic<int> counter{0};
    return QString::number(300000000LL + qint64(QCoreApplication::applicationPid()) * 1000 + ++counter);
}

// Closes the alerts a test left open, so none outlives it.
inline void closeAlerts() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(0);
    QCoreApplication::processEvents();
}

class ShellTest : public ::testing::Test {
protected:
    std::unique_ptr<AppDelegate> app;

    void SetUp() override {
        JXSessionSecrets::setUseKeychain(false);
        QSettings().clear();
        JXXMPP::setSharedInstance(nullptr);
        FMMessageExpiry::shared().stop();
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
    }

    void TearDown() override {
        closeAlerts();
        // The login screen's first requests go out after the launch's queued
        // work and may still be out: one answered after the test would leave the
        // network thread's objects behind.
        waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 5000);
        app.reset();
        AppWiring::uninstall();
        JXServer::sharedInstance()->destroyInstance();
        FMMessageExpiry::shared().stop();
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusUnknown);
        for (const QString& key : JXSessionSecrets::keys()) JXSessionSecrets::remove(key);
        QSettings().clear();
        QCoreApplication::processEvents();
    }

    AppDelegate& launch() {
        app = std::make_unique<AppDelegate>();
        app->applicationDidFinishLaunching();
        QCoreApplication::processEvents();
        return *app;
    }
};

// The same with the API and IM test servers, and accounts that sign in.
class ShellServerTest : public ShellTest {
protected:
    quibtest::TestApiServer api;
    quibtest::TestIMServer im;
    std::unique_ptr<quibtest::TestLoginService> logins;

    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(api.start());
        ASSERT_TRUE(im.start());
        api.setImPort(im.port());
        // One clock for both servers: a test that sets the API server's sets
        // the times the IM server takes messages at.
        im.setClock([this] { return api.nowMs(); });
        logins = std::make_unique<quibtest::TestLoginService>(api);
        logins->sessionIssued = [this](const quibtest::TestLoginService::Session& s) {
            im.addAccount(s.userId, s.token);
        };
        logins->lastOffline = [this](const QString& userId) { return im.lastOfflineMs(userId); };
        versionManage::sharedInstance()->didReceive(
            QVariantMap{{"apiUrl", api.apiBaseUrl()}, {"uploadUrl", api.uploadBaseUrl()}, {"uploadType", "local"}});
        // What the login screen fetches first: among it, where the IM server is.
        ASSERT_TRUE(quibtest::fetchAppConfig());
    }

    void TearDown() override {
        ShellTest::TearDown();
        im.stop();
    }

    quibtest::TestLoginService::Account& addAccount() {
        const QString id = uniqueUserId();
        return logins->addAccount("86", "137" + id.right(8), "pa55-word", id, true);
    }

    // The password login the login screen runs; true on success.
    bool httpLogin(const quibtest::TestLoginService::Account& a) { return quibtest::passwordLogin(a) == "success"; }
};

} // namespace shelltest
