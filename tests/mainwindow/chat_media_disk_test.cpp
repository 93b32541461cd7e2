// What the chat's media leave on disk and how their pictures come back, as a
// user meets them in the main window: burn-after-reading messages of every
// kind, read by their clicks and burnt, leave no file in the process's data,
// cache and config folders, and nothing of their words in the account
// database, its log or anything beside it; deleted unread (expired, or with
// their conversation) neither; a picture that failed while the file server
// was down shows by itself once the IM connection is back.
#include "ChatControlsFixture.h"

#include "storage/JXUserObject.h"

#include "files/FMAudioOutput.h"
#include "files/FMAudioPlayer.h"
#include "files/FMMessageFiles.h"
#include "files/TestFileServer.h"
#include "net/HeldPort.h"
#include "foundation/FMFileManager.h"
#include "foundation/versionManage.h"
#include "media/MediaFixture.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatMediaState.h"
#include "presentation/FMChatViewModel.h"
#include "support/InterfaceLanguage.h"
#include "support/MediaBytes.h"
#include "support/TempHome.h"
#include "ui/chat/FMChatImageStore.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chat/JXVideoCell.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/kit/FMImagePreview.h"
#include "ui/kit/FMItemDelegate.h"
#include "support/StoredMessage.h"
#include "support/HistoryRow.h"

#include <QBuffer>
#include <QDirIterator>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

using namespace chatcontrols;

namespace {

// Every file under the process's data, cache and config folders, the
// account database and the files SQLite keeps beside it (its log, its index
// of the log, a journal) among them.
QStringList filesOnDisk() {
    QStringList out;
    QDirIterator it(quibtest::tempHome().root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    return out;
}

// Those files whose bytes hold `mark`.
QStringList holding(const QByteArray& mark) {
    QStringList out;
    for (const QString& path : filesOnDisk()) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(mark)) out << path;
    }
    return out;
}

// Those files whose name holds `part`.
QStringList named(const QString& part) {
    QStringList out;
    for (const QString& path : filesOnDisk())
        if (QFileInfo(path).fileName().contains(part)) out << path;
    return out;
}

QByteArray png(QColor color, const QByteArray& mark = {}) {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(color);
    if (!mark.isEmpty()) image.setText("mark", QString::fromLatin1(mark));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray newMark() { return "mark-" + QUuid::createUuid().toByteArray(QUuid::Id128); }

} // namespace

class ChatMediaWindow : public ChatControls {
protected:
    ChatMediaWindow() {
        clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                        quibtest::ManualClock::Loop::Process);
    }
    void SetUp() override {
        // Voice plays on the test's clock, not a sound device.
        auto c = clock;
        FMAudioOutput::setFactory([c] { return FMAudioOutput::makeNull(c); });
        ChatControls::SetUp();
        mediaDesktop = std::make_unique<FMScopedWiring<FMDesktop>>(&desktop);
        desktop.frame = QImage(16, 16, QImage::Format_RGB32);
        desktop.frame.fill(Qt::darkCyan);
        ASSERT_TRUE(files.start());
        FMChatImageStore::shared().clear();
        QObject::connect(&FMChatImageStore::shared(), &FMChatImageStore::pictureReady, &pictureWatch,
                         [this](const QString& row, const QString&, const QSize& natural) {
                             // The row's message by its token: its id is what the test names.
                             const auto key = FMMessageKey::fromToken(row);
                             if (natural.isValid() && key) picturesIn << key->messageId;
                         });
    }
    void TearDown() override {
        mediaDesktop.reset();
        ChatControls::TearDown();
        FMAudioOutput::setFactory(nullptr);
    }

    // Bob's message of `type` to the signed-in account; burn after reading when `burn`.
    Message::ChatMessage fromBob(const QString& id, int type, const QString& content, const QString& fileName = {},
                                 bool burn = true) {
        Message::ChatMessage m =
            mainwindowtest::textMessage(bob, me, content, id, qint64(clock->now() * 1000) + ++m_sent);
        m.set_type(type);
        m.set_filename(fileName.toStdString());
        m.set_isreaddel(burn);
        if (type == 3) m.set_filetime(1);
        if (type == 2) {
            m.set_location_x(200);
            m.set_location_y(100);
        }
        return m;
    }

    // The conversation's row deleted by its menu's "删除".
    void deleteFromItsMenu(const QString& id) {
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, rowRect(id).center());
        QApplication::sendEvent(list()->listView()->viewport(), &menuEvent);
        QMenu* menu = list()->contextMenu();
        ASSERT_TRUE(menu && menu->isVisible());
        QAction* remove = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == L("删除")) remove = a;
        ASSERT_TRUE(remove);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(remove).center());
        ASSERT_TRUE(waitUntil([&] { return JXMessageObject().fetchAllMessageListWithUser(id).isEmpty(); }, 10000));
        // The list takes the change at its next frame of the clock.
        clock->advance(0.05);
    }

    // A picture opened by its click: its viewer counts down once the picture
    // is in, and the countdown runs out.
    void viewPictureToItsEnd(JXChatViewController* chat, const QString& id) {
        click(chat, bubbleOf(chat, id).center());
        FMImagePreview* preview = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<FMImagePreview*>(w); p && p->isVisible()) preview = p;
        ASSERT_TRUE(preview);
        QPointer<FMImagePreview> watched(preview);
        ASSERT_TRUE(waitUntil([&] { return watched && watched->isCountingDown(); }, 10000));
        clock->advance(11);
    }

    // Gone from the chat and from the store.
    bool gone(JXChatViewController* chat, const QString& id) const {
        return quibtest::rowOfId(*chat->viewModel()->history(), id) < 0 && !quibtest::storedMessage(bob, id);
    }
    int receiptsFor(const QString& id) const {
        int n = 0;
        for (const auto& r : sentByMe(26)) n += QString::fromStdString(r.content()) == id;
        return n;
    }

    // The message's picture came in (into memory, or onto disk where it
    // may go), and what its arrival set off has run.
    bool pictureIn(const QString& id) {
        return waitUntil([&] { return picturesIn.contains(id); }, 10000) && quibtest::waitIdle();
    }

    // Files that appeared since `before` and are still there.
    static QStringList newFiles(const QStringList& before) {
        QStringList out;
        for (const QString& path : filesOnDisk())
            if (!before.contains(path)) out << path;
        return out;
    }

    media_test::RecordingDesktop desktop;
    std::unique_ptr<FMScopedWiring<FMDesktop>> mediaDesktop;
    quibtest::TestFileServer files;
    QStringList picturesIn; // message ids whose picture the chat's store made ready
    QObject pictureWatch;
    int m_sent = 0;
};

// Bob sends one burn message of each kind; the user opens his chat (the
// rows fetch their files), reads each as it is read (the text and the file
// by a click and their countdown, the picture in its viewer until its
// countdown closes it, the voice played to its end, the video played to its
// end) and each is burnt with one receipt. Nothing of them stays on disk.
TEST_F(ChatMediaWindow, EachKindOfBurnMessageReadByItsClickLeavesNoFileBehind) {
    const QByteArray textMark = newMark(), picMark = newMark(), clipMark = newMark(), notesMark = newMark();
    files.setFile("b/pic.png", png(Qt::red, picMark), "image/png");
    files.setFile("b/voice.amr", media_test::amrTone(1.0));
    files.setFile("b/clip.mp4", quibtest::rawVideo(clipMark));
    files.setFile("b/notes.txt", "notes " + notesMark.repeated(20));
    const QStringList before = filesOnDisk();

    im.postChatMessage(fromBob("bt-text", 1, "secret " + QString::fromLatin1(textMark)));
    im.postChatMessage(fromBob("bt-pic", 2, files.fileUrl("b/pic.png"), "pic.png"));
    im.postChatMessage(fromBob("bt-voice", 3, files.fileUrl("b/voice.amr"), "voice.amr"));
    im.postChatMessage(fromBob("bt-video", 6, files.fileUrl("b/clip.mp4"), "clip.mp4"));
    im.postChatMessage(fromBob("bt-file", 9, files.fileUrl("b/notes.txt"), "notes.txt"));
    ASSERT_TRUE(waitListed(bob));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* h = chat->viewModel()->history();
    const QStringList ids{"bt-text", "bt-pic", "bt-voice", "bt-video", "bt-file"};
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& id : ids)
            if (quibtest::rowOfId(*h, id) < 0) return false;
        return true;
    }, 10000));

    // Shown, the rows fetch their files: the voice, the video and the file
    // come down into the cache; the picture loads under its cover, and only
    // into memory.
    for (const QString& id : {"bt-voice", "bt-video", "bt-file"}) {
        ASSERT_FALSE(bubbleOf(chat, id).isEmpty()) << id.toStdString();
        ASSERT_TRUE(waitUntil([&] { return chat->mediaState()->transfer({bob, bob, id}).finished; }, 10000)) << id.toStdString();
    }
    ASSERT_FALSE(bubbleOf(chat, "bt-pic").isEmpty());
    ASSERT_TRUE(pictureIn("bt-pic"));
    EXPECT_EQ(named("msg_bt-").size(), 3) << named("msg_bt-").join("\n").toStdString();
    EXPECT_EQ(holding(clipMark).size(), 1);
    EXPECT_TRUE(holding(picMark).isEmpty()) << "an unread burn picture is not written to disk";
    EXPECT_FALSE(holding(textMark).isEmpty()) << "the text is stored until it is read";

    // The text and the file: a click reads them, their countdowns burn them.
    click(chat, bubbleOf(chat, "bt-text").center());
    ASSERT_TRUE(waitUntil([&] { return chat->viewModel()->burnSecondsLeft({bob, bob, "bt-text"}) > 0; }, 5000));
    click(chat, bubbleOf(chat, "bt-file").center());
    ASSERT_TRUE(waitUntil([&] { return chat->viewModel()->burnSecondsLeft({bob, bob, "bt-file"}) > 0; }, 5000));
    ASSERT_FALSE(desktop.opened.isEmpty());
    EXPECT_TRUE(desktop.opened.last().contains("msg_bt-file")) << "opened: " << desktop.opened.last().toStdString();
    clock->advance(11);
    ASSERT_TRUE(waitUntil([&] { return gone(chat, "bt-text") && gone(chat, "bt-file"); }, 10000));

    // The picture: its viewer counts down once the picture is in, then closes.
    ASSERT_NO_FATAL_FAILURE(viewPictureToItsEnd(chat, "bt-pic"));
    ASSERT_TRUE(waitUntil([&] { return gone(chat, "bt-pic"); }, 10000));

    // The voice, played to its end (its sound decoded as it plays, never written).
    click(chat, bubbleOf(chat, "bt-voice").center());
    ASSERT_TRUE(waitUntil([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying; }, 10000));
    EXPECT_EQ(named("msg_bt-voice_").filter(QRegularExpression("_voice\\.wav$")).size(), 0) << "nothing decoded is written";
    clock->advance(2);
    ASSERT_TRUE(waitUntil([&] { return gone(chat, "bt-voice"); }, 10000));

    // The video, played to its end in the player.
    click(chat, JXVideoCell::playRect(bubbleOf(chat, "bt-video")).center());
    ASSERT_TRUE(desktop.videoEnded);
    EXPECT_TRUE(desktop.videoEnded()) << "its player closes";
    ASSERT_TRUE(waitUntil([&] { return gone(chat, "bt-video"); }, 10000));

    for (const QString& id : ids) EXPECT_TRUE(waitUntil([&] { return receiptsFor(id) == 1; }, 5000)) << id.toStdString();
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_TRUE(newFiles(before).isEmpty()) << newFiles(before).join("\n").toStdString();
    for (const QByteArray& mark : {textMark, picMark, clipMark, notesMark})
        EXPECT_TRUE(holding(mark).isEmpty()) << holding(mark).join("\n").toStdString();
}

// Burn messages never read: gone when they expire, or with their
// conversation deleted from the list's menu, with every file made of them.
TEST_F(ChatMediaWindow, BurnMessagesDeletedUnreadLeaveNoFileBehind) {
    const QByteArray picMark = newMark(), mark = newMark();
    for (const char* tag : {"ex", "del"}) files.setFile(QString("u/%1.png").arg(tag), png(Qt::green, picMark), "image/png");
    files.setFile("u/voice.amr", media_test::amrTone(1.0));
    files.setFile("u/clip.mp4", quibtest::rawVideo(mark));
    files.setFile("u/notes.txt", "notes " + mark.repeated(20));
    const QStringList before = filesOnDisk();

    // Each round: Bob's four media, fetched as their rows show, then removed unread.
    const auto round = [&](const QString& tag, qint64 deleteTime, JXChatViewController* chat) -> JXChatViewController* {
        const QString pic = tag + "-pic", voice = tag + "-voice", clip = tag + "-video", file = tag + "-file";
        const QString picPath = "u/" + tag + ".png";
        // Counted before the messages arrive: an open chat may show and
        // fetch the picture before the last of them is in.
        const int requests = files.requestsFor(picPath).size();
        const auto fail = [&](const char* why) -> JXChatViewController* {
            ADD_FAILURE() << tag.toStdString() << ": " << why;
            return nullptr;
        };
        for (auto m : {fromBob(pic, 2, files.fileUrl(picPath), "pic.png"),
                       fromBob(voice, 3, files.fileUrl("u/voice.amr"), "voice.amr"),
                       fromBob(clip, 6, files.fileUrl("u/clip.mp4"), "clip.mp4"),
                       fromBob(file, 9, files.fileUrl("u/notes.txt"), "notes.txt")}) {
            m.set_deletetime(deleteTime);
            im.postChatMessage(m);
        }
        if (!chat) {
            if (!waitListed(bob)) return fail("no row for Bob");
            chat = openByClick(bob);
            if (!chat) return fail("no chat opened by the click");
        }
        FMChatHistoryModel* h = chat->viewModel()->history();
        if (!waitUntil([&] { return quibtest::rowOfId(*h, file) >= 0; }, 10000)) return fail("the messages never reached the open chat");
        bubbleOf(chat, pic);
        for (const QString& id : {voice, clip, file}) {
            bubbleOf(chat, id);
            if (!waitUntil([&] { return chat->mediaState()->transfer({bob, bob, id}).finished; }, 10000)) return fail("a download never finished");
        }
        bubbleOf(chat, pic);
        if (!waitUntil([&] { return files.requestsFor(picPath).size() > requests; }, 10000)) return fail("the picture was never fetched");
        if (!pictureIn(pic)) return fail("the picture never came in");
        EXPECT_EQ(named("msg_" + tag + "-").size(), 3) << tag.toStdString() << ": the downloads are on disk";
        EXPECT_TRUE(holding(picMark).isEmpty()) << tag.toStdString() << ": the picture is not";
        return chat;
    };

    // Expired: the messages carry their end; the expiry's pass removes them.
    const qint64 end = qint64(clock->now()) + 30;
    JXChatViewController* chat = round("ex", end, nullptr);
    ASSERT_TRUE(chat);
    clock->advance(95);
    ASSERT_TRUE(waitUntil([&] { return JXMessageObject().fetchAllMessageListWithUser(bob).isEmpty(); }, 10000));
    // Gone for good: the history asked for when the chat opened, answered
    // after the pass, does not bring them back.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_TRUE(JXMessageObject().fetchAllMessageListWithUser(bob).isEmpty());
    EXPECT_TRUE(newFiles(before).isEmpty()) << "expired:\n" << newFiles(before).join("\n").toStdString();

    // The conversation deleted from its row's menu.
    ASSERT_TRUE(round("del", 0, chat));
    // The list shows a changed row at its next frame, later on a busy machine.
    ASSERT_TRUE(waitListed(bob));
    ASSERT_NO_FATAL_FAILURE(deleteFromItsMenu(bob));
    ASSERT_TRUE(waitForList([&] { return rowOf(bob) < 0; }));
    EXPECT_TRUE(JXMessageObject().fetchAllMessageListWithUser(bob).isEmpty());
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_TRUE(newFiles(before).isEmpty()) << "deleted:\n" << newFiles(before).join("\n").toStdString();
    EXPECT_TRUE(holding(mark).isEmpty()) << holding(mark).join("\n").toStdString();
    EXPECT_TRUE(sentByMe(26).isEmpty()) << "nothing was read";
}

// Burn after reading is on for Bob's chat (switched on on another device):
// what the user writes him burns once he has read it.
class ChatMediaBurnOn : public ChatMediaWindow {
protected:
    void beforeSignIn(const QString& alice) override { friends->setRelation(alice, bob, 2).isOpenSnapchat = true; }
};

// A burn text's words are in the account database while it lives; once it
// is gone nothing of them is left in the database, its log or anything
// beside it: the user's own once Bob has read it, Bob's once it expired
// unread or went with the conversation (read ones: above).
TEST_F(ChatMediaBurnOn, AGoneBurnTextLeavesNoWordInTheDatabaseOrItsLog) {
    versionManage::sharedInstance()->setIsOpenSecureChat(false);
    const QByteArray sentMark = newMark(), expiredMark = newMark(), deletedMark = newMark();
    const auto said = [](const QByteArray& mark) { return "secret " + QString::fromLatin1(mark); };
    const auto left = [](const QByteArray& mark) {
        return waitUntil([&] { return holding(mark).isEmpty(); }, 10000);
    };
    Message::ChatMessage expiring = fromBob("w-expiring", 1, said(expiredMark));
    expiring.set_deletetime(qint64(clock->now()) + 30);
    im.postChatMessage(expiring);
    ASSERT_TRUE(waitListed(bob));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* h = chat->viewModel()->history();
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*h, "w-expiring") >= 0; }, 10000));

    // The user writes; Bob reads it and the user's copy becomes the notice
    // that he has.
    FMChatTextView* text = chat->inputArea()->findChild<FMChatInputView*>()->textView();
    QTest::mouseClick(text->viewport(), Qt::LeftButton);
    QTest::keyClicks(text, said(sentMark));
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sentByMe(1).size() == 1; }, 10000));
    const Message::ChatMessage sent = sentByMe(1).first();
    EXPECT_TRUE(sent.isreaddel()) << "sent to burn";
    const QString sentId = QString::fromStdString(sent.messagehead().messageid());
    for (const QByteArray& mark : {sentMark, expiredMark})
        EXPECT_FALSE(holding(mark).isEmpty()) << "stored while it lives";
    im.postChatMessage(fromBob("w-receipt", 26, sentId, {}, false));
    ASSERT_TRUE(waitUntil([&] {
        const auto mine = quibtest::storedMessage(bob, sentId);
        return mine && mine->typeValue() == 10;
    }, 10000));
    EXPECT_TRUE(left(sentMark)) << "read by Bob:\n" << holding(sentMark).join("\n").toStdString();

    // Bob's, expired unread.
    clock->advance(95);
    ASSERT_TRUE(waitUntil([&] { return gone(chat, "w-expiring"); }, 10000));
    EXPECT_TRUE(left(expiredMark)) << "expired:\n" << holding(expiredMark).join("\n").toStdString();

    // Bob's, unread when the conversation is deleted from its row's menu.
    im.postChatMessage(fromBob("w-deleted", 1, said(deletedMark)));
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*h, "w-deleted") >= 0; }, 10000));
    EXPECT_FALSE(holding(deletedMark).isEmpty()) << "stored while it lives";
    ASSERT_TRUE(waitForList([&] { return rowOf(bob) >= 0 && !rowRect(bob).isEmpty(); }));
    ASSERT_NO_FATAL_FAILURE(deleteFromItsMenu(bob));
    ASSERT_TRUE(waitForList([&] { return rowOf(bob) < 0; }));
    EXPECT_TRUE(left(deletedMark)) << "deleted:\n" << holding(deletedMark).join("\n").toStdString();
}

// A burn picture this client never got live, only from the server's
// history or its repair of the gap, is still one: its row is covered and
// the picture loads into memory only.
TEST_F(ChatMediaWindow, ABurnPictureThatArrivesThroughTheHistoryStaysABurnPicture) {
    const QByteArray picMark = newMark();
    files.setFile("h/pic.png", png(Qt::blue, picMark), "image/png");
    im.withholdFrom(me, {"h-pic"});
    im.postChatMessage(fromBob("h-pic", 2, files.fileUrl("h/pic.png"), "pic.png"));
    im.postChatMessage(fromBob("h-text", 1, "after the picture", {}, false));
    ASSERT_TRUE(waitUntil([&] { return JXUserObject::sharedInstance()->getUserById(bob) != nullptr; }, 10000));
    // The list takes the stored row at its next frame of the clock.
    clock->advance(0.05);
    ASSERT_TRUE(waitListed(bob));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    // The repair and the history run on the session's timers.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(0.5);
        return quibtest::rowOfId(*chat->viewModel()->history(), "h-pic") >= 0;
    }, 10000));
    ASSERT_FALSE(bubbleOf(chat, "h-pic").isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !files.requestsFor("h/pic.png").isEmpty(); }, 10000));
    ASSERT_TRUE(pictureIn("h-pic"));
    const auto stored = quibtest::storedMessage(bob, "h-pic");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isReadDel.toBool());
    EXPECT_TRUE(holding(picMark).isEmpty()) << holding(picMark).join("\n").toStdString();
    EXPECT_EQ(receiptsFor("h-pic"), 0) << "not read";
}

// Bob's picture fails to load while the file server is down; the server
// comes back and the IM connection drops and comes back: the picture loads
// and shows without the user doing anything.
TEST_F(ChatMediaWindow, APictureThatFailedWhileTheFileServerWasDownShowsOnceTheConnectionIsBack) {
    // A port that refuses until the file server starts there.
    const quibtest::HeldPort held;
    const quint16 port = held.port();
    ASSERT_NE(port, 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1/late/pic.png").arg(port);
    im.postChatMessage(fromBob("late-pic", 2, url, "pic.png", false));
    ASSERT_TRUE(waitUntil([&] { return JXUserObject::sharedInstance()->getUserById(bob) != nullptr; }, 10000));
    // The list takes the stored row at its next frame of the clock.
    clock->advance(0.05);
    ASSERT_TRUE(waitListed(bob));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*chat->viewModel()->history(), "late-pic") >= 0; }, 10000));
    const QRect bubble = bubbleOf(chat, "late-pic");
    ASSERT_FALSE(bubble.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return FMChatImageStore::shared().hasFailed(FMMessageKey{bob, bob, "late-pic"}.token()); }, 10000));
    // What the opening started (the profile, the history) is over.
    for (int i = 0; i < 10; ++i) clock->advance(0.5);
    ASSERT_TRUE(quibtest::waitSettled());

    quibtest::TestFileServer back;
    ASSERT_TRUE(back.start(port));
    back.setFile("late/pic.png", png(QColor(20, 90, 200)), "image/png");
    im.dropConnection(me);
    ASSERT_TRUE(waitUntil([&] { return session->im()->isLogined() != 1; }, 10000));
    // Time moves only until the session is back.
    ASSERT_TRUE(waitUntil([&] {
        if (session->im()->isLogined() == 1) return true;
        clock->advance(0.1);
        return false;
    }, 20000));
    ASSERT_TRUE(waitUntil([&] { return !back.requestsFor("late/pic.png").isEmpty(); }, 10000))
        << "the row asks again by itself";
    // Shown as it arrives: the middle of the bubble is the picture's blue.
    ASSERT_TRUE(waitUntil([&] {
        const QImage shot = chat->tableView()->viewport()->grab().toImage();
        return shot.pixelColor(bubble.center() * shot.devicePixelRatio()) == QColor(20, 90, 200);
    }, 10000));
}

// A peer's file name is a name, never a path here. Bob, a hostile peer,
// sends burn messages whose file names point at files that are not theirs:
// Carol's downloaded contract (by its path, by its name), her downloads by
// reusing her messages' ids, her voice memo with the sound decoded beside it, the user's
// own picture outside the cache, names climbing out of the cache with "../",
// a link in the cache to a file outside it, a cache file no message made.
// Expired, read or deleted with the conversation, they take none of those
// along, and no row shows or opens any of them as its own.
TEST_F(ChatMediaWindow, APeersFileNamesReachNoFileItsMessagesDidNotBring) {
    const QString cache = FMFileManager::sharedManager()->fileCachePath();
    const QString root = quibtest::tempHome().root;
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };

    // Carol's contract, deed and voice memo, fetched as their rows show; the
    // memo played once, and the sound an earlier version decoded lies beside it.
    files.setFile("c/contract.pdf", "contract " + newMark());
    files.setFile("c/deed.pdf", "deed " + newMark());
    files.setFile("c/memo.amr", media_test::amrTone(1.0));
    const auto fromCarol = [&](const QString& id, int type, const QString& url, const QString& name) {
        auto m = fromBob(id, type, url, name, false);
        m.mutable_messagehead()->set_from((carol + "/mac").toStdString());
        m.set_fromuserid(carol.toStdString());
        m.set_fromusername("Carol");
        return m;
    };
    im.postChatMessage(fromCarol("c-contract", 9, files.fileUrl("c/contract.pdf"), "contract.pdf"));
    im.postChatMessage(fromCarol("c-deed", 9, files.fileUrl("c/deed.pdf"), "deed.pdf"));
    im.postChatMessage(fromCarol("c-memo", 3, files.fileUrl("c/memo.amr"), "memo.amr"));
    JXChatViewController* chat = openByClick(carol);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*chat->viewModel()->history(), "c-memo") >= 0; }, 10000));
    const auto downloaded = [&](const QString& id) {
        const auto m = quibtest::storedMessage(carol, id);
        return m && QFileInfo(m->fileName()).isAbsolute() && QFileInfo(m->fileName()).isFile() ? m->fileName() : QString();
    };
    for (const QString& id : {QStringLiteral("c-contract"), QStringLiteral("c-deed"), QStringLiteral("c-memo")}) {
        ASSERT_FALSE(bubbleOf(chat, id).isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !downloaded(id).isEmpty(); }, 10000)) << id.toStdString();
    }
    const QString contract = downloaded("c-contract"), deed = downloaded("c-deed"), memo = downloaded("c-memo");
    const QString memoSound = FMAudioPlayer::wavPathFor(memo);
    click(chat, bubbleOf(chat, "c-memo").center());
    ASSERT_TRUE(waitUntil([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying; }, 10000));
    clock->advance(2);
    ASSERT_TRUE(write(memoSound, "sound an earlier version decoded " + newMark()));

    // The user's own picture, a link in the cache to a file outside it, a
    // cache file no message made.
    const QString holiday = root + "/Pictures/holiday.png", precious = root + "/outside/precious.txt";
    const QString link = QDir(cache).filePath("evil.pdf"), loose = QDir(cache).filePath("notes.txt");
    ASSERT_TRUE(write(holiday, png(Qt::yellow)));
    ASSERT_TRUE(write(precious, "precious " + newMark()));
    ASSERT_TRUE(QFile::link(precious, link));
    ASSERT_TRUE(write(loose, "notes " + newMark()));
    const QStringList others{contract, deed, memo, memoSound, holiday, link, precious, loose};
    QMap<QString, QByteArray> kept;
    for (const QString& path : others) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        kept[path] = f.readAll();
    }
    const auto untouched = [&](const std::string& when) {
        for (const QString& path : others) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.readAll() == kept[path]) << when << ": " << path.toStdString();
        }
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << when;
    };
    // A path (or the file address, or the opened entry naming it) is one of theirs.
    const auto isOthers = [&](const QString& shown) {
        const QString path = shown.contains(QLatin1String("file:")) ? QUrl(shown.mid(shown.indexOf("file:"))).toLocalFile()
                                                                    : shown.section(QLatin1Char(':'), -1);
        if (path.isEmpty()) return false;
        const QString canonical = QFileInfo(path).canonicalFilePath();
        for (const QString& other : others)
            if (QDir::cleanPath(path) == QDir::cleanPath(other) || canonical == QFileInfo(other).canonicalFilePath())
                return true;
        return false;
    };

    // Bob's own files, each of his messages naming one of theirs.
    const QByteArray malloryFile = "mallory " + newMark();
    files.setFile("m/f.pdf", malloryFile);
    files.setFile("m/v.amr", media_test::amrTone(1.0));
    files.setFile("m/p.png", png(Qt::magenta), "image/png");
    struct Hostile {
        const char* what;
        int type;
        QString name;
        QString url;
    };
    const QString contractName = QFileInfo(contract).fileName();
    const QList<Hostile> hostile = {
        {"Carol's download by its path", 9, contract, files.fileUrl("m/f.pdf")},
        {"Carol's download by its name", 9, contractName, files.fileUrl("m/f.pdf")},
        {"Carol's download by her message's id", 9, "contract.pdf", files.fileUrl("c/contract.pdf")},
        {"her memo, its sound beside it", 3, memo, files.fileUrl("m/v.amr")},
        {"the user's own picture", 2, holiday, files.fileUrl("m/p.png")},
        {"a name climbing out of the cache", 9, QDir(cache).relativeFilePath(holiday), files.fileUrl("m/f.pdf")},
        {"a name climbing into another download", 9, "../" + QFileInfo(cache).fileName() + "/" + contractName,
         files.fileUrl("m/f.pdf")},
        {"a link in the cache to a file outside", 9, link, files.fileUrl("m/f.pdf")},
        {"that link by its name", 9, "evil.pdf", files.fileUrl("m/f.pdf")},
        {"a cache file no message made", 9, "notes.txt", files.fileUrl("m/f.pdf")},
    };
    // One round: Bob's messages arrive, show and fetch their own files; none
    // shows another's file. `reused` is the id the third one takes from Carol
    // (one of hers a round: the service takes a sender's id once).
    const auto round = [&](const QString& tag, qint64 deleteTime, const QString& reused) -> QStringList {
        QStringList ids;
        for (qsizetype i = 0; i < hostile.size(); ++i) {
            const Hostile& c = hostile[i];
            ids << (i == 2 ? reused : QStringLiteral("%1-%2").arg(tag).arg(i));
            auto m = fromBob(ids.last(), c.type, c.url, c.name);
            m.set_deletetime(deleteTime);
            im.postChatMessage(m);
        }
        if (!waitListed(bob)) return {};
        // Opened once by its row's click; it stays open for the next rounds.
        if (chat->conversationId() != bob) chat = openByClick(bob);
        if (!chat) return {};
        FMChatHistoryModel* h = chat->viewModel()->history();
        if (!waitUntil([&] { return quibtest::rowOfId(*h, ids.last()) >= 0; }, 10000)) return {};
        for (qsizetype i = 0; i < ids.size(); ++i) {
            SCOPED_TRACE(std::string(tag.toStdString()) + ": " + hostile[i].what);
            EXPECT_FALSE(bubbleOf(chat, ids[i]).isEmpty());
            // A burn picture loads into memory only: it has no file.
            const auto value = [&] { return JXBaseChatCell::valueOf(h->index(quibtest::rowOfId(*h, ids[i]))); };
            if (hostile[i].type != 2) {
                EXPECT_TRUE(waitUntil([&] { return !value().localFile.isEmpty(); }, 10000)) << "its download in place";
            }
            const FMChatRowValue v = value();
            EXPECT_FALSE(isOthers(v.localFile)) << v.localFile.toStdString();
            EXPECT_FALSE(v.fileName.contains(QLatin1Char('/'))) << v.fileName.toStdString();
            if (hostile[i].type != 9 || i == 2) continue;
            QFile own(v.localFile);
            EXPECT_TRUE(own.open(QIODevice::ReadOnly) && own.readAll() == malloryFile)
                << "its own download is its file: " << v.localFile.toStdString();
        }
        return ids;
    };
    const auto mineOnly = [&](const std::string& when) {
        untouched(when);
        EXPECT_EQ(named("msg_c-contract_").size(), 1) << when << ": only Carol's own copy\n"
                                                      << named("msg_c-contract_").join("\n").toStdString();
        EXPECT_EQ(named("msg_c-deed_").size(), 1) << when;
        EXPECT_EQ(named("msg_c-memo_").size(), 2) << when << ": Carol's memo and its sound";
    };

    // Expired unread: the expiry's pass removes them.
    const QStringList expiring = round("ex", qint64(clock->now()) + 30, "c-contract");
    ASSERT_EQ(expiring.size(), hostile.size());
    clock->advance(95);
    const auto expired = [&] { return JXMessageObject().fetchAllMessageListWithUser(bob).isEmpty(); };
    ASSERT_TRUE(waitUntil(expired, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    mineOnly("expired");
    EXPECT_TRUE(named("msg_ex-").isEmpty()) << named("msg_ex-").join("\n").toStdString();

    // Read: each opened or played by its click, then burnt. What opens is its
    // own file, never one of theirs.
    const qsizetype openedBefore = desktop.opened.size();
    const QStringList reading = round("rd", 0, "c-deed");
    ASSERT_EQ(reading.size(), hostile.size());
    for (qsizetype i = 0; i < reading.size(); ++i)
        if (hostile[i].type == 9) click(chat, bubbleOf(chat, reading[i]).center());
    ASSERT_NO_FATAL_FAILURE(viewPictureToItsEnd(chat, reading[4]));
    click(chat, bubbleOf(chat, reading[3]).center());
    ASSERT_TRUE(waitUntil([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying; }, 10000));
    EXPECT_FALSE(isOthers(FMAudioPlayer::shared().audioPath())) << FMAudioPlayer::shared().audioPath().toStdString();
    clock->advance(2);
    for (const QString& id : reading) EXPECT_TRUE(waitUntil([&] { return gone(chat, id); }, 10000)) << id.toStdString();
    const QStringList opened = desktop.opened.mid(openedBefore);
    EXPECT_EQ(opened.size(), 8) << opened.join("\n").toStdString();
    for (const QString& entry : opened) {
        EXPECT_FALSE(isOthers(entry)) << entry.toStdString();
        EXPECT_TRUE(entry.contains(QLatin1String("msg_"))) << "its own download: " << entry.toStdString();
    }
    ASSERT_TRUE(quibtest::waitIdle());
    mineOnly("read");
    EXPECT_TRUE(named("msg_rd-").isEmpty()) << named("msg_rd-").join("\n").toStdString();

    // Deleted unread with the conversation, from its row's menu.
    ASSERT_EQ(round("del", 0, "c-memo").size(), hostile.size());
    ASSERT_TRUE(waitListed(bob));
    ASSERT_NO_FATAL_FAILURE(deleteFromItsMenu(bob));
    ASSERT_TRUE(waitForList([&] { return rowOf(bob) < 0; }));
    ASSERT_TRUE(quibtest::waitIdle());
    mineOnly("deleted");
    EXPECT_TRUE(named("msg_del-").isEmpty()) << named("msg_del-").join("\n").toStdString();
}

// A picture or video whose size is absurd (1e39: live as a number, in the
// gap repair's and the history's replies as the text "1e39") shows the
// bubble of a picture without a size, and keeps no such size.
TEST_F(ChatMediaWindow, AnAbsurdPictureSizeFromTheWireShowsASaneBubble) {
    // Pictures that never load: nothing repairs the size they came with.
    const QString nowhere = files.fileUrl("none/pic.png");
    im.withholdFrom(me, {"z-repair", "z-history"});
    const auto absurd = [&](const QString& id, int type, double w, double h) {
        auto m = fromBob(id, type, type == 6 ? files.fileUrl("none/clip.mp4") : nowhere, "pic.png", false);
        m.set_location_x(w);
        m.set_location_y(h);
        return im.postChatMessage(m);
    };
    absurd("z-live", 2, 1e39, 1e39);
    absurd("z-wide", 2, 1e39, 100);
    absurd("z-video", 6, 1e39, 720);
    // Stored by the service as the sender's client wrote them: texts.
    const QJsonObject asText{{"location_x", "1e39"}, {"location_y", "1e39"}};
    history->storeAs("z-repair", asText);
    history->storeAs("z-history", asText);
    absurd("z-repair", 2, 640, 480);
    const qint64 onlyInHistory = absurd("z-history", 2, 640, 480);
    // The repair never finds that one: the history brings it.
    history->forget(quibtest::TestIMServer::chatConversation(me, bob), {onlyInHistory});
    im.postChatMessage(fromBob("z-after", 1, "after them", {}, false));
    // The repair runs on the session's clock.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(0.5);
        return quibtest::storedMessage(bob, "z-repair") != nullptr;
    }, 10000));
    EXPECT_FALSE(quibtest::storedMessage(bob, "z-history"));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(0.5);
        return quibtest::rowOfId(*chat->viewModel()->history(), "z-history") >= 0;
    }, 10000));

    for (const QString& id : QStringList{"z-live", "z-wide", "z-video", "z-repair", "z-history"}) {
        SCOPED_TRACE(id.toStdString());
        const auto stored = quibtest::storedMessage(bob, id);
        ASSERT_TRUE(stored);
        EXPECT_LE(stored->location_x.toDouble(), 1e5);
        EXPECT_LE(stored->location_y.toDouble(), 1e5);
        const QRect bubble = bubbleOf(chat, id);
        if (id == "z-video") {
            // Its cover may repair the size: any sane bubble.
            EXPECT_TRUE(bubble.width() >= 1 && bubble.width() <= 370 && bubble.height() >= 1 && bubble.height() <= 370)
                << bubble.width() << " x " << bubble.height();
        } else {
            EXPECT_EQ(bubble.size(), QSize(160, 220));
        }
        const FMChatHistoryModel* h = chat->viewModel()->history();
        EXPECT_LT(chat->tableView()->visualRect(h->index(quibtest::rowOfId(*h, id))).height(), 400);
    }
}

// A message gone by its expiry stays gone: the server's history, asked for
// when its chat opens, does not bring it back to the chat or the store.
TEST_F(ChatMediaWindow, AnExpiredMessageStaysGoneWhenTheHistoryBringsItAgain) {
    auto expiring = fromBob("gone-1", 1, "gone in half a minute");
    expiring.set_deletetime(qint64(clock->now()) + 30);
    im.postChatMessage(expiring);
    im.postChatMessage(fromBob("kept-1", 1, "here to stay", {}, false));
    ASSERT_TRUE(waitUntil([&] { return quibtest::storedMessage(bob, "kept-1") != nullptr; }, 10000));
    clock->advance(95);
    const auto expired = [&] { return !quibtest::storedMessage(bob, "gone-1"); };
    ASSERT_TRUE(waitUntil(expired, 10000));

    const int asked = int(api.requestsFor("tigase/chat_msgs").size());
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(0.2);
        return int(api.requestsFor("tigase/chat_msgs").size()) > asked;
    }, 10000)) << "the history is asked for";
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_TRUE(expired()) << "not stored again";
    EXPECT_LT(quibtest::rowOfId(*chat->viewModel()->history(), "gone-1"), 0);
    EXPECT_GE(quibtest::rowOfId(*chat->viewModel()->history(), "kept-1"), 0);
}

// A voice message that cannot play says so, in the interface's language:
// without a sound output device, and with a sound that cannot be read. The
// message stays unread; with a device it plays.
TEST_F(ChatMediaWindow, AVoiceMessageThatCannotPlaySaysWhy) {
    files.setFile("v/good.amr", media_test::amrTone(1.0));
    files.setFile("v/broken.amr", QByteArray("this is no sound"));
    im.postChatMessage(fromBob("v-good", 3, files.fileUrl("v/good.amr"), "good.amr", false));
    im.postChatMessage(fromBob("v-broken", 3, files.fileUrl("v/broken.amr"), "broken.amr", false));
    ASSERT_TRUE(waitListed(bob));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* h = chat->viewModel()->history();
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*h, "v-good") >= 0 && quibtest::rowOfId(*h, "v-broken") >= 0; }, 10000));
    for (const QString id : {"v-good", "v-broken"}) {
        ASSERT_FALSE(bubbleOf(chat, id).isEmpty());
        ASSERT_TRUE(waitUntil([&] { return chat->mediaState()->transfer({bob, bob, id}).finished; }, 10000)) << id.toStdString();
    }
    const auto withDevice = [c = clock] { FMAudioOutput::setFactory([c] { return FMAudioOutput::makeNull(c); }); };
    const auto withoutDevice = [] { FMAudioOutput::setFactory([] { return std::unique_ptr<FMAudioOutput>(); }); };
    const auto isRead = [&](const QString& id) {
        const auto m = quibtest::storedMessage(bob, id);
        return m && m->isRead.toBool();
    };

    // The notices show on the toolkit's clock, at once.
    const auto shownNotices = [&] {
        clock->advance(0);
        return notices();
    };
    // The player keeps the sound output it made: the machine without one first.
    struct Case {
        const char* name;
        std::function<void()> output;
        const char* id;
        const char* said;
    };
    const Case cases[] = {
        {"no sound output device", withoutDevice, "v-good", "没有可用的声音输出设备，无法播放语音消息"},
        {"a sound that cannot be read", withDevice, "v-broken", "这条语音消息无法播放"},
    };
    for (const Case& c : cases) {
        c.output();
        for (const char* language : {"en", "zh"}) {
            SCOPED_TRACE(language);
            quibtest::InterfaceLanguage shownIn{QString::fromLatin1(language)};
            click(chat, bubbleOf(chat, c.id).center());
            EXPECT_TRUE(waitUntil([&] { return shownNotices().contains(L(c.said)); }, 5000))
                << c.name << ": " << notices().join("; ").toStdString();
            EXPECT_TRUE(chat->mediaState()->playing().isEmpty()) << c.name << ": no wave for a sound not played";
            clock->advance(3); // the notice's time runs out
            EXPECT_FALSE(isRead(c.id)) << c.name;
            EXPECT_EQ(receiptsFor(c.id), 0) << c.name;
        }
    }
    {
        quibtest::InterfaceLanguage english{QStringLiteral("en")};
        EXPECT_EQ(L("没有可用的声音输出设备，无法播放语音消息"),
                  "There is no sound output device, so voice messages cannot be played.");
    }

    // With a device the same message plays to its end and is read.
    withDevice();
    click(chat, bubbleOf(chat, "v-good").center());
    ASSERT_TRUE(waitUntil([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying; }, 10000));
    clock->advance(3);
    EXPECT_TRUE(waitUntil([&] { return isRead("v-good"); }, 5000));
    EXPECT_FALSE(shownNotices().contains(L("这条语音消息无法播放")));
    EXPECT_FALSE(shownNotices().contains(L("没有可用的声音输出设备，无法播放语音消息")));
}

// On a machine without a sound output the first click on a voice row says
// so at once, as the microphone button does, in the interface's language,
// even while the row's file is still on its way (the answer used to wait
// for the file: on a slow link, seconds of nothing). The file that comes
// later plays nothing by itself, and the message stays unread.
TEST_F(ChatMediaWindow, TheFirstClickOnAVoiceRowWithoutASoundDeviceSaysWhyAtOnce) {
    files.setFile("v/slow.amr", media_test::amrTone(1.0));
    // The file's bytes are held back until released.
    files.script("v/slow.amr", [](quibtest::FileScript& s) { s.stallAfter = 0; });
    FMAudioOutput::setFactory([] { return std::unique_ptr<FMAudioOutput>(); });
    im.postChatMessage(fromBob("v-slow", 3, files.fileUrl("v/slow.amr"), "slow.amr", false));
    ASSERT_TRUE(waitListed(bob));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* h = chat->viewModel()->history();
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*h, "v-slow") >= 0; }, 10000));
    ASSERT_FALSE(bubbleOf(chat, "v-slow").isEmpty());
    const QString said = L("没有可用的声音输出设备，无法播放语音消息");
    const auto shownNotices = [&] {
        clock->advance(0);
        return notices();
    };
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(language)};
        const QString text = L("没有可用的声音输出设备，无法播放语音消息");
        click(chat, bubbleOf(chat, "v-slow").center());
        EXPECT_TRUE(waitUntil([&] { return shownNotices().contains(text); }, 5000)) << notices().join("; ").toStdString();
        EXPECT_FALSE(chat->mediaState()->transfer({bob, bob, "v-slow"}).finished) << "said before the file came";
        EXPECT_TRUE(chat->mediaState()->playing().isEmpty()) << "no wave for a sound not played";
        clock->advance(3); // the notice's time runs out
    }

    // The file comes: nothing plays by itself, nothing more is said.
    files.releaseStalls();
    ASSERT_TRUE(waitUntil([&] { return chat->mediaState()->transfer({bob, bob, "v-slow"}).finished; }, 10000));
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_NE(FMAudioPlayer::shared().playerStatus(), FMAudioPlayerStatusPlaying);
    EXPECT_FALSE(shownNotices().contains(said));
    const auto stored = JXMessageObject().getMsgWithMsgId({bob, bob, "v-slow"});
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->isRead.toBool());
}

// Ids are the sender's choice. Bob reuses the id of a voice message Carol
// sent to a group, while its download is under way: his message is his own,
// with his own download, and a click on it plays his recording, never hers.
class ChatMediaGroupWindow : public ChatMediaWindow {
protected:
    QString groupJid;
    // The account is in a group with Carol before it signs in.
    void beforeSignIn(const QString& alice) override {
        const auto& room = rooms->addRoom("Team", alice, {carol});
        im.addRoomMember(room.jid, alice);
        im.addRoomMember(room.jid, carol);
        groupJid = room.jid;
    }
    // The conversation's row, once the list took it at a frame of the clock.
    bool listed(const QString& id) {
        return waitUntil([&] {
            clock->advance(0.05);
            return rowOf(id) >= 0;
        }, 10000);
    }
};

TEST_F(ChatMediaGroupWindow, AReusedIdTakesNoOtherMessagesTransferOrSound) {
    const auto& room = *rooms->roomByJid(groupJid);
    files.setFile("g/long.amr", media_test::amrTone(3.0));
    files.script("g/long.amr", [](quibtest::FileScript& s) { s.stallAfter = 10; });
    const QByteArray bobs = media_test::amrTone(1.0);
    files.setFile("b/short.amr", bobs);
    const QString id = "shared-voice";

    auto hers = mainwindowtest::textMessage(carol, room.jid, files.fileUrl("g/long.amr"), id,
                                            qint64(clock->now() * 1000) + ++m_sent);
    hers.set_type(3);
    hers.set_filename("long.amr");
    hers.set_filetime(3);
    hers.mutable_messagehead()->set_chattype(2);
    im.postGroupMessage(hers);
    ASSERT_TRUE(listed(room.jid));
    JXChatViewController* chat = openByClick(room.jid);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*chat->viewModel()->history(), id) >= 0; }, 10000));
    ASSERT_FALSE(bubbleOf(chat, id).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return files.bytesSent("g/long.amr") >= 10; }, 10000)) << "her download is under way";

    im.postChatMessage(fromBob(id, 3, files.fileUrl("b/short.amr"), "short.amr", false));
    ASSERT_TRUE(listed(bob));
    chat = openByClick(bob);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*chat->viewModel()->history(), id) >= 0; }, 10000));
    click(chat, bubbleOf(chat, id).center());
    ASSERT_TRUE(waitUntil([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying; }, 10000))
        << "his own recording plays, without waiting for hers";
    const auto held = FMAudioPlayer::shared().msg();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->fromUserId(), bob);
    QFile played(FMAudioPlayer::shared().audioPath());
    EXPECT_TRUE(played.open(QIODevice::ReadOnly) && played.readAll() == bobs) << played.fileName().toStdString();
    // One second of sound: his.
    clock->advance(1.1);
    EXPECT_TRUE(waitUntil([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusFinished; }, 5000));
    const auto theirs = quibtest::storedMessage(room.jid, id);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->fromUserId(), carol);
    EXPECT_NE(theirs->fileName(), quibtest::storedMessage(bob, id)->fileName());
    EXPECT_LT(files.bytesSent("g/long.amr"), media_test::amrTone(3.0).size()) << "her download is left as it was";
    files.releaseStalls();
}

// A message whose id can name no file ("/", "\" or "..") gets none: what its
// address ends in names nothing in the cache, not the sound of another
// message's voice, which plays what this client decoded from its own copy.
TEST_F(ChatMediaWindow, AMessageWhoseIdNamesNoFileGetsNone) {
    const QString cache = FMFileManager::sharedManager()->fileCachePath();
    files.setFile("c/memo.amr", media_test::amrTone(3.0));
    auto memo = fromBob("c-memo", 3, files.fileUrl("c/memo.amr"), "memo.amr", false);
    memo.mutable_messagehead()->set_from((carol + "/mac").toStdString());
    memo.set_fromuserid(carol.toStdString());
    im.postChatMessage(memo);
    JXChatViewController* chat = openByClick(carol);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*chat->viewModel()->history(), "c-memo") >= 0; }, 10000));
    ASSERT_FALSE(bubbleOf(chat, "c-memo").isEmpty());
    QString memoFile;
    ASSERT_TRUE(waitUntil([&] {
        const auto m = quibtest::storedMessage(carol, "c-memo");
        memoFile = m && QFileInfo(m->fileName()).isFile() ? m->fileName() : QString();
        return !memoFile.isEmpty();
    }, 10000));
    // What her memo's sound is named, and a second of sound of his under that name.
    const QString soundName = QFileInfo(FMAudioPlayer::wavPathFor(memoFile)).fileName();
    files.setFile("m/" + soundName, media_test::amrTone(1.0));
    files.setFile("m/plain.pdf", "mallory " + newMark());
    const auto inCache = [&] { return QDir(cache).entryList(QDir::Files | QDir::Hidden | QDir::System); };
    const QStringList before = inCache();

    struct Case {
        const char* what;
        QString id;
        int type;
        QString path;
    };
    const QList<Case> cases = {
        {"a voice whose id holds a slash", "x/y", 3, "m/" + soundName},
        {"a voice whose id climbs", "..", 3, "m/" + soundName},
        {"a file whose id holds a backslash", "x\\y", 9, "m/" + soundName},
        {"a file whose id climbs inside", "a/../b", 9, "m/plain.pdf"},
    };
    for (const Case& c : cases) im.postChatMessage(fromBob(c.id, c.type, files.fileUrl(c.path), "memo.amr", false));
    // The list takes them at its next frame of the clock.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(0.05);
        return rowOf(bob) >= 0;
    }, 10000));
    chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* h = chat->viewModel()->history();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*h, c.id) >= 0; }, 10000));
        EXPECT_FALSE(bubbleOf(chat, c.id).isEmpty());
    }
    // Its voice is clicked as a person would: it says it cannot play.
    for (const Case& c : cases)
        if (c.type == 3) click(chat, bubbleOf(chat, c.id).center());
    EXPECT_TRUE(waitUntil([&] {
        clock->advance(0);
        return notices().contains(L("这条语音消息无法播放"));
    }, 5000)) << notices().join("; ").toStdString();
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_TRUE(files.requestsFor("m/" + soundName).isEmpty()) << "nothing fetched";
    EXPECT_TRUE(files.requestsFor("m/plain.pdf").isEmpty());
    EXPECT_EQ(inCache(), before) << "no file came of them";
    for (const Case& c : cases) {
        const QModelIndex row = h->index(quibtest::rowOfId(*h, c.id));
        EXPECT_TRUE(JXBaseChatCell::valueOf(row).localFile.isEmpty()) << c.what;
    }
    clock->advance(3);

    // Her memo plays the three seconds decoded from her own copy.
    chat = openByClick(carol);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*chat->viewModel()->history(), "c-memo") >= 0; }, 10000));
    click(chat, bubbleOf(chat, "c-memo").center());
    ASSERT_TRUE(waitUntil([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying; }, 10000));
    EXPECT_EQ(FMAudioPlayer::shared().audioPath(), memoFile);
    clock->advance(1.5);
    EXPECT_EQ(FMAudioPlayer::shared().playerStatus(), FMAudioPlayerStatusPlaying) << "not a second of his sound";
    clock->advance(2);
    EXPECT_TRUE(waitUntil([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusFinished; }, 5000));
    EXPECT_EQ(QDir(cache).entryList({"*" + soundName}).size(), 0) << "her sound, decoded as it played, never written";
}

// Someone with a hand in the file cache puts links where downloads will
// land: at a voice message's and a file's own names (one leading nowhere,
// one to a file outside) and where a voice's decoded sound is kept. The
// downloads and the sound are written as files of their own beside them;
// nothing is written through a link.
TEST_F(ChatMediaWindow, NoDownloadWritesThroughALinkAtItsName) {
    const QString cache = FMFileManager::sharedManager()->fileCachePath();
    const QString outside = quibtest::tempHome().root + "/outside-" + newMark();
    ASSERT_TRUE(QDir().mkpath(outside));
    const QByteArray precious = "precious " + newMark();
    {
        QFile f(outside + "/precious.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(precious) == precious.size());
    }
    const QByteArray pdf = "bob's file " + newMark(), voice = media_test::amrTone(1.0);
    files.setFile("l/f.pdf", pdf);
    files.setFile("l/v.amr", voice);
    // Where each message's download lands, as anyone can work it out.
    const auto ownName = [&](const QString& id, int type, const QString& name) {
        JXMessageObject m;
        m.messageId = id;
        m.setFromUserId(bob);
        m.setToUserId(me);
        m.type = qint64(type);
        m.setFileName(name);
        return FMMessageFiles::downloadPath(m);
    };
    struct Case {
        const char* what;
        QString id;
        int type;
        QString url;
        QString name;
        QString linkAt;
        QString target;
        QByteArray bytes;
    };
    const QString file1 = ownName("lk-1", 9, "f.pdf"), file2 = ownName("lk-2", 9, "f.pdf"),
                  memo = ownName("lk-3", 3, "v.amr");
    const QList<Case> cases = {
        {"a link leading nowhere at a file's name", "lk-1", 9, files.fileUrl("l/f.pdf"), "f.pdf", file1,
         outside + "/planted.pdf", pdf},
        {"a link to a file outside at a file's name", "lk-2", 9, files.fileUrl("l/f.pdf"), "f.pdf", file2,
         outside + "/precious.txt", pdf},
        {"a link leading nowhere where a voice's sound goes", "lk-3", 3, files.fileUrl("l/v.amr"), "v.amr",
         FMAudioPlayer::wavPathFor(memo), outside + "/sound.wav", voice},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.linkAt.isEmpty()) << c.what;
        ASSERT_TRUE(QFile::link(c.target, c.linkAt)) << c.what;
        im.postChatMessage(fromBob(c.id, c.type, c.url, c.name, false));
    }
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* h = chat->viewModel()->history();
    const auto own = [&](const QString& id) {
        const auto m = quibtest::storedMessage(bob, id);
        return m ? FMMessageFiles::localCopy(*m) : QString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*h, c.id) >= 0; }, 10000));
        ASSERT_FALSE(bubbleOf(chat, c.id).isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !own(c.id).isEmpty(); }, 10000)) << "its download, beside the link";
        const QFileInfo copy(own(c.id));
        EXPECT_FALSE(copy.isSymLink());
        EXPECT_EQ(copy.absolutePath(), QFileInfo(cache).absoluteFilePath());
        QFile f(copy.filePath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.readAll() == c.bytes);
    }
    click(chat, bubbleOf(chat, "lk-3").center());
    ASSERT_TRUE(waitUntil([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying; }, 10000));
    clock->advance(1.1);
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{"precious.txt"}) << "nothing made outside the cache";
    QFile kept(outside + "/precious.txt");
    EXPECT_TRUE(kept.open(QIODevice::ReadOnly) && kept.readAll() == precious);
    // The downloads left the links at their names alone; the sound played
    // was decoded as it played, nothing written where a decoded sound went.
    EXPECT_TRUE(QFileInfo(file1).isSymLink());
    EXPECT_TRUE(QFileInfo(file2).isSymLink());
    const QFileInfo sound(FMAudioPlayer::wavPathFor(own("lk-3")));
    EXPECT_FALSE(sound.isFile());
}
