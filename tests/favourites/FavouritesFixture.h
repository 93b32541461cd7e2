#pragma once

// Favourites on the application's own composition: the launch's wiring, a
// password login over HTTP, the account session with its database, the
// favourites endpoints of the test API server and files from the test file
// server.

#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "http/HttpFixture.h"

#include "api/FMAppConfigAPI.h"
#include "api/FMCollectAPIs.h"
#include "api/TestLoginService.h"
#include "api/TestUploadService.h"
#include "files/FMDesktop.h"
#include "files/FMFileHelpers.h"
#include "files/TestFileServer.h"
#include "foundation/versionManage.h"
#include "http/FMHTTPTransport.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "im/TestIMServer.h"
#include "oss/TestObjectStore.h"
#include "session/FMAccountSession.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FMCollectModel.h"
#include "support/AppLaunch.h"
#include "support/PasswordLogin.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>

namespace favouritestest {

using httptest::waitUntil;
using quibtest::CannedReply;
using quibtest::TestLoginService;

inline QString uniqueUserId() {
    static std::atomic<int> counter{0};
    return QString::number(700000000LL + qint64(QCoreApplication::applicationPid() % 100000) * 1000 + ++counter);
}

// The desktop's applications, as the user would see them open: recorded.
struct RecordingDesktop : FMDesktop {
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    bool showPlayer(const QString&, bool) override { return true; }
    bool showQuickLook(const QString&) override { return true; }
};

// A favourite as the server sends it.
inline QJsonObject favourite(const QString& recordId, int type, double createTimeMs, const QString& msg = QString()) {
    QJsonObject o{{"recordId", recordId}, {"emojiId", "e-" + recordId}, {"type", type},
                  {"createTime", createTimeMs}, {"toUserName", "Ann"}, {"targetType", 4}};
    if (!msg.isEmpty()) o.insert("msg", msg);
    return o;
}

class FavouritesTest : public ::testing::Test {
protected:
    RecordingDesktop desktop;
    std::unique_ptr<FMScopedWiring<FMDesktop>> desktopWired;
    quibtest::TestApiServer api;
    quibtest::TestObjectStore store;
    quibtest::TestFileServer files;
    std::unique_ptr<quibtest::TestUploadService> service;
    std::unique_ptr<TestLoginService> logins;
    quibtest::TestIMServer im;
    std::unique_ptr<AppDelegate> app;
    FMAccountSession* session = nullptr;
    QString me;

    void SetUp() override {
        QSettings().clear();
        ASSERT_TRUE(api.start());
        ASSERT_TRUE(im.start());
        ASSERT_TRUE(store.start());
        ASSERT_TRUE(files.start());
        api.setImPort(im.port());
        service = std::make_unique<quibtest::TestUploadService>(api, store);
        logins = std::make_unique<TestLoginService>(api);
        logins->sessionIssued = [this](const TestLoginService::Session& s) { im.addAccount(s.userId, s.token); };
        static std::atomic<int> counter{0};
        JXSessionSecrets::setServicePrefix(QString("quib-tests-favourites-%1-%2")
                                               .arg(QCoreApplication::applicationPid())
                                               .arg(++counter));
        JXSessionSecrets::setUseKeychain(false);
        app = quibtest::launchAgainst(api);
        desktopWired = std::make_unique<FMScopedWiring<FMDesktop>>(&desktop);
        fetchConfiguration();
        const QString id = uniqueUserId();
        auto& a = logins->addAccount("86", "139" + id.right(8), "pa55-word", id, true);
        a.nickname = "Me";
        me = id;
        ASSERT_EQ(quibtest::passwordLogin(a), "success");
        session = app->startSession(a.userId);
        ASSERT_NE(session, nullptr);
    }

    void TearDown() override {
        // A refused request's alert goes with the test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(0);
        waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 5000);
        desktopWired.reset();
        app.reset();
        AppWiring::uninstall();
        for (const QString& key : JXSessionSecrets::keys()) JXSessionSecrets::remove(key);
        JXServer::sharedInstance()->destroyInstance();
        FMFileHelpers::clearUploadSources();
        im.stop();
    }

    void fetchConfiguration() {
        auto request = std::make_shared<FMAppConfigAPI>();
        QVariantMap config;
        bool done = false;
        request->doSuccess = [&](const QVariant& data) {
            config = data.toMap();
            done = true;
        };
        request->request()();
        ASSERT_TRUE(waitUntil([&] { return done; }));
        config.insert("downloadUrl", files.baseUrl());
        config.insert("downloadAvatarUrl", files.baseUrl());
        versionManage::sharedInstance()->didReceive(config);
    }

    // The signed-in user's favourites on the server.
    QJsonArray& serverList() { return service->favourites[me]; }

    // Runs an endpoint to its one outcome; true on success.
    bool run(const std::shared_ptr<FMAPIRequest>& request) {
        bool done = false, ok = false;
        request->completion = [&](const FMAPIResult& r) {
            done = true;
            ok = r.isSuccess();
        };
        request->request()();
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return ok;
    }
    bool syncCategory(quint64 category) {
        auto list = std::make_shared<FMCollectListAPI>();
        list->type = category;
        list->pageSize = 10000;
        return run(list);
    }

    static QStringList storedIds() {
        QStringList out;
        for (const auto& c : FDBServer::readAllCollectsList()) out << c->collectId;
        return out;
    }
    int requestCount(const QString& action) const { return int(api.requestsFor(action).size()); }
};

} // namespace favouritestest
