#pragma once

// The favourites' rows, transfers, actions and window on the application's
// own composition: the launch's wiring, a password login over HTTP, the
// account session, the favourites on the test API server's upload service
// and their files on the test file server.

#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "http/HttpFixture.h"

#include "api/FMAppConfigAPI.h"
#include "api/TestLoginService.h"
#include "api/TestUploadService.h"
#include "files/FMDesktop.h"
#include "files/FMFileHelpers.h"
#include "files/FMFileServer.h"
#include "files/TestFileServer.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMNotification.h"
#include "foundation/versionManage.h"
#include "http/FMHTTPTransport.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "im/TestIMServer.h"
#include "oss/TestObjectStore.h"
#include "session/FMAccountSession.h"
#include "storage/FDBServer.h"
#include "storage/FMCollectModel.h"
#include "storage/FMUserModel.h"
#include "support/AppLaunch.h"
#include "support/PasswordLogin.h"
#include "ui/kit/FMKit.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>

namespace favouritesuitest {

using httptest::waitUntil;
using quibtest::CannedReply;
using quibtest::TestLoginService;

inline QString uniqueUserId() {
    static std::atomic<int> counter{0};
    return QString::number(610000000LL + qint64(QCoreApplication::applicationPid() % 100000) * 1000 + ++counter);
}

// The desktop as the user would see it open things: recorded, nothing started.
struct RecordingDesktop : FMDesktop {
    QList<QUrl> opened;
    QStringList players;
    QStringList quickLooks;
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    bool showPlayer(const QString& path, bool) override {
        players << path;
        return true;
    }
    bool showQuickLook(const QString& url) override {
        quickLooks << url;
        return true;
    }
    QImage videoFrame(const QString&, double) override { return {}; }
};

class FavouritesUiTest : public ::testing::Test {
protected:
    RecordingDesktop desktop;
    std::unique_ptr<FMScopedWiring<FMDesktop>> desktopWired;
    quibtest::TestApiServer api;
    quibtest::TestObjectStore store;
    quibtest::TestFileServer files;
    std::unique_ptr<quibtest::TestUploadService> uploads;
    std::unique_ptr<TestLoginService> logins;
    quibtest::TestIMServer im;
    std::unique_ptr<AppDelegate> app;
    FMAccountSession* session = nullptr;
    TestLoginService::Account* mine = nullptr;
    QString me;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<FMKit::ScopedMainWindow> mainWindow;
    QStringList announced; // collectInfoChangeNotify values
    QObject announceContext;

    void SetUp() override {
        QSettings().clear();
        ASSERT_TRUE(api.start());
        ASSERT_TRUE(im.start());
        ASSERT_TRUE(store.start());
        ASSERT_TRUE(files.start());
        api.setImPort(im.port());
        uploads = std::make_unique<quibtest::TestUploadService>(api, store);
        logins = std::make_unique<TestLoginService>(api);
        logins->sessionIssued = [this](const TestLoginService::Session& s) { im.addAccount(s.userId, s.token); };
        static std::atomic<int> counter{0};
        JXSessionSecrets::setServicePrefix(QString("quib-tests-favouritesui-%1-%2")
                                               .arg(QCoreApplication::applicationPid())
                                               .arg(++counter));
        JXSessionSecrets::setUseKeychain(false);
        app = quibtest::launchAgainst(api);
        desktopWired = std::make_unique<FMScopedWiring<FMDesktop>>(&desktop);
        fetchConfiguration();
        const QString id = uniqueUserId();
        mine = &logins->addAccount("86", "139" + id.right(8), "pa55-word", id, true);
        mine->nickname = "Me";
        me = mine->userId;
        ASSERT_EQ(quibtest::passwordLogin(*mine), "success");
        session = app->startSession(me);
        ASSERT_NE(session, nullptr);
        host = std::make_unique<QWidget>();
        host->resize(600, 400);
        mainWindow = std::make_unique<FMKit::ScopedMainWindow>(host.get());
        FMNotification::sharedInstance()->collectInfoChangeNotify().subscribe(&announceContext, [this](const QVariant& v) {
            announced << v.toString();
        });
    }

    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != host.get() && w->inherits("FMWindow")) w->deleteLater();
        QCoreApplication::processEvents();
        waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 5000);
        mainWindow.reset();
        host.reset();
        desktopWired.reset();
        app.reset();
        AppWiring::uninstall();
        for (const QString& key : JXSessionSecrets::keys()) JXSessionSecrets::remove(key);
        JXServer::sharedInstance()->destroyInstance();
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
        config.insert("uploadType", "oss");
        config.insert("ossUploadUrl", store.endpoint());
        config.insert("ossDownloadUrl", uploads->downloadBase());
        versionManage::sharedInstance()->didReceive(config);
    }

    // A favourite as the server sends it.
    static QJsonObject favourite(const QString& recordId, int type, const QString& msg, const QString& fileName = {},
                                 double createTime = 1700000000) {
        return QJsonObject{{"recordId", recordId}, {"type", type},          {"msg", msg},
                           {"fileName", fileName}, {"createTime", createTime}, {"toUserName", "Ann"}};
    }
    // A file served by the test file server; answers its address.
    QString serve(const QString& path, const QByteArray& bytes) {
        files.setFile(path, bytes);
        return files.fileUrl(path);
    }
    // Stores favourites the way a list reply does (and keeps them on the server).
    void storeList(const QJsonArray& list) {
        uploads->favourites[me] = list;
        FDBServer::writeCollectsList(list.toVariantList());
    }
    static FMCollectModelPtr stored(const QString& collectId) { return FDBServer::readCollect(collectId); }
    static QString md5(const QByteArray& bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    }
    int gets(const QString& path) const {
        int n = 0;
        for (const auto& r : files.requestsFor(path))
            if (r.method == "GET") ++n;
        return n;
    }
    // A friend or group row of the account's contacts.
    std::shared_ptr<FMUserModel> contact(const QString& id, bool group, const QString& lifetime = {}) {
        auto u = std::make_shared<FMUserModel>();
        u->userId = id;
        u->setUserNickname(id);
        u->setUserType(group ? FMUserTypeGroup : FMUserTypeNormal);
        if (group) u->roomId = "r-" + id;
        u->status = group ? 0 : 2; // friends are status 2
        u->chatRecordTimeOut = lifetime;
        EXPECT_TRUE(u->FDB_write());
        return u;
    }
};

} // namespace favouritesuitest
