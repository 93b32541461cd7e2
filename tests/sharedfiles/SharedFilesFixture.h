#pragma once

// A group's shared files on the application's own composition: the launch's
// wiring, a password login over HTTP, the account session, uploads through
// the test object store and downloads from the test file server, the
// group's shelf on the test API server's room service.

#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "http/HttpFixture.h"

#include "api/FMAppConfigAPI.h"
#include "api/TestLoginService.h"
#include "api/TestRoomService.h"
#include "api/TestUploadService.h"
#include "files/FMDesktop.h"
#include "files/FMFileHelpers.h"
#include "files/FMFileServer.h"
#include "files/TestFileServer.h"
#include "foundation/FMFileManager.h"
#include "foundation/versionManage.h"
#include "http/FMHTTPTransport.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "im/JXXMPP.h"
#include "im/TestIMServer.h"
#include "oss/TestObjectStore.h"
#include "presentation/FMSharedFiles.h"
#include "session/FMAccountSession.h"
#include "storage/FDBServer.h"
#include "storage/FMSharedFileModel.h"
#include "storage/FMUserModel.h"
#include "support/AppLaunch.h"
#include "support/PasswordLogin.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/sharedfiles/FMSharedFileWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>

namespace sharedfilestest {

using httptest::waitUntil;
using quibtest::CannedReply;
using quibtest::TestLoginService;
using quibtest::TestRoomService;

inline QString uniqueUserId() {
    static std::atomic<int> counter{0};
    return QString::number(600000000LL + qint64(QCoreApplication::applicationPid() % 100000) * 1000 + ++counter);
}

// The desktop's file manager and default applications, as the user would
// see them open: recorded, nothing started.
struct RecordingDesktop : FMDesktop {
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    bool showPlayer(const QString&, bool) override { return true; }
    bool showQuickLook(const QString&) override { return true; }
};

class SharedFilesTest : public ::testing::Test {
protected:
    RecordingDesktop desktop;
    std::unique_ptr<FMScopedWiring<FMDesktop>> desktopWired;
    quibtest::TestApiServer api;
    quibtest::TestObjectStore store;
    quibtest::TestFileServer files;
    std::unique_ptr<quibtest::TestUploadService> uploads;
    std::unique_ptr<TestLoginService> logins;
    std::unique_ptr<TestRoomService> rooms;
    quibtest::TestIMServer im;
    std::unique_ptr<AppDelegate> app;
    FMAccountSession* session = nullptr;
    TestLoginService::Account* mine = nullptr;
    TestLoginService::Account* theirs = nullptr;
    QString me;
    QString other;
    TestRoomService::Room* room = nullptr;
    QTemporaryDir scratch;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<FMKit::ScopedMainWindow> mainWindow;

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
        rooms = std::make_unique<TestRoomService>(api);
        static std::atomic<int> counter{0};
        JXSessionSecrets::setServicePrefix(QString("quib-tests-sharedfiles-%1-%2")
                                               .arg(QCoreApplication::applicationPid())
                                               .arg(++counter));
        JXSessionSecrets::setUseKeychain(false);
        app = quibtest::launchAgainst(api);
        desktopWired = std::make_unique<FMScopedWiring<FMDesktop>>(&desktop);
        fetchConfiguration();
        mine = &addAccount("Me");
        theirs = &addAccount("Ann");
        me = mine->userId;
        other = theirs->userId;
        room = &rooms->addRoom("Team", me, {me, other});
        rooms->setNickname(me, "Me");
        rooms->setNickname(other, "Ann");
        signIn(*mine);
        host = std::make_unique<QWidget>();
        host->resize(600, 400);
        mainWindow = std::make_unique<FMKit::ScopedMainWindow>(host.get());
    }

    void TearDown() override {
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<FMSharedFileWindow*>(w)) windows << w;
        for (const auto& w : windows) delete w.data(); // a deleted window's menus go with it
        waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 5000);
        mainWindow.reset();
        host.reset();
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
        config.insert("uploadType", "oss");
        config.insert("ossUploadUrl", store.endpoint());
        config.insert("ossDownloadUrl", uploads->downloadBase());
        config.insert("isOpenSecureChat", false);
        versionManage::sharedInstance()->didReceive(config);
    }

    TestLoginService::Account& addAccount(const QString& nick) {
        const QString id = uniqueUserId();
        auto& a = logins->addAccount("86", "139" + id.right(8), "pa55-word", id, true);
        a.nickname = nick;
        return a;
    }

    void signIn(const TestLoginService::Account& a) {
        ASSERT_EQ(quibtest::passwordLogin(a), "success");
        session = app->startSession(a.userId);
        ASSERT_NE(session, nullptr);
        auto g = std::make_shared<FMUserModel>();
        g->userId = room->jid;
        g->roomId = room->id;
        g->setUserNickname("Team");
        g->setUserType(FMUserTypeGroup);
        ASSERT_TRUE(g->FDB_write());
    }

    // A file on the group's shelf, served by the test file server.
    QJsonObject serverFile(const QString& shareId, const QString& name, const QByteArray& bytes,
                           const QString& path = QString(), double time = 1700000000) {
        const QString served = path.isEmpty() ? "g/" + shareId + "." + QFileInfo(name).suffix() : path;
        files.setFile(served, bytes);
        return QJsonObject{{"shareId", shareId},
                           {"name", name},
                           {"url", files.fileUrl(served)},
                           {"userId", other},
                           {"nickname", "Ann"},
                           {"size", double(bytes.size())},
                           {"time", time},
                           {"type", double(FMSharedFileModel::typeForPath(name))},
                           {"roomId", room->id}};
    }

    std::shared_ptr<FMSharedFileModel> stored(const QString& shareId) const {
        return FDBServer::fetchSharedFileFromRoom(room->id, shareId);
    }
    QStringList storedIds() const {
        QStringList out;
        for (const auto& f : FDBServer::fetchSharedFileListFromRoom(room->id)) out << f->shareId;
        return out;
    }
    std::shared_ptr<FMSharedFileModel> localRow(const QString& shareId, bool preparing = false,
                                                const QString& filePath = QString()) {
        auto f = std::make_shared<FMSharedFileModel>();
        f->shareId = shareId;
        f->roomId = room->id;
        f->name = shareId + ".txt";
        f->filePath = filePath;
        f->isPrepareUpload = preparing;
        f->time = 1600000000;
        EXPECT_TRUE(f->FDB_write());
        return f;
    }

    QString writeScratch(const QString& name, const QByteArray& bytes) {
        const QString path = scratch.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    int requestCount(const QString& action) const { return int(api.requestsFor(action).size()); }

    // The window opened for the group, its first server list in.
    FMSharedFileWindow* openWindow() {
        const int before = requestCount("room/share/find");
        auto* w = FMSharedFileWindow::open(session, room->id);
        EXPECT_TRUE(waitUntil([&] { return requestCount("room/share/find") > before; }));
        waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 5000);
        QCoreApplication::processEvents();
        return w;
    }

    static int rowOf(FMSharedFileWindow* w, const QString& shareId) { return w->model()->rowOfKey(shareId); }
    static FMSharedFileRow row(FMSharedFileWindow* w, const QString& shareId) {
        const int at = rowOf(w, shareId);
        return at < 0 ? FMSharedFileRow{} : w->model()->valueAt(at);
    }
    // A click as the user makes it on a row's part.
    static void click(FMSharedFileWindow* w, const QString& shareId, QRect (*part)(const QRect&)) {
        const QModelIndex index = w->model()->index(rowOf(w, shareId));
        const QRect r = w->tableView()->visualRect(index);
        const QPoint at = part ? part(r).center() : r.center();
        QTest::mouseClick(w->tableView()->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
};

} // namespace sharedfilestest
