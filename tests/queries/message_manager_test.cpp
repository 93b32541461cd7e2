// The message utilities: the conversation on screen, list times, outgoing
// messages, burn after reading and forwarding.

#include "support/ReportsShown.h"
#include "QueriesTestSupport.h"

#include "foundation/TimeUtil.h"
#include "foundation/versionManage.h"
#include "foundation/FMUserInterface.h"
#include "presentation/FMDetailPane.h"
#include "presentation/FMForwarding.h"
#include "storage/FDBServer.h"
#include "storage/FMMessageManager.h"
#include "storage/FMMessageSender.h"
#include "storage/FMMessageTexts.h"
#include "support/ManualClock.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace queries_test;
using Kind = FMDetailPane::DetailPaneKind;

namespace {

// Checks how the message utilities choose the open conversation, format list times, stamp and send
// messages, burn them and forward them. The clock is replaced by a fixed one, and the IM session,
// the forward picker and the success overlay by recorders, so results can be compared exactly.
// Preparing a message reads the conversation's friend or group row, so tests write that row first.
// Forwarding runs in two steps: forwardMsg offers the targets, and copies go out when the stored
// confirm callback is called. Clock, zone, locale and picker are shared by the whole program and
// are put back in TearDown.
const QString kRoomJid = QStringLiteral("a1b2c3d4e5f60718293a4b5c");

// Converts a UTC text to seconds since the epoch. The trailing Z matters: without it Qt would read
// the text as local time.
double at(const char* isoUtc) {
    return QDateTime::fromString(QString::fromLatin1(isoUtc), Qt::ISODate).toMSecsSinceEpoch() / 1000.0;
}

// Expected texts go through the same lookup as the code under test, so the comparisons hold
// whichever language the lookup answers in.
QString L(const char* key) {
    return FMMessageTexts::L(QString::fromUtf8(key));
}

TEST(MessageManager, CurrentConversationFollowsTheBottomOfTheDetailPane) {
    FMDetailPane::DetailPaneRoot root;
    FMDetailPane pane;
    // The source captures root by reference, so the loop below changes the answer by assigning
    // root, without installing the source again.
    pane.setDetailPaneRootSource([&root] { return root; });
    // For the length of the test the pane is wired in as the open conversation, which is how
    // JXMessageObject gets the same answer without being handed the pane.
    FMScopedWiring<FMOpenConversation> paneGuard(&pane);
    // Only Chat and ChatRoom pass the root's own id on. The list kinds answer a fixed id whatever
    // the root holds, as the "x" row shows, and Other gives nothing even with an id set.
    const struct {
        Kind kind;
        const char* userId;
        const char* expected;
    } cases[] = {
        {Kind::Chat, "10002", "10002"},           {Kind::ChatRoom, "a1b2c3", "a1b2c3"},
        {Kind::NewFriend, "", "LOCAL_10001"},     {Kind::QuickMsg, "", "1300"},
        {Kind::OfficialAccountsList, "", "LOCAL_10005"}, {Kind::OfficialAccounts, "x", "LOCAL_10005"},
        {Kind::Other, "10002", ""},               {Kind::None, "", ""},
    };
    for (const auto& c : cases) {
        root = {c.kind, QString::fromLatin1(c.userId)};
        EXPECT_EQ(pane.currentChatUserId(), QString::fromLatin1(c.expected));
        // The store's unread rules read the same answer.
        EXPECT_EQ(JXMessageObject::currentChatUserId(), QString::fromLatin1(c.expected));
    }
    pane.setDetailPaneRootSource(nullptr);
    EXPECT_TRUE(pane.currentChatUserId().isEmpty());
}

class ListTime : public ::testing::Test {
protected:
    void SetUp() override {
        // Which day a time belongs to depends on the zone: 21:00 and 02:00 UTC fall on two dates
        // here but could share one elsewhere.
        TimeUtil::setTimeZoneId("UTC");
        TimeUtil::setLocaleName(QStringLiteral("en_US")); // weeks start on Sunday
    }
    void TearDown() override {
        // Clearing the clock, zone and locale keeps these settings from leaking into tests that
        // run later in the same process.
        quibtest::setWallTime(nullptr);
        TimeUtil::setTimeZoneId({});
        TimeUtil::setLocaleName({});
    }
};

TEST_F(ListTime, TextsByDistanceWithAFutureTimeNeverYesterday) {
    // The translated text still contains the %zd placeholder, which the row below fills. 14:57:55
    // to 15:00:00 is 125 seconds, and the minutes round down to 2.
    const QString minutes = L("%zd分钟前");
    // 17 December 2026 is a Thursday. The 30-hour row is dated yesterday yet shows its weekday;
    // only the 5-hour row says yesterday. 18 November and 17 December both lie in the third week
    // of their month, so comparing week numbers alone would wrongly give a weekday. 20 December is
    // a Sunday and opens a new week, hence a date although it is only four hours ahead.
    const struct {
        const char* now;
        const char* time;
        QString expected;
    } cases[] = {
        {"2026-12-17T15:00:00Z", "2026-12-17T14:59:30Z", L("刚刚")},
        {"2026-12-17T15:00:00Z", "2026-12-17T14:57:55Z", QString(minutes).replace("%zd", "2")},
        {"2026-12-17T15:00:00Z", "2026-12-17T12:05:00Z", "12:05"},
        {"2026-12-17T02:00:00Z", "2026-12-16T21:00:00Z", L("昨天")},          // 5 hours ago, yesterday evening
        {"2026-12-17T15:00:00Z", "2026-12-16T09:00:00Z", L("TimeUtil_Wed")},  // 30 hours ago, same week
        {"2026-12-17T15:00:00Z", "2026-11-07T10:00:00Z", "11/7"},             // 40 days ago
        {"2026-12-17T15:00:00Z", "2025-03-05T10:00:00Z", "2025/3/5"},         // last year
        {"2026-12-17T15:00:00Z", "2026-11-18T10:00:00Z", "11/18"},            // same week number, other month
        {"2026-12-17T22:00:00Z", "2026-12-18T02:00:00Z", L("TimeUtil_Fri")},  // hours ahead, next day
        {"2026-12-17T10:00:00Z", "2026-12-17T14:30:00Z", "14:30"},            // later today
        {"2026-12-17T10:00:00Z", "2026-12-17T10:00:20Z", "10:00"},            // seconds ahead
        {"2026-12-19T22:00:00Z", "2026-12-20T02:00:00Z", "12/20"},            // hours ahead, next week
    };
    for (const auto& c : cases) {
        const double now = at(c.now);
        // The time is captured by value because the clock function stays installed after this pass
        // of the loop has ended.
        quibtest::setWallTime([now] { return now; });
        EXPECT_EQ(FMMessageManager::getMsgListFormatTime(qint64(at(c.time))), c.expected) << c.now << " " << c.time;
    }
}

class OutgoingMessages : public StorageTest {
protected:
    void SetUp() override {
        // The base fixture has to run first, as the next line changes the account it sets up.
        StorageTest::SetUp();
        signedIn.account.nick = "Me";
        quibtest::setWallTime([] { return 1700000000.0; });
    }
    void TearDown() override {
        quibtest::setWallTime(nullptr);
    }
    // What the store sends through the IM session.
    struct Sender : FMMessageSender {
        // sent and rooms grow together, so the same index in both describes one send.
        QList<std::shared_ptr<JXMessageObject>> sent;
        QStringList rooms;
        void sendMessage(const std::shared_ptr<JXMessageObject>& m, const QString& room) override {
            sent << m;
            rooms << room;
        }
    } sender;
    // Declared after sender so that it is destroyed first; the wiring is then gone before the
    // object it points to.
    FMScopedWiring<FMMessageSender> senderGuard{&sender};
};

TEST_F(OutgoingMessages, PreparedFromTheConversationRow) {
    FMUserModel friendRowWithBurn = friendRow("10002", "Ann");
    friendRowWithBurn.isOpenSnapchat = true;
    // The lifetime is a text holding days: 0.04 × 86400 is 3456 seconds, the amount added to the
    // send time further down.
    friendRowWithBurn.chatRecordTimeOut = "0.04";
    friendRowWithBurn.FDB_write();
    groupRow(kRoomJid, "room1", "team").FDB_write();

    auto text = FMMessageManager::prepareSendMsgToUserId("10002", 1, "hi");
    ASSERT_TRUE(text);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(text->messageId).hasMatch()) << text->messageId.toStdString();
    EXPECT_EQ(text->chatType, 1);
    EXPECT_EQ(text->fromUserId(), userId);
    EXPECT_EQ(text->fromUserName, "Me");
    EXPECT_EQ(text->toUserId(), "10002");
    EXPECT_EQ(text->isSend.toInt(), 0);
    EXPECT_EQ(text->isRead.toInt(), 0);
    EXPECT_EQ(text->isReadDel.toInt(), 1);
    // Ordinary messages start with seqNo -1, while the type 10 notice below starts with 0.
    EXPECT_EQ(text->seqNo.toInt(), -1);
    EXPECT_DOUBLE_EQ(text->deleteTime(), 1700000000.0 + 3456);
    EXPECT_DOUBLE_EQ(text->timeSend.toDouble(), 1700000000.0);
    EXPECT_EQ(text->content, "hi");

    // The friend row has burning switched on, but a location (type 4) is not marked for it; the
    // message type counts as well as the setting.
    const auto location = FMMessageManager::prepareSendMsgToUserId("10002", 4, "52,13");
    EXPECT_EQ(location->isReadDel.toInt(), 0);
    const auto notice = FMMessageManager::prepareSendMsgToUserId("10002", 10, "x");
    EXPECT_EQ(notice->seqNo.toInt(), 0);

    // The room id alone is enough to turn this into a group message, because the stored row says
    // so. Neither burning nor a lifetime is set on that row, so both stay 0.
    const auto group = FMMessageManager::prepareSendMsgToUserId(kRoomJid, 1, "all");
    EXPECT_EQ(group->chatType, 2);
    EXPECT_TRUE(group->getIsGroup());
    EXPECT_EQ(group->isReadDel.toInt(), 0);
    EXPECT_DOUBLE_EQ(group->deleteTime(), 0);

    // A negative, empty, non-numeric or zero lifetime means the message does not expire, which is
    // stored as a deleteTime of 0.
    for (const char* lifetime : {"-1", "", "abc", "0"}) {
        FMUserModel row = friendRow("10003", "Bob");
        row.chatRecordTimeOut = QString::fromLatin1(lifetime);
        row.FDB_write();
        EXPECT_DOUBLE_EQ(FMMessageManager::prepareSendMsgToUserId("10003", 1, "x")->deleteTime(), 0) << lifetime;
    }

    // Without a stored row a message is still made, but its receiver is empty. Callers cannot take
    // a non-null result as proof that the conversation exists.
    const auto unknown = FMMessageManager::prepareSendMsgToUserId("99999", 1, "x");
    EXPECT_TRUE(unknown->toUserId().isEmpty());
    EXPECT_EQ(unknown->chatType, 1);
    // An empty user id, type 0 or empty content yields no message at all, so callers have to check
    // for null.
    EXPECT_FALSE(FMMessageManager::prepareSendMsgToUserId("", 1, "x"));
    EXPECT_FALSE(FMMessageManager::prepareSendMsgToUserId("10002", 0, "x"));
    EXPECT_FALSE(FMMessageManager::prepareSendMsgToUserId("10002", 1, ""));
}

TEST_F(OutgoingMessages, SendTimeCarriesTheServerOffsetUnlessItIsAbsurd) {
    friendRow("10002", "Ann").FDB_write();
    signedIn.account.timeDiff = 4500; // ms, server ahead
    EXPECT_DOUBLE_EQ(FMMessageManager::prepareSendMsgToUserId("10002", 1, "x")->timeSend.toDouble(), 1700000004.5);
    // The offset is in milliseconds and cancels the clock completely. The resulting time of 0 is
    // rejected and the local time is used unchanged.
    signedIn.account.timeDiff = -1700000000.0 * 1000; // puts the time at 0
    EXPECT_DOUBLE_EQ(FMMessageManager::prepareSendMsgToUserId("10002", 1, "x")->timeSend.toDouble(), 1700000000.0);
}

// An answer is stamped at the earliest the server's clock may read, after
// what it answers in its own conversation, and never later than that clock
// allows: a time stored beyond it, or in another conversation, moves no own
// send.
TEST_F(OutgoingMessages, AnOwnSendFollowsItsOwnConversationAndNeverPassesTheServersClock) {
    constexpr double kNow = 1700000000.0;
    constexpr double kEarliest = kNow - 0.3; // what the server's clock may read at the least
    // This setting serves prepareSendMsgToUserId at the end of the test; the calls in the loop
    // pass their uncertainty of 0.3 seconds directly.
    signedIn.account.timeSure = 300; // ms either side
    enum Stored { Nothing, FromThePeer, Mine, Receipt, Deleted, Elsewhere, Itself };
    // The stamp is the later of now - 0.3 and one millisecond after the conversation's newest
    // message. With the newest at now - 0.1 the result is now - 0.099; with it at now - 10 the
    // clock wins. A newest message too far ahead is ignored: 0.9 seconds is still followed, 1.31
    // is not.
    const struct {
        const char* name;
        Stored stored;
        double storedAt;
        double expected;
    } cases[] = {
        {"an empty conversation", Nothing, 0, kEarliest},
        {"its newest behind the clock", FromThePeer, kNow - 10, kEarliest},
        {"its newest within the uncertainty behind", FromThePeer, kNow - 0.1, kNow - 0.099},
        {"its newest ahead within the uncertainty", FromThePeer, kNow + 0.2, kNow + 0.201},
        {"an own message just sent", Mine, kNow + 0.25, kNow + 0.251},
        {"a quick exchange a little ahead of the clock", Mine, kNow + 0.9, kNow + 0.901},
        {"its newest far beyond the uncertainty", FromThePeer, kNow + 50, kEarliest},
        {"its newest just beyond what is followed", FromThePeer, kNow + 1.31, kEarliest},
        {"a receipt is no message", Receipt, kNow + 0.2, kEarliest},
        {"a deleted message is gone", Deleted, kNow + 0.2, kEarliest},
        {"another conversation's newest", Elsewhere, kNow + 0.2, kEarliest},
        {"the message itself, sent again", Itself, kNow + 0.2, kEarliest},
    };
    int peer = 20000;
    for (const auto& c : cases) {
        // Each case gets a conversation of its own, so rows of earlier cases cannot affect it. The
        // twelve cases use 20001 to 20012, and the other conversation lies 500 higher, clear of
        // them and of 20099 below.
        const QString conversation = QString::number(++peer);
        const QString other = QString::number(peer + 500);
        std::shared_ptr<JXMessageObject> m;
        switch (c.stored) {
        case Nothing: break;
        case FromThePeer: m = message("stored", conversation, userId, c.storedAt); break;
        case Mine: m = message("stored", userId, conversation, c.storedAt); break;
        case Receipt: m = message("stored", conversation, userId, c.storedAt, 26); break;
        case Deleted: m = message("stored", conversation, userId, c.storedAt); m->isDelete = true; break;
        case Elsewhere: m = message("stored", other, userId, c.storedAt); break;
        // The stored row has the same id as the message being stamped below. It must not count as
        // something to follow, or each resend would push the time further ahead.
        case Itself: m = message("sending", userId, conversation, c.storedAt); break;
        }
        // sessionId() picks the other side of the conversation as the table, so the row for
        // Elsewhere does not land in the conversation under test. m is null when nothing is to be
        // stored.
        if (m) ASSERT_TRUE(store(m, m->sessionId())) << c.name;
        EXPECT_DOUBLE_EQ(FMMessageManager::ownSendTime(*message("sending", userId, conversation, 0), kNow, 0.3),
                         c.expected)
            << c.name;
    }
    // A message made to be sent is stamped so too.
    friendRow("20099", "Ann").FDB_write();
    // This newest message lies 0.2 ahead, so the prepared one has to land a millisecond after it,
    // at 0.201.
    store(message("stored", QStringLiteral("20099"), userId, kNow + 0.2), QStringLiteral("20099"));
    EXPECT_DOUBLE_EQ(FMMessageManager::prepareSendMsgToUserId("20099", 1, "x")->timeSend.toDouble(), kNow + 0.201);
}

// Written (again), a message goes out with the server's clock then (the
// earliest it may read: 300 ms before the reckoning here), never before the
// time it was made with when that followed what it answers; a time made
// further ahead (a local clock far ahead) is not kept.
TEST_F(OutgoingMessages, AMessageGoesOutWithTheServersClockUnlessItWasMadeJustAfterWhatItAnswers) {
    constexpr double kNow = 1700000000.0;
    // The result is the server time less 0.3, or the time the message was made with if that is
    // later and only slightly ahead. So now + 0.201 is kept, while now + 30 is dropped. Results
    // are cut down to whole milliseconds: 0.1239 - 0.3 is -0.1761, which becomes -0.177.
    const struct {
        const char* name;
        QVariant made;
        double server;
        double expected;
    } cases[] = {
        {"never stamped", QVariant(), kNow, kNow - 0.3},
        {"made a moment before", kNow - 0.5, kNow, kNow - 0.3},
        {"made just after what it answers, a little ahead", kNow + 0.201, kNow, kNow + 0.201},
        {"made on a local clock far ahead", kNow + 30, kNow, kNow - 0.3},
        {"the clock within a millisecond", QVariant(), kNow + 0.1239, kNow - 0.177},
    };
    for (const auto& c : cases) {
        auto m = message("out", userId, "10002", 0);
        // made replaces the time given to message(); an invalid value stands for a message that
        // has no time yet.
        m->timeSend = c.made;
        EXPECT_DOUBLE_EQ(FMMessageManager::goingOutTime(*m, c.server, 0.3), c.expected) << c.name;
    }
}

// The stamp reads one row of the conversation's page index (the chat it is
// typed in made it), however long the conversation and however many there
// are: no statement scans a table or sorts.
TEST_F(OutgoingMessages, AnOwnSendStampsItsTimeWithoutAScan) {
    constexpr int kMessages = 20000;
    // Storing one message the normal way comes first, because the bulk insert below writes
    // straight into this conversation's table and needs it to exist.
    store(message("seed", "10002", userId, 1500000000.0), "10002");
    // The rows run from i = 1 to 20000, with each 50th a receipt and each 97th deleted. Row 20000
    // is itself a receipt, so the lookup has to step past the newest row to find a message. Their
    // times end at 1600020000, far behind the clock, so the expected stamp is simply now - 0.3.
    ASSERT_TRUE(db().FDB_executeUpdate(
        QStringLiteral("INSERT INTO %1 (fromUserId,toUserId,content,type,messageId,timeSend,isRead,isSend,isDelete,"
                       "seqNo) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?3) SELECT ?1, "
                       "?2, 'message '||i, CASE WHEN i%50=0 THEN 26 ELSE 1 END, printf('m%06d',i), 1600000000.0+i, "
                       "1, 1, CASE WHEN i%97=0 THEN 1 ELSE 0 END, i FROM n")
            .arg(FDBTableName::quoted(FDBTableName::messageTable("10002"))),
        {QStringLiteral("10002"), userId, kMessages}));
    friendRow("10002", "Ann").FDB_write();
    // Two thousand further conversations, 30001 to 32000, would make a read that walks the friend
    // table show up in the trace.
    ASSERT_TRUE(db().FDB_executeUpdate(
        QStringLiteral("INSERT INTO friend (userId,timeSend,content) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                       "SELECT i+1 FROM n WHERE i<2000) SELECT 30000+i, 1600000000.0+i, 'x' FROM n")));

    // This creates the page index and must happen before the trace starts, otherwise that work
    // would be counted against the stamp.
    FDBServer::fetchMessageListWithUser("10002", 0, 20); // the chat the answer is typed in
    StatementTrace trace;
    const double stamped = FMMessageManager::ownSendTime(*message("new", userId, "10002", 0), 1700000000.0, 0.3);
    trace.stop();

    EXPECT_DOUBLE_EQ(stamped, 1700000000.0 - 0.3);
    // Visiting each of the 20000 rows would cost at least one step apiece, so a limit of 1000
    // cannot be met by a scan.
    EXPECT_LT(trace.steps, 1000) << "steps of the virtual machine, for " << kMessages << " messages:\n"
                                 << trace.statements.join("\n").toStdString();
    const QStringList plans = trace.readPlans();
    EXPECT_FALSE(plans.isEmpty());
    for (const QString& line : plans) EXPECT_FALSE(StatementTrace::scansOrSorts(line)) << line.toStdString();
}

TEST_F(OutgoingMessages, BurningDeletesTheContentAndThePreviewAndSendsTheReceipt) {
    const auto& sent = sender.sent;
    auto burnt = message("burn1", "10002", userId, 1700000000, 1, "see you at the usual place");
    burnt->isReadDel = 1;
    burnt->isRead = 0;
    store(burnt, "10002");
    FMUserModel row = friendRow("10002", "Ann");
    // The conversation row holds its own copies of the text, in content and in lastMessage, and
    // lastMsgId links them to the message. Burning has to clear these too, or the text would
    // remain readable in the chat list.
    row.content = burnt->content;
    row.type = 1;
    row.lastMsgId = "burn1";
    row.lastMessage = burnt->toJSONMap(true);
    row.FDB_write();
    // Subscribed before the call so that the notification sent during it is recorded.
    SubjectRecorder deleted(FMNotification::sharedInstance()->messageDidDeleteNotify());

    FMMessageManager::destoryAfterReadWithMsg(burnt);

    EXPECT_TRUE(FDBServer::fetchMessageListWithUser("10002", 0, 20).isEmpty());
    EXPECT_FALSE(storedColumn("10002", "burn1", "content").isValid());
    // The row itself stays, marked as deleted and without its content.
    EXPECT_EQ(storedColumn("10002", "burn1", "isDelete").toInt(), 1);
    const auto after = FDBModel::FDB_read<FMUserModel>("10002");
    // The cleared preview is a single space, not an empty text, in the column as well as in the
    // stored map.
    EXPECT_EQ(after->content, " ");
    EXPECT_EQ(after->lastMessage.value("content").toString(), " ");
    EXPECT_EQ(deleted.values, (QVariantList{"burn1"}));
    ASSERT_EQ(sent.size(), 1);
    // The sender learns of it through a type 26 message whose content is the id of the burnt
    // message.
    EXPECT_EQ(sent[0]->typeValue(), 26);
    EXPECT_EQ(sent[0]->content, "burn1");
    EXPECT_EQ(sent[0]->toUserId(), "10002");
}

class Forwarding : public OutgoingMessages {
protected:
    void SetUp() override {
        OutgoingMessages::SetUp();
        // Stands in for the picker dialog: it keeps the offered rows and the callback, and the
        // test plays the user by calling confirm with a selection.
        FMForwarding::setForwardPicker([this](const QList<std::shared_ptr<FMUserModel>>& candidates,
                                                  std::function<void(const QList<std::shared_ptr<FMUserModel>>&)> ok) {
            offered = candidates;
            confirm = std::move(ok);
        });
        FMUserModel ann = friendRow("10002", "Ann");
        ann.isOpenSnapchat = true;
        // The times 500, 900 and 700 differ from the order in which the rows are written, so the
        // expected order Bob, team, Ann can only come from sorting by time.
        ann.setTimeSend(500);
        ann.FDB_write();
        FMUserModel bob = friendRow("10003", "Bob");
        bob.setTimeSend(900);
        bob.chatRecordTimeOut = "1";
        bob.FDB_write();
        FMUserModel team = groupRow(kRoomJid, "room1", "team");
        team.setTimeSend(700);
        team.FDB_write();
    }
    void TearDown() override {
        // The picker holds a pointer to this fixture, so it is removed before the fixture is
        // destroyed.
        FMForwarding::setForwardPicker(nullptr);
        OutgoingMessages::TearDown();
    }
    // Finds a row among those last offered, so forwardMsg has to run first; an id that was not
    // offered gives null.
    std::shared_ptr<FMUserModel> offeredUser(const QString& id) {
        for (const auto& u : offered)
            if (u->userId == id) return u;
        return nullptr;
    }

    // The overlay's success texts.
    struct Screens : FMUserInterface {
        QStringList successTexts;
        void hudShowSuccess(const QString& text) override { successTexts << text; }
    } screens;
    FMScopedWiring<FMUserInterface> screensGuard{&screens};
    quibtest::ReportsShown screensGuardReports;
    // These references are bound to members of the base class, which are built before this class's
    // own and outlive them.
    const QList<std::shared_ptr<JXMessageObject>>& sent = sender.sent;
    const QStringList& rooms = sender.rooms;
    const QStringList& successTexts = screens.successTexts;
    QList<std::shared_ptr<FMUserModel>> offered;
    std::function<void(const QList<std::shared_ptr<FMUserModel>>&)> confirm;
};

TEST_F(Forwarding, CopiesFollowEachTargetsSettings) {
    auto image = message("img", "10005", userId, 100, 2, "https://files/cat.jpg");
    image->seqNo = 3;
    FMForwarding::forwardMsg(image);
    QStringList order;
    for (const auto& u : offered) order << u->userId;
    EXPECT_EQ(order, (QStringList{"10003", kRoomJid, "10002"})); // most recent conversation first
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(sent.isEmpty()); // nothing before the user confirms

    confirm({offeredUser("10002"), offeredUser("10003"), offeredUser(kRoomJid)});
    ASSERT_EQ(sent.size(), 3);
    // Single chats are sent with an empty room, and only the group copy carries the room id. The
    // order is that of the selection, not of the offered list.
    EXPECT_EQ(rooms, (QStringList{"", "", kRoomJid}));
    // One success text appears for each target, so three for this selection.
    EXPECT_EQ(successTexts, (QStringList(3, L("发送成功"))));
    const auto& toAnn = *sent[0];
    // Each copy is a new message: it gets its own id, and the user replaces the original sender
    // 10005.
    EXPECT_NE(toAnn.messageId, "img");
    EXPECT_EQ(toAnn.fromUserId(), userId);
    EXPECT_EQ(toAnn.fromUserName, "Me");
    EXPECT_EQ(toAnn.toUserId(), "10002");
    EXPECT_EQ(toAnn.isReadDel.toInt(), 1); // Ann burns images after reading
    EXPECT_EQ(toAnn.isSend.toInt(), 0);
    EXPECT_DOUBLE_EQ(toAnn.timeSend.toDouble(), 1700000000.0);
    EXPECT_EQ(sent[1]->isReadDel.toInt(), 0);
    EXPECT_DOUBLE_EQ(sent[1]->deleteTime(), 1700000000.0 + 86400); // Bob's messages live one day
    EXPECT_TRUE(sent[2]->getIsGroup());
    // Each copy is kept in its target's history.
    EXPECT_EQ(messageIds(FDBServer::fetchMessageListWithUser("10002", 0, 20)), (QStringList{toAnn.messageId}));
    EXPECT_EQ(FDBServer::fetchMessageListWithUser(kRoomJid, 0, 20).size(), 1);
}

// Ann has burning switched on, and the image forwarded to her above was marked for it. A quoted
// reply (type 94) is exempt, so the type overrides her setting.
TEST_F(Forwarding, QuotedRepliesAreNeverBurnt) {
    FMForwarding::forwardMsg(message("quote", "10005", userId, 100, 94, "reply"));
    confirm({offeredUser("10002")});
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0]->isReadDel.toInt(), 0);
}

TEST_F(Forwarding, AnArticleTravelsAsALinkNamingItAndIsNotKept) {
    // The article id is what remains of the address after this base, here abc123. The base sits in
    // a shared instance and is cleared again below.
    versionManage::sharedInstance()->setMpArticleUrl("https://mp.example/article/");
    const QString content = R"({"title":"News","url":"https://mp.example/article/abc123"})";
    FMForwarding::forwardMsg(message("art", "LOCAL_10005", userId, 100, 80, content));
    confirm({offeredUser("10002")});
    ASSERT_EQ(sent.size(), 1);
    // The article (type 80) goes out as a link of type 82, whose content is JSON with the id and
    // the title.
    EXPECT_EQ(sent[0]->typeValue(), 82);
    EXPECT_EQ(sent[0]->isReadDel.toInt(), 0);
    const QVariantMap link = QJsonDocument::fromJson(sent[0]->content.toUtf8()).toVariant().toMap();
    EXPECT_EQ(link.value("id").toString(), "abc123");
    EXPECT_EQ(link.value("title").toString(), "News");
    // Unlike the forwarded image, this copy is sent without being stored in the target's history.
    EXPECT_TRUE(FDBServer::fetchMessageListWithUser("10002", 0, 20).isEmpty());
    versionManage::sharedInstance()->setMpArticleUrl(QString());

    // The callback from the forward above is called a second time with an empty selection, and the
    // count has to stay at 1.
    confirm({}); // nothing chosen: nothing sent
    EXPECT_EQ(sent.size(), 1);
}

} // namespace
