// The chat window on the application's own composition, signed in against
// the test servers: opening and paging, the server history, following new
// rows, delivery and read state, burn after reading, group events, and the
// row heights of the painted cells.
#include "ChatFixture.h"
#include "support/ViewTeardown.h"

#include "api/FMHistoryAPI.h"
#include "api/TestRoomService.h"
#include "api/FMMessageDeletionAPI.h"
#include "foundation/FMChanges.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/JXConstant.h"
#include "presentation/FMChatRows.h"
#include "presentation/FMEmojiManager.h"
#include "storage/FMStoreChanges.h"
#include "ui/chat/FMRedPacketCell.h"
#include "ui/chat/FMReplyCell.h"
#include "ui/chat/JXRemindCell.h"
#include "ui/chat/JXTextCell.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMEmojiPickerView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMTheme.h"
#include "support/StoredMessage.h"
#include "support/HistoryRow.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <cmath>

using namespace chattest;

namespace {

// The message ids from the top row to the bottom one, so one comparison checks both which rows are
// there and their order.
QStringList ids(const FMChatHistoryModel* h) {
    QStringList out;
    for (int r = 0; r < h->rowCount(); ++r) out << h->data(h->index(r), FMChatHistoryModel::MessageIdRole).toString();
    return out;
}

// The complete value that the cells measure and draw from. Tests look the row number up by id each
// time, since rows above it may come or go.
FMChatRowValue valueAt(const FMChatHistoryModel* h, int row) {
    return h->data(h->index(row), FMRowModel::RowValueRole).value<FMChatRowValue>();
}

// Counts the model's signals, not the rows they cover: an insert of twenty rows adds one. For a
// data change the first row of the range is noted, so a list holding a single 2 means one refresh
// that began at row 2.
struct ModelEvents {
    int inserts = 0, resets = 0, removes = 0;
    QList<int> changed;
    explicit ModelEvents(QAbstractItemModel* m) {
        QObject::connect(m, &QAbstractItemModel::rowsInserted, m, [this] { ++inserts; });
        QObject::connect(m, &QAbstractItemModel::modelReset, m, [this] { ++resets; });
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, m, [this] { ++removes; });
        QObject::connect(m, &QAbstractItemModel::dataChanged, m,
                         [this](const QModelIndex& a, const QModelIndex&) { changed << a.row(); });
    }
};

} // namespace

class ChatWindow : public ChatFixture {};

// Opening shows the newest page from the store at once, and the server is asked when a timer on
// the hand-moved clock fires. Nothing can go out earlier, because that clock stands still until
// the test moves it.
TEST_F(ChatWindow, OpensOnTheNewestTwentyAndAsksTheServerHistoryHalfASecondLater) {
    auto bob = storeFriend(peer, "bob");
    // Twenty-five rows one second apart, t00 to t24. The page holds twenty, so t00 to t04 stay out
    // and t05 becomes the first row.
    for (int i = 0; i < 25; ++i) storeText(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')), 1699999000.0 + i, "hi");
    JXChatViewController* chat = open(bob);
    FMChatHistoryModel* history = chat->viewModel()->history();
    ASSERT_EQ(history->rowCount(), 20);
    EXPECT_EQ(ids(history).first(), "t05") << "oldest first";
    EXPECT_EQ(ids(history).last(), "t24");
    EXPECT_EQ(chat->title(), "bob");
    EXPECT_TRUE(chat->inputArea()->layout()->contentsMargins().isNull());

    EXPECT_TRUE(api.requestsFor("tigase/chat_msgs").isEmpty()) << "not before half a second";
    clock->advance(0.5);
    ASSERT_TRUE(waitUntil([&] { return !api.requestsFor("tigase/chat_msgs").isEmpty(); }, 10000));
    const auto request = api.requestsFor("tigase/chat_msgs").first();
    EXPECT_EQ(request.param("receiver"), peer);
    // The window runs from the friend's stored sync time to now, widened by a minute at both ends
    // and sent in milliseconds: 1699989940000 to 1700000060000.
    EXPECT_EQ(request.param("startTime").toLongLong(), (1699990000LL - 60) * 1000);
    EXPECT_EQ(request.param("endTime").toLongLong(), (1700000000LL + 60) * 1000);
    // The stored reply is read into the rows.
    ASSERT_TRUE(waitUntil([&] { return history->resetCount() == 3; }, 10000)) << "opening, asking, and the stored reply";
    spin();
    // Counted again after the queued events have run, so a late fourth reload would be noticed.
    EXPECT_EQ(history->resetCount(), 3);
}

// A request that must not be sent is hard to wait for. Each case therefore waits for the room or
// profile request that opening does send, and then looks for history requests of either kind.
TEST_F(ChatWindow, NoServerHistoryForALeftOrDissolvedGroupOrABlacklistingPeer) {
    struct Case {
        const char* name;
        int groupStatus;
        bool group;
        bool blacklisted;
    };
    for (const Case& c : std::vector<Case>{{"left", 1, true, false}, {"dissolved", 2, true, false},
                                          {"blacklisted", 0, false, true}}) {
        SCOPED_TRACE(c.name);
        // The log is shared by the cases, and a request from the previous one would end this one's
        // wait too early.
        api.clearRequests();
        std::shared_ptr<FMUserModel> user;
        QString waitFor;
        if (c.group) {
            const QString jid = newId();
            user = storeRoom(jid, "rid-" + jid.left(8), "team", {me, peer}, c.groupStatus);
            waitFor = "room/get";
        } else {
            // Written out by hand because storeFriend has no way to set the blacklist flag. The
            // row is read back from the store, as the conversation list would hold it.
            auto u = std::make_shared<FMUserModel>();
            u->userId = uniqueUserId();
            u->setUserNickname("carol");
            u->isBeenBlack = c.blacklisted;
            ASSERT_TRUE(u->FDB_write());
            user = JXUserObject::sharedInstance()->getUserById(u->userId);
            waitFor = "user/get";
        }
        JXChatViewController* chat = open(user);
        clock->advance(0.5);
        ASSERT_TRUE(waitUntil([&] { return !api.requestsFor(waitFor).isEmpty(); }, 10000));
        spin();
        EXPECT_TRUE(api.requestsFor("tigase/chat_msgs").isEmpty());
        EXPECT_TRUE(api.requestsFor("tigase/chat_muc_msgs").isEmpty());
        EXPECT_FALSE(chat->viewModel()->canSend());
        // The next pass puts a new stack into nav, so the present one has to go first, together
        // with its chat.
        delete nav;
        nav = nullptr;
    }
}

// Runs the history request without a chat window, with a page small enough that one window needs
// several requests.
TEST_F(ChatWindow, AHistoryWindowLargerThanAPageIsFetchedToItsEndBeforeTheSyncTimeMoves) {
    storeFriend(peer, "bob");
    // Seven messages of bob the server holds and never delivered live.
    QSet<QString> held;
    QList<Message::ChatMessage> records;
    // The send times lie between the friend's sync time, 1699990000, and the request's now,
    // 1700000000, so all seven fall inside the window. Their ids are collected before anything is
    // posted, because the server has to know what to withhold by then.
    for (int i = 0; i < 7; ++i) {
        records << record(peer, me, 1, QStringLiteral("held %1").arg(i), 1699995000000LL + i * 1000);
        held << idOf(records.last());
    }
    im.withholdFrom(me, held);
    // Taken by the server when they were written: its history answers by that.
    for (auto& m : records) {
        // The server's clock is set to each record's own send time while it is posted. With the
        // present time the messages would lie outside the times the test gives them.
        im.setClock([at = qint64(m.timesend())] { return at; });
        im.postChatMessage(m);
    }
    im.setClock({});

    auto api3 = std::make_shared<FMGetRoamingMessageListAPI>();
    api3->toUserId = peer;
    // Seven records in pages of three make pages of 3, 3 and 1, hence the three requests expected
    // below. The short third page ends the fetching.
    api3->pageSize = 3;
    api3->setStartTime(1699990000.0);
    api3->clock = [] { return 1700000000.0; };
    bool done = false;
    api3->onHistory = [&](const QVariantList&, const FMError&) { done = true; };
    api3->request()();
    ASSERT_TRUE(waitUntil([&] { return done; }, 10000));
    const auto pages = api.requestsFor("tigase/chat_msgs");
    ASSERT_EQ(pages.size(), 3);
    // The page index counts within one window. If the start or the end moved between the requests,
    // the same index would point at other messages, and some could be skipped or read twice.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[i].param("pageIndex").toInt(), i);
        EXPECT_EQ(pages[i].param("startTime"), pages[0].param("startTime")) << "one window";
        EXPECT_EQ(pages[i].param("endTime"), pages[0].param("endTime"));
    }
    for (const auto& m : records) EXPECT_TRUE(quibtest::storedMessage(peer, idOf(m))) << "every page stored";
    // The sync time becomes the end of the window, 1700000000 plus 60. The next request starts
    // from it, so any page still missing at this point would not be asked for again.
    EXPECT_EQ(FDBModel::FDB_read<FMUserModel>(peer)->lastSysncTime(), 1700000060.0);
}

// Older rows go in above what the user is looking at, so the scroll position has to grow by their
// height or the text would jump.
TEST_F(ChatWindow, ScrollingToTheTopLoadsTwentyOlderRowsWithTheFirstRowKeptInPlace) {
    auto bob = storeFriend(peer, "bob");
    for (int i = 0; i < 45; ++i)
        storeText(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')), 1699999000.0 + i, QString("line %1").arg(i));
    JXChatViewController* chat = open(bob, QSize(700, 400));
    FMChatHistoryModel* history = chat->viewModel()->history();
    FMListView* table = chat->tableView();
    ASSERT_EQ(history->rowCount(), 20);
    table->verticalScrollBar()->setValue(0);
    // Measured in the viewport's coordinates. Of 45 rows the first page shows t25 to t44, so t25
    // is row 0 now and row 20 after the load, and its top edge must be the same number both times.
    const int firstTop = table->visualRect(history->index(quibtest::rowOfId(*history, "t25"), 0)).top();
    // The load comes from a timer on the test's clock and reads the store directly, which is why
    // the count can be checked without waiting.
    clock->advance(0.2); // the list rests at the top
    ASSERT_EQ(history->rowCount(), 40);
    EXPECT_EQ(ids(history).first(), "t05");
    EXPECT_EQ(table->visualRect(history->index(quibtest::rowOfId(*history, "t25"), 0)).top(), firstTop)
        << "the row that was first stays where it was";
}

TEST_F(ChatWindow, AnIncomingMessageIsOneRowInsertAndIsFollowedOnlyNearTheBottom) {
    auto bob = storeFriend(peer, "bob");
    for (int i = 0; i < 30; ++i) storeText(QStringLiteral("t%1").arg(i), 1699999000.0 + i, "hello there");
    JXChatViewController* chat = open(bob, QSize(700, 400));
    FMChatHistoryModel* history = chat->viewModel()->history();
    const int resets = history->resetCount();
    clock->advance(0.6); // appeared; the history request and its reply reset the rows
    // Two more resets belong to opening: asking the server and storing its reply. They have to be
    // over before events are counted, or they would pass for a reload caused by the new message.
    ASSERT_TRUE(waitUntil([&] { return history->resetCount() == resets + 2; }, 10000));
    spin();
    QScrollBar* bar = chat->tableView()->verticalScrollBar();
    // The list must rest at its very end here, otherwise the following checked below would have
    // nothing to follow from.
    ASSERT_EQ(bar->value(), bar->maximum());

    ModelEvents events(history);
    const int before = history->rowCount();
    deliver(record(peer, me, 1, "just now", 1700000001000LL));
    ASSERT_TRUE(waitUntil([&] { return history->rowCount() == before + 1; }, 10000));
    spin();
    EXPECT_EQ(events.inserts, 1);
    EXPECT_EQ(events.resets, 0) << "no full reload";
    EXPECT_EQ(bar->value(), bar->maximum()) << "followed at the bottom";

    // A hundred pixels above the end counts as reading older rows. The row is still inserted, but
    // the scroll bar keeps its value.
    bar->setValue(bar->maximum() - 100);
    spin();
    const int reading = bar->value();
    deliver(record(peer, me, 1, "while reading", 1700000002000LL));
    ASSERT_TRUE(waitUntil([&] { return history->rowCount() == before + 2; }, 10000));
    spin();
    EXPECT_EQ(bar->value(), reading) << "not moved while the user reads older rows";
}

TEST_F(ChatWindow, AnAckShowsSentATimeOutFailedAndTheFailedMarkResendsTheSameId) {
    auto bob = storeFriend(peer, "bob");
    storeText("older", 1699999000.0, "before");
    JXChatViewController* chat = open(bob);
    FMChatHistoryModel* history = chat->viewModel()->history();

    // The policy reads this variable at each message, so the test switches the server from silence
    // to acknowledging by assigning to it.
    int acks = -1; // drop every acknowledgement
    im.setAckPolicy([&](const Message::ChatMessage&) { return acks; });
    // Sends by hand what the input would send: the record is stored first, then announced so that
    // its row appears, then given to the IM. isSend 0 means under way, and the row later shows 1
    // once acknowledged or a negative number once failed.
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = newId();
    m->setFromUserId(me);
    m->setToUserId(peer);
    m->type = qint64(1);
    m->content = "are you there";
    m->timeSend = clock->now();
    m->isSend = qint64(0);
    m->sendCount = 0;
    ASSERT_TRUE(m->insert());
    m->notifyNewMsg();
    session->im()->sendMessage(m);
    const int row = quibtest::rowOfId(*history, m->messageId);
    ASSERT_EQ(row, history->rowCount() - 1);
    // The rows are read again meanwhile: the time-out still finds its row by id.
    history->reload();
    // The clock may move only after the server has the message. Otherwise the time-outs could run
    // out before anything was sent.
    ASSERT_TRUE(waitUntil([&] { return im.chatCount(me) >= 1; }, 10000));
    // Each step of 21 seconds is longer than the 20 seconds between resends, so a step lets one
    // time-out pass. Ten steps are an upper limit, and the loop ends as soon as the row shows a
    // negative state.
    for (int i = 0; i < 10 && valueAt(history, quibtest::rowOfId(*history, m->messageId)).sendState >= 0; ++i) {
        clock->advance(21);
        spin();
    }
    ASSERT_LT(valueAt(history, quibtest::rowOfId(*history, m->messageId)).sendState, 0) << "failed after its time-outs";

    // The failed mark is pressed: the same id goes out again and is acknowledged.
    acks = 0;
    spin();
    const QModelIndex index = history->index(quibtest::rowOfId(*history, m->messageId));
    auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
    ASSERT_TRUE(kind);
    // The cell's own layout tells where the mark is drawn, so the press goes to the place a user
    // would hit. The rectangle is null when the row has no mark.
    const QRect mark = kind->layout(valueAt(history, index.row()), chat->tableView()->visualRect(index)).failedMark;
    ASSERT_FALSE(mark.isNull());
    const int taken = im.chatCount(me);
    EXPECT_TRUE(chat->pressAt(mark.center(), Qt::LeftButton));
    ASSERT_TRUE(waitUntil([&] { return valueAt(history, quibtest::rowOfId(*history, m->messageId)).sendState == 1; }, 10000));
    EXPECT_GT(im.chatCount(me), taken);
    EXPECT_EQ(idOf(sentByMe(1).last()), m->messageId) << "resent with the same id";
    // Still the last row, so the resend reused its row and did not add a second one.
    EXPECT_EQ(quibtest::rowOfId(*history, m->messageId), history->rowCount() - 1);
}

TEST_F(ChatWindow, APeersReceiptMarksReadAndGroupCountsOnlyMembersOncePerReader) {
    auto bob = storeFriend(peer, "bob");
    storeText("mine", 1699999000.0, "did you read it", true);
    JXChatViewController* chat = open(bob);
    FMChatHistoryModel* history = chat->viewModel()->history();
    EXPECT_FALSE(valueAt(history, quibtest::rowOfId(*history, "mine")).isRead);
    // A record of type 26 is a read receipt, and its content is the id of the message that was
    // read.
    deliver(record(peer, me, 26, "mine", 1700000001000LL));
    ASSERT_TRUE(waitUntil([&] { return valueAt(history, quibtest::rowOfId(*history, "mine")).isRead; }, 10000));

    // A group: a stranger's receipt and a member's second one count for nothing.
    const QString jid = newId();
    // A member of the room on the server but not in the stored member list. His receipt is
    // therefore let through by the server, and it is the client that must not count it.
    const QString stranger = uniqueUserId();
    auto room = storeRoom(jid, "rid-" + jid.left(8), "team", {me, peer});
    im.addRoomMember(jid, me);
    im.addRoomMember(jid, peer);
    im.addRoomMember(jid, stranger);
    storeText("ours", 1699999000.0, "read me", true, 1, jid);
    auto* groupChat = open(room);
    FMChatHistoryModel* groupHistory = groupChat->viewModel()->history();
    auto readCount = [&] {
        return groupHistory->data(groupHistory->index(quibtest::rowOfId(*groupHistory, "ours")),
                                  FMChatHistoryModel::ReadPersonsRole).toInt();
    };
    // The stranger's receipt adds nothing, the peer's first adds one and the repeat adds nothing,
    // so the count ends at 1.
    for (const QString& reader : {stranger, peer, peer}) im.postGroupMessage(record(reader, jid, 26, "ours", 1700000002000LL, 2));
    // A text posted after the receipts marks the end of them. Once its row is there, the receipts
    // before it have been handled, and a count that stayed too low or went too high shows.
    const auto last = record(peer, jid, 1, "after the receipts", 1700000003000LL, 2);
    im.postGroupMessage(last);
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*groupHistory, idOf(last)) >= 0; }, 10000));
    spin();
    EXPECT_EQ(readCount(), 1);
}

// Rows that come into view report themselves as read, if the conversation has the switch on and
// the message is not one to burn. Two of the three cases expect nothing to be sent, so the test
// needs proof that sending is over.
TEST_F(ChatWindow, ShownMessagesSendTheirReadReceiptsWhenTheConversationAsksForThem) {
    struct Case {
        const char* name;
        bool receipts;
        bool burn;
        int sent;
    };
    for (const Case& c : std::vector<Case>{{"switch on", true, false, 1}, {"switch off", false, false, 0},
                                          {"burn message", true, true, 0}}) {
        SCOPED_TRACE(c.name);
        // A new peer for each case keeps the stored conversation and the friend's switch of the
        // last case out of this one.
        peer = uniqueUserId();
        auto bob = storeFriend(peer, "bob", c.receipts);
        const auto m = storeUnread(newId(), 1699999000.0, "unread", c.burn);
        JXChatViewController* chat = open(bob);
        spin();
        int receipts = 0;
        // Recounts from the server's log each time and leaves the number in receipts, while its
        // return value serves as the condition to wait for. Receipts for other messages add zero.
        const auto count = [&] {
            receipts = 0;
            for (const auto& r : sentByMe(26)) receipts += QString::fromStdString(r.content()) == m->messageId;
            return receipts > 0;
        };
        // What the client sent is all there once a text it sends after
        // everything queued has run has reached the server: the one
        // connection keeps their order.
        const auto sentBefore = [&](const QString& marker) {
            // The fatal checks inside need a function without a result, so a failure here ends
            // only this lambda. The callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as
            // well.
            ASSERT_TRUE(quibtest::waitIdle());
            auto text = std::make_shared<JXMessageObject>();
            text->messageId = marker;
            text->setFromUserId(me);
            text->setToUserId(peer);
            text->type = qint64(1);
            text->content = marker;
            text->timeSend = clock->now();
            text->isSend = qint64(0);
            text->sendCount = 0;
            ASSERT_TRUE(text->insert());
            session->im()->sendMessage(text);
            ASSERT_TRUE(waitUntil([&] {
                const auto texts = sentByMe(1);
                return std::any_of(texts.begin(), texts.end(), [&](const Message::ChatMessage& t) {
                    return QString::fromStdString(t.messagehead().messageid()) == marker;
                });
            }, 10000)) << "the text after it arrived";
        };
        // Where a receipt is due it is waited for. Where none is, the marker text alone decides
        // that nothing more is coming.
        if (c.sent) ASSERT_TRUE(waitUntil(count, 10000));
        ASSERT_NO_FATAL_FAILURE(sentBefore(newId()));
        count();
        EXPECT_EQ(receipts, c.sent);
        // Shown again before the receipt is acknowledged: no second receipt.
        chat->viewModel()->rowsShown(0, 100);
        ASSERT_NO_FATAL_FAILURE(sentBefore(newId()));
        count();
        EXPECT_EQ(receipts, c.sent);
        delete nav;
        nav = nullptr;
    }
}

TEST_F(ChatWindow, AReceivedBurnMessageIsReadByAClickAndGoesTenSecondsLater) {
    auto bob = storeFriend(peer, "bob");
    const auto m = storeUnread(newId(), 1699999000.0, "only once", true);
    JXChatViewController* chat = open(bob);
    FMChatHistoryModel* history = chat->viewModel()->history();
    const int row = quibtest::rowOfId(*history, m->messageId);
    ASSERT_GE(row, 0);
    // Until it is clicked, the row shows a prompt in place of the text, and its menu offers
    // nothing but deletion.
    EXPECT_EQ(valueAt(history, row).text, JXConstant::sharedInstance()->LocalizedWithStr("点击查看"));
    EXPECT_EQ(chat->viewModel()->menuActions(row), QList<int>{FMChatRows::Delete});

    const QModelIndex index = history->index(row);
    auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
    ASSERT_TRUE(kind);
    const QRect bubble = kind->layout(valueAt(history, row), chat->tableView()->visualRect(index)).bubble;
    // The click on the bubble does three things checked below: it shows the text, stores the read
    // time and sends the receipt. The ten seconds count from this moment.
    EXPECT_TRUE(chat->pressAt(bubble.center(), Qt::LeftButton));
    EXPECT_EQ(valueAt(history, row).text, "only once");
    // Read again from the store, because the object made above does not show what the click has
    // written.
    const auto stored = quibtest::storedMessage(peer, m->messageId);
    ASSERT_TRUE(stored);
    EXPECT_DOUBLE_EQ(stored->readTime.toDouble(), clock->now()) << "the read time is stored";
    EXPECT_EQ(chat->viewModel()->burnSecondsLeft(m->key()), 10);
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : sentByMe(26))
            if (QString::fromStdString(r.content()) == m->messageId) return true;
        return false;
    }, 10000)) << "the read receipt went out";

    // Nine seconds on, one is left and the row is still there. The tenth removes the row and the
    // stored record together, with no event to wait for.
    clock->advance(9);
    EXPECT_EQ(chat->viewModel()->burnSecondsLeft(m->key()), 1);
    clock->advance(1);
    EXPECT_EQ(quibtest::rowOfId(*history, m->messageId), -1);
    EXPECT_FALSE(quibtest::storedMessage(peer, m->messageId)) << "gone from the store";
}

// A notice may concern a room other than the chat on the screen. The first half has another
// conversation open and checks which room is asked about, and the second opens the group and
// dissolves it.
TEST_F(ChatWindow, AGroupNoticeRefreshesItsOwnRoomAndADissolutionStopsSending) {
    const QString jid = newId();
    const QString roomId = "rid-" + jid.left(8);
    auto room = storeRoom(jid, roomId, "team", {me, peer}, 0, peer);
    im.addRoomMember(jid, me);
    im.addRoomMember(jid, peer);
    auto bob = storeFriend(peer, "bob");
    JXChatViewController* chat = open(bob); // another conversation is open
    // Requests from signing in and from opening the other chat so far are dropped, so the check of
    // every room request below is about the notice.
    api.clearRequests();
    auto notice = record(peer, jid, 905, "new rules", 1700000001000LL, 2);
    notice.set_objectid(bytes(jid));
    im.postGroupMessage(notice);
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : api.requestsFor("room/get"))
            if (r.param("roomId") == roomId) return true;
        return false;
    }, 10000));
    for (const auto& r : api.requestsFor("room/get")) EXPECT_EQ(r.param("roomId"), roomId) << "only the notice's room";
    delete nav;
    nav = nullptr;

    JXChatViewController* groupChat = open(room);
    // Sending has to be allowed beforehand, or the wait further down would be satisfied without
    // the dissolution. The 2 in the title is the number of stored members.
    EXPECT_TRUE(groupChat->viewModel()->canSend());
    EXPECT_EQ(groupChat->title(), "team(2)");
    auto dissolved = record(peer, jid, 903, QString(), 1700000002000LL, 2);
    dissolved.set_objectid(bytes(jid));
    im.postGroupMessage(dissolved);
    ASSERT_TRUE(waitUntil([&] { return !groupChat->viewModel()->canSend(); }, 10000));
    (void)chat;
}

namespace {

// The texts (type 1) the IM server took in from an account.
int textsTaken(const quibtest::TestIMServer& im, const QString& from) {
    // Counts what arrived, whether or not the server accepted it, and a resend of the same id
    // counts again. Frames that do not parse and records of other types are passed over.
    int n = 0;
    for (const QByteArray& frame : im.chatsTaken(from)) {
        Message::ChatMessage m;
        if (m.ParseFromArray(frame.constData(), int(frame.size())) && m.type() == 1) ++n;
    }
    return n;
}

// The text of the alert sheet shown now, closed once read; empty when none.
QString takeAlert() {
    // Reading the alert also closes it, so a second call returns an empty text. Nothing may be
    // left open, since TearDown reports a visible message box as a failure.
    QString text;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
            text = box->text();
            box->done(0);
        }
    QCoreApplication::processEvents();
    return text;
}

} // namespace

// The open chat, its view model and the input's sender read one record: what
// the server says while the chat is open stops the next typed send.
TEST_F(ChatWindow, ASendTypedAfterTheGroupIsDissolvedOrLeftOrThePeerBlacklistsIsRefused) {
    // Plain texts: what reaches the IM server is read there.
    versionManage::sharedInstance()->setIsOpenSecureChat(false);
    quibtest::TestRoomService rooms(api);
    struct Case {
        const char* name;
        bool group;
        // What the servers do while the chat is open.
        std::function<void(const QString& jid, const QString& roomId)> happen;
        const char* alert;
    };
    const Case cases[] = {
        {"the owner dissolves the group", true,
         [&](const QString& jid, const QString& roomId) {
             // The service's record changes before the notice is posted, so a client that asks for
             // the room on hearing the notice already finds it dissolved.
             rooms.room(roomId)->dissolved = true;
             auto dissolved = record(peer, jid, 903, QString(), 1700000002000LL, 2);
             dissolved.set_objectid(bytes(jid));
             im.postGroupMessage(dissolved);
         },
         "JX_DissolutionGroup1"},
        {"the owner removes the user", true,
         [&](const QString& jid, const QString& roomId) {
             rooms.room(roomId)->members.removeIf(
                 [&](const quibtest::TestRoomService::Member& m) { return m.userId == me; });
             // The record names the removed user as its receiver, while the head is addressed to
             // the room. It is posted before the user leaves the IM server's room, and the
             // membership there ends last.
             auto removed = record(peer, me, 904, QString(), 1700000002000LL, 2);
             removed.mutable_messagehead()->set_to(bytes(jid));
             removed.set_objectid(bytes(jid));
             im.postGroupMessage(removed);
             im.removeRoomMember(jid, me);
         },
         "JX_OutOfTheGroup1"},
        {"the peer blacklists the user", false,
         [&](const QString&, const QString&) {
             // A one-to-one record from the peer. No group is involved, so neither the room
             // service nor the member lists change.
             im.postChatMessage(record(peer, me, 507, QString(), 1700000002000LL, 1));
         },
         "TO_BLACKLIST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString conversation = peer, roomId;
        if (c.group) {
            auto& room = rooms.addRoom("team", peer, {me});
            // The ids are copied out because they are used after the block that holds the room's
            // reference has ended.
            conversation = room.jid;
            roomId = room.id;
            storeRoom(room.jid, room.id, "team", {me, peer}, 0, peer);
            im.addRoomMember(room.jid, me);
            im.addRoomMember(room.jid, peer);
        } else {
            storeFriend(peer, "bob");
        }
        JXChatViewController* chat = openWithInput(conversation, "team");
        auto* input = chat->inputArea()->findChild<FMChatInputView*>();
        ASSERT_TRUE(input);
        FMChatTextView* text = input->textView();

        // Sent while nothing has happened yet.
        const int before = textsTaken(im, me);
        QTest::keyClicks(text, "first");
        QTest::keyClick(text, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return textsTaken(im, me) == before + 1; }, 10000));
        EXPECT_TRUE(text->plainText().isEmpty());

        c.happen(conversation, roomId);
        // The notice travels over the connection, so the typing waits until the view model has
        // taken it in. A text sent earlier would rightly go out.
        ASSERT_TRUE(waitUntil([&] { return !chat->viewModel()->canSend(); }, 10000));
        QTest::keyClicks(text, "still there?");
        QTest::keyClick(text, Qt::Key_Return);
        QString alert;
        // The text is kept by the condition itself, since takeAlert closes the box as it reads it
        // and the next call would find nothing.
        EXPECT_TRUE(waitUntil([&] { return !(alert = takeAlert()).isEmpty(); }, 3000));
        EXPECT_EQ(alert, FMKit::localized(QString::fromLatin1(c.alert)));
        EXPECT_EQ(text->plainText(), "still there?") << "the input is kept";
        // A text sent by mistake would need time to arrive, so the work in progress is let finish
        // before counting.
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(textsTaken(im, me), before + 1) << "nothing more reached the IM server";
        // The refusal comes before the message is stored, so no row is left that could be sent
        // later.
        for (const auto& m : JXMessageObject().fetchAllMessageListWithUser(conversation))
            EXPECT_NE(m->content, "still there?") << "nothing stored";
        delete nav;
        nav = nullptr;
        spin();
    }
}

// Removed from a group while away, the user still sees it as theirs and
// writes into it. The service takes nothing into a room from one who is
// not in it: no member gets the text, the server neither numbers nor keeps
// it, and every resend is refused the same, so the row ends failed.
TEST_F(ChatWindow, AWriterNoLongerInTheRoomIsRefusedByTheServiceAndTheRowEndsFailed) {
    versionManage::sharedInstance()->setIsOpenSecureChat(false);
    quibtest::TestRoomService rooms(api);
    // The views differ on purpose: the room service and the IM server know the peer alone, while
    // the client's store still lists the user as a member. Nothing tells the client otherwise
    // before it writes.
    auto& room = rooms.addRoom("team", peer, {});
    storeRoom(room.jid, room.id, "team", {me, peer}, 0, peer);
    im.addRoomMember(room.jid, peer);
    JXChatViewController* chat = openWithInput(room.jid, "team");
    auto* input = chat->inputArea()->findChild<FMChatInputView*>();
    ASSERT_TRUE(input);
    FMChatTextView* text = input->textView();

    QTest::keyClicks(text, "anyone there?");
    QTest::keyClick(text, Qt::Key_Return);
    // One text has reached the server. This count says nothing about its being accepted, which is
    // checked at the end.
    ASSERT_TRUE(waitUntil([&] { return textsTaken(im, me) == 1; }, 10000));
    QString id;
    // The client makes up the id of a typed message, so it is found in the store by its content.
    for (const auto& m : JXMessageObject().fetchAllMessageListWithUser(room.jid))
        if (m->content == "anyone there?") id = m->messageId;
    ASSERT_FALSE(id.isEmpty());
    FMChatHistoryModel* history = chat->viewModel()->history();
    const auto sendState = [&] {
        const int row = quibtest::rowOfId(*history, id);
        // A missing row gives 99, because rowOfId answers -1 for it and the wait below must not
        // take that for a failed message.
        return row < 0 ? 99 : history->data(history->index(row), FMChatHistoryModel::SendStateRole).toInt();
    };
    // The resends go out 20 s apart; each is refused as the first was.
    ASSERT_TRUE(waitUntil([&] {
        // The clock moves one second per look, while the server answers in real time. Small steps
        // let each refusal come back before the next resend falls due, where one large jump would
        // not.
        clock->advance(1.0);
        return sendState() < 0;
    }, 60000)) << "shown as " << sendState();
    // The first send and at least one resend. None of them may be passed on, acknowledged or
    // logged under this id.
    EXPECT_GE(textsTaken(im, me), 2) << "resent, and refused again";
    EXPECT_EQ(im.relayCount(id), 0) << "no member got it";
    EXPECT_EQ(im.ackCount(id), 0);
    for (const auto& logged : im.messageLog()) {
        Message::ChatMessage m;
        ASSERT_TRUE(m.ParseFromArray(logged.chat.constData(), int(logged.chat.size())));
        EXPECT_NE(QString::fromStdString(m.messagehead().messageid()), id) << "the server keeps nothing of it";
    }
    EXPECT_FALSE(im.isRoomMember(room.jid, me));
}

TEST_F(ChatWindow, ChangesAndDeletionsTouchOnlyTheirRows) {
    auto bob = storeFriend(peer, "bob");
    for (int i = 0; i < 5; ++i) storeText(QStringLiteral("t%1").arg(i), 1699999000.0 + i, "text");
    JXChatViewController* chat = open(bob);
    FMChatHistoryModel* history = chat->viewModel()->history();
    ModelEvents events(history);
    // A second copy of the record, read from the store, is altered and written back. The open row
    // learns of it only through the posted change, and then shows the new text.
    auto m = quibtest::storedMessage(peer, "t2");
    m->content = "changed";
    ASSERT_TRUE(m->update());
    FMStoreChanges::messageChanged(m->key(), FMMessageUpdate::Edited);
    EXPECT_EQ(events.changed, QList<int>{2});
    EXPECT_EQ(valueAt(history, 2).text, "changed");
    // The key names the conversation, the sender and the message id, so a text from the peer has
    // the peer twice. The deletion itself tells the model, and no change is posted for it here.
    ASSERT_TRUE(FDBServer::deleteMsgId({peer, peer, "t3"}));
    EXPECT_EQ(events.removes, 1);
    EXPECT_EQ(ids(history), (QStringList{"t0", "t1", "t2", "t4"}));
    EXPECT_EQ(events.resets, 0);
}

// Computes the expected heights from the measured text and the fixed margins, so a changed margin
// in a cell shows up as a number. Then it counts how often rows are measured.
TEST_F(ChatWindow, RowHeightsFollowTheCellFormulasAndAreMeasuredOnce) {
    auto bob = storeFriend(peer, "bob");
    const QString longText = QString("a long line of text that wraps ").repeated(6);
    storeText("text", 1699999000.0, longText);                      // header: first row
    storeText("own", 1699999001.0, "short", true);
    // A reply carries the quoted record as JSON in its objectId. The next row's JSON breaks off in
    // the middle.
    storeText("reply", 1699999002.0, "my answer", false, 94, QString(),
              R"({"fromUserId":"1","fromUserName":"carol","type":1,"content":"the question"})");
    storeText("broken", 1699999003.0, "answer", false, 94, QString(), R"({"fromUserId":)");
    storeText("notice", 1699999004.0, "bob joined", false, 10);
    storeText("packet", 1699999005.0, QString(), false, 28);
    storeText("packet2", 1700000000.0, QString(), false, 28);          // header: 995 s later
    storeText("location", 1700000001.0, "somewhere", false, 4);         // no cell: the empty row
    JXChatViewController* chat = open(bob);
    FMChatHistoryModel* history = chat->viewModel()->history();
    FMItemDelegate* delegate = chat->tableView()->rowDelegate();
    QStyleOptionViewItem option;
    option.widget = chat->tableView();
    // Asks the delegate as the list does, looking the row up by id, so rows added later do not
    // disturb it.
    auto height = [&](const QString& id) { return delegate->sizeHint(option, history->index(quibtest::rowOfId(*history, id))).height(); };
    auto value = [&](const QString& id) { return valueAt(history, quibtest::rowOfId(*history, id)); };

    const QFont font = FMTheme::fontOfSize(15);
    // Text wraps at 350, so the measured size is never wider than that limit allows the bubble to
    // be.
    const QSizeF measured = FMBubbleText(longText, font).measure(350);
    EXPECT_GT(measured.height(), FMBubbleText("short", font).measure(350).height()) << "the long text wraps";
    // The first 40 are the margins around the text and the second 40 the time header, which a
    // first row has. The row below it comes one second later and therefore has the margins alone.
    EXPECT_EQ(height("text"), int(std::ceil(measured.height())) + 40 + 40);
    EXPECT_EQ(JXTextCell::bubbleSize(value("text")),
              QSize(int(std::ceil(measured.width())) + 30, int(std::ceil(measured.height())) + 20));
    EXPECT_LE(JXTextCell::bubbleSize(value("text")).width(), 350 + 30);
    const QSizeF shortSize = FMBubbleText("short", font).measure(350);
    EXPECT_EQ(height("own"), int(std::ceil(shortSize.height())) + 40);

    const int q = int(std::ceil(FMBubbleText("carol: the question", font).measure(350).height()));
    const int mh = int(std::ceil(FMBubbleText("my answer", font).measure(350).height()));
    EXPECT_EQ(value("reply").quote, "carol: the question");
    // The fixed parts add up to 50, with the quote's and the answer's heights between them. There
    // is no header, as the row follows the one before by a second.
    EXPECT_EQ(height("reply"), 10 + 5 + 10 + q + mh + 20 + 5);
    // A quote that cannot be read leaves a single space, not the raw text.
    EXPECT_EQ(value("broken").quote, " ");

    EXPECT_EQ(height("notice"), JXRemindCell::kHeight);
    EXPECT_EQ(value("packet").text, JXConstant::sharedInstance()->LocalizedWithStr("收到红包请在手机端查看"));
    EXPECT_EQ(height("packet"), 30);
    // 30 for the line and 40 for the header. The gap to the row before is 995 seconds, and a
    // header appears when it is more than 900.
    EXPECT_EQ(height("packet2"), 70);
    EXPECT_EQ(height("location"), 1) << "the last row, but an empty one: no 20 more";

    // The last row has 20 points more.
    const auto last = storeText("last", 1700000002.0, "short", true);
    FMStoreChanges::messageChanged(last->key(), FMMessageUpdate::New);
    ASSERT_EQ(quibtest::rowOfId(*history, "last"), history->rowCount() - 1);
    EXPECT_EQ(height("last"), height("own") + 20);

    // Measured once per row and width; a changed record again, alone.
    chat->tableView()->doItemsLayout();
    // Taken after a complete layout, so every row has been measured by now and a second layout
    // should find all heights kept.
    const int measures = delegate->measureCount();
    chat->tableView()->doItemsLayout();
    EXPECT_EQ(delegate->measureCount(), measures);
    // Marking the row as sent does not alter its text, yet a changed record loses its kept height,
    // so exactly one more measurement is expected.
    FMStoreChanges::messageChanged({peer, me, "own"}, FMMessageUpdate::Sent);
    chat->tableView()->doItemsLayout();
    EXPECT_EQ(delegate->measureCount(), measures + 1);
    // A resize of 20 points or less keeps the heights; more lays out again.
    nav->view()->resize(nav->view()->width() + 15, nav->view()->height());
    spin();
    chat->tableView()->doItemsLayout();
    EXPECT_EQ(delegate->measureCount(), measures + 1);
    // The window is now 45 wider than at the start and 30 wider than a moment ago. Both are over
    // the 20 that are tolerated, since a new width may wrap the texts differently.
    nav->view()->resize(nav->view()->width() + 30, nav->view()->height());
    spin();
    chat->tableView()->doItemsLayout();
    EXPECT_GT(delegate->measureCount(), measures + 1);
}

// An open conversation as a user sees it: texts both ways, a quoted reply,
// notice lines, a red packet, a message that failed and one with an emoji. With
// QUIB_SCREENSHOT_DIR set it is saved there as a picture (scripts/screenshots.sh
// runs this under a virtual display).
TEST_F(ChatWindow, AnOpenConversationShowsItsRows) {
    auto bob = storeFriend(peer, "bob");
    const double t = 1699990000.0;
    storeText("n1", t, "bob is now your friend", false, 10);
    storeText("a1", t + 10, "Hi! Are we still on for Saturday?");
    storeText("a2", t + 20, "Yes, 10 o'clock at the station. I'll bring the map and something to eat for the way.", true);
    storeText("a3", t + 30, QString(), false, 28);
    // 1970 seconds after the row before, so this reply begins with a time header.
    storeText("a4", t + 2000, "Great, see you there", false, 94, QString(),
              QStringLiteral(R"({"fromUserId":"%1","fromUserName":"me","type":1,"content":"Yes, 10 o'clock at the station."})")
                  .arg(me));
    auto failed = storeText("a5", t + 2010, "Don't forget the tickets", true);
    // A negative send state is what makes the row show its failed mark.
    failed->updateIsSend(-2);
    // An emoji and a typed line break: a picture and two lines.
    const auto& faces = FMEmojiManager::shared().faceStrArr();
    ASSERT_FALSE(faces.isEmpty());
    storeText("a6", t + 2020, "See you at ten " + FMEmojiManager::tokenOf(faces.first()) + "\nI'll bring the map");
    JXChatViewController* chat = open(bob, QSize(700, 600));
    // Passes the half second after which the server history is asked for, so the rows are drawn as
    // they look some time after opening.
    clock->advance(0.6);
    spin();
    FMChatHistoryModel* history = chat->viewModel()->history();
    ASSERT_EQ(history->rowCount(), 7);
    EXPECT_LT(valueAt(history, quibtest::rowOfId(*history, "a5")).sendState, 0);
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    // The checks above run everywhere. Without the directory the test ends here and writes
    // nothing.
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    spin();
    EXPECT_TRUE(window->grab().save(QDir(dir).filePath("chat.png")));
}

namespace {
// Pixels of a strong colour: an emoji picture, not text drawn in black.
int colourfulPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Black text on white, with the greys at its edges, has a saturation of zero and is
            // not counted however bright it is. Both limits are on Qt's scale of 0 to 255.
            if (c.hsvSaturation() > 120 && c.value() > 120) ++n;
        }
    return n;
}
// Draws through the same text class as the cells, but on a plain white canvas, so whatever is not
// white comes from the text.
QImage drawn(const QString& text, int width = 360, int height = 80) {
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    FMBubbleText(text, FMTheme::fontOfSize(15)).draw(&p, QRectF(0, 0, width, height), Qt::black);
    return canvas;
}
QString firstToken() {
    const auto& rows = FMEmojiManager::shared().faceStrArr();
    // An empty table gives an empty text, which the caller checks before using it.
    return rows.isEmpty() ? QString() : FMEmojiManager::tokenOf(rows.first());
}
} // namespace

// Checks a typed break at three levels: the measured size of the text, the height of the row built
// on it, and the pixels drawn.
TEST_F(ChatWindow, TypedLineBreaksStartNewLinesInTextAndReplyRows) {
    const QFont font = FMTheme::fontOfSize(15);
    const qreal line = FMBubbleText("one", font).measure(350).height();
    struct Case {
        const char* what;
        QString text;
        int lines;
    };
    for (const Case& c : {Case{"one line", "one", 1}, Case{"a break", "one\ntwo", 2},
                          Case{"a break typed on another system", "one\r\ntwo", 2},
                          Case{"an empty line between", "one\n\nthree", 3}}) {
        const QSizeF size = FMBubbleText(c.text, font).measure(350);
        // With n lines the height is n line heights and n - 1 gaps. The text with an empty middle
        // line thus takes three lines and two gaps, and a carriage return with its line feed
        // counts as one break, not two.
        EXPECT_NEAR(size.height(), c.lines * line + (c.lines - 1) * FMBubbleText::kLineSpacing, 1.0) << c.what;
        EXPECT_LE(size.width(), FMBubbleText("three", font).measure(350).width() + 1) << c.what << ": lines, not one row";
    }
    // The rows grow by what the measure says.
    FMChatRowValue v;
    v.type = 1;
    v.text = "one";
    const int oneLine = JXTextCell::rowHeight(v);
    v.text = "one\ntwo";
    // Everything but the text's height stays the same, so the row grows by the difference of the
    // two rounded heights.
    EXPECT_EQ(JXTextCell::rowHeight(v), oneLine + int(std::ceil(FMBubbleText(v.text, font).measure(350).height())) -
                                            int(std::ceil(line)));
    FMChatRowValue reply;
    reply.type = 94;
    reply.quote = "carol:one";
    reply.text = "answer";
    const int flat = FMReplyCell::rowHeight(reply);
    reply.quote = "carol:one\ntwo";
    // The quote gains a line and the gap before it, which is more than one line height.
    EXPECT_GT(FMReplyCell::rowHeight(reply), flat + int(line));
    // And the second line is drawn below the first, not beside it.
    const QImage two = drawn("one\ntwo");
    // Finds the lowest row with a dark pixel. Were both words on one line, nothing dark would lie
    // below the first line and its gap.
    int lowest = 0;
    for (int y = 0; y < two.height(); ++y)
        for (int x = 0; x < two.width(); ++x)
            if (qGray(two.pixel(x, y)) < 128) lowest = y;
    EXPECT_GT(lowest, line + FMBubbleText::kLineSpacing);
}

TEST_F(ChatWindow, EmojiTokensInTextAndReplyRowsAreDrawnAsPictures) {
    const QString token = firstToken();
    ASSERT_FALSE(token.isEmpty()) << "the emoji table is empty";
    const QFont font = FMTheme::fontOfSize(15);
    // The counts lie well apart, more than 20 with a picture and fewer than 5 without, so small
    // differences in font drawing do not matter.
    EXPECT_GT(colourfulPixels(drawn("hi " + token + " there")), 20);
    EXPECT_LT(colourfulPixels(drawn("hi [no such face] there")), 5) << "not a token: plain text";
    // Without its first character the text is no longer a token and has to be drawn as it stands.
    EXPECT_LT(colourfulPixels(drawn("hi " + token.mid(1))), 5) << "half a token";
    // A picture is 20 points wide however long its token is, and at least 20 high.
    const QSizeF withToken = FMBubbleText(token + token, font).measure(350);
    // Two pictures of 20 side by side make 40, with 2 allowed for rounding. Drawn as letters, the
    // tokens would not come to this width except by chance.
    EXPECT_NEAR(withToken.width(), 40, 2);
    EXPECT_GE(withToken.height(), 20);
    // A token and a typed break together: two lines, the picture still drawn.
    EXPECT_GT(FMBubbleText(token + "\n" + token, font).measure(350).height(), 2 * 20);

    // In the window: a text row and a reply row with a token show the picture in their bubbles.
    auto bob = storeFriend(peer, "bob");
    storeText("e1", 1699999000.0, "look " + token);
    storeText("e2", 1699999001.0, "and " + token, true, 94, QString(),
              QStringLiteral(R"({"fromUserId":"%1","fromUserName":"bob","type":1,"content":"plain"})").arg(peer));
    JXChatViewController* chat = open(bob);
    FMChatHistoryModel* history = chat->viewModel()->history();
    // The rows need their places before the viewport is painted and before visualRect is asked for
    // them.
    chat->tableView()->doItemsLayout();
    QImage canvas(chat->tableView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    chat->tableView()->viewport()->render(&canvas);
    for (const QString id : {"e1", "e2"}) {
        const QModelIndex index = history->index(quibtest::rowOfId(*history, id));
        const auto* kind = dynamic_cast<const JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
        ASSERT_TRUE(kind) << id.toStdString();
        // The bubble comes from the cell's own layout in the viewport's coordinates, which are
        // also the picture's, so it can be cut out directly. Counting inside it leaves out
        // anything coloured elsewhere in the row.
        const QRect bubble = kind->layout(JXBaseChatCell::valueOf(index),
                                          FMRowPaint::contentRect(chat->tableView()->visualRect(index), false)).bubble;
        EXPECT_GT(colourfulPixels(canvas.copy(bubble)), 20) << id.toStdString();
    }
}

// An end-to-end conversation shows its tip line half a second after the
// profile reply; the tip is never stored. Measuring a row changes nothing,
// not even for a read burn message whose time ran out.
TEST_F(ChatWindow, TheEncryptionTipComesAfterTheProfileAndMeasuringHasNoEffect) {
    auto u = std::make_shared<FMUserModel>();
    u->userId = peer;
    u->setUserNickname("bob");
    u->encryptType = 3;
    ASSERT_TRUE(u->FDB_write());
    // The server's profile carries the same encryptType as the stored friend, so the reply does
    // not contradict the row the chat was opened with.
    logins->setProfile(peer, QJsonObject{{"userId", peer.toLongLong()}, {"nickname", "bob"}, {"encryptType", 3}});
    // The only message lies 1000 seconds before the clock's start. That is over the 900 second
    // limit, which is why the tip checked below carries a time.
    storeText("t1", 1699999000.0, "hello");
    JXChatViewController* chat = open(JXUserObject::sharedInstance()->getUserById(peer));
    FMChatHistoryModel* history = chat->viewModel()->history();
    clock->advance(0.5);
    ASSERT_TRUE(waitUntil([&] { return !api.requestsFor("user/get").isEmpty(); }, 10000));
    // The reply may already be in, but the tip's half second runs on the test's clock, which has
    // not moved since. The row count must therefore still be 1.
    spin();
    EXPECT_EQ(history->rowCount(), 1) << "not before another half second";
    // The reply comes when it comes; the tip half a second after it.
    ASSERT_TRUE(waitUntil([&] {
        // The reply arrives in real time and the delay after it runs on the test's clock, so the
        // clock moves a little at each look until the tip appears.
        clock->advance(0.1);
        return history->rowCount() == 2;
    }, 10000));
    const FMChatRowValue tip = valueAt(history, 1);
    EXPECT_EQ(tip.type, 10);
    EXPECT_TRUE(tip.messageId.isEmpty()) << "neither stored nor sent";
    // Its own time follows it: the last row is more than 900 s older.
    EXPECT_TRUE(tip.text.startsWith(
        JXConstant::sharedInstance()->LocalizedWithStr("JX_PrivateChatWithEnd-to-endEncryptionOnMessages") + " ("));

    // A burn message read long ago arrives while the chat is open: measuring
    // and painting its row leave it where it is.
    auto burn = storeUnread("burnt", 1699999001.0, "gone soon", true);
    // Read a minute ago, where such a text lasts ten seconds, so its time is long over when the
    // row is added.
    ASSERT_TRUE(burn->updateIsRead(clock->now() - 60, burn->key()));
    ASSERT_TRUE(quibtest::storedMessage(peer, "burnt")->isReadDel.toBool());
    // Puts the stored record into the open list as a new message, since the point is to have such
    // a row measured and painted.
    FMStoreChanges::messageChanged(burn->key(), FMMessageUpdate::New);
    const int row = quibtest::rowOfId(*history, "burnt");
    ASSERT_GE(row, 0);
    QStyleOptionViewItem option;
    option.widget = chat->tableView();
    // Measures the row directly, and the rendering below paints it. If either one removed expired
    // messages, the store or the list would lack the row afterwards.
    chat->tableView()->rowDelegate()->sizeHint(option, history->index(row));
    QImage canvas(chat->tableView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    chat->tableView()->viewport()->render(&canvas);
    EXPECT_TRUE(quibtest::storedMessage(peer, "burnt")) << "no effect of a height or a paint";
    EXPECT_GE(quibtest::rowOfId(*history, "burnt"), 0);
}

TEST_F(ChatWindow, DeletingTheShownConversationCoversTheChatAndOpeningAgainUncoversIt) {
    auto bob = storeFriend(peer, "bob");
    storeText("t0", 1699999000.0, "hello");
    JXChatViewController* chat = open(bob);
    // The cover exists from the start and is merely hidden, so the same widget is followed through
    // the whole test.
    QWidget* cover = chat->emptyView();
    ASSERT_TRUE(cover);
    EXPECT_FALSE(cover->isVisible());
    // Posts the removal as an event without deleting any record, so the test sees how the chat
    // reacts to the news alone.
    auto post = [](const QString& id) { FMChangeHub::postConversation(id, FMConversationUpdate::Removed); };
    struct Step {
        const char* what;
        QString deleted;
        bool covered;
    };
    // The cover follows the last removal heard of. After this conversation's it is up, a repeat
    // leaves it up, and the removal of another one takes it away again, with the title going and
    // coming back along with it.
    for (const Step& s : {Step{"another conversation", uniqueUserId(), false}, Step{"this one", peer, true},
                          Step{"this one again", peer, true}, Step{"another after this one", uniqueUserId(), false},
                          Step{"this one once more", peer, true}}) {
        post(s.deleted);
        spin();
        EXPECT_EQ(chat->viewModel()->isCovered(), s.covered) << s.what;
        EXPECT_EQ(cover->isVisible(), s.covered) << s.what;
        // The deleted conversation's name does not stay above the cover.
        EXPECT_EQ(chat->navigationItem()->title(), s.covered ? QString() : QString("bob")) << s.what;
    }
    // The cover lies over the whole chat, the input area too, and follows its size.
    const QWidget* base = cover->parentWidget();
    EXPECT_EQ(cover->geometry(), base->rect());
    EXPECT_TRUE(cover->geometry().contains(chat->inputArea()->geometry()));
    // Both sides change, so a cover that kept its first size would be caught whichever way it was
    // off.
    nav->view()->resize(800, 650);
    spin();
    EXPECT_EQ(cover->geometry(), base->rect());
    if (const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(window->grab().save(QDir(dir).filePath("chat-covered.png")));
    }
    // Starting the conversation again shows it.
    chat->viewWillAppear();
    spin();
    EXPECT_FALSE(cover->isVisible());
    EXPECT_EQ(chat->navigationItem()->title(), "bob");
}

TEST_F(ChatWindow, AWithdrawnMessageBecomesANoticeLineInItsOwnRowOnly) {
    api.setReply("tigase/deleteMsg", quibtest::CannedReply::ok());
    auto bob = storeFriend(peer, "bob");
    // Rows far apart in time: each shows its time header.
    storeText("peer-says", 1699990000.0, "from bob");
    storeText("i-say", 1699995000.0, "from me", true);
    storeText("last", 1699999000.0, "the last one");
    JXChatViewController* chat = open(bob);
    FMChatHistoryModel* history = chat->viewModel()->history();
    ASSERT_EQ(ids(history), (QStringList{"peer-says", "i-say", "last"}));
    struct Case {
        const char* what;
        QString messageId;
        QString sender;
        std::function<void()> withdraw;
    };
    const QList<Case> cases{
        {"the peer recalls", "peer-says", peer,
         [&] { deliver(record(peer, me, 202, "peer-says", 1700000001000LL)); }},
        {"the user withdraws", "i-say", me,
         [&] {
             auto request = std::make_shared<FMMsgDeleteOrWithdrawAPI>();
             // The key is conversation, sender and id, so the user's own message names the user
             // second. The server's reply set at the top lets the request succeed.
             request->message = {peer, me, "i-say"};
             request->deleteType = 2;
             request->request()();
         }},
    };
    for (const Case& c : cases) {
        const int row = quibtest::rowOfId(*history, c.messageId);
        ASSERT_GE(row, 0) << c.what;
        // The header has to be there beforehand, or its absence after the withdrawal would prove
        // nothing.
        ASSERT_TRUE(valueAt(history, row).showTime) << c.what;
        ModelEvents events(history);
        c.withdraw();
        // Type 10 is the notice line. The row keeps its place and its id while its type changes,
        // so the row number found before is still right.
        ASSERT_TRUE(waitUntil([&] { return history->data(history->index(row), FMChatHistoryModel::TypeRole).toInt() == 10; },
                              10000))
            << c.what;
        spin();
        // The withdraw and its acknowledged recall may each refresh it: only that row.
        EXPECT_FALSE(events.changed.isEmpty()) << c.what;
        // The changes noted for this row must be as many as the changes noted at all. For the
        // second case that means each entry is a 1.
        EXPECT_EQ(events.changed.count(row), events.changed.size()) << c.what << ": only its row is refreshed";
        EXPECT_EQ(events.resets + events.inserts + events.removes, 0) << c.what;
        EXPECT_EQ(ids(history), (QStringList{"peer-says", "i-say", "last"})) << c.what;
        EXPECT_FALSE(valueAt(history, row).showTime) << c.what << ": a notice line has no time header";
        // A row's height is kept under its key, which here is the id, the mark and the sender with
        // nothing for a header. If the old key stayed, the notice would keep the room its header
        // used to take.
        EXPECT_EQ(history->rowKey(row), c.messageId + "#s" + c.sender) << c.what << ": nor is it measured with one";
        EXPECT_TRUE(valueAt(history, history->rowCount() - 1).showTime) << c.what << ": other rows keep theirs";
    }
    EXPECT_EQ(history->data(history->index(1), FMChatHistoryModel::ContentRole).toString(),
              JXConstant::sharedInstance()->LocalizedWithStr("JX_AlreadyWithdraw"));
    // The user's withdrawal also sends a recall to the peer. It goes out on the connection after
    // the request, so it is waited for.
    ASSERT_TRUE(waitUntil([&] { return !sentByMe(202).isEmpty(); }, 10000));
    EXPECT_EQ(QString::fromStdString(sentByMe(202).last().content()), "i-say") << "the recall names the withdrawn id";
}

// The stack deletes its views before the chat screen it holds: the chat's
// filters hear the list and its viewport go and leave them be.
TEST_F(ChatWindow, ClosingTheStackWithTheListFocusedTakesTheScreenAndItsViews) {
    auto bob = storeFriend(peer, "bob");
    storeText("t1", 1699999000.0, "hi");
    // Guarded pointers turn null when their objects are destroyed, so they show afterwards what
    // the stack took with it.
    QPointer<JXChatViewController> chat = open(bob);
    QPointer<QWidget> list = chat->tableView();
    ASSERT_TRUE(quibtest::deleteFocusedOn(nav, list));
    // The stack is already deleted, and TearDown would delete it a second time if the pointer
    // stayed.
    nav = nullptr;
    EXPECT_TRUE(list.isNull());
    EXPECT_TRUE(chat.isNull());
}

// A chat whose view was taken down before the controller itself went (a
// screen removed later, a test's window closed) hears no more of its
// conversation's changes: it once updated its notice banner after the banner
// was gone.
TEST_F(ChatWindow, AChatWhoseViewIsGoneIgnoresChangesToItsConversation) {
    auto bob = storeFriend(peer, "bob");
    JXChatViewController* chat = open(bob);
    QPointer<JXChatViewController> kept(chat);
    // The view goes while its controller stays on the stack, which the check on the guarded
    // pointer confirms before any change is posted.
    delete chat->view();
    ASSERT_TRUE(kept);
    // One change names the peer and the other names nobody, so both forms reach whatever still
    // listens. The events are then run, and the test passes if nothing touches the deleted views.
    FMChangeHub::postContact(peer, 0);
    FMChangeHub::postContact(QString(), 0);
    spin();
    EXPECT_TRUE(kept);
}
