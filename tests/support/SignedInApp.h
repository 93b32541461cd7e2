#pragma once

// The application's own composition signed in against the test servers: the
// API and IM servers and the object store (the file server when asked), the
// launch's wiring, a password login over HTTP and the account session it
// starts. A fixture puts its set-up together from the steps it needs; the
// tear-down takes down whatever the steps put up.

#include "api/TestApiServer.h"
#include "api/TestLoginService.h"
#include "api/TestUploadService.h"
#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "files/FMFileHelpers.h"
#include "files/TestFileServer.h"
#include "foundation/versionManage.h"
#include "http/FMHTTPTransport.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "im/JXXMPP.h"
#include "im/TestIMServer.h"
#include "oss/TestObjectStore.h"
#include "session/FMAccountSession.h"
#include "support/AppConfig.h"
#include "support/AppLaunch.h"
#include "support/PasswordLogin.h"
#include "support/RecordingDesktop.h"
#include "support/Wait.h"
#include "ui/kit/FMKit.h"

#include <QCoreApplication>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace quibtest {

// A user id no other call in this test program gets; `base` keeps a test
// program's ids apart from another's.
inline QString uniqueUserId(qint64 base) {
    static std::atomic<int> counter{0};
    return QString::number(base + qint64(QCoreApplication::applicationPid() % 100000) * 1000 + ++counter);
}

class SignedInAppTest : public ::testing::Test {
protected:
    TestApiServer api;
    TestIMServer im;
    TestObjectStore store;
    TestFileServer files; // started by startServers(WithFileServer)
    std::unique_ptr<TestUploadService> uploads;
    std::unique_ptr<TestLoginService> logins;
    RecordingDesktop desktop; // the application's once wireDesktop() ran
    std::unique_ptr<FMScopedWiring<FMDesktop>> desktopWired;
    std::unique_ptr<AppDelegate> app;
    FMAccountSession* session = nullptr;
    QString me;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<FMKit::ScopedMainWindow> mainWindow;

    enum Servers { ApiImAndStore, WithFileServer };

    // Fresh user defaults and the servers up, with the upload and login
    // services on the API server; each session a login issues is known to
    // the IM server.
    void startServers(Servers which = ApiImAndStore) {
        QSettings().clear();
        ASSERT_TRUE(api.start());
        ASSERT_TRUE(im.start());
        ASSERT_TRUE(store.start());
        if (which == WithFileServer) {
            ASSERT_TRUE(files.start());
        }
        api.setImPort(im.port());
        uploads = std::make_unique<TestUploadService>(api, store);
        logins = std::make_unique<TestLoginService>(api);
        logins->sessionIssued = [this](const TestLoginService::Session& s) { im.addAccount(s.userId, s.token); };
    }

    // The launch against the API server, the session secrets off the
    // keyring under a service name of this test's own.
    void launch(const QString& program) {
        static std::atomic<int> counter{0};
        JXSessionSecrets::setServicePrefix(
            QString("quib-tests-%1-%2-%3").arg(program).arg(QCoreApplication::applicationPid()).arg(++counter));
        JXSessionSecrets::setUseKeychain(false);
        app = launchAgainst(api);
    }

    void wireDesktop() { desktopWired = std::make_unique<FMScopedWiring<FMDesktop>>(&desktop); }

    // The configuration the login screen fetches, `over` laid over it.
    void fetchConfiguration(const QVariantMap& over = {}) { ASSERT_TRUE(fetchAppConfig(over)); }
    // Uploads through the object store, downloads from its download base;
    // `more` on top.
    QVariantMap objectStoreUploads(QVariantMap more = {}) const {
        more.insert("uploadType", "oss");
        more.insert("ossUploadUrl", store.endpoint());
        more.insert("ossDownloadUrl", uploads->downloadBase());
        return more;
    }

    // An account the login service knows, with its password.
    TestLoginService::Account& addAccount(const QString& id, const QString& nick = QString()) {
        auto& a = logins->addAccount("86", "139" + id.right(8), "pa55-word", id, true);
        if (!nick.isEmpty()) a.nickname = nick;
        return a;
    }

    // The password login and the account session the application starts.
    void signIn(const TestLoginService::Account& a) {
        ASSERT_EQ(passwordLogin(a), "success");
        session = app->startSession(a.userId);
        ASSERT_NE(session, nullptr);
        me = a.userId;
    }

    // The session's IM connection, logged in. `meanwhile` runs while it
    // waits: a clock moved by hand has to move for the login's steps.
    void goOnline(const std::function<void()>& meanwhile = {}) {
        session->im()->login();
        ASSERT_TRUE(waitUntil([&] {
            if (meanwhile) meanwhile();
            return session->im()->isLogined() == 1;
        }, 10000));
    }

    // A window the toolkit's panels and alerts take as the main window.
    void hostMainWindow() {
        host = std::make_unique<QWidget>();
        host->resize(600, 400);
        mainWindow = std::make_unique<FMKit::ScopedMainWindow>(host.get());
    }

    // No request of the client is out any more.
    static bool idle() { return waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 5000); }

    // A fixture closes its own windows first: a request answered after the
    // network's objects went would leave them behind, so the rest waits.
    void TearDown() override {
        idle();
        mainWindow.reset();
        host.reset();
        desktopWired.reset();
        app.reset();
        AppWiring::uninstall();
        for (const QString& key : JXSessionSecrets::keys()) JXSessionSecrets::remove(key);
        JXServer::sharedInstance()->destroyInstance();
        FMFileHelpers::clearUploadSources();
        versionManage::sharedInstance()->setIsOpenSecureChat(false);
        im.stop();
        // The screens and windows the application let go of go before the
        // next test, not into it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace quibtest
