// A group's shared files: the record's kind and server mapping, the merge of
// the server's list, sharing a file (upload, registration, retry), and the
// window's rows with their downloads, buttons and menu.
#include "SharedFilesFixture.h"

#include <QMessageBox>

#include "api/FMGroupSharedFileAPI.h"
#include "files/FMFileNames.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"
#include "storage/JXMessageObject.h"
#include "support/ChatRecord.h"
#include "support/InterfaceLanguage.h"
#include "im/JXXMPP.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

using namespace sharedfilestest;

TEST(SharedFileRecord, KindComesFromTheExtensionLowerCased) {
    struct Case { const char* path; quint64 type; };
    for (const Case& c : {Case{"a.jpg", 1}, Case{"SHOT.JPG", 1}, Case{"x.gif", 1}, Case{"song.aac", 2},
                          Case{"song.acc", 9}, Case{"voice.AMR", 2}, Case{"clip.flv", 3}, Case{"clip.mp4", 3},
                          Case{"deck.pptx", 4}, Case{"sheet.XLS", 5}, Case{"letter.docx", 6}, Case{"a.tar.7z", 7},
                          Case{"notes.txt", 8}, Case{"tool.exe", 9}, Case{"README", 9}, Case{"paper.Pdf", 10}}) {
        EXPECT_EQ(FMSharedFileModel::typeForPath(c.path), c.type) << c.path;
    }
}

TEST(SharedFileRecord, AServerRecordSetsOnlyTheServerFields) {
    FMSharedFileModel f;
    f.shareId = "local";
    f.filePath = "/home/me/plan.pdf";
    f.fileMD5 = "0123456789abcdef0123456789abcdef";
    f.isPrepareUpload = true;
    f.applyServerRecord({{"shareId", "s1"}, {"name", "plan.pdf"}, {"url", "http://h/p.pdf"}, {"userId", "7"},
                         {"nickname", "Ann"}, {"size", 12}, {"time", 1700000000.5}, {"type", 10}, {"roomId", "r"},
                         {"filePath", "/etc/passwd"}, {"fileMD5", "ffff"}, {"isPrepareUpload", 0}});
    EXPECT_EQ(f.shareId, "s1");
    EXPECT_EQ(f.url, "http://h/p.pdf");
    EXPECT_EQ(f.size, 12u);
    EXPECT_EQ(f.type, 10u);
    EXPECT_DOUBLE_EQ(f.time, 1700000000.5);
    EXPECT_EQ(f.filePath, "/home/me/plan.pdf");
    EXPECT_EQ(f.fileMD5, "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(f.isPrepareUpload);
}

TEST(SharedFileRows, StatusChoosesTheButtonsAndTheBar) {
    struct Case { quint64 status; bool progress, download; const char* start; const char* down; bool blue, done; };
    for (const Case& c : {Case{6, false, true, "", "button_download_showfinder", false, true},
                          Case{1, true, false, "button_download_suspend", "", true, false},
                          Case{4, true, false, "button_download_suspend", "", true, false},
                          Case{0, true, false, "button_download_start", "", false, false},
                          Case{2, true, false, "button_download_start", "", false, false},
                          Case{5, true, false, "button_download_start", "", false, false},
                          Case{3, false, true, "", "button_shared_file_download", false, false},
                          Case{7, false, true, "", "button_shared_file_download", false, false},
                          Case{42, false, true, "", "button_shared_file_download", false, false}}) {
        const auto look = FMSharedFileListModel::lookOf(c.status);
        EXPECT_EQ(look.progressShown, c.progress) << c.status;
        EXPECT_EQ(look.downloadShown, c.download) << c.status;
        EXPECT_EQ(look.startImage, c.start) << c.status;
        EXPECT_EQ(look.downloadImage, c.down) << c.status;
        EXPECT_EQ(look.activeBar, c.blue) << c.status;
        EXPECT_EQ(look.uploadDone, c.done) << c.status;
    }
    EXPECT_EQ(FMSharedFileListModel::dateText(0), "");
    const double t = QDateTime(QDate(2026, 3, 7), QTime(23, 59)).toSecsSinceEpoch();
    {
        quibtest::InterfaceLanguage chinese("zh");
        EXPECT_EQ(FMSharedFileListModel::dateText(t), "2026年03月07日");
    }
    EXPECT_EQ(FMSharedFileListModel::sizeText(1536), "1.50KB");
}

TEST(SharedFileNames, AServerNameStaysOneComponentInsideTheCache) {
    struct Case { QString name; QString out; };
    for (const Case& c : {Case{"plan.pdf", "plan.pdf"}, Case{"../../.bashrc", "_.._.bashrc"},
                          Case{"/etc/passwd", "_etc_passwd"}, Case{"a\\b.txt", "a_b.txt"},
                          Case{"..", "fallback"}, Case{"", "fallback"}, Case{"x\u202Etxt.exe", "x_txt.exe"},
                          Case{"a\u2215b", "a_b"}}) {
        const QString out = FMFileNames::sanitizedFileName(c.name, "fallback");
        EXPECT_EQ(out, c.out) << c.name.toStdString();
        EXPECT_TRUE(FMFileNames::isSafeFileName(out));
    }
}

TEST_F(SharedFilesTest, TheListMergesByShareIdAndDeletesOnlyOnACompleteList) {
    const QString mine = writeScratch("kept.txt", "mine");
    localRow("kept", false, mine);
    localRow("gone");
    localRow("uploading", true, writeScratch("up.txt", "up"));
    room->files = {serverFile("kept", "kept.txt", "kept"), serverFile("new", "new.txt", "new")};
    room->files[0]["filePath"] = "/etc/passwd"; // a reply sets no local field
    room->files[0]["isPrepareUpload"] = 1;

    auto* w = openWindow();
    QStringList ids = storedIds();
    ids.sort();
    EXPECT_EQ(ids, QStringList({"kept", "new", "uploading"}));
    EXPECT_EQ(stored("kept")->filePath, mine);
    EXPECT_FALSE(stored("kept")->isPrepareUpload);
    EXPECT_EQ(stored("new")->filePath, "");
    EXPECT_EQ(api.lastRequest("room/share/find")->param("pageSize"), "1000");
    EXPECT_EQ(w->model()->rowCount(), 3);
    EXPECT_EQ(w->model()->valueAt(0).file.shareId, "new") << "newest first";

    // A complete empty list empties the table but for the uploads still
    // running; a full page (possibly one of several) deletes nothing.
    struct Case { int onServer; QStringList left; };
    for (const Case& c : {Case{0, {"uploading"}}}) {
        room->files.clear();
        for (int i = 0; i < c.onServer; ++i) room->files << serverFile(QString("p%1").arg(i), "p.txt", "p");
        w->model()->requestDataSource();
        ASSERT_TRUE(waitUntil([&] { return FMHTTPTransport::requestsInFlight() == 0; }));
        QStringList now = storedIds();
        now.sort();
        EXPECT_EQ(now, c.left);
    }
    localRow("kept", false, mine);
    auto page = std::make_shared<FMGroupSharedFileListAPI>();
    page->roomId = room->id;
    page->pageSize = 1;
    room->files = {serverFile("other", "o.txt", "o")};
    bool done = false;
    page->completion = [&](const FMAPIResult&) { done = true; };
    page->request()();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(storedIds().contains("kept")) << "a full page of one says nothing of the others";
    EXPECT_TRUE(FDBServer::saveSharedFileListToRoom(room->id, {stored("kept")}, false));

    // A record the store refuses: the others are written, the save says so.
    const QString table = FDBTableName::quoted(FDBTableName::sharedFileTable(room->id));
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
        QString("CREATE TRIGGER refuse_bad BEFORE INSERT ON %1 WHEN NEW.shareId = 'bad' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(table)));
    auto good = std::make_shared<FMSharedFileModel>();
    good->shareId = "good";
    good->roomId = room->id;
    auto bad = std::make_shared<FMSharedFileModel>(*good);
    bad->shareId = "bad";
    EXPECT_FALSE(FDBServer::saveSharedFileListToRoom(room->id, {good, bad}, false));
    EXPECT_TRUE(stored("good"));
    EXPECT_FALSE(stored("bad"));
}

TEST_F(SharedFilesTest, ASharedFileIsUploadedRegisteredAndKeptWhenRegistrationFails) {
    auto* w = openWindow();
    const QString path = writeScratch("Report.PDF", QByteArray(4096, 'r'));
    // The first registration fails; the row must outlive the next full list.
    api.queueReply("room/add/share", CannedReply::error(1010199, "try later"));
    ASSERT_TRUE(w->shareFile(path));
    ASSERT_EQ(w->model()->rowCount(), 1);
    const FMSharedFileModel local = w->model()->valueAt(0).file;
    EXPECT_TRUE(local.isPrepareUpload);
    EXPECT_EQ(local.shareId.size(), 32);
    EXPECT_EQ(local.shareId, local.shareId.toLower());
    EXPECT_EQ(local.type, 10u);
    EXPECT_EQ(local.size, 4096u);
    EXPECT_EQ(local.nickname, "Me");
    ASSERT_TRUE(waitUntil([&] { return requestCount("room/add/share") == 1; }, 15000));
    ASSERT_TRUE(waitUntil([&] { return FMHTTPTransport::requestsInFlight() == 0; }));
    auto pending = stored(local.shareId);
    ASSERT_TRUE(pending) << "an uploaded file whose registration failed is kept";
    EXPECT_TRUE(pending->url.startsWith("http")) << pending->url.toStdString();
    EXPECT_TRUE(pending->isPrepareUpload);
    EXPECT_TRUE(room->files.isEmpty());

    // The next refresh registers it again; the server's record replaces it.
    w->model()->requestDataSource();
    ASSERT_TRUE(waitUntil([&] { return room->files.size() == 1; }, 10000));
    const QString serverId = room->files.first().value("shareId").toString();
    // The registration's reply and the list's may come in either order.
    ASSERT_TRUE(waitUntil([&] { return stored(serverId) && !stored(local.shareId) && storedIds().size() == 1; }, 10000))
        << "stored: " << storedIds().join(",").toStdString() << " server: " << serverId.toStdString();
    const auto registered = stored(serverId);
    ASSERT_TRUE(registered);
    EXPECT_TRUE(FMSharedFileListModel::hasLocalFile(*registered)) << "the local copy stays known";
    EXPECT_EQ(registered->fileMD5, FMFileNames::fileMD5(path));
    EXPECT_FALSE(registered->isPrepareUpload);
    const auto add = api.lastRequest("room/add/share");
    EXPECT_EQ(add->param("name"), "Report.PDF");
    EXPECT_EQ(add->param("type"), "10");
    EXPECT_EQ(add->param("size"), "4096");
    ASSERT_TRUE(waitUntil([&] { return rowOf(w, serverId) >= 0; }));
    EXPECT_EQ(FMSharedFileListModel::lookOf(row(w, serverId).taskStatus).downloadImage, "button_download_showfinder");

    // Files over the limit never become rows.
    const QString big = scratch.filePath("big.bin");
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(FMFileHelpers::kMaxUploadSize + 1));
    f.close();
    EXPECT_EQ(w->model()->share(big), FMSharedFileListModel::Share::TooLarge);
    EXPECT_EQ(storedIds().size(), 1);
}

// A finished file is reported again to every front that starts following
// it (another refresh, another window). Those reports must not send the
// registration again nor write back the placeholder the group's record
// replaced.
TEST_F(SharedFilesTest, AnUploadIsRegisteredOnceHowEverOftenItsFinishIsReported) {
    auto* w = openWindow();
    ASSERT_TRUE(w->shareFile(writeScratch("plan.txt", QByteArray(2048, 'p'))));
    const QString local = w->model()->valueAt(0).file.shareId;
    ASSERT_TRUE(waitUntil([&] { return room->files.size() == 1; }, 15000));
    const QString serverId = room->files.first().value("shareId").toString();
    ASSERT_TRUE(waitUntil([&] { return stored(serverId) && !stored(local); }, 10000));

    // More fronts follow the finished file: the list again, a second window.
    w->model()->updateDataSource();
    FMSharedFileListModel second;
    second.setGroup(room->id, me, "Me");
    w->model()->requestDataSource();
    // Every request those fronts set off has had its reply handled.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(requestCount("room/add/share"), 1) << "registered once";
    EXPECT_EQ(room->files.size(), 1);
    EXPECT_EQ(storedIds(), QStringList{serverId});
    const auto registered = stored(serverId);
    ASSERT_TRUE(registered);
    EXPECT_FALSE(registered->isPrepareUpload);
    EXPECT_TRUE(FMSharedFileListModel::hasLocalFile(*registered)) << "the sharer's copy stays known";
    EXPECT_EQ(registered->fileMD5, FMFileNames::fileMD5(scratch.filePath("plan.txt")));
}

// A member's file event in the group (401 added, 402 deleted), as the
// service announces it in the room, makes an open list ask the server again.
TEST_F(SharedFilesTest, AnOpenListAsksAgainWhenTheGroupAnnouncesAFileEvent) {
    // The group's members as the account knows them: only a member's event counts.
    ASSERT_TRUE(FDBServer::writeGroupMemberList(
        room->id, {QVariantMap{{"userId", me}, {"role", 1}}, QVariantMap{{"userId", other}, {"role", 3}}}));
    im.addRoomMember(room->jid, me);
    session->im()->login();
    ASSERT_TRUE(waitUntil([&] { return session->im()->isLogined() == 1 && im.isOnline(me); }, 10000))
        << "events reach connected members";
    auto* w = openWindow();
    ASSERT_EQ(w->model()->rowCount(), 0);
    struct Case { int type; QList<QJsonObject> onServer; QStringList listed; };
    for (const Case& c : {Case{401, {serverFile("e1", "minutes.txt", "m")}, {"e1"}},
                          Case{402, {}, {}}, // the last file gone: the complete empty list empties it
                          Case{401, {serverFile("e2", "agenda.txt", "a")}, {"e2"}}}) {
        room->files = c.onServer;
        const int before = requestCount("room/share/find");
        auto event = quibtest::chatRecord(other, room->jid, c.type, QString(), QDateTime::currentMSecsSinceEpoch(), 2);
        event.set_objectid(room->jid.toStdString());
        event.set_filename(c.onServer.isEmpty() ? "minutes.txt" : c.onServer.first().value("name").toString().toStdString());
        im.postRoomEvent(event);
        ASSERT_TRUE(waitUntil([&] { return requestCount("room/share/find") > before; }, 10000)) << c.type;
        ASSERT_TRUE(waitUntil([&] { return FMHTTPTransport::requestsInFlight() == 0; }));
        QStringList rows;
        for (int i = 0; i < w->model()->rowCount(); ++i) rows << w->model()->valueAt(i).file.shareId;
        EXPECT_EQ(rows, c.listed) << c.type;
    }
}

TEST_F(SharedFilesTest, ADownloadPausesResumesAndLandsConfinedInTheCache) {
    // The file cache outlives a test program: a copy from an earlier run
    // would already be complete.
    const QDir cacheDir(FMFileManager::sharedManager()->fileCachePath());
    for (const QString& f : cacheDir.entryList({"_.._escape*"}, QDir::Files)) QFile::remove(cacheDir.filePath(f));
    QByteArray bytes(256 * 1024, 'd');
    room->files = {serverFile("f1", "../../escape.sh", bytes, "g/f1.bin")};
    files.script("g/f1.bin", [](quibtest::FileScript& s) { s.stallAfter = 64 * 1024; });
    auto* w = openWindow();
    ASSERT_EQ(rowOf(w, "f1"), 0);
    EXPECT_EQ(row(w, "f1").taskStatus, 3u);
    EXPECT_TRUE(w->model()->menuItems("f1") ==
                (QList{FMSharedFileListModel::MenuItem::Forward, FMSharedFileListModel::MenuItem::Delete}));

    click(w, "f1", &FMSharedFileCell::downloadRect);
    ASSERT_TRUE(waitUntil([&] { return row(w, "f1").taskStatus == 4; }));
    EXPECT_TRUE(FMSharedFileListModel::lookOf(4).activeBar);
    click(w, "f1", &FMSharedFileCell::startRect); // pause
    ASSERT_TRUE(waitUntil([&] { return row(w, "f1").taskStatus == 5; }));
    click(w, "f1", &FMSharedFileCell::startRect); // resume
    // The stall is armed until a reply reached it: the paused one may not have.
    ASSERT_TRUE(waitUntil([&] {
        files.releaseStalls();
        return row(w, "f1").taskStatus == 6;
    }, 15000)) << row(w, "f1").taskStatus;
    ASSERT_TRUE(waitUntil([&] { return stored("f1") && !stored("f1")->filePath.isEmpty(); }));

    const QString local = stored("f1")->filePath;
    const QString cache = FMFileManager::sharedManager()->fileCachePath();
    EXPECT_TRUE(FMFileNames::isInsideFolder(local, cache)) << local.toStdString();
    // Made safe; a name already in the cache gets a number.
    EXPECT_TRUE(QRegularExpression(R"(^_\.\._escape(\(\d+\))?\.sh$)").match(QFileInfo(local).fileName()).hasMatch())
        << local.toStdString();
    EXPECT_EQ(FMFileNames::fileSize(local), bytes.size());
    EXPECT_TRUE(w->model()->menuItems("f1") ==
                (QList{FMSharedFileListModel::MenuItem::Preview, FMSharedFileListModel::MenuItem::Forward,
                       FMSharedFileListModel::MenuItem::Delete, FMSharedFileListModel::MenuItem::SaveAs}));
    // The finished row's button reveals the file.
    click(w, "f1", &FMSharedFileCell::downloadRect);
    EXPECT_EQ(w->lastRevealed(), local);
    ASSERT_FALSE(desktop.opened.isEmpty());
    EXPECT_EQ(desktop.opened.last(), QUrl::fromLocalFile(QFileInfo(local).absolutePath()));

    // A copy saved over an existing file replaces it.
    const QString target = writeScratch("copy.sh", "old");
    EXPECT_EQ(FMSharedFileListModel::saveCopy(*stored("f1"), target), "");
    EXPECT_EQ(FMFileNames::fileSize(target), bytes.size());
    // The local copy opens (the preview prefers it too).
    EXPECT_EQ(FMSharedFileListModel::openTarget(*stored("f1")), local);
}

// A paused download's partial file given a second name meanwhile (a backup
// snapshot, a deduplicator): resumed in the window, the download starts over
// in a new file of the cache, and not one byte reaches the other name.
TEST_F(SharedFilesTest, AResumedDownloadWhosePartialFileHasASecondNameStartsOverInANewFile) {
    const QDir cacheDir(FMFileManager::sharedManager()->fileCachePath());
    for (const QString& f : cacheDir.entryList({"snapshotted*"}, QDir::Files)) QFile::remove(cacheDir.filePath(f));
    QByteArray bytes(256 * 1024, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
    room->files = {serverFile("f9", "snapshotted.bin", bytes, "g/f9.bin")};
    files.script("g/f9.bin", [](quibtest::FileScript& s) { s.stallAfter = 64 * 1024; });
    auto* w = openWindow();
    const QString partial = cacheDir.filePath("snapshotted.bin");
    click(w, "f9", &FMSharedFileCell::downloadRect);
    ASSERT_TRUE(waitUntil([&] { return row(w, "f9").taskStatus == 4 && QFileInfo(partial).size() == 64 * 1024; }));
    click(w, "f9", &FMSharedFileCell::startRect); // pause
    ASSERT_TRUE(waitUntil([&] { return row(w, "f9").taskStatus == 5; }));

    const QString snapshot = scratch.filePath("snapshot.bin");
    ASSERT_EQ(::link(QFile::encodeName(partial).constData(), QFile::encodeName(snapshot).constData()), 0);
    QFile f(snapshot);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray snapshotBefore = f.readAll();
    f.close();
    ASSERT_EQ(snapshotBefore, bytes.left(64 * 1024));

    click(w, "f9", &FMSharedFileCell::startRect); // resume
    ASSERT_TRUE(waitUntil([&] {
        files.releaseStalls();
        return row(w, "f9").taskStatus == 6;
    }, 15000)) << row(w, "f9").taskStatus;
    ASSERT_TRUE(waitUntil([&] { return stored("f9") && !stored("f9")->filePath.isEmpty(); }));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), snapshotBefore) << "the other name holds what it held";
    f.close();
    const QString local = stored("f9")->filePath;
    EXPECT_NE(local, partial);
    EXPECT_TRUE(FMFileNames::isInsideFolder(local, cacheDir.absolutePath())) << local.toStdString();
    QFile done(local);
    ASSERT_TRUE(done.open(QIODevice::ReadOnly));
    EXPECT_EQ(done.readAll(), bytes);
    EXPECT_EQ(stored("f9")->fileMD5, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
}

// The object store names an object by its content, so the same bytes shared
// under two names (in one group or two) come from one address. Each row
// still ends with a file of its own: its name, its bytes, kept when the
// other's file goes.
TEST_F(SharedFilesTest, ADownloadedSharedFileKeepsItsOwnNameAndCopyWhateverFileItsBytesShare) {
    const QDir cacheDir(FMFileManager::sharedManager()->fileCachePath());
    for (const QString& f : cacheDir.entryList({"dup-*"}, QDir::Files)) QFile::remove(cacheDir.filePath(f));
    const QString otherRoom = rooms->addRoom("Elsewhere", me, {me, other}).id;
    room = rooms->room(room->id);
    const struct {
        const char* what;
        QString firstName, secondName;
        QByteArray firstBytes, secondBytes;
        bool secondInOtherGroup;
        bool removeFirstAfter; // the first row's file deleted once both are done
    } cases[] = {
        {"same bytes, other name", "dup-old.pdf", "dup-report.pdf", "shared body", "shared body", false, false},
        {"same bytes, two groups", "dup-minutes.txt", "dup-notes.txt", "group body", "group body", true, false},
        {"same name, other bytes", "dup-plan.txt", "dup-plan.txt", "first plan", "second plan", false, false},
        {"same bytes, the first's file deleted afterwards", "dup-a.doc", "dup-b.doc", "kept body", "kept body",
         false, true},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString firstId = QStringLiteral("s%1a").arg(i), secondId = QStringLiteral("s%1b").arg(i);
        const QString secondRoom = c.secondInOtherGroup ? otherRoom : room->id;
        // Served by content: one address for one body.
        auto served = [&](const QByteArray& bytes) {
            return QStringLiteral("oss/%1/%2").arg(i).arg(QString::fromLatin1(
                QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
        };
        room->files = {serverFile(firstId, c.firstName, c.firstBytes, served(c.firstBytes))};
        rooms->room(otherRoom)->files.clear();
        rooms->room(secondRoom)->files << serverFile(secondId, c.secondName, c.secondBytes, served(c.secondBytes));
        if (c.secondInOtherGroup) rooms->room(otherRoom)->files.last()["roomId"] = otherRoom;
        FMSharedFileListModel firstList, secondList;
        firstList.setGroup(room->id, me, "Me");
        secondList.setGroup(secondRoom, me, "Me");
        const struct {
            FMSharedFileListModel* list;
            QString roomId, shareId, name;
            QByteArray bytes;
        } rows[] = {{&firstList, room->id, firstId, c.firstName, c.firstBytes},
                    {&secondList, secondRoom, secondId, c.secondName, c.secondBytes}};
        auto fetch = [](const auto& r) { return FDBServer::fetchSharedFileFromRoom(r.roomId, r.shareId); };
        for (const auto& r : rows) {
            ASSERT_TRUE(waitUntil([&] { return r.list->rowOfKey(r.shareId) >= 0; })) << r.shareId.toStdString();
            r.list->press(r.shareId, FMSharedFileListModel::Button::Download);
            ASSERT_TRUE(waitUntil([&] {
                const auto f = fetch(r);
                return f && FMSharedFileListModel::hasLocalFile(*f);
            }, 10000)) << r.shareId.toStdString();
        }
        if (c.removeFirstAfter) {
            ASSERT_TRUE(QFile::remove(fetch(rows[0])->filePath));
        }
        // Shown again: every front of the finished file reports it anew.
        firstList.updateDataSource();
        secondList.updateDataSource();
        ASSERT_TRUE(quibtest::waitSettled());

        QStringList paths;
        for (const auto& r : rows) {
            if (c.removeFirstAfter && r.shareId == firstId) continue;
            const auto f = fetch(r);
            ASSERT_TRUE(f);
            const QString base = QRegularExpression::escape(QFileInfo(r.name).completeBaseName());
            const QString ext = QRegularExpression::escape(QFileInfo(r.name).suffix());
            EXPECT_TRUE(FMFileNames::isInsideFolder(f->filePath, cacheDir.absolutePath())) << f->filePath.toStdString();
            EXPECT_TRUE(QRegularExpression("^" + base + R"((\(\d+\))?\.)" + ext + "$")
                            .match(QFileInfo(f->filePath).fileName())
                            .hasMatch())
                << f->filePath.toStdString();
            EXPECT_EQ(f->fileMD5.toStdString(), FMFileNames::fileMD5(f->filePath).toStdString());
            // What "open" and "save as" use.
            EXPECT_EQ(FMSharedFileListModel::openTarget(*f).toStdString(), f->filePath.toStdString());
            const QString target = scratch.filePath(QStringLiteral("saved-%1").arg(r.shareId));
            EXPECT_EQ(FMSharedFileListModel::saveCopy(*f, target).toStdString(), "");
            QFile saved(target);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_EQ(saved.readAll(), r.bytes);
            EXPECT_EQ(r.list->press(r.shareId, FMSharedFileListModel::Button::Download).toStdString(),
                      f->filePath.toStdString());
            paths << f->filePath;
        }
        if (paths.size() == 2) {
            EXPECT_NE(paths[0].toStdString(), paths[1].toStdString());
        }
        ++i;
    }
}

TEST_F(SharedFilesTest, CancellingAnUploadDropsTheRowDeletingAGoneFileDropsItToo) {
    room->files = {serverFile("d1", "a.txt", "a"), serverFile("d2", "b.txt", "b")};
    auto* w = openWindow();
    ASSERT_EQ(w->model()->rowCount(), 2);
    // Deleted on the server: the row goes at once.
    w->deleteFile(*stored("d1"));
    ASSERT_TRUE(waitUntil([&] { return rowOf(w, "d1") < 0; }));
    EXPECT_FALSE(stored("d1"));
    // Already gone on the server (1010101): the row goes as well.
    room->files.clear();
    w->deleteFile(*stored("d2"));
    ASSERT_TRUE(waitUntil([&] { return rowOf(w, "d2") < 0; }));
    EXPECT_FALSE(stored("d2"));

    // An upload cancelled from its row is removed; without an address yet
    // its menu offers only what needs the local file.
    localRow("up", true, writeScratch("up.txt", QByteArray(100, 'u')));
    FMFileHelpers::allowUploadSource(scratch.filePath("up.txt"));
    w->model()->updateDataSource();
    ASSERT_GE(rowOf(w, "up"), 0);
    EXPECT_TRUE(w->model()->menuItems("up") ==
                (QList{FMSharedFileListModel::MenuItem::Preview, FMSharedFileListModel::MenuItem::SaveAs}));
    w->model()->press("up", FMSharedFileListModel::Button::Cancel);
    EXPECT_LT(rowOf(w, "up"), 0);
    EXPECT_FALSE(stored("up"));

    // A download cancelled from its row only stops: the row stays, ready to
    // download again.
    room->files = {serverFile("d3", "c.bin", QByteArray(256 * 1024, 'c'), "g/d3.bin")};
    files.script("g/d3.bin", [](quibtest::FileScript& s) { s.stallAfter = 64 * 1024; });
    w->model()->requestDataSource();
    ASSERT_TRUE(waitUntil([&] { return rowOf(w, "d3") >= 0; }));
    click(w, "d3", &FMSharedFileCell::downloadRect);
    ASSERT_TRUE(waitUntil([&] { return row(w, "d3").taskStatus == 4; }));
    click(w, "d3", &FMSharedFileCell::cancelRect);
    ASSERT_TRUE(waitUntil([&] { return row(w, "d3").taskStatus == 3; })) << row(w, "d3").taskStatus;
    EXPECT_TRUE(stored("d3"));
    EXPECT_EQ(stored("d3")->filePath, "");
}

TEST_F(SharedFilesTest, AForwardedFileCarriesItsUrlAndLocalFile) {
    FMSharedFileModel remote;
    remote.url = "http://h/x.pdf";
    const auto a = FMSharedFileListModel::forwardMessage(remote, me);
    EXPECT_EQ(a->type.toInt(), 9);
    EXPECT_EQ(a->content, "http://h/x.pdf");
    EXPECT_EQ(a->fileSize.toLongLong(), 0);
    EXPECT_EQ(a->fromUserId(), me);
    EXPECT_FALSE(a->messageId.isEmpty());
    remote.filePath = writeScratch("x.pdf", "12345");
    EXPECT_EQ(FMSharedFileListModel::forwardMessage(remote, me)->fileSize.toLongLong(), 5);
}

// The window as a user sees it: a file on the server, a downloaded one, an
// upload in progress and one whose name is too long for its row. Drawn into
// QUIB_SCREENSHOT_DIR when that is set.
TEST_F(SharedFilesTest, TheWindowIsDrawnWithItsRowsInTheirStates) {
    room->files = {serverFile("w1", "季度报告-最终版.pdf", QByteArray(3 * 1024 * 1024, 'p'), QString(), 1765700000),
                   serverFile("w2", "a very long file name that keeps going and going until the row must cut it.docx",
                              QByteArray(20 * 1024, 'w'), QString(), 1765600000),
                   serverFile("w3", "team-photo.png", QByteArray(512 * 1024, 'i'), QString(), 1765500000)};
    auto* w = openWindow();
    ASSERT_EQ(w->model()->rowCount(), 3);
    // w3 downloaded.
    click(w, "w3", &FMSharedFileCell::downloadRect);
    ASSERT_TRUE(waitUntil([&] { return row(w, "w3").taskStatus == 6; }, 15000));
    // An upload of this machine, held at its start (the bar shows).
    localRow("up", true, writeScratch("slides.pptx", QByteArray(100, 's')));
    w->model()->updateDataSource();
    QCoreApplication::processEvents();
    const QImage shot = w->grab().toImage();
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(500, 700));
    EXPECT_EQ(w->tableView()->visualRect(w->model()->index(0)).height(), 80);
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(QDir(dir).filePath("shared-files.png")));
    }
}

// Only the sharer, the owner and the administrators delete a shared file:
// a plain member's delete of another's file is refused and the row stays;
// the member's own file goes.
TEST_F(SharedFilesTest, APlainMemberDeletesOnlyOwnFiles) {
    room->member(me)->role = 3;
    room->member(other)->role = 1;
    QJsonObject mine = serverFile("m1", "mine.txt", "m");
    mine["userId"] = me;
    room->files = {serverFile("o1", "theirs.txt", "o"), mine};
    auto* w = openWindow();
    ASSERT_EQ(w->model()->rowCount(), 2);
    const int before = requestCount("room/share/delete");
    w->deleteFile(*stored("o1"));
    ASSERT_TRUE(waitUntil([&] { return requestCount("room/share/delete") > before; }));
    ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }));
    EXPECT_GE(rowOf(w, "o1"), 0) << "refused: still listed";
    EXPECT_EQ(room->files.size(), 2);
    w->deleteFile(*stored("m1"));
    ASSERT_TRUE(waitUntil([&] { return rowOf(w, "m1") < 0; }));
    EXPECT_EQ(room->files.size(), 1);
    for (QWidget* box : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(box); b && b->isVisible()) b->done(0);
}

// "Save as" from a row's menu asks where in the user's documents folder (not
// wherever the program was started), and the next time in the folder the last
// copy went to.
TEST_F(SharedFilesTest, SaveAsAsksInTheDocumentsFolderThenWhereTheLastCopyWent) {
    const QString documents = scratch.filePath("Documents");
    const QString kept = documents + "/kept";
    ASSERT_TRUE(QDir().mkpath(kept));
    {
        QFile dirs(qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs");
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1\"\n").arg(documents).toUtf8());
    }
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents);
    room->files = {serverFile("s1", "notes.txt", QByteArray("hello"))};
    auto* w = openWindow();
    w->show();
    ASSERT_GE(rowOf(w, "s1"), 0);
    // Downloaded first: only a file here can be saved as another.
    click(w, "s1", &FMSharedFileCell::downloadRect);
    ASSERT_TRUE(waitUntil([&] { return row(w, "s1").taskStatus == 6; }, 15000));

    // A right click on the row, "Save as" in its menu, and the dialog's
    // folder; the dialog is answered with `answer` typed and Return.
    auto saveAs = [&](const QString& answer) {
        QString asked;
        QString proposed;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            watch.stop();
            asked = dialog->directory().absolutePath();
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) return dialog->reject();
            proposed = name->text();
            name->selectAll();
            QTest::keyClicks(name, answer);
            QTest::keyClick(name, Qt::Key_Return);
            // The first Return may only close the name's completion list.
            if (dialog->isVisible()) {
                if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
                    if (QPushButton* save = box->button(QDialogButtonBox::Save)) {
                        QTest::mouseClick(save, Qt::LeftButton);
                    }
                }
            }
            if (dialog->isVisible()) dialog->reject();
        });
        watch.start();
        const QModelIndex index = w->model()->index(rowOf(w, "s1"));
        const QPoint at = w->tableView()->visualRect(index).center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, w->tableView()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(w->tableView()->viewport(), &menuEvent);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_NE(menu, nullptr) << "the row's menu";
        QAction* save = nullptr;
        for (QAction* a : menu ? menu->actions() : QList<QAction*>())
            if (a->text() == FMKit::localized(QStringLiteral("另存为"))) save = a;
        EXPECT_NE(save, nullptr);
        if (menu && save) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(save).center());
        EXPECT_TRUE(waitUntil([&] { return !asked.isEmpty(); }, 5000)) << "a file dialog";
        watch.stop();
        return std::pair{asked, proposed};
    };

    const auto first = saveAs(kept + "/copy1.txt");
    EXPECT_EQ(first.first, documents);
    EXPECT_EQ(first.second, "notes.txt") << "the file's own name proposed";
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(kept + "/copy1.txt"); }, 5000));
    EXPECT_NE(QDir::currentPath(), documents);

    const auto second = saveAs("copy2.txt");
    EXPECT_EQ(second.first, kept) << "where the last copy went";
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(kept + "/copy2.txt"); }, 5000));

    // That folder gone: the documents folder again.
    ASSERT_TRUE(QDir(kept).removeRecursively());
    const auto third = saveAs(documents + "/copy3.txt");
    EXPECT_EQ(third.first, documents);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(documents + "/copy3.txt"); }, 5000));
}
