// What the chat's media leave on disk and how their pictures come back, as a
// user meets them in the main window: burn-after-reading messages of every
// kind, read by their clicks and burnt, leave no file in the process's data,
// cache and config folders, and nothing of their words in the account
// database, its log or anything beside it; deleted unread (expired, or with
// their conversation) neither; a picture that failed while the file server
// was down shows by itself once the IM connection is back.
#include "ChatControlsFixture.h"

#include "files/FMAudioOutput.h"
#include "files/FMAudioPlayer.h"
#include "files/TestFileServer.h"
#include "foundation/versionManage.h"
#include "media/MediaFixture.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatMediaState.h"
#include "presentation/FMChatViewModel.h"
#include "support/TempHome.h"
#include "ui/chat/FMChatImageStore.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chat/JXVideoCell.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/kit/FMImagePreview.h"
#include "ui/kit/FMItemDelegate.h"

#include <QBuffer>
#include <QDirIterator>
#include <QMenu>
#include <QPainter>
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

// A short raw video carrying `mark` in its header.
QByteArray video(const QByteArray& mark) {
    QByteArray out("YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg X" + mark + "\n");
    for (int i = 0; i < 25; ++i) out += "FRAME\n" + QByteArray(16 * 16, char(60)) + QByteArray(2 * 8 * 8, char(128));
    return out;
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
    }
    void TearDown() override {
        mediaDesktop.reset();
        ChatControls::TearDown();
        FMAudioOutput::setFactory(nullptr);
    }

    // Bob's message of `type` to the signed-in account; burn after reading when `burn`.
    Message::ChatMessage fromBob(const QString& id, int type, const QString& content, const QString& fileName = {},
                                 bool burn = true) {
        Message::ChatMessage m;
        m.mutable_messagehead()->set_from((bob + "/mac").toStdString());
        m.mutable_messagehead()->set_to(me.toStdString());
        m.mutable_messagehead()->set_messageid(id.toStdString());
        m.set_fromuserid(bob.toStdString());
        m.set_fromusername("Bob");
        m.set_touserid(me.toStdString());
        m.set_type(type);
        m.set_content(content.toStdString());
        m.set_filename(fileName.toStdString());
        m.set_isreaddel(burn);
        m.set_timesend(qint64(clock->now() * 1000) + ++m_sent);
        if (type == 3) m.set_filetime(1);
        if (type == 2) {
            m.set_location_x(200);
            m.set_location_y(100);
        }
        return m;
    }

    // The row's bubble, scrolled into the middle of the list.
    QRect bubbleOf(JXChatViewController* chat, const QString& id) {
        FMChatHistoryModel* h = chat->viewModel()->history();
        const QModelIndex index = h->index(h->rowOfMessage(id));
        if (!index.isValid()) return {};
        chat->tableView()->scrollTo(index, QAbstractItemView::PositionAtCenter);
        QCoreApplication::processEvents();
        auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
        if (!kind) return {};
        return kind->layout(JXBaseChatCell::valueOf(index),
                            kind->contentRectOf(chat->tableView()->visualRect(index), index))
            .bubble;
    }
    void click(JXChatViewController* chat, const QPoint& at) {
        QTest::mouseClick(chat->tableView()->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    // Gone from the chat and from the store.
    bool gone(JXChatViewController* chat, const QString& id) const {
        return chat->viewModel()->history()->rowOfMessage(id) < 0 && !JXMessageObject().getMsgWithMsgId(id, bob);
    }
    int receiptsFor(const QString& id) const {
        int n = 0;
        for (const auto& r : sentByMe(26)) n += QString::fromStdString(r.content()) == id;
        return n;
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
    files.setFile("b/clip.mp4", video(clipMark));
    files.setFile("b/notes.txt", "notes " + notesMark.repeated(20));
    const QStringList before = filesOnDisk();

    im.postChatMessage(fromBob("bt-text", 1, "secret " + QString::fromLatin1(textMark)));
    im.postChatMessage(fromBob("bt-pic", 2, files.fileUrl("b/pic.png"), "pic.png"));
    im.postChatMessage(fromBob("bt-voice", 3, files.fileUrl("b/voice.amr"), "voice.amr"));
    im.postChatMessage(fromBob("bt-video", 6, files.fileUrl("b/clip.mp4"), "clip.mp4"));
    im.postChatMessage(fromBob("bt-file", 9, files.fileUrl("b/notes.txt"), "notes.txt"));
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob) >= 0; }, 10000));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* h = chat->viewModel()->history();
    const QStringList ids{"bt-text", "bt-pic", "bt-voice", "bt-video", "bt-file"};
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& id : ids)
            if (h->rowOfMessage(id) < 0) return false;
        return true;
    }, 10000));

    // Shown, the rows fetch their files: the voice, the video and the file
    // come down into the cache; the picture loads under its cover, and only
    // into memory.
    for (const QString& id : {"bt-voice", "bt-video", "bt-file"}) {
        ASSERT_FALSE(bubbleOf(chat, id).isEmpty()) << id.toStdString();
        ASSERT_TRUE(waitUntil([&] { return chat->mediaState()->transfer(id).finished; }, 10000)) << id.toStdString();
    }
    ASSERT_FALSE(bubbleOf(chat, "bt-pic").isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !files.requestsFor("b/pic.png").isEmpty(); }, 10000));
    quibtest::spin(100);
    EXPECT_EQ(named("msg_bt-").size(), 3) << named("msg_bt-").join("\n").toStdString();
    EXPECT_EQ(holding(clipMark).size(), 1);
    EXPECT_TRUE(holding(picMark).isEmpty()) << "an unread burn picture is not written to disk";
    EXPECT_FALSE(holding(textMark).isEmpty()) << "the text is stored until it is read";

    // The text and the file: a click reads them, their countdowns burn them.
    click(chat, bubbleOf(chat, "bt-text").center());
    ASSERT_TRUE(waitUntil([&] { return chat->viewModel()->burnSecondsLeft("bt-text") > 0; }, 5000));
    click(chat, bubbleOf(chat, "bt-file").center());
    ASSERT_TRUE(waitUntil([&] { return chat->viewModel()->burnSecondsLeft("bt-file") > 0; }, 5000));
    ASSERT_FALSE(desktop.opened.isEmpty());
    EXPECT_TRUE(desktop.opened.last().contains("msg_bt-file")) << "opened: " << desktop.opened.last().toStdString();
    clock->advance(11);
    ASSERT_TRUE(waitUntil([&] { return gone(chat, "bt-text") && gone(chat, "bt-file"); }, 10000));

    // The picture: its viewer counts down once the picture is in, then closes.
    click(chat, bubbleOf(chat, "bt-pic").center());
    FMImagePreview* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<FMImagePreview*>(w); p && p->isVisible()) preview = p;
    ASSERT_TRUE(preview);
    QPointer<FMImagePreview> watched(preview);
    ASSERT_TRUE(waitUntil([&] { return watched && watched->isCountingDown(); }, 10000));
    clock->advance(11);
    ASSERT_TRUE(waitUntil([&] { return gone(chat, "bt-pic"); }, 10000));

    // The voice, played to its end (its sound was decoded beside the file).
    click(chat, bubbleOf(chat, "bt-voice").center());
    ASSERT_TRUE(waitUntil([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying; }, 10000));
    EXPECT_EQ(named("msg_bt-voice_voice.wav").size(), 1) << "decoded for playing";
    clock->advance(2);
    ASSERT_TRUE(waitUntil([&] { return gone(chat, "bt-voice"); }, 10000));

    // The video, played to its end in the player.
    click(chat, JXVideoCell::playRect(bubbleOf(chat, "bt-video")).center());
    ASSERT_TRUE(desktop.videoEnded);
    EXPECT_TRUE(desktop.videoEnded()) << "its player closes";
    ASSERT_TRUE(waitUntil([&] { return gone(chat, "bt-video"); }, 10000));

    for (const QString& id : ids) EXPECT_TRUE(waitUntil([&] { return receiptsFor(id) == 1; }, 5000)) << id.toStdString();
    quibtest::spin(100);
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
    files.setFile("u/clip.mp4", video(mark));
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
            if (!waitUntil([&] { return rowOf(bob) >= 0; }, 10000)) return fail("no row for Bob");
            chat = openByClick(bob);
            if (!chat) return fail("no chat opened by the click");
        }
        FMChatHistoryModel* h = chat->viewModel()->history();
        if (!waitUntil([&] { return h->rowOfMessage(file) >= 0; }, 10000)) return fail("the messages never reached the open chat");
        bubbleOf(chat, pic);
        for (const QString& id : {voice, clip, file}) {
            bubbleOf(chat, id);
            if (!waitUntil([&] { return chat->mediaState()->transfer(id).finished; }, 10000)) return fail("a download never finished");
        }
        bubbleOf(chat, pic);
        if (!waitUntil([&] { return files.requestsFor(picPath).size() > requests; }, 10000)) return fail("the picture was never fetched");
        quibtest::spin(100);
        EXPECT_EQ(named("msg_" + tag + "-").size(), 3) << tag.toStdString() << ": the downloads are on disk";
        EXPECT_TRUE(holding(picMark).isEmpty()) << tag.toStdString() << ": the picture is not";
        return chat;
    };

    // Expired: the messages carry their end; the expiry's pass removes them.
    const qint64 end = qint64(clock->now()) + 30;
    JXChatViewController* chat = round("ex", end, nullptr);
    ASSERT_TRUE(chat);
    // A pass that could not write (the database busy on a loaded machine) is
    // retried by the next one, a minute later.
    clock->advance(95);
    const auto expired = [&] { return JXMessageObject().fetchAllMessageListWithUser(bob).isEmpty(); };
    for (int pass = 0; pass < 3 && !waitUntil(expired, 3000); ++pass) clock->advance(60);
    ASSERT_TRUE(expired());
    quibtest::spin(100);
    EXPECT_TRUE(newFiles(before).isEmpty()) << "expired:\n" << newFiles(before).join("\n").toStdString();

    // The conversation deleted from its row's menu.
    ASSERT_TRUE(round("del", 0, chat));
    // The list shows a changed row at its next frame, later on a busy machine.
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob) >= 0; }, 10000));
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, rowRect(bob).center());
    QApplication::sendEvent(list()->listView()->viewport(), &menuEvent);
    QMenu* menu = list()->contextMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    QAction* remove = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == L("删除")) remove = a;
    ASSERT_TRUE(remove);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(remove).center());
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob) < 0; }, 10000));
    EXPECT_TRUE(JXMessageObject().fetchAllMessageListWithUser(bob).isEmpty());
    quibtest::spin(100);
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
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob) >= 0; }, 10000));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* h = chat->viewModel()->history();
    ASSERT_TRUE(waitUntil([&] { return h->rowOfMessage("w-expiring") >= 0; }, 10000));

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
        const auto mine = JXMessageObject().getMsgWithMsgId(sentId, bob);
        return mine && mine->typeValue() == 10;
    }, 10000));
    EXPECT_TRUE(left(sentMark)) << "read by Bob:\n" << holding(sentMark).join("\n").toStdString();

    // Bob's, expired unread.
    clock->advance(95);
    ASSERT_TRUE(waitUntil([&] { return gone(chat, "w-expiring"); }, 10000));
    EXPECT_TRUE(left(expiredMark)) << "expired:\n" << holding(expiredMark).join("\n").toStdString();

    // Bob's, unread when the conversation is deleted from its row's menu.
    im.postChatMessage(fromBob("w-deleted", 1, said(deletedMark)));
    ASSERT_TRUE(waitUntil([&] { return h->rowOfMessage("w-deleted") >= 0; }, 10000));
    EXPECT_FALSE(holding(deletedMark).isEmpty()) << "stored while it lives";
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob) >= 0 && !rowRect(bob).isEmpty(); }, 10000));
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, rowRect(bob).center());
    QApplication::sendEvent(list()->listView()->viewport(), &menuEvent);
    QMenu* menu = list()->contextMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    QAction* remove = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == L("删除")) remove = a;
    ASSERT_TRUE(remove);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(remove).center());
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob) < 0; }, 10000));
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
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob) >= 0; }, 10000));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    // The repair and the history run on the session's timers.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(0.5);
        return chat->viewModel()->history()->rowOfMessage("h-pic") >= 0;
    }, 10000));
    ASSERT_FALSE(bubbleOf(chat, "h-pic").isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !files.requestsFor("h/pic.png").isEmpty(); }, 10000));
    quibtest::spin(100);
    const auto stored = JXMessageObject().getMsgWithMsgId("h-pic", bob);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isReadDel.toBool());
    EXPECT_TRUE(holding(picMark).isEmpty()) << holding(picMark).join("\n").toStdString();
    EXPECT_EQ(receiptsFor("h-pic"), 0) << "not read";
}

// Bob's picture fails to load while the file server is down; the server
// comes back and the IM connection drops and comes back: the picture loads
// and shows without the user doing anything.
TEST_F(ChatMediaWindow, APictureThatFailedWhileTheFileServerWasDownShowsOnceTheConnectionIsBack) {
    // A port nothing listens on until the file server starts there.
    quint16 port = 0;
    {
        quibtest::TestFileServer probe;
        ASSERT_TRUE(probe.start());
        port = probe.port();
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/late/pic.png").arg(port);
    im.postChatMessage(fromBob("late-pic", 2, url, "pic.png", false));
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob) >= 0; }, 10000));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return chat->viewModel()->history()->rowOfMessage("late-pic") >= 0; }, 10000));
    const QRect bubble = bubbleOf(chat, "late-pic");
    ASSERT_FALSE(bubble.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return FMChatImageStore::shared().hasFailed("late-pic"); }, 10000));
    // What the opening started (the profile, the history) is over.
    for (int i = 0; i < 10; ++i) clock->advance(0.5);
    quibtest::spin(100);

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
