// The chat room and its newer text rows, on the application's composition
// signed in against the test servers.
#include "chat/ChatFixture.h"

#include "presentation/FMChatRoomReactor.h"
#include "presentation/FMDetailPane.h"
#include "ui/altlayout/FMChatBaseCell.h"
#include "support/ViewTeardown.h"
#include "ui/altlayout/FMChatRoomViewController.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/kit/FMItemDelegate.h"

#include "files/FMAmrCodec.h"
#include "files/FMAudioOutput.h"
#include "files/FMAudioPlayer.h"
#include "files/TestFileServer.h"
#include "foundation/FMReports.h"
#include "net/HeldPort.h"
#include "support/CountedReports.h"
#include "support/InterfaceLanguage.h"
#include "support/StallMeter.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMKit.h"
#include "foundation/FMFileManager.h"
#include "presentation/FMChatMediaState.h"
#include "ui/chat/FMVoiceCell.h"
#include "support/StoredMessage.h"
#include "support/HistoryRow.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <vector>

using namespace chattest;

namespace {

// Goes through the model's id role rather than its storage, so the order compared is the order the
// list shows; a null model gives an empty list, and the test fails on the comparison instead of
// crashing.
QStringList ids(const FMChatHistoryModel* h) {
    QStringList out;
    if (!h) return out;
    for (int r = 0; r < h->rowCount(); ++r) out << h->data(h->index(r), FMChatHistoryModel::MessageIdRole).toString();
    return out;
}

// Pads to two digits with a leading zero, so 7 becomes "t07" and 15 becomes "t15".
QString twoDigits(int i) { return QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')); }

} // namespace

// Adds the room to the shared chat fixture. The stack that holds the room is kept in the inherited
// nav, so a test that closes the room itself deletes nav and sets it to null.
class ChatRoom : public ChatFixture {
protected:
    // The room as the left-menu screen opens it: the root of a stack given
    // the session, shown in the window.
    FMChatRoomViewController* openRoom(const QString& userId, QSize size = QSize(700, 600)) {
        // The room is made with plain new and handed to the stack, so the pointer returned is only
        // borrowed: deleting nav deletes the room too. Session and user id are set before the
        // push, so both are in place by the time the stack takes the room.
        auto* room = new FMChatRoomViewController;
        room->setSession(session);
        room->setUserId(userId);
        nav = new FMNavigationController;
        nav->setSession(session);
        nav->pushRootViewController(room);
        nav->view()->setParent(window.get());
        nav->view()->setGeometry(QRect(QPoint(0, 0), size));
        // setParent leaves a widget hidden even when its new parent is on screen, so the view has
        // to be shown explicitly after it.
        nav->view()->show();
        spin();
        spin();
        return room;
    }
};

TEST_F(ChatRoom, ShowsTheNewestTwentyAndAnOlderPageWhenTheListRestsAtItsTop) {
    storeFriend(peer, "bob");
    // Each message is one second later than the one before, so the number in the id is also its
    // place in time: t00 is the oldest and t34 the newest.
    for (int i = 0; i < 35; ++i) storeText(twoDigits(i), 1699999000.0 + i, QString("line %1").arg(i));
    // The lower window makes the list overflow. A text row is its text plus at least 20 points
    // high, so twenty rows need more than the 400 given and the scroll bar has a range to move in.
    FMChatRoomViewController* room = openRoom(peer, QSize(700, 400));
    FMChatRoomReactor* reactor = room->reactor();
    QStringList newest;
    // Of the 35 stored, the newest twenty are 15 to 34.
    for (int i = 15; i < 35; ++i) newest << twoDigits(i);
    EXPECT_EQ(ids(reactor->history()), newest) << "newest twenty, oldest first";
    EXPECT_EQ(room->tableView()->model(), reactor->history()) << "the list shows the chat's history model";

    FMListView* table = room->tableView();
    table->verticalScrollBar()->setValue(0);
    clock->advance(0.2); // rests at the top
    // 20 rows shown at first plus the 15 older ones. Being an ASSERT, it also stops the test
    // before first() is called on a list that might be empty.
    ASSERT_EQ(reactor->messageCount(), 35);
    EXPECT_EQ(ids(reactor->history()).first(), "t00");
    // The opening twenty do not count as a turned page: one older load gives 1.
    EXPECT_EQ(reactor->page(), 1u);
    // t15 was row 0 before the scroll; t00 to t14 now stand ahead of it, which moves it to row 15.
    EXPECT_EQ(quibtest::rowOfId(*reactor->history(), "t15"), 15) << "the older page went before the rows shown";
}

TEST_F(ChatRoom, AnIdThatNamesNoStoredConversationKeepsWhatIsShown) {
    storeFriend(peer, "bob");
    storeText("kept", 1699999000.0, "kept row");
    FMChatRoomViewController* room = openRoom(peer);
    FMChatRoomReactor* reactor = room->reactor();
    ASSERT_EQ(ids(reactor->history()), QStringList{"kept"});
    // An empty string, a value that is no string, an invalid variant and a well-formed id with no
    // stored row: loadData has to answer false to each one and leave the rows alone.
    const QVariant inputs[] = {QVariant(QString()), QVariant(42), QVariant(), QVariant(QStringLiteral("no-such-row"))};
    for (const QVariant& input : inputs) {
        EXPECT_FALSE(reactor->loadData(input)) << input.toString().toStdString();
        EXPECT_EQ(ids(reactor->history()), QStringList{"kept"});
    }
    // An unknown id also leaves the conversation empty: older pages find nothing.
    reactor->loadData(QStringLiteral("no-such-row"));
    // Asking for older rows right after a failed load must neither add rows nor clear the one
    // shown.
    reactor->loadHistoryMessageList();
    EXPECT_EQ(ids(reactor->history()), QStringList{"kept"});
}

TEST_F(ChatRoom, TextRowsAreTheNewerTextCellOthersTheChatsKinds) {
    storeFriend(peer, "bob");
    storeText("mine", 1699999000.0, "from me", true);
    storeText("theirs", 1699999001.0, "from bob");
    // The last argument is the message type; 3 is the value the voice tests below set on their
    // messages.
    storeText("voice", 1699999002.0, "", false, 3);
    FMChatRoomViewController* room = openRoom(peer);
    const FMChatHistoryModel* h = room->reactor()->history();
    ASSERT_EQ(h->rowCount(), 3);
    // This role gives only the name of the row's kind. The cell object that lays the row out comes
    // from the delegate's kindAt, which is checked separately below.
    const auto kind = [&](int row) { return h->data(h->index(row), FMRowModel::RowKindRole).toString(); };
    EXPECT_EQ(kind(0), "FMTextCell");
    EXPECT_EQ(kind(1), "FMTextCell");
    EXPECT_EQ(kind(2), "JXVoiceCell") << "the older voice row";

    // Own on the right, others' on the left; the first row has the time band.
    FMListView* table = room->tableView();
    auto* cell = dynamic_cast<FMTextCell*>(table->rowDelegate()->kindAt(h->index(0)));
    ASSERT_NE(cell, nullptr);
    const QRect row0 = table->visualRect(h->index(0));
    // The layout is worked out inside the row's rectangle as the list places it, so its rectangles
    // are in viewport coordinates and their centres can be passed straight to pressAt further
    // down.
    const auto mine = cell->layout(JXBaseChatCell::valueOf(h->index(0)), row0);
    EXPECT_EQ(mine.avatar.right(), row0.right() - 10);
    // 57 is the 10 point margin, the 37 point avatar and another 10 points of gap. With a row
    // whose right() is 599 the avatar covers 553 to 589 and the bubble ends at 542.
    EXPECT_EQ(mine.bubble.right(), row0.right() - 57);
    EXPECT_EQ(row0.height(), FMChatBaseCell::kTimeHeight + FMTextCell::textSize(JXBaseChatCell::valueOf(h->index(0))).height() + 20);
    const QRect row1 = table->visualRect(h->index(1));
    const auto theirs = cell->layout(JXBaseChatCell::valueOf(h->index(1)), row1);
    EXPECT_EQ(theirs.avatar.left(), row1.left() + 10);
    EXPECT_EQ(theirs.bubble.left(), row1.left() + 57);
    EXPECT_EQ(theirs.bubble.top(), row1.top() + 10) << "no time band: the bubble starts at 10";
    EXPECT_TRUE(row1.contains(theirs.text)) << "the text stays inside its row";

    // The avatar of another's message opens that user's card; the own one does not.
    EXPECT_FALSE(room->pressAt(mine.avatar.center()));
    // The presses that must open nothing come first: once a card has been opened, infoPanel is no
    // longer null and could not show that a later press did nothing.
    EXPECT_EQ(room->infoPanel(), nullptr);
    EXPECT_FALSE(room->pressAt(theirs.bubble.center())) << "the bubble is not the avatar";
    EXPECT_TRUE(room->pressAt(theirs.avatar.center()));
    ASSERT_NE(room->infoPanel(), nullptr);
    // The card may be shown at once or still be waiting for its turn to show; either counts as
    // opened.
    EXPECT_TRUE(room->infoPanel()->isShowPending() || room->infoPanel()->isVisible());
}

TEST_F(ChatRoom, MultiSelectTogglesRowsOnlyInEditModeAndWithinTheMessages) {
    storeFriend(peer, "bob");
    for (int i = 0; i < 3; ++i) storeText(twoDigits(i), 1699999000.0 + i, "x");
    FMChatRoomViewController* room = openRoom(peer);
    FMChatRoomReactor* reactor = room->reactor();
    // The point is the middle of the second row in viewport coordinates, and it is pressed twice:
    // once before edit mode and once in it.
    const QPoint inRow1 = room->tableView()->visualRect(reactor->history()->index(1)).center();

    room->pressAt(inRow1);
    EXPECT_TRUE(reactor->selectIndexSet().isEmpty()) << "not in multi-select mode";

    reactor->setIsEdit(true);
    struct Step {
        int row;
        QSet<int> after;
    };
    // Every step starts from the set the one before it left. Choosing 1 and then 2 gives {1, 2},
    // choosing 1 again takes it out, and 3 and -1 lie outside rows 0 to 2, so {2} stays.
    const Step steps[] = {{1, {1}}, {2, {1, 2}}, {1, {2}}, {3, {2}}, {-1, {2}}};
    for (const Step& s : steps) {
        reactor->rowChosen(s.row);
        EXPECT_EQ(reactor->selectIndexSet(), s.after) << s.row;
    }
    // The steps ended with {2}, so a press on row 1 has to add to the set, not replace it.
    room->pressAt(inRow1);
    EXPECT_EQ(reactor->selectIndexSet(), (QSet<int>{1, 2})) << "a click chooses in edit mode";
}

TEST_F(ChatRoom, ShownRowsSendReadReceiptsWhenTheConversationAsksForThem) {
    for (const bool receipts : {true, false}) {
        SCOPED_TRACE(receipts);
        // Each pass has a peer of its own, so the second pass opens a conversation that holds
        // nothing from the first.
        peer = uniqueUserId();
        storeFriend(peer, "bob", receipts);
        const auto m = storeUnread(newId(), 1699999000.0, "unread", false);
        openRoom(peer);
        int sent = 0;
        // The predicate is run again on every poll, so the counter starts from zero each time;
        // otherwise one receipt would be counted once per poll. A receipt is recognised by its
        // content, which is the id of the message read.
        const auto count = [&] {
            sent = 0;
            for (const auto& r : sentByMe(26)) sent += QString::fromStdString(r.content()) == m->messageId;
            return sent > 0;
        };
        // The result is not checked here because in the pass without receipts the predicate should
        // never hold: the full 300 ms go by and the next line confirms that the count is still 0.
        // With receipts the wait ends at the first one found.
        waitUntil(count, receipts ? 10000 : 300);
        EXPECT_EQ(sent, receipts ? 1 : 0);
        // The room is closed before the next pass opens its own, and nav is cleared so that it
        // does not point at a deleted stack.
        delete nav;
        nav = nullptr;
        spin();
    }
}

// The stack deletes its views before the room it holds: the room's filter
// hears the list's viewport go and leaves it be.
TEST_F(ChatRoom, ClosingTheStackWithTheListFocusedTakesTheScreenAndItsViews) {
    storeFriend(peer, "bob");
    storeText("t1", 1699999000.0, "hi");
    // QPointer turns null by itself when its object is destroyed, which lets the test ask about
    // the room and the viewport after the stack has gone.
    QPointer<FMChatRoomViewController> room = openRoom(peer);
    QPointer<QWidget> viewport = room->tableView()->viewport();
    ASSERT_TRUE(quibtest::deleteFocusedOn(nav, room->tableView()));
    // The helper has already deleted the stack, so the pointer is only cleared here; a second
    // delete would be an error.
    nav = nullptr;
    EXPECT_TRUE(viewport.isNull());
    EXPECT_TRUE(room.isNull());
}

TEST_F(ChatRoom, AVoiceRowPlaysOnAClickAndItsUnreadDotGoesWhileItPlays) {
    // A machine with a sound output (the test's own, on its clock): without
    // one the click is answered at once with why nothing plays.
    auto c = clock;
    // The factory outlives this statement as a global setting, so the lambda keeps its own copy of
    // the clock instead of reaching into the fixture.
    FMAudioOutput::setFactory([c] { return FMAudioOutput::makeNull(c); });
    // A destructor does the resetting because a failed ASSERT returns from the test early; the
    // factory is then still taken away before another test runs.
    struct Reset {
        ~Reset() { FMAudioOutput::setFactory(nullptr); }
    } reset;
    storeFriend(peer, "bob");
    // A received voice message whose file is here, not played yet.
    std::vector<int16_t> pcm(FMAmrCodec::kSampleRate * 2, 0);
    // A square wave that changes sign every 20 samples: samples 0 to 19 are -6000, 20 to 39 are
    // 6000, and so on. The buffer holds two seconds of samples, to agree with timeLen below.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i / 20) % 2 ? 6000 : -6000);
    const QByteArray amr = FMAmrCodec::encode(pcm.data(), int64_t(pcm.size()));
    const QString folder = FMFileManager::sharedManager()->fileCachePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath("msg_voice1_v.amr");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(amr);
    // Closing writes out what is still buffered, so the whole recording is on disk before the room
    // looks for it.
    file.close();
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = "voice1";
    m->setFromUserId(peer);
    m->setToUserId(me);
    m->type = qint64(3);
    // Nothing is served at this address in this test; the sound has to come from the path set as
    // the file name.
    m->content = "http://127.0.0.1:9/v.amr";
    m->setFileName(path);
    m->timeLen = 2;
    m->timeSend = 1699999000.0;
    m->isRead = qint64(0);
    m->isSend = qint64(1);
    // The message is stored before the room is opened, so it is among the rows of the room's first
    // load.
    ASSERT_TRUE(m->insert());
    storeText("after", 1699999001.0, "Did you hear it?");

    FMChatRoomViewController* room = openRoom(peer);
    FMChatHistoryModel* h = room->reactor()->history();
    const QModelIndex index = h->index(quibtest::rowOfId(*h, "voice1"));
    auto* kind = dynamic_cast<JXBaseChatCell*>(room->tableView()->rowDelegate()->kindAt(index));
    ASSERT_TRUE(kind);
    // The same row value feeds both the bubble's layout and the dot's position, so the two
    // rectangles belong to one state of the row.
    const FMChatRowValue v = index.data(FMRowModel::RowValueRole).value<FMChatRowValue>();
    const QRect bubble = kind->layout(v, room->tableView()->visualRect(index)).bubble;
    // The unread dot sits 2 points right of the bubble, centred on it.
    const QRect dot = FMVoiceCell::unreadDot(v, bubble);
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1: with a bubble
    // ending at 200 the dot starts at 203, leaving 201 and 202 free.
    EXPECT_EQ(dot.left(), bubble.right() + 1 + 2);
    // Integer centres of rectangles with odd and even heights can differ by a pixel, so one is
    // allowed.
    EXPECT_LE(std::abs(dot.center().y() - bubble.center().y()), 1);

    // A real mouse event on the viewport, unlike the direct pressAt of the tests above, so the way
    // the click reaches the room is tested as well.
    QTest::mouseClick(room->tableView()->viewport(), Qt::LeftButton, {}, bubble.center());
    ASSERT_TRUE(room->mediaState());
    EXPECT_EQ(room->mediaState()->playing(), m->key());
    // While it plays the dot is not drawn: the pixel there is the row's ground.
    QImage shot(room->tableView()->viewport()->size(), QImage::Format_ARGB32);
    room->tableView()->viewport()->render(&shot);
    // The pixel 40 points further right serves as the sample of the ground, so no colour is
    // written into the test.
    EXPECT_EQ(shot.pixelColor(dot.center()), shot.pixelColor(dot.center() + QPoint(40, 0)));
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    // The picture is saved only when the variable names a folder; the checks above do not depend
    // on it.
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(window->grab().save(QDir(dir).filePath("alt-layout-voice-playing.png")));
    }
}

// A received burn voice played to its end in the room: burnt with one
// receipt; its row leaves the room (nothing left to play and read again),
// and its downloaded file and the sound decoded from it go.
TEST_F(ChatRoom, ABurnVoicePlayedToItsEndLeavesTheRoomAndTheDisk) {
    auto c = clock;
    FMAudioOutput::setFactory([c] { return FMAudioOutput::makeNull(c); });
    struct Reset {
        ~Reset() { FMAudioOutput::setFactory(nullptr); }
    } reset;
    quibtest::TestFileServer files;
    ASSERT_TRUE(files.start());
    std::vector<int16_t> pcm(FMAmrCodec::kSampleRate, 0);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i / 20) % 2 ? 6000 : -6000);
    // The recording exists only on the test's file server and the message carries a bare file
    // name, so playing it needs a download first.
    files.setFile("v/burn.amr", FMAmrCodec::encode(pcm.data(), int64_t(pcm.size())));
    storeFriend(peer, "bob");
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = "burnv";
    m->setFromUserId(peer);
    m->setToUserId(me);
    m->type = qint64(3);
    m->content = files.fileUrl("v/burn.amr");
    m->setFileName("burn.amr");
    m->timeLen = 1;
    m->timeSend = 1699999000.0;
    m->isRead = qint64(0);
    m->isSend = qint64(1);
    // This flag is what sets the message apart from the ordinary voice of the test before: it
    // makes it a burn message.
    m->isReadDel = qint64(1);
    ASSERT_TRUE(m->insert());
    storeText("after", 1699999001.0, "Did you hear it?");

    FMChatRoomViewController* room = openRoom(peer);
    FMChatHistoryModel* h = room->reactor()->history();
    const QModelIndex index = h->index(quibtest::rowOfId(*h, "burnv"));
    auto* kind = dynamic_cast<JXBaseChatCell*>(room->tableView()->rowDelegate()->kindAt(index));
    ASSERT_TRUE(kind);
    const QRect bubble =
        kind->layout(index.data(FMRowModel::RowValueRole).value<FMChatRowValue>(), room->tableView()->visualRect(index)).bubble;
    QTest::mouseClick(room->tableView()->viewport(), Qt::LeftButton, {}, bubble.center());
    // The download runs over a real connection, so this waits in real time; the sound itself moves
    // only when the clock is advanced.
    ASSERT_TRUE(waitUntil([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying; }, 10000));
    // Its download: named after its id (and its conversation's tag) and its name.
    const QDir cache(FMFileManager::sharedManager()->fileCachePath());
    // The folder is read anew on each call, so the same lambda shows the file there while it plays
    // and gone afterwards.
    const auto copies = [&](const QString& extension) { return cache.entryList({"msg_burnv_*_burn." + extension}); };
    EXPECT_EQ(copies("amr").size(), 1);
    EXPECT_EQ(copies("wav").size(), 0) << "decoded as it plays, never written";
    // Half a second more than the one second recorded, so the sound reaches its end.
    clock->advance(1.5);
    // rowOfId gives a negative number for an id with no row. The index taken earlier is out of
    // date from here on; the bubble is a plain rectangle and can still be clicked.
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*h, "burnv") < 0; }, 10000)) << "the row leaves the room";
    EXPECT_EQ(ids(h), QStringList{"after"});
    const auto receipts = [&] {
        int n = 0;
        for (const auto& r : sentByMe(26)) n += r.content() == "burnv";
        return n;
    };
    EXPECT_TRUE(waitUntil([&] { return receipts() == 1; }, 5000));
    EXPECT_FALSE(quibtest::storedMessage(peer, "burnv"));
    EXPECT_TRUE(copies("amr").isEmpty());
    EXPECT_TRUE(copies("wav").isEmpty());
    // A click where it was plays nothing more, and nothing more is sent.
    QTest::mouseClick(room->tableView()->viewport(), Qt::LeftButton, {}, bubble.center());
    clock->advance(1.5);
    spin();
    // Time has moved on by another sound's length since the click, so a second play to the end
    // would have had its chance to send a second receipt.
    EXPECT_EQ(receipts(), 1);
}

// A click on a voice in the room whose file never comes (the file server
// answering errors every time, an address refusing every connection) is
// told once, in the person's language, and its bubble is left at rest: the
// click never waits for ever.
TEST_F(ChatRoom, AVoiceWhoseFileNeverComesIsToldOnceAndLeftAtRest) {
    auto c = clock;
    FMAudioOutput::setFactory([c] { return FMAudioOutput::makeNull(c); });
    struct Reset {
        ~Reset() { FMAudioOutput::setFactory(nullptr); }
    } reset;
    quibtest::TestFileServer files;
    ASSERT_TRUE(files.start());
    files.setFile("v/failing.amr", QByteArray("#!AMR\n"));
    // The count of failures is set far above the attempts expected, so the file is not delivered
    // at any of them.
    files.script("v/failing.amr", [](quibtest::FileScript& f) { f.failTimes = 1000; });
    quibtest::HeldPort refusing;
    ASSERT_NE(refusing.port(), 0);
    storeFriend(peer, "bob");
    const struct Case {
        const char* what;
        const char* id;
        const char* language;
        QString url;
    } cases[] = {
        {"the file server answers an error every time", "rv-failing", "en", files.fileUrl("v/failing.amr")},
        {"its address refuses every connection", "rv-refused", "zh",
         QStringLiteral("http://127.0.0.1:%1/v/refused.amr").arg(refusing.port())},
    };
    // Raised by one for each message, which gives the two rows distinct send times in the order of
    // the cases.
    double at = 1699999000.0;
    for (const Case& row : cases) {
        auto m = std::make_shared<JXMessageObject>();
        m->messageId = row.id;
        m->setFromUserId(peer);
        m->setToUserId(me);
        m->type = qint64(3);
        m->content = row.url;
        m->setFileName(QString(row.id) + ".amr");
        m->timeLen = 1;
        m->timeSend = at++;
        m->isRead = qint64(0);
        m->isSend = qint64(1);
        ASSERT_TRUE(m->insert());
    }
    FMChatRoomViewController* room = openRoom(peer);
    FMChatHistoryModel* h = room->reactor()->history();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // The language has to be set before the expected text is looked up below, or the lookup
        // would give the text of the language before it.
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(row.language)};
        // Made anew for each case and before the click, so the count covers this one voice only.
        quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
        quibtest::StallMeter stalls;
        const QModelIndex index = h->index(quibtest::rowOfId(*h, row.id));
        auto* kind = dynamic_cast<JXBaseChatCell*>(room->tableView()->rowDelegate()->kindAt(index));
        ASSERT_TRUE(kind);
        const QRect bubble = kind->layout(index.data(FMRowModel::RowValueRole).value<FMChatRowValue>(),
                                          room->tableView()->visualRect(index))
                                 .bubble;
        QTest::mouseClick(room->tableView()->viewport(), Qt::LeftButton, {}, bubble.center());
        const QString told = FMKit::localized(QStringLiteral("这条语音消息无法播放"));
        // Every poll also moves the clock by 0.05 seconds: whatever waits on that clock before
        // giving up would otherwise stand still and the notice would not come.
        EXPECT_TRUE(waitUntil([&] {
            clock->advance(0.05);
            for (QWidget* w : QApplication::allWidgets())
                if (auto* hud = qobject_cast<FMHUD*>(w); hud && !hud->isHidden() && hud->text() == told) return true;
            return false;
        }, 10000));
        EXPECT_EQ(unplayable.count, 1) << "told once";
        // Nothing may be left marked as playing or as being prepared, or the bubble would go on
        // looking busy after the notice.
        EXPECT_TRUE(room->mediaState()->playing().isEmpty()) << "its bubble waits for nothing";
        EXPECT_FALSE(FMAudioPlayer::shared().isPreparePlay());
        EXPECT_LT(stalls.longest, quibtest::kLongestStallMs);
        // Without this the first case's notice could still be up while the second case looks for
        // its own.
        clock->advance(3); // the notice's time runs out
    }
}
