/*
 * Sets up each test with servers, a signed-in account and one group of two members, then supplies
 * helpers for both ends of a shared file. serverFile builds a record and serves its bytes, but a
 * test lists it by putting it in room->files. localRow writes straight to the database, stored and
 * storedIds read it back, and row and click work on the window's own model. Comparing the two
 * views shows whether server, store and window agree.
 */
#pragma once

// A group's shared files on the application's own composition: the launch's
// wiring, a password login over HTTP, the account session, uploads through
// the test object store and downloads from the test file server, the
// group's shelf on the test API server's room service.

#include "http/HttpFixture.h"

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
#include "im/JXXMPP.h"
#include "presentation/FMSharedFiles.h"
#include "session/FMAccountSession.h"
#include "storage/FDBServer.h"
#include "storage/FMSharedFileModel.h"
#include "storage/FMUserModel.h"
#include "support/SignedInApp.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/sharedfiles/FMSharedFileWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace sharedfilestest {

using httptest::waitUntil;
using quibtest::CannedReply;
using quibtest::TestLoginService;
using quibtest::TestRoomService;

class SharedFilesTest : public quibtest::SignedInAppTest {
protected:
    // Built on the API server, so it is created in SetUp once startServers has run.
    std::unique_ptr<TestRoomService> rooms;
    QString other;
    // Points at a room held by rooms and is null until SetUp adds it. A test that adds another
    // room looks this one up again by id.
    TestRoomService::Room* room = nullptr;
    QTemporaryDir scratch;

    void SetUp() override {
        // A fatal assertion in a called function returns only from that function; the wrapper
        // makes SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(startServers(WithFileServer));
        rooms = std::make_unique<TestRoomService>(api);
        launch("sharedfiles");
        wireDesktop();
        ASSERT_NO_FATAL_FAILURE(fetchConfiguration(objectStoreUploads({{"isOpenSecureChat", false}})));
        const auto& mine = addAccount(quibtest::uniqueUserId(600000000LL), "Me");
        me = mine.userId;
        other = addAccount(quibtest::uniqueUserId(600000000LL), "Ann").userId;
        // The room must exist before signIn, which copies its jid and id into the contact it
        // writes.
        room = &rooms->addRoom("Team", me, {me, other});
        rooms->setNickname(me, "Me");
        rooms->setNickname(other, "Ann");
        ASSERT_NO_FATAL_FAILURE(signIn(mine));
        hostMainWindow();
    }

    void TearDown() override {
        // Windows are gathered before any is deleted. If deleting one takes another with it, its
        // QPointer turns null and the later delete does nothing.
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<FMSharedFileWindow*>(w)) windows << w;
        for (const auto& w : windows) delete w.data(); // a deleted window's menus go with it
        SignedInAppTest::TearDown();
    }

    // The password login, with the group among the account's contacts.
    void signIn(const TestLoginService::Account& a) {
        ASSERT_NO_FATAL_FAILURE(SignedInAppTest::signIn(a));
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
        // Without a path, shareId "s1" and name "notes.txt" give "g/s1.txt". A path of its own
        // lets two records share one address, or keeps an awkward name out of it.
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

    // Null when the group's table has no such row, which is how tests check a deletion.
    std::shared_ptr<FMSharedFileModel> stored(const QString& shareId) const {
        return FDBServer::fetchSharedFileFromRoom(room->id, shareId);
    }
    // Ids come in the order of the fetch, so tests expecting several sort them first.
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
        // Older than serverFile's default of 1700000000, so in a newest-first list this row comes
        // after the server's.
        f->time = 1600000000;
        EXPECT_TRUE(f->FDB_write());
        return f;
    }

    QString writeScratch(const QString& name, const QByteArray& bytes) {
        const QString path = scratch.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The bytes are sure to be on disk only when f closes on return, before the caller uses
        // the path.
        f.write(bytes);
        return path;
    }

    // Counts requests since the server started, so a test waiting for a new one compares with a
    // count taken earlier.
    int requestCount(const QString& action) const { return int(api.requestsFor(action).size()); }

    // The window opened for the group, its first server list in.
    FMSharedFileWindow* openWindow() {
        // Taken before opening, since opening itself may send the request. The count shows only
        // that the request arrived, so the reply still has to be handled afterwards.
        const int before = requestCount("room/share/find");
        auto* w = FMSharedFileWindow::open(session, room->jid, room->id);
        EXPECT_TRUE(waitUntil([&] { return requestCount("room/share/find") > before; }));
        idle();
        QCoreApplication::processEvents();
        return w;
    }

    static int rowOf(FMSharedFileWindow* w, const QString& shareId) { return w->model()->rowOfKey(shareId); }
    static FMSharedFileRow row(FMSharedFileWindow* w, const QString& shareId) {
        // A missing row yields a default-made one, so check rowOf where absence matters.
        const int at = rowOf(w, shareId);
        return at < 0 ? FMSharedFileRow{} : w->model()->valueAt(at);
    }
    // A click as the user makes it on a row's part.
    static void click(FMSharedFileWindow* w, const QString& shareId, QRect (*part)(const QRect&)) {
        const QModelIndex index = w->model()->index(rowOf(w, shareId));
        // visualRect is in viewport coordinates, so the click goes to the viewport. The row must
        // be listed and visible; a null part clicks its centre.
        const QRect r = w->tableView()->visualRect(index);
        const QPoint at = part ? part(r).center() : r.center();
        QTest::mouseClick(w->tableView()->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
};

} // namespace sharedfilestest
