// The chat window's media rows on the application's composition: image rows
// sized by their stored size and repaired from the picture the test file
// server sends, an own image shown from its local file, voice and file rows
// and their presses. With QUIB_SCREENSHOT_DIR set the window is saved there
// as a picture (chat-media.png).
#include "chat/ChatFixture.h"
#include "media/RecordingDesktop.h"

#include "files/FMAmrCodec.h"
#include "files/FMAudioOutput.h"
#include "files/FMAudioPlayer.h"

#include "files/FMFileHelpers.h"
#include "files/FMImageLoader.h"
#include "files/FMVoiceRecorder.h"
#include "ui/kit/FMImagePreview.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMKit.h"
#include "ui/chat/JXVideoCell.h"
#include "ui/media/JXVoiceRecordViewController.h"

#include <QPushButton>
#include "presentation/FMChatMediaState.h"
#include "presentation/FMMediaRows.h"
#include "ui/chat/FMChatImageStore.h"
#include "ui/chat/FMFileCell.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMItemDelegate.h"

#include "files/TestFileServer.h"
#include "storage/FDBLockWait.h"
#include "support/StoreFaults.h"
#include "support/StoredMessage.h"
#include "support/HistoryRow.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <cmath>
#include <vector>

using namespace chattest;

namespace {

// `seconds` of a 440 Hz tone at 8000 Hz, and the same as AMR-NB.
std::vector<int16_t> tone(double seconds) {
    std::vector<int16_t> pcm(static_cast<size_t>(seconds * FMAmrCodec::kSampleRate));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * double(i) / FMAmrCodec::kSampleRate));
    return pcm;
}
QByteArray amrTone(double seconds) {
    const auto pcm = tone(seconds);
    return FMAmrCodec::encode(pcm.data(), static_cast<int64_t>(pcm.size()));
}

QByteArray png(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    p.fillRect(QRect(w / 4, h / 4, w / 2, h / 2), color.darker(160));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ChatMediaRows : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        ASSERT_TRUE(files.start());
        FMChatImageStore::shared().clear();
    }

    std::shared_ptr<JXMessageObject> storeMedia(const QString& id, double time, int type, bool mine,
                                                const QString& content, const QString& fileName, QVariant w = {},
                                                QVariant h = {}, double timeLen = 0) {
        auto m = std::make_shared<JXMessageObject>();
        m->messageId = id;
        m->setFromUserId(mine ? me : peer);
        m->setToUserId(mine ? peer : me);
        m->type = qint64(type);
        m->content = content;
        m->setFileName(fileName);
        m->timeSend = time;
        m->isRead = qint64(mine ? 1 : 0);
        m->isSend = qint64(1);
        m->isUpload = true;
        m->location_x = w;
        m->location_y = h;
        if (timeLen > 0) m->timeLen = timeLen;
        EXPECT_TRUE(m->insert());
        return m;
    }

    FMChatRowValue valueOf(JXChatViewController* chat, const QString& id) {
        auto* history = chat->viewModel()->history();
        return history->index(quibtest::rowOfId(*history, id)).data(FMRowModel::RowValueRole).value<FMChatRowValue>();
    }
    QRect bubbleOf(JXChatViewController* chat, const QString& id) {
        auto* history = chat->viewModel()->history();
        const QModelIndex index = history->index(quibtest::rowOfId(*history, id));
        auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
        if (!kind) return {};
        return kind->layout(valueOf(chat, id), FMRowPaint::contentRect(chat->tableView()->visualRect(index), false)).bubble;
    }

    quibtest::TestFileServer files;
    QTemporaryDir temp;
};

} // namespace

TEST_F(ChatMediaRows, ImageRowsAreSizedRepairedAndShownWithoutDecodingOnTheMainThread) {
    auto bob = storeFriend(peer, "bob");
    const double t = 1699990000.0;
    // Received, nothing stored: 160 × 220 until the picture (640 × 320) is there.
    files.setFile("pics/wide.png", png(640, 320, QColor(70, 130, 180)));
    storeMedia("i1", t, 2, false, files.fileUrl("pics/wide.png"), "wide.png");
    // Own, already sent, shown from its local file; stored 100 × 200.
    const QString local = temp.filePath("tall.png");
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png(100, 200, QColor(230, 160, 60)));
    }
    storeMedia("i2", t + 10, 2, true, files.fileUrl("pics/never-fetched.png"), local, 100, 200);
    storeMedia("v1", t + 20, 3, false, files.fileUrl("v/a.amr"), "a.amr", {}, {}, 5);
    storeMedia("v2", t + 30, 3, true, files.fileUrl("v/b.amr"), "b.amr", {}, {}, 75);
    storeMedia("f1", t + 40, 9, false, files.fileUrl("f/Report.PDF"), "Report.PDF");
    files.setFile("f/Report.PDF", QByteArray(2000, 'p'));

    window->resize(700, 900);
    JXChatViewController* chat = open(bob, QSize(700, 900));
    clock->advance(0.6);
    spin();
    auto* history = chat->viewModel()->history();
    ASSERT_EQ(history->rowCount(), 5);
    // i1 has no stored size: 160 × 220 until its picture is there (which may be at once).
    EXPECT_TRUE(bubbleOf(chat, "i1").size() == QSize(160, 220) || bubbleOf(chat, "i1").size() == QSize(370, 185));
    EXPECT_EQ(bubbleOf(chat, "i2").size(), QSize(185, 370));
    EXPECT_EQ(bubbleOf(chat, "v1").size(), QSize(120, 37));
    EXPECT_EQ(bubbleOf(chat, "v2").size(), QSize(200, 37));
    EXPECT_EQ(bubbleOf(chat, "f1").size(), QSize(250, 70));

    // The picture arrives and repairs the stored size: 640 × 320 → 370 × 185.
    ASSERT_TRUE(waitUntil([&] {
        spin();
        return bubbleOf(chat, "i1").size() == QSize(370, 185);
    }, 10000));
    auto i1 = JXMessageObject().getMsgWithMsgId({peer, peer, "i1"});
    ASSERT_TRUE(i1);
    EXPECT_EQ(i1->location_x.toInt(), 640);
    EXPECT_EQ(i1->location_y.toInt(), 320);
    EXPECT_EQ(files.requestsFor("pics/never-fetched.png").size(), 0) << "an own picture is read from its file";
    // The received file came down when its row showed.
    ASSERT_TRUE(waitUntil([&] {
        spin();
        return chat->mediaState()->transfer({peer, peer, "f1"}).finished;
    }, 10000));

    if (const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        ASSERT_TRUE(waitUntil([&] {
            spin();
            auto& store = FMChatImageStore::shared();
            return !store.picture(FMChatImageStore::Source::Image, local, "i2", QSize(185, 370)).isNull() &&
                   !store.picture(FMChatImageStore::Source::Image, files.fileUrl("pics/wide.png"), "i1", QSize(370, 185))
                        .isNull();
        }, 5000));
        chat->tableView()->scrollToBottom();
        spin();
        EXPECT_TRUE(window->grab().save(QDir(dir).filePath("chat-media.png")));
    }
}

TEST_F(ChatMediaRows, PressesPlayVoiceOpenFinishedFilesOnlyAndNeverReadASendersPath) {
    media_test::RecordingDesktop desktop;
    FMScopedWiring<FMDesktop> desktopGuard(&desktop);
    auto bob = storeFriend(peer, "bob");
    const double t = 1699990000.0;
    files.setFile("f/notes.txt", QByteArray(3000, 'n'));
    // The sender names a path outside the cache.
    storeMedia("f1", t, 9, false, files.fileUrl("f/notes.txt"), "/etc/notes.txt");
    files.setFile("v/a.amr", amrTone(1.0));
    storeMedia("v1", t + 10, 3, false, files.fileUrl("v/a.amr"), "a.amr", {}, {}, 1);
    JXChatViewController* chat = open(bob, QSize(700, 600));
    clock->advance(0.6);
    spin();
    // While the file moves, a press opens nothing.
    files.script("f/notes.txt", [](quibtest::FileScript& s) { s.stallAfter = 10; });
    const QRect fileBubble = bubbleOf(chat, "f1");
    ASSERT_FALSE(fileBubble.isEmpty());
    // The last bytes in and the copy not yet in place is a moment between the two.
    EXPECT_TRUE(waitUntil([&] {
        spin();
        return chat->mediaState()->ringShows({peer, peer, "f1"}, true) || chat->mediaState()->transfer({peer, peer, "f1"}).finished;
    }, 5000));
    // The reply has reached its stall (a release before that frees nothing),
    // unless the file came down before the script was set.
    ASSERT_TRUE(waitUntil([&] {
        spin();
        return files.bytesSent("f/notes.txt") >= 10 || chat->mediaState()->transfer({peer, peer, "f1"}).finished;
    }, 10000));
    if (!chat->mediaState()->transfer({peer, peer, "f1"}).finished) {
        EXPECT_TRUE(chat->pressAt(fileBubble.center(), Qt::LeftButton));
        EXPECT_TRUE(desktop.opened.isEmpty());
    }
    files.releaseStalls();
    ASSERT_TRUE(waitUntil([&] {
        spin();
        return chat->mediaState()->transfer({peer, peer, "f1"}).finished;
    }, 10000));
    EXPECT_TRUE(chat->pressAt(fileBubble.center(), Qt::LeftButton));
    ASSERT_EQ(desktop.opened.size(), 1);
    // Under its id (and its conversation's tag), with the sender's name.
    EXPECT_TRUE(desktop.opened.first().contains("/msg_f1_") && desktop.opened.first().endsWith("_notes.txt"))
        << desktop.opened.first().toStdString();
    EXPECT_FALSE(desktop.opened.first().contains("/etc/"));
    // The row shows the name the sender gave.
    EXPECT_EQ(valueOf(chat, "f1").fileName, "notes.txt");

    // A press on the voice bubble plays it (to a sound output on the test's clock).
    auto c = clock;
    FMAudioOutput::setFactory([c] { return FMAudioOutput::makeNull(c); });
    struct Reset {
        ~Reset() { FMAudioOutput::setFactory(nullptr); }
    } reset;
    EXPECT_TRUE(chat->pressAt(bubbleOf(chat, "v1").center(), Qt::LeftButton));
    EXPECT_EQ(chat->mediaState()->playing(), (FMMessageKey{peer, peer, "v1"}));
}

TEST_F(ChatMediaRows, APictureThatFailedLoadsWhenTheConnectionComesBack) {
    auto bob = storeFriend(peer, "bob");
    const QString url = files.fileUrl("i/late.png");
    const QString late = storeMedia("late", 1699990000.0, 2, false, url, "late.png", 200, 100)->key().token();
    JXChatViewController* chat = open(bob, QSize(700, 900));
    chat->tableView()->viewport()->repaint();
    ASSERT_TRUE(waitUntil([&] { return FMChatImageStore::shared().hasFailed(late); }, 10000));
    const int loads = FMChatImageStore::shared().loadsStarted();
    // Painting again does not ask again while nothing changed.
    chat->tableView()->viewport()->repaint();
    EXPECT_EQ(FMChatImageStore::shared().loadsStarted(), loads);
    // The server has it now and the session signs in again: the row shows it.
    files.setFile("i/late.png", png(200, 100, Qt::blue));
    session->im()->logout();
    ASSERT_NO_FATAL_FAILURE(goOnline([&] { clock->advance(0.5); }));
    EXPECT_FALSE(FMChatImageStore::shared().hasFailed(late));
    // Nothing else repaints the row: it asks again by itself.
    ASSERT_TRUE(waitUntil([&] {
        spin();
        return !files.requestsFor("i/late.png").isEmpty();
    }, 10000));
    ASSERT_TRUE(waitUntil([&] {
        spin();
        return !FMChatImageStore::shared().picture(FMChatImageStore::Source::Image, url, late,
                                                   bubbleOf(chat, "late").size()).isNull();
    }, 10000));
}

// A burnt picture forgotten while it still loads keeps nothing when its
// bytes arrive: no picture in the store (asking again loads it anew), no
// file in the loader's disk cache.
TEST_F(ChatMediaRows, APictureForgottenWhileItLoadsKeepsNothingWhenItArrives) {
    const QByteArray bytes = png(200, 100, Qt::red);
    files.setFile("i/gone.png", bytes);
    files.script("i/gone.png", [](quibtest::FileScript& s) { s.stallAfter = 10; });
    const QString url = files.fileUrl("i/gone.png");
    auto& store = FMChatImageStore::shared();
    const QSize size(100, 50);
    const auto memoryOnly = FMChatImageStore::Keeping::MemoryOnly;
    quibtest::DeliveredReplies pictures(FMImageLoader::shared()->network());
    EXPECT_TRUE(store.picture(FMChatImageStore::Source::Image, url, "gone", size, memoryOnly).isNull());
    const int loads = store.loadsStarted();
    ASSERT_TRUE(waitUntil([&] { return files.bytesSent("i/gone.png") >= 10; }, 10000));
    store.forget(url);
    files.releaseStalls();
    ASSERT_TRUE(waitUntil([&] { return files.bytesSent("i/gone.png") >= bytes.size(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return pictures.count("i/gone.png") > 0; }, 10000)) << "the answer arrived";
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_TRUE(store.picture(FMChatImageStore::Source::Image, url, "gone", size, memoryOnly).isNull());
    EXPECT_EQ(store.loadsStarted(), loads + 1) << "nothing was kept: it loads anew";
    EXPECT_FALSE(QFile::exists(QDir(FMImageLoader::shared()->diskFolder()).filePath(FMImageLoader::diskFileName(url))));
}

// A click on a picture opens the viewer titled with the picture's own name,
// not the key the server stores it under; Escape closes it.
TEST_F(ChatMediaRows, APictureOpensInAViewerTitledWithItsOwnNameThatEscapeCloses) {
    auto bob = storeFriend(peer, "bob");
    files.setFile("i/9f86d081884c7d659a2feaa0c55ad015.png", png(300, 200, Qt::darkGreen));
    storeMedia("ip", 1699990000.0, 2, false, files.fileUrl("i/9f86d081884c7d659a2feaa0c55ad015.png"),
               "holiday.png", 300, 200);
    JXChatViewController* chat = open(bob, QSize(700, 900));
    clock->advance(0.6);
    spin();
    QTest::mouseClick(chat->tableView()->viewport(), Qt::LeftButton, {}, bubbleOf(chat, "ip").center());
    FMImagePreview* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<FMImagePreview*>(w); p && p->isVisible()) preview = p;
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->windowTitle(), "holiday.png");
    QPointer<FMImagePreview> watched(preview);
    ASSERT_TRUE(waitUntil([&] { return watched && !watched->imgView()->image().isNull(); }, 10000));
    QTest::keyClick(preview, Qt::Key_Escape);
    spin();
    EXPECT_TRUE(!watched || !watched->isVisible());
}

// Burn after reading: a received picture goes when its preview's countdown
// closes it, a received video when it has played to its end; each time the
// sender gets the one read receipt and the row and the stored message go.
// A normal received video is read when it starts; its end sends nothing more.
TEST_F(ChatMediaRows, BurnPicturesGoAfterTheirPreviewAndBurnVideosAtTheirEnd) {
    media_test::RecordingDesktop desktop;
    FMScopedWiring<FMDesktop> desktopGuard(&desktop);
    auto bob = storeFriend(peer, "bob");
    const double t = 1699990000.0;
    files.setFile("i/burn.png", png(200, 100, Qt::red));
    files.setFile("v/burn.mp4", QByteArray("....ftypisom") + QByteArray(4000, 'v'));
    files.setFile("v/plain.mp4", QByteArray("....ftypisom") + QByteArray(3000, 'p'));
    for (const auto& [id, type, path] : {std::tuple{"ib", 2, "i/burn.png"}, std::tuple{"vb", 6, "v/burn.mp4"},
                                         std::tuple{"vp", 6, "v/plain.mp4"}}) {
        auto m = storeMedia(id, t + type, type, false, files.fileUrl(path), QFileInfo(path).fileName(), 200, 100);
        if (QString(id).endsWith('b')) {
            m->isReadDel = true;
            ASSERT_TRUE(m->FDB_updateWithKeys({"isReadDel"}));
        }
    }
    JXChatViewController* chat = open(bob, QSize(700, 900));
    clock->advance(0.6);
    spin();
    auto* history = chat->viewModel()->history();
    const auto receiptsFor = [&](const QString& id) {
        int n = 0;
        for (const auto& r : sentByMe(26)) n += QString::fromStdString(r.content()) == id;
        return n;
    };
    const auto gone = [&](const QString& id) {
        return quibtest::rowOfId(*history, id) < 0 && !quibtest::storedMessage(peer, id);
    };

    // The picture: a preview with a countdown; nothing goes before it closes.
    ASSERT_TRUE(chat->pressAt(bubbleOf(chat, "ib").center(), Qt::LeftButton));
    FMImagePreview* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<FMImagePreview*>(w); p && p->isVisible()) preview = p;
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isNeedCountdown);
    QPointer<FMImagePreview> watched(preview);
    ASSERT_TRUE(waitUntil([&] { return watched && watched->isCountingDown(); }, 10000)) << "counting once loaded";
    clock->advance(5.0);
    spin();
    EXPECT_FALSE(gone("ib"));
    EXPECT_EQ(receiptsFor("ib"), 0);
    clock->advance(6.0);
    ASSERT_TRUE(waitUntil([&] { return gone("ib"); }, 5000));
    EXPECT_TRUE(!watched || !watched->isVisible());
    // No copy of a burnt picture stays in the image caches.
    const QString burnUrl = files.fileUrl("i/burn.png");
    EXPECT_TRUE(FMImageLoader::shared()->cachedData(burnUrl).isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(FMImageLoader::shared()->diskFolder()).filePath(FMImageLoader::diskFileName(burnUrl))));
    ASSERT_TRUE(waitUntil([&] { return receiptsFor("ib") == 1; }, 5000));

    // The videos, once here: play, then their end.
    ASSERT_TRUE(waitUntil([&] {
        spin();
        return chat->mediaState()->transfer({peer, peer, "vb"}).finished && chat->mediaState()->transfer({peer, peer, "vp"}).finished;
    }, 10000));
    const auto play = [&](const QString& id) {
        const QRect bubble = bubbleOf(chat, id);
        return chat->pressAt(JXVideoCell::playRect(bubble).center(), Qt::LeftButton);
    };
    ASSERT_TRUE(play("vp"));
    ASSERT_TRUE(desktop.videoEnded);
    ASSERT_TRUE(waitUntil([&] { return receiptsFor("vp") == 1; }, 5000)) << "read as it starts";
    EXPECT_FALSE(desktop.videoEnded()) << "the player stays";
    spin();
    EXPECT_EQ(receiptsFor("vp"), 1) << "no second receipt at its end";
    EXPECT_FALSE(gone("vp"));

    desktop.videoEnded = nullptr;
    ASSERT_TRUE(play("vb"));
    ASSERT_TRUE(desktop.videoEnded);
    ASSERT_TRUE(desktop.opened.last().startsWith("video:"));
    const QString local = desktop.opened.last().mid(6);
    EXPECT_TRUE(QFileInfo::exists(local));
    spin();
    EXPECT_EQ(receiptsFor("vb"), 0) << "a burn video is read at its end";
    EXPECT_FALSE(gone("vb"));
    EXPECT_TRUE(desktop.videoEnded()) << "its player closes";
    ASSERT_TRUE(waitUntil([&] { return gone("vb") && receiptsFor("vb") == 1; }, 5000));
    EXPECT_FALSE(QFileInfo::exists(local)) << "nor is its copy kept";
}

// Another program holds the file while the person reads a received
// message here: a picture viewed, a file opened, a video played, a burn
// picture viewed to its end, a burn text pressed (twice), a voice and a
// burnt voice heard to their end. The sender hears
// nothing while the read mark (or the burn) waits for the file; once it is
// free the mark is stored and the sender gets the one read receipt, in the
// same session.
TEST_F(ChatMediaRows, AReadOrABurnUnderALockSendsItsOneReceiptOnceTheFileIsFree) {
    media_test::RecordingDesktop desktop;
    FMScopedWiring<FMDesktop> desktopGuard(&desktop);
    auto bob = storeFriend(peer, "bob");
    const double t = 1699990000.0;
    files.setFile("i/seen.png", png(200, 100, Qt::blue));
    files.setFile("i/burnt.png", png(200, 100, Qt::red));
    files.setFile("f/read.txt", QByteArray(2000, 'r'));
    files.setFile("v/seen.mp4", QByteArray("....ftypisom") + QByteArray(3000, 's'));
    storeMedia("pic", t + 1, 2, false, files.fileUrl("i/seen.png"), "seen.png", 200, 100);
    storeMedia("doc", t + 2, 9, false, files.fileUrl("f/read.txt"), "read.txt");
    storeMedia("vid", t + 3, 6, false, files.fileUrl("v/seen.mp4"), "seen.mp4", 200, 100);
    auto burnt = storeMedia("bpic", t + 4, 2, false, files.fileUrl("i/burnt.png"), "burnt.png", 200, 100);
    burnt->isReadDel = true;
    ASSERT_TRUE(burnt->FDB_updateWithKeys({"isReadDel"}));
    storeUnread("btxt", t + 5, "burn after reading", true);
    files.setFile("v/heard.amr", amrTone(1.0));
    files.setFile("v/burnt.amr", amrTone(1.0));
    storeMedia("voice", t + 6, 3, false, files.fileUrl("v/heard.amr"), "heard.amr", {}, {}, 1);
    auto burntVoice = storeMedia("bvoice", t + 7, 3, false, files.fileUrl("v/burnt.amr"), "burnt.amr", {}, {}, 1);
    burntVoice->isReadDel = true;
    ASSERT_TRUE(burntVoice->FDB_updateWithKeys({"isReadDel"}));
    auto c = clock;
    FMAudioOutput::setFactory([c] { return FMAudioOutput::makeNull(c); });
    struct Reset {
        ~Reset() { FMAudioOutput::setFactory(nullptr); }
    } reset;
    JXChatViewController* chat = open(bob, QSize(700, 1600));
    clock->advance(0.6);
    spin();
    ASSERT_TRUE(waitUntil([&] {
        spin();
        for (const char* id : {"doc", "vid", "voice", "bvoice"})
            if (!chat->mediaState()->transfer({peer, peer, id}).finished) return false;
        return true;
    }, 10000)) << "the file, the video and the voices are here";

    const auto receiptsFor = [&](const QString& id) {
        int n = 0;
        for (const auto& r : sentByMe(26)) n += QString::fromStdString(r.content()) == id;
        return n;
    };
    const auto storedRead = [&](const QString& id) {
        const auto m = quibtest::storedMessage(peer, id);
        return m && m->isRead.toLongLong() == 1;
    };
    const auto click = [&](const QPoint& at) {
        QTest::mouseClick(chat->tableView()->viewport(), Qt::LeftButton, {}, at);
        spin();
    };
    const auto shownPreview = [] {
        FMImagePreview* preview = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<FMImagePreview*>(w); p && p->isVisible()) preview = p;
        return preview;
    };
    // Pressed, and played to its end on the test's clock.
    const auto hear = [&](const QString& id) {
        click(bubbleOf(chat, id).center());
        const FMMessageKey key{peer, peer, id};
        ASSERT_TRUE(waitUntil([&] { return chat->mediaState()->playing() == key; }, 10000)) << "it plays";
        ASSERT_TRUE(waitUntil([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying; },
                              10000));
        clock->advance(1.1);
        ASSERT_TRUE(waitUntil([&] {
            spin();
            return chat->mediaState()->playing().isEmpty();
        }, 10000)) << "heard to its end";
    };
    // The time the lock lasts: what waits is tried again meanwhile.
    const auto heldFor = [&](double seconds) {
        for (double s = 0; s < seconds; s += FDBLockWait::kRetrySeconds) {
            clock->advance(FDBLockWait::kRetrySeconds);
            spin();
        }
    };
    struct Case {
        const char* what;
        QString id;
        std::function<void()> read; // as the person reads it, the file held
        std::function<bool()> done; // what the store holds once free
    };
    const Case cases[] = {
        {"a picture viewed", "pic",
         [&] {
             click(bubbleOf(chat, "pic").center());
             QPointer<FMImagePreview> preview(shownPreview());
             ASSERT_TRUE(preview);
             QTest::keyClick(preview, Qt::Key_Escape);
             spin();
         },
         [&] { return storedRead("pic"); }},
        {"a file opened", "doc",
         [&] {
             const qsizetype opened = desktop.opened.size();
             click(bubbleOf(chat, "doc").center());
             ASSERT_EQ(desktop.opened.size(), opened + 1);
         },
         [&] { return storedRead("doc"); }},
        {"a video played", "vid",
         [&] {
             click(JXVideoCell::playRect(bubbleOf(chat, "vid")).center());
             ASSERT_TRUE(desktop.videoEnded);
             desktop.videoEnded();
             desktop.videoEnded = nullptr;
         },
         [&] { return storedRead("vid"); }},
        {"a burn picture viewed to its end", "bpic",
         [&] {
             click(bubbleOf(chat, "bpic").center());
             QPointer<FMImagePreview> preview(shownPreview());
             ASSERT_TRUE(preview);
             ASSERT_TRUE(waitUntil([&] { return preview && preview->isCountingDown(); }, 10000));
             clock->advance(11.0);
             ASSERT_TRUE(waitUntil([&] { return !preview || !preview->isVisible(); }, 5000)) << "closed";
         },
         [&] { return !quibtest::storedMessage(peer, "bpic"); }},
        {"a burn text pressed twice", "btxt",
         [&] {
             click(bubbleOf(chat, "btxt").center());
             heldFor(1.0);
             click(bubbleOf(chat, "btxt").center());
         },
         [&] { return storedRead("btxt") || !quibtest::storedMessage(peer, "btxt"); }},
        {"a voice heard to its end", "voice", [&] { hear("voice"); }, [&] { return storedRead("voice"); }},
        {"a burnt voice heard to its end", "bvoice", [&] { hear("bvoice"); },
         [&] { return !quibtest::storedMessage(peer, "bvoice"); }},
    };
    quibtest::OtherConnection other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.done());
        quibtest::StallMeter stalls;
        ASSERT_TRUE(other.hold());
        ASSERT_NO_FATAL_FAILURE(c.read());
        heldFor(2.0);
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(receiptsFor(c.id), 0) << "nothing told while the read waits for the file";
        EXPECT_FALSE(c.done()) << "nothing stored while the file is held";

        other.letGo();
        EXPECT_TRUE(waitUntil([&] {
            clock->advance(FDBLockWait::kRetrySeconds);
            spin();
            return c.done() && receiptsFor(c.id) == 1;
        }, 10000)) << "stored, and told once, once the file is free";
        heldFor(1.0);
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(receiptsFor(c.id), 1) << "one receipt";
        EXPECT_LT(stalls.longest, quibtest::kLongestStallMs) << "the main thread's longest stall, in ms";
    }
}

namespace {
// Delivers what the test pushes, as the microphone would.
struct TestMicrophone : FMVoiceSource {
    static inline std::function<void(const QByteArray&)> sink;
    bool start(std::function<void(const QByteArray&)> s) override {
        sink = std::move(s);
        return true;
    }
    void stop() override { sink = nullptr; }
    static void push(double seconds) {
        const auto pcm = tone(seconds);
        if (sink) sink(QByteArray(reinterpret_cast<const char*>(pcm.data()), qsizetype(pcm.size() * 2)));
    }
};
} // namespace

TEST_F(ChatMediaRows, TheVoiceOverlayRecordsAVoiceRowAndClosingWhileRecordingDiscards) {
    FMVoiceRecorder::setSourceFactory([] { return std::make_unique<TestMicrophone>(); });
    auto bob = storeFriend(peer, "bob");
    storeText("t1", 1699990000.0, "Send me a voice message?");
    JXChatViewController* chat = open(bob, QSize(700, 600));
    clock->advance(0.6);
    spin();
    auto* history = chat->viewModel()->history();
    ASSERT_EQ(history->rowCount(), 1);
    chat->selectVoice();
    JXVoiceRecordViewController* overlay = chat->voiceRecordVC();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->recordBtn()->text(), FMKit::localized("开始录制"));
    overlay->pressRecord();
    EXPECT_EQ(overlay->recordBtn()->text(), FMKit::localized("停止录制"));
    TestMicrophone::push(2.9);
    if (const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(window->grab().save(QDir(dir).filePath("voice-overlay.png")));
    }
    overlay->pressRecord();
    spin();
    ASSERT_EQ(history->rowCount(), 2);
    auto voice = history->messageAt(1);
    EXPECT_EQ(voice->typeValue(), 3);
    EXPECT_EQ(voice->timeLen.toInt(), 2);
    EXPECT_TRUE(voice->getIsMySend());
    EXPECT_TRUE(QFileInfo(voice->fileName()).isFile());
    EXPECT_TRUE(voice->fileName().endsWith(".amr"));
    EXPECT_EQ(bubbleOf(chat, voice->messageId).size(), QSize(90, 37));

    // Recording again, then closing: the microphone stops, nothing is made.
    overlay->pressRecord();
    TestMicrophone::push(1.0);
    EXPECT_TRUE(TestMicrophone::sink != nullptr);
    overlay->close();
    spin();
    EXPECT_EQ(TestMicrophone::sink, nullptr);
    EXPECT_EQ(history->rowCount(), 2);
    FMVoiceRecorder::setSourceFactory(nullptr);
}
