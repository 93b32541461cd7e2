// Favourite files on the application's own composition: a shown row's
// download lands in the file cache under a safe name and is stored back
// into its record, one transfer per file; the favourites window, deleting
// and forwarding against the test servers.
#include "FavouritesUiFixture.h"

#include "files/FMAudioOutput.h"
#include "files/FMAudioPlayer.h"
#include "files/FMFileNames.h"
#include "im/Message.pb.h"
#include "support/CountedReports.h"
#include "support/InterfaceLanguage.h"
#include "ui/kit/FMHUD.h"
#include "media/MediaFixture.h"
#include "presentation/FMFavouriteActions.h"
#include "presentation/FMFavouriteRows.h"
#include "storage/JXMessageObject.h"
#include "ui/favourites/FMCollectCells.h"
#include "ui/favourites/FMFavouriteActionsMenu.h"
#include "ui/favourites/FMCollectWindow.h"
#include "ui/favourites/FMCollectViewController.h"
#include "ui/kit/FMFriendPicking.h"
#include "ui/kit/FMListView.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>

#include "ui/chat/FMChatImageStore.h"
#include "support/StoredMessage.h"
#include <QMenu>
#include <QRegularExpression>

using namespace favouritesuitest;

TEST_F(FavouritesUiTest, AShownFileRowDownloadsOnceIntoTheCacheAndIsStoredBack) {
    const QByteArray bytes(96 * 1024, 'p');
    const QString url = serve("fav/report.pdf", bytes);
    // The server's name tries to climb out of the cache; a second favourite
    // holds the same file.
    storeList({favourite("r1", 3, url, "../../../tmp/evil/report.pdf"), favourite("r2", 3, url, "report.pdf", 1600000000)});
    ASSERT_TRUE(stored("r1") && stored("r2"));

    FMFavouriteTransfers transfers;
    transfers.rowShown(*stored("r1"));
    transfers.rowShown(*stored("r2"));
    ASSERT_TRUE(transfers.front("r1"));
    EXPECT_EQ(transfers.front("r1"), transfers.front("r2")); // one transfer per file

    ASSERT_TRUE(waitUntil([&] { return stored("r1") && !stored("r1")->fileMD5.isEmpty(); }, 15000));
    const auto r1 = stored("r1");
    const QString cache = FMFileManager::sharedManager()->fileCachePath();
    EXPECT_TRUE(FMFileNames::isInsideFolder(r1->fileName, cache)) << r1->fileName.toStdString();
    EXPECT_TRUE(QRegularExpression(R"(^collect_[0-9a-f]{12}_report(\(\d+\))?\.pdf$)")
                    .match(QFileInfo(r1->fileName).fileName())
                    .hasMatch())
        << r1->fileName.toStdString();
    EXPECT_EQ(r1->fileMD5, md5(bytes));
    EXPECT_EQ(r1->fileSize, bytes.size());
    EXPECT_EQ(r1->msg, url);
    EXPECT_EQ(FMFileNames::fileSize(r1->fileName), bytes.size());
    EXPECT_TRUE(announced.contains("r1"));
    EXPECT_EQ(gets("fav/report.pdf"), 1);
    EXPECT_FALSE(transfers.band("r1").shown);
    EXPECT_FALSE(transfers.band("r2").shown);
    // The row shows the stored record: the size written back.
    EXPECT_EQ(FMFavouriteRows::valueOf(*r1).second, "96.00KB");

    // Showing the finished row again starts nothing new.
    transfers.rowShown(*stored("r1"), true);
    QCoreApplication::processEvents();
    EXPECT_EQ(gets("fav/report.pdf"), 1);
    EXPECT_FALSE(transfers.band("r1").shown);
}

TEST_F(FavouritesUiTest, AFailedDownloadLeavesTheRecordAndShowsNoFinishedBand) {
    const QString url = serve("fav/missing.zip", "x");
    files.script("fav/missing.zip", [](quibtest::FileScript& s) { s.status = 404; });
    storeList({favourite("r3", 3, url, "missing.zip")});
    FMFavouriteTransfers transfers;
    transfers.rowShown(*stored("r3"));
    ASSERT_TRUE(waitUntil([&] {
        const auto info = transfers.front("r3") ? transfers.front("r3")->fileInfo() : nullptr;
        return info && info->status() == FMOSSFileTaskStatusFailed;
    }, 15000));
    EXPECT_EQ(stored("r3")->fileName, "missing.zip");
    EXPECT_TRUE(stored("r3")->fileMD5.isEmpty());
    EXPECT_FALSE(announced.contains("r3"));
}

TEST_F(FavouritesUiTest, AMergedRecordsWindowShowsAfterItsDetailsNewestFirst) {
    const QByteArray bytes(4096, 'v');
    const QString url = serve("fav/notes.txt", bytes);
    QJsonObject parent = favourite("m1", 5, "merged");
    parent.insert("emojiList", QJsonArray{QJsonObject{{"emojiId", "e0"}, {"type", 5}, {"msg", "gone"}}});
    storeList({parent});
    ASSERT_EQ(stored("m1")->type, 100u);
    uploads->details["m1"] = QJsonArray{
        QJsonObject{{"emojiId", "e1"}, {"type", 5}, {"msg", "older text"}, {"createTime", 1600000000}},
        QJsonObject{{"emojiId", "e2"}, {"type", 3}, {"msg", url}, {"fileName", "notes.txt"}, {"createTime", 1700000000}},
    };

    auto* window = FMCollectWindow::open(session, *stored("m1"));
    QPointer<FMCollectWindow> guard(window);
    EXPECT_FALSE(window->isVisible()); // not before the server answered
    ASSERT_TRUE(waitUntil([&] { return guard && guard->detailsState() == 1; }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(450, 450));
    ASSERT_EQ(window->model()->rowCount(), 2);
    // The window's list is the favourites list over the record's items.
    const auto shown = [&](int row) { return FMFavouriteRows::valueOf(window->model()->valueAt(row).item); };
    EXPECT_EQ(shown(0).collectId, "e2");
    EXPECT_EQ(shown(1).collectId, "e1");
    EXPECT_EQ(shown(1).title, "older text");
    EXPECT_EQ(window->actions()->menuEntries(0), QStringList{"转发"});
    EXPECT_EQ(window->actions()->menuEntries(1), QStringList{"转发"});

    // Its file row downloads, and the finished item goes back into the record.
    ASSERT_TRUE(waitUntil([&] { return stored("e2") && !stored("e2")->fileMD5.isEmpty(); }, 15000));
    EXPECT_EQ(stored("e2")->fileMD5, md5(bytes));
    EXPECT_TRUE(FMFileNames::isInsideFolder(stored("e2")->fileName, FMFileManager::sharedManager()->fileCachePath()));
    EXPECT_EQ(stored("m1")->items().size(), 2); // the parent keeps both items
    ASSERT_TRUE(waitUntil([&] { return shown(0).second == "4.00KB"; }));

    // A click on the file opens the local copy with the desktop's application.
    window->actions()->open(0);
    ASSERT_FALSE(desktop.opened.isEmpty());
    EXPECT_EQ(desktop.opened.last(), QUrl::fromLocalFile(QFileInfo(stored("e2")->fileName).absoluteFilePath()));
}

TEST_F(FavouritesUiTest, AWindowWhoseDetailsFailNeverShows) {
    storeList({favourite("m2", 5, "merged")});
    api.setHandler("user/collection/list/detail",
                   [](const quibtest::RecordedRequest&) { return CannedReply::error(1040103, "refused"); });
    auto* window = FMCollectWindow::open(session, *stored("m2"));
    QPointer<FMCollectWindow> guard(window);
    ASSERT_TRUE(waitUntil([&] { return !guard || guard->detailsState() == -1; }));
    EXPECT_TRUE(!guard || !guard->isVisible());
}

TEST_F(FavouritesUiTest, DeletingRemovesTheStoredRowOnlyAfterTheServerAccepted) {
    storeList({favourite("r10", 5, "keep me"), favourite("r11", 5, "delete me")});
    // Known locally only: the server refuses it.
    FDBServer::writeCollectsList(QVariantList{favourite("r10", 5, "keep me").toVariantMap(),
                                              favourite("r11", 5, "delete me").toVariantMap(),
                                              favourite("r12", 5, "local only").toVariantMap()});
    struct Case { QString id; bool removed; };
    for (const Case& c : {Case{"r11", true}, Case{"r12", false}}) {
        int answer = -1;
        FMFavouriteActions::remove(*stored(c.id), [&](bool ok) { answer = ok ? 1 : 0; });
        // Nothing changes before the answer.
        EXPECT_TRUE(stored(c.id)) << c.id.toStdString();
        ASSERT_TRUE(waitUntil([&] { return answer >= 0; })) << c.id.toStdString();
        EXPECT_EQ(answer, c.removed ? 1 : 0) << c.id.toStdString();
        EXPECT_EQ(stored(c.id) == nullptr, c.removed) << c.id.toStdString();
    }
    EXPECT_TRUE(stored("r10"));
    ASSERT_EQ(uploads->favourites[me].size(), 1);
    EXPECT_EQ(uploads->favourites[me].at(0).toObject().value("recordId").toString(), "r10");
}

TEST_F(FavouritesUiTest, ForwardingSendsOneMessagePerChosenChatAVideoOnce) {
    const auto ann = contact("30001", false, "7");
    const auto bob = contact("30002", false);
    const auto team = contact("5f1c0a9e8b7d6c5b4a77", true, "-1");
    // The user picks three chats in the picker.
    FMFriendPicking::install([&](QWidget*, FMAccountSession*, const FMFriendPickRequest& request, FMFriendPickDone done) {
        ASSERT_TRUE(request.candidates.has_value());
        done({"5f1c0a9e8b7d6c5b4a77", "30001", "30002"});
    });

    // A video with its local copy: its cover lookup may answer twice, the
    // messages go once.
    const QString cache = FMFileManager::sharedManager()->fileCachePath();
    const QString local = QDir(cache).filePath("collect_forwardtest_clip.mp4");
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'm'));
    }
    struct Case { QJsonObject fav; qint64 type; };
    QJsonObject video = favourite("v1", 2, "http://127.0.0.1:1/clip.mp4", local);
    for (const Case& c : {Case{favourite("t1", 5, "hello all"), 1}, Case{video, 6}}) {
        storeList({c.fav});
        FDBServer::updateCollect(*FMCollectModel::fromDictionary(c.fav.toVariantMap()));
        const auto item = stored(c.fav.value("recordId").toString());
        ASSERT_TRUE(item);
        QList<std::shared_ptr<JXMessageObject>> sent;
        int calls = 0;
        FMFavouriteActions::forward(*item, {team, ann, bob}, [&](const QList<std::shared_ptr<JXMessageObject>>& out) {
            sent = out;
            ++calls;
        });
        ASSERT_TRUE(waitUntil([&] { return calls > 0; }, 5000)) << c.type;
        // Later cover answers send nothing more.
        ASSERT_TRUE(quibtest::waitIdle());
        EXPECT_EQ(calls, 1) << c.type;
        ASSERT_EQ(sent.size(), 3) << c.type;
        QSet<QString> ids;
        for (const auto& m : sent) ids.insert(m->messageId);
        EXPECT_EQ(ids.size(), 3);
        EXPECT_EQ(sent.at(0)->toUserId(), "5f1c0a9e8b7d6c5b4a77");
        EXPECT_TRUE(sent.at(0)->getIsGroup());
        EXPECT_DOUBLE_EQ(sent.at(0)->deleteTime(), 0);
        EXPECT_NEAR(sent.at(1)->deleteTime() - sent.at(1)->timeSend.toDouble(), 7 * 86400, 1);
        for (const auto& m : sent) {
            EXPECT_EQ(m->type.toLongLong(), c.type);
            // Stored in its conversation.
            EXPECT_TRUE(quibtest::fetchedMessage(m->sessionId(), m->messageId)) << m->sessionId().toStdString();
        }
    }

    // Through the list's menu: the picker's choice goes out, one message each.
    storeList({favourite("t2", 5, "from the menu")});
    auto* list = new FMListView;
    auto* model = new FMRowListModel<FMFavouriteRowValue>(QString(), [](const FMFavouriteRowValue& v) { return v.collectId; },
                                                          {}, list);
    model->setKindOf([](const FMFavouriteRowValue& v) { return v.kind; });
    model->setRows({FMFavouriteRows::valueOf(*stored("t2"))});
    list->setModel(model);
    auto* actions = new FMFavouriteItemActions(list, session, false, [](int) { return stored("t2"); },
                                               [](const QString&) { return 0; });
    // The chats' messages of that text, as stored.
    const auto forwarded = [] {
        int n = 0;
        for (const QString chat : {"5f1c0a9e8b7d6c5b4a77", "30001", "30002"})
            for (const auto& m : JXMessageObject().fetchAllMessageListWithUser(chat))
                if (m->content == "from the menu") ++n;
        return n;
    };
    QMenu* menu = actions->menuForRow(0);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions().at(0)->trigger();
    ASSERT_TRUE(waitUntil([&] { return forwarded() == 3; })) << "one message in each chosen chat";
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(forwarded(), 3);
    delete list;
    FMFriendPicking::install({});
}

// Every kind of favourites row as a user sees it (a file mid-download shows
// its band), and the favourites window; drawn into QUIB_SCREENSHOT_DIR when
// that is set.
TEST_F(FavouritesUiTest, TheRowsAndTheWindowAreDrawn) {
    QImage png(40, 30, QImage::Format_RGB32);
    png.fill(QColor(90, 160, 220));
    QByteArray pngBytes;
    {
        QBuffer b(&pngBytes);
        b.open(QIODevice::WriteOnly);
        png.save(&b, "PNG");
    }
    const QString picture = serve("fav/pic.png", pngBytes);
    const QString big = serve("fav/quarterly.pdf", QByteArray(2 * 1024 * 1024, 'q'));
    files.script("fav/quarterly.pdf", [](quibtest::FileScript& s) { s.stallAfter = 900 * 1024; });
    const QString voice = serve("fav/v.amr", QByteArray(3000, 'a'));
    QJsonObject text = favourite("d1", 5, "今天的会议纪要 [smile] see the notes below, a text long enough to wrap onto a second line of the row");
    QJsonObject image = favourite("d2", 1, picture);
    QJsonObject video = favourite("d3", 2, "http://127.0.0.1:1/clip.mp4");
    video.insert("collectContent", "holiday clip.mp4");
    QJsonObject file = favourite("d4", 3, big, "季度报告-最终版.pdf");
    file.insert("fileSize", 2 * 1024 * 1024);
    QJsonObject audio = favourite("d5", 4, voice);
    audio.insert("fileLength", 61);
    QJsonObject link = favourite("d6", 7, "{\"img\":\"\",\"url\":\"https://example.org/article/42\",\"title\":\"How favourites work\"}");
    QJsonObject merged = favourite("d7", 5, "merged");
    merged.insert("emojiList",
                  QJsonArray{QJsonObject{{"emojiId", "s1"}, {"type", 5}, {"msg", "first line of the record"},
                                         {"createTime", 1765000000}, {"toUserName", "Bo"}},
                             QJsonObject{{"emojiId", "s2"}, {"type", 3}, {"msg", serve("fav/plan.xlsx", QByteArray(30000, 'x'))},
                                         {"createTime", 1764900000}, {"fileSize", 30000}},
                             QJsonObject{{"emojiId", "s3"}, {"type", 1}, {"msg", picture}, {"createTime", 1764800000}}});
    QJsonArray all{text, image, video, file, audio, link, merged};
    for (int i = 0; i < all.size(); ++i) {
        QJsonObject o = all.at(i).toObject();
        o.insert("createTime", 1765700000 - i * 86400);
        all[i] = o;
    }
    storeList(all);

    auto* list = new FMListView;
    list->resize(700, 7 * 105);
    auto* model = new FMRowListModel<FMFavouriteRowValue>(QString(), [](const FMFavouriteRowValue& v) { return v.collectId; },
                                                          {}, list);
    model->setKindOf([](const FMFavouriteRowValue& v) { return v.kind; });
    model->setSizeOf([](const FMFavouriteRowValue&) { return QSize(700, 105); });
    QList<FMCollectModelPtr> items = FDBServer::readAllCollectsList();
    QList<FMFavouriteRowValue> rows;
    for (const auto& i : items) rows << FMFavouriteRows::valueOf(*i);
    model->setRows(rows);
    list->setModel(model);
    auto* actions = new FMFavouriteItemActions(list, session, false, [&](int row) { return items.value(row); },
                                               [model](const QString& id) { return model->rowOfKey(id); });
    actions->attachKinds();
    list->show();
    // The file downloads until it stalls part way: its band shows.
    ASSERT_TRUE(waitUntil([&] {
        const auto band = actions->transfers()->band("d4");
        return band.shown && band.progress > 0.3;
    }, 15000)) << actions->transfers()->band("d4").shown << " " << actions->transfers()->band("d4").progress << " "
               << (actions->transfers()->front("d4") ? int(actions->transfers()->front("d4")->fileInfo()->status()) : -1)
               << " gets " << gets("fav/quarterly.pdf");
    ASSERT_TRUE(waitUntil([&] { return FMChatImageStore::shared().loadsStarted() > 0; }));
    ASSERT_TRUE(quibtest::waitSettled());
    const QImage shot = list->grab().toImage();
    for (int row = 0; row < 7; ++row) EXPECT_EQ(list->visualRect(model->index(row)).height(), 105) << row;
    EXPECT_FALSE(FMCollectTransferCellKind::bandRect(QRect(0, 0, 700, 105), actions->transfers()->band("d4")).isEmpty());
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(QDir(dir).filePath("favourites-rows.png")));
    }
    files.releaseStalls();

    uploads->details["d7"] = merged.value("emojiList").toArray();
    auto* window = FMCollectWindow::open(session, *stored("d7"));
    ASSERT_TRUE(waitUntil([&] { return window->detailsState() == 1; }));
    ASSERT_TRUE(quibtest::waitSettled());
    const QImage windowShot = window->grab().toImage();
    EXPECT_EQ(windowShot.size() / windowShot.devicePixelRatio(), QSize(450, 450));
    if (!dir.isEmpty()) {
        EXPECT_TRUE(windowShot.save(QDir(dir).filePath("favourites-window.png")));
    }
    delete list;
}

// Clicks as the user makes them on the rows of a list: each type opens its
// own way, and a server's file name is never opened as a local file.
TEST_F(FavouritesUiTest, ClickingARowOpensItByType) {
    const QString picture = serve("fav/p.png", QByteArray("not really a png"));
    QJsonObject article = favourite("k3", 7, "{\"url\":\"http://127.0.0.1:1/a/1\",\"title\":\"Article\"}");
    article.insert("targetType", 5);
    QJsonObject video = favourite("k5", 2, "http://127.0.0.1:1/remote.mp4", "/etc/passwd");
    storeList({favourite("k1", 1, picture), favourite("k2", 7, "{\"url\":\"http://127.0.0.1:1/one\",\"title\":\"One\"}"),
               article, favourite("k4", 5, "just text"), video,
               favourite("k6", 3, "http://127.0.0.1:1/doc.pdf", "../../etc/passwd")});
    QList<FMCollectModelPtr> items;
    for (const QString& id : {"k1", "k2", "k3", "k4", "k5", "k6"}) items << stored(id);
    auto* list = new FMListView;
    list->resize(600, 6 * 105);
    auto* model = new FMRowListModel<FMFavouriteRowValue>(QString(), [](const FMFavouriteRowValue& v) { return v.collectId; },
                                                          {}, list);
    model->setKindOf([](const FMFavouriteRowValue& v) { return v.kind; });
    model->setSizeOf([](const FMFavouriteRowValue&) { return QSize(600, 105); });
    QList<FMFavouriteRowValue> rows;
    for (const auto& i : items) rows << FMFavouriteRows::valueOf(*i);
    model->setRows(rows);
    list->setModel(model);
    auto* actions = new FMFavouriteItemActions(list, session, false, [&](int row) { return items.value(row); },
                                               [model](const QString& id) { return model->rowOfKey(id); });
    actions->attachKinds();
    list->show();
    auto click = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(row)).center());
        QCoreApplication::processEvents();
    };
    auto previews = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("FMImagePreview") && w->isVisible()) ++n;
        return n;
    };

    click(0); // the picture in a new preview
    EXPECT_EQ(previews(), 1);
    EXPECT_EQ(list->selectedRow(), -1);
    // (Links open in the browser engine's windows, which this program does
    // not load; their choice is FavouriteActions.AClickOpensByType's.)
    const int opened = int(desktop.opened.size() + desktop.players.size() + desktop.quickLooks.size());
    click(3); // a text opens nothing
    click(4); // a video without its downloaded copy opens nothing; the server's name is no path
    EXPECT_EQ(int(desktop.opened.size() + desktop.players.size() + desktop.quickLooks.size()), opened);
    click(5); // a file without its copy: only its address, and a pdf address is not one the desktop plays
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_EQ(previews(), 1);
    delete list;
}

// A voice favourite's click plays it in the voice player, as a voice
// message plays: its file comes into the cache and sounds, decoded from AMR
// as it plays; no player window opens for it.
TEST_F(FavouritesUiTest, ClickingAVoiceFavouritePlaysItInTheVoicePlayer) {
    struct PlayerScope {
        PlayerScope() {
            FMAudioPlayer::resetShared();
            FMAudioPlayer::setOutputFactory([] { return FMAudioOutput::makeNull(); });
        }
        ~PlayerScope() {
            FMAudioPlayer::resetShared();
            FMAudioPlayer::setOutputFactory(nullptr);
        }
    } player;
    const QString voice = serve("fav/memo.amr", media_test::amrTone(5.0));
    storeList({favourite("v1", 4, voice, "memo.amr")});
    QList<FMCollectModelPtr> items{stored("v1")};
    ASSERT_TRUE(items.first());
    auto* list = new FMListView;
    list->resize(600, 105);
    auto* model = new FMRowListModel<FMFavouriteRowValue>(QString(), [](const FMFavouriteRowValue& v) { return v.collectId; },
                                                          {}, list);
    model->setKindOf([](const FMFavouriteRowValue& v) { return v.kind; });
    model->setSizeOf([](const FMFavouriteRowValue&) { return QSize(600, 105); });
    model->setRows({FMFavouriteRows::valueOf(*items.first())});
    list->setModel(model);
    auto* actions = new FMFavouriteItemActions(list, session, false, [&](int row) { return items.value(row); },
                                               [model](const QString& id) { return model->rowOfKey(id); });
    actions->attachKinds();
    list->show();
    QList<FMAudioPlayerStatus> heard;
    QObject listening;
    FMAudioPlayer::shared().audioPlayerStatusChangeSubject().subscribe(
        &listening, [&heard](bool) { heard << FMAudioPlayer::shared().playerStatus(); });

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(0)).center());
    ASSERT_TRUE(waitUntil([&] { return heard.contains(FMAudioPlayerStatusPlaying); }, 10000))
        << "the voice player never played it";
    const auto playing = FMAudioPlayer::shared().collect();
    ASSERT_TRUE(playing);
    EXPECT_EQ(playing->msg, voice);
    EXPECT_FALSE(heard.contains(FMAudioPlayerStatusFailed));
    const QString file = FMAudioPlayer::shared().audioPath();
    EXPECT_TRUE(FMFileNames::isInsideFolder(file, FMFileManager::sharedManager()->fileCachePath())) << file.toStdString();
    EXPECT_FALSE(QFileInfo(FMAudioPlayer::wavPathFor(file)).exists()) << "nothing decoded is written beside it";
    EXPECT_TRUE(desktop.players.isEmpty()) << "no player window";
    EXPECT_TRUE(desktop.opened.isEmpty());
    delete list;
}

// The favourites list of the "all" category with its row menu: a deletion
// the server refuses keeps the row; one it accepts removes it only then.
TEST_F(FavouritesUiTest, TheListsMenuDeletesARowOnlyAfterTheServerAccepted) {
    storeList({favourite("L1", 5, "first", {}, 1700000300), favourite("L2", 5, "second", {}, 1700000200)});
    FMCollectViewController controller(FMFavouriteCategory::withType(0));
    controller.setSession(session);
    controller.tableView()->resize(600, 400);
    controller.viewWillAppear();
    // The stored rows show at once; the server's list follows.
    ASSERT_TRUE(waitUntil([&] { return controller.model()->rowCount() == 2 && !controller.model()->isLoading(); }));
    ASSERT_TRUE(controller.actions());
    EXPECT_EQ(controller.actions()->menuEntries(0), (QStringList{"转发", "删除"}));

    // Gone from the server's side already: refused, the row stays.
    uploads->favourites[me] = QJsonArray{favourite("L2", 5, "second", {}, 1700000200)};
    QMenu* menu = controller.actions()->menuForRow(0);
    ASSERT_TRUE(menu);
    menu->actions().at(1)->trigger();
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(controller.model()->rowCount(), 2);
    EXPECT_TRUE(stored("L1"));

    // Accepted: the row goes once the server has answered.
    const int row = controller.model()->rowOfKey("L2");
    controller.actions()->menuForRow(row)->actions().at(1)->trigger();
    EXPECT_EQ(controller.model()->rowCount(), 2); // not before the answer
    ASSERT_TRUE(waitUntil([&] { return controller.model()->rowOfKey("L2") < 0; }));
    EXPECT_FALSE(stored("L2"));
}

namespace {

// A two-frame GIF of one pixel, red then blue, 100 ms a frame, looping.
QByteArray twoFrameGif() {
    static const unsigned char bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,
        0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,                                  // red, blue
        0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00,
        0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00,                      // 100 ms
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00,    // pixel 0
        0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00,
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00, 0x02, 0x02, 0x4C, 0x01, 0x00,    // pixel 1
        0x3B};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

} // namespace

// A GIF favourite runs in its row; a PNG one stands still.
TEST_F(FavouritesUiTest, AGifRowAnimates) {
    const QString gif = serve("fav/moving.GIF", twoFrameGif());
    storeList({favourite("g1", 1, gif, {}, 1700000300)});
    FMCollectViewController controller(FMFavouriteCategory::withType(0));
    controller.setSession(session);
    QWidget* view = controller.view();
    view->resize(600, 300);
    view->show();
    controller.viewWillAppear();
    ASSERT_TRUE(waitUntil([&] { return controller.model()->rowCount() == 1; }));
    FMListView* list = controller.tableView();
    const QRect square = FMCollectCellKind::iconRect(list->visualRect(controller.model()->index(0)));
    const auto colourAt = [&] {
        const QImage shot = list->viewport()->grab().toImage();
        return QColor(shot.pixel(square.center() * shot.devicePixelRatio()));
    };
    // Both frames come round on screen.
    bool red = false, blue = false;
    ASSERT_TRUE(waitUntil([&] {
        const QColor c = colourAt();
        red = red || (c.red() > 200 && c.blue() < 60);
        blue = blue || (c.blue() > 200 && c.red() < 60);
        return red && blue;
    }, 10000)) << "red " << red << " blue " << blue;
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(view->grab().toImage().save(QDir(dir).filePath("favourites-gif-row.png")));
    }
}

namespace {

// The list of the "all" category shown, once it holds `rows` rows.
void showList(FMCollectViewController& controller, FMAccountSession* session, int rows) {
    controller.setSession(session);
    QWidget* view = controller.view();
    view->resize(600, 400);
    view->show();
    controller.viewWillAppear();
    ASSERT_TRUE(waitUntil([&] { return controller.model()->rowCount() == rows; }));
}

// The menu a right click on the list's row opens (null: none).
QMenu* rowMenu(FMCollectViewController& controller, int row) {
    FMListView* list = controller.tableView();
    const QPoint at = list->visualRect(controller.model()->index(row)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &click);
    QMenu* menu = nullptr;
    waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
        return menu != nullptr;
    });
    return menu;
}

} // namespace

// The row menu acts on the favourite it was opened for, wherever a reload
// moved it meanwhile.
TEST_F(FavouritesUiTest, TheRowMenuActsOnItsFavouriteAfterAReload) {
    storeList({favourite("M1", 5, "first", {}, 1700000300), favourite("M2", 5, "second", {}, 1700000200)});
    FMCollectViewController controller(FMFavouriteCategory::withType(0));
    ASSERT_NO_FATAL_FAILURE(showList(controller, session, 2));
    // The right click on "second" (row 1).
    QMenu* menu = rowMenu(controller, 1);
    ASSERT_TRUE(menu);
    // Meanwhile a newer favourite came in: "second" is row 2 now.
    uploads->favourites[me] = QJsonArray{favourite("M0", 5, "newest", {}, 1700000400),
                                         favourite("M1", 5, "first", {}, 1700000300),
                                         favourite("M2", 5, "second", {}, 1700000200)};
    controller.model()->requestDataSource();
    ASSERT_TRUE(waitUntil([&] { return controller.model()->rowCount() == 3; }));
    ASSERT_EQ(controller.model()->rowOfKey("M2"), 2);
    QAction* remove = menu->actions().at(1);
    ASSERT_EQ(remove->data().toString(), "删除");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(remove).center());
    ASSERT_TRUE(waitUntil([&] { return controller.model()->rowOfKey("M2") < 0; }));
    EXPECT_FALSE(stored("M2"));
    EXPECT_TRUE(stored("M1")) << "not the favourite now at the menu's old row";
    QStringList left;
    for (const auto& v : uploads->favourites[me]) left << v.toObject().value("recordId").toString();
    EXPECT_EQ(left, (QStringList{"M0", "M1"}));
}

// A favourite forwarded to two chats while the store cannot keep the
// messages (a connection that may not write): nothing goes to either, and
// the person is told once, in the interface's language, that it was not
// sent. Once the store takes them again the same forward goes to both.
TEST_F(FavouritesUiTest, AForwardTheStoreCannotKeepIsNotSentAndToldOnce) {
    ASSERT_NO_FATAL_FAILURE(goOnline());
    contact("30001", false);
    contact("30002", false);
    FMFriendPicking::install([](QWidget*, FMAccountSession*, const FMFriendPickRequest&, FMFriendPickDone done) {
        done({"30001", "30002"});
    });
    quibtest::CountedReports counting(FMReport::Kind::MessageNotStored);
    storeList({favourite("F1", 5, "pass it on")});
    FMCollectViewController controller(FMFavouriteCategory::withType(0));
    ASSERT_NO_FATAL_FAILURE(showList(controller, session, 1));
    // A right click on the row, then its "转发"; the picker answers both chats.
    const auto forward = [&] {
        QMenu* menu = rowMenu(controller, 0);
        ASSERT_TRUE(menu);
        QAction* chosen = menu->actions().value(0);
        ASSERT_TRUE(chosen && chosen->data().toString() == "转发");
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    };
    const auto taken = [&] {
        int n = 0;
        for (const QByteArray& body : im.chatsTaken(me)) {
            Message::ChatMessage m;
            n += m.ParseFromArray(body.constData(), int(body.size())) && m.content() == "pass it on";
        }
        return n;
    };
    const auto hudTexts = [] {
        QStringList out;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* hud = qobject_cast<FMHUD*>(w); hud && !hud->isHidden()) out << hud->text();
        return out;
    };
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        quibtest::InterfaceLanguage interfaceLanguage(QString::fromLatin1(language));
        for (QWidget* w : QApplication::allWidgets())
            if (auto* hud = qobject_cast<FMHUD*>(w)) hud->hide();
        counting.count = 0;
        FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("PRAGMA query_only=1"));
        ASSERT_NO_FATAL_FAILURE(forward());
        const QString told = FMKit::localized("数据文件夹无法写入，消息未能保存，没有发送。");
        EXPECT_TRUE(waitUntil([&] { return hudTexts().contains(told); }, 5000)) << hudTexts().join("; ").toStdString();
        FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("PRAGMA query_only=0"));
        // The store's own alert of its cause.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->close();
        EXPECT_EQ(counting.count, 1) << "told once for both chats";
        EXPECT_EQ(taken(), 0) << "nothing went unstored";
    }

    // The store takes them again: one message to each chat.
    counting.count = 0;
    ASSERT_NO_FATAL_FAILURE(forward());
    EXPECT_TRUE(waitUntil([&] { return taken() == 2; }, 10000)) << taken();
    EXPECT_EQ(counting.count, 0);
    FMFriendPicking::install({});
}
