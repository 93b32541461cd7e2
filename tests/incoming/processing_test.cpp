// Received chat messages: filters, de-duplication, receipts, announcements
// and storage, with a session logged in to the test IM server.
#include "im/ImTestSupport.h"

#include "storage/JXUserObject.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMNotification.h"
#include "im/JXPacket.h"
#include "im/JXXMPPProcess.h"
#include "im/Message.pb.h"
#include "storage/FDBTableName.h"
#include "storage/FMSQL.h"
#include "storage/FMNewMsgBurst.h"
#include "support/StoredMessage.h"

#include <algorithm>

using namespace im_test;
using storage_test::countRows;

namespace {

// Feeds chat messages to a logged-in session and checks what each one leaves behind: rows in a
// conversation's table, entries in the session's receipt array, and announcements. Messages enter
// as objects given to processMsg, as serialized bodies given to chatResult, or as frames from the
// test server. The first road is followed by settle(); the other two by waiting for a condition,
// because their records are handled later. Receipts and announcements pile up during a test, so
// expected counts are running totals unless a test takes a difference. The counter below is shared
// by the whole process and keeps rising from test to test.
int msgCounter = 0;

// The counter is raised once, for the id, and then reused for the time and the sequence number, so
// the id line must stay ahead of them. The first call of a process gives id in-1, time
// 1700000001.0 and number 1. A test that wants a duplicate overwrites messageId afterwards; the
// copy keeps its own time and number.
JXXMPP::Msg incoming(const QString& from, const QString& to, int chatType, qint64 type,
                     const QString& content = QStringLiteral("hello")) {
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = QStringLiteral("in-%1").arg(++msgCounter);
    // The address carries a resource while fromUserId stays bare, so a filter that compares user
    // ids has to match peer-1 although the message came from peer-1/pc.
    m->fromId = from + QStringLiteral("/pc");
    m->toId = to;
    m->chatType = chatType;
    m->setFromUserId(from);
    m->setToUserId(to);
    m->fromUserName = QStringLiteral("name of ") + from;
    m->type = type;
    m->content = content;
    m->timeSend = 1700000000.0 + msgCounter;
    m->isSend = 1;
    m->seqNo = msgCounter;
    return m;
}

// A negative answer from countRows is read as zero rows, so callers can compare with 0 without
// telling the two apart.
qint64 stored(const QString& conversation) {
    const QString table = FDBTableName::messageTable(conversation);
    const qint64 n = countRows(table);
    return n < 0 ? 0 : n;
}

// A burst clock that only moves when the test says so.
struct BurstClock {
    std::shared_ptr<quibtest::ManualClock> source = std::make_shared<quibtest::ManualClock>(0.0);
    // The burst object is shared by the process, so the clock has to be withdrawn again in the
    // destructor; otherwise a later test would run on a clock that nobody moves.
    BurstClock() { FMNewMsgBurst::shared().setClock(source); }
    ~BurstClock() { FMNewMsgBurst::shared().setClock(nullptr); }
    // The clock counts in seconds. Converting to double before dividing keeps the fraction: 800 ms
    // becomes 0.8, where integer division would give 0.
    void advance(qint64 ms) { source->advance(double(ms) / 1000.0); }
};

} // namespace

class ProcessingTest : public ImTest {
protected:
    JXXMPP& ready() {
        JXXMPP& s = makeSession();
        loginAndWait(s);
        return s;
    }
    // Processes and lets the queued endings run.
    void process(JXXMPP& s, const JXXMPP::Msg& m) {
        s.processMsg(m);
        settle();
    }
    // Belongs to the fixture, which is built anew for each test, so the count starts at zero and
    // covers everything the test sends after login.
    AnnouncedLog announced;
};

TEST_F(ProcessingTest, FilteredMessagesLeaveNoTrace) {
    JXXMPP& s = ready();
    FMUserModel black;
    black.userId = QStringLiteral("blocked-1");
    black.setUserNickname(QStringLiteral("blocked"));
    // A status of -1 is what puts this row on the blacklist; the backlog test below lifts its own
    // entry by writing 2.
    black.status = -1;
    ASSERT_TRUE(JXUserObject::sharedInstance()->insert(black));

    struct Case { const char* what; QString from; QString to; int chatType; qint64 type; };
    // The first six cases are refused for their chat type or message type. The last two are
    // ordinary one-to-one texts, so nothing but the blacklisted sender or receiver can be the
    // reason.
    const QList<Case> cases = {
        {"chat type 0", "peer-1", userId, 0, 1},
        {"chat type 3", "peer-1", userId, 3, 1},
        {"unsupported 46", "peer-1", userId, 1, 46},
        {"unsupported 115", "peer-1", userId, 1, 115},
        {"unsupported 1100", "peer-1", userId, 1, 1100},
        {"call invitation 100", "peer-1", userId, 1, 100},
        {"blacklisted sender with a resource", "blocked-1", userId, 1, 1},
        {"blacklisted receiver", "peer-1", "blocked-1", 1, 1},
    };
    for (const Case& c : cases) {
        // A fresh message per case means a fresh id, so no case can pass merely as a duplicate of
        // an earlier one. The id is also what picks this case's receipt out of an array that grows
        // through the loop.
        auto m = incoming(c.from, c.to, c.chatType, c.type);
        process(s, m);
        // Acknowledged all the same, or the server hands it over again at every sign-in.
        EXPECT_EQ(std::count_if(s.receiptArray().cbegin(), s.receiptArray().cend(),
                                [&](const auto& r) { return r && r->messageId == m->messageId; }),
                  1)
            << c.what;
        // Both ends are checked, because a message that slipped through could be filed under its
        // sender or under its receiver.
        EXPECT_EQ(stored(c.from), 0) << c.what;
        EXPECT_EQ(stored(c.to), 0) << c.what;
    }
    EXPECT_EQ(announced.count(), 0);
}

namespace {

// Offline records reach the queue as frame bodies (command 16) and are
// stored in slices on later turns of the loop.
QByteArray offlineBody(const QString& from, const QString& to, int n) {
    Message::OffChatMessage w;
    w.mutable_messagehead()->set_from((from + QStringLiteral("/android")).toStdString());
    w.mutable_messagehead()->set_to(to.toStdString());
    // Sender and n together make the id, so a later batch that continues the numbering is not
    // taken for a repeat.
    w.mutable_messagehead()->set_messageid(QStringLiteral("off-%1-%2").arg(from).arg(n).toStdString());
    w.mutable_messagehead()->set_chattype(1);
    w.set_fromuserid(from.toStdString());
    w.set_fromusername("Peer");
    w.set_touserid(to.toStdString());
    w.set_type(1);
    w.set_content(QStringLiteral("while away %1").arg(n).toStdString());
    // The wire counts milliseconds, while the message objects built above hold seconds.
    w.set_timesend(1700000000000LL + n);
    // Numbers start at 1 for n = 0 and rise with n, so one sender's records form a sequence
    // without gaps.
    w.set_seqno(n + 1);
    return QByteArray::fromStdString(w.SerializeAsString());
}

} // namespace

TEST_F(ProcessingTest, ABlacklistChangeDuringABacklogCountsFromTheNextRecord) {
    JXXMPP& s = ready();
    const QString peer = QStringLiteral("peer-black");
    const QString other = QStringLiteral("peer-other");
    // Must be larger than the first slice. If everything were stored before the first
    // announcement, no record would be left for the blacklist to refuse and the upper bound below
    // would fail.
    constexpr int kCount = 1500;
    // The peer is blacklisted at the first announcement, after a first slice
    // is stored and while the rest of the backlog waits.
    qint64 storedBefore = -1;
    FMSubscription blacklisting = FMChangeHub::shared().messages().subscribe([&](const FMMessageUpdate& u) {
        // The value -1 means that no announcement has been seen yet. The first count replaces it,
        // so later updates return here and the peer is blacklisted once.
        if (!u.has(FMMessageUpdate::New) || storedBefore >= 0) return;
        // Counted before the blacklisting, so the number is exactly what was stored while the peer
        // was still accepted.
        storedBefore = stored(peer);
        ASSERT_TRUE(FMSQL::sharedInstance()->addBlackListUserID(peer));
    });
    for (int i = 0; i < kCount; ++i) s.chatResult(offlineBody(peer, userId, i), 16, false);
    // Records are processed in order: the last one stored means all were seen.
    s.chatResult(offlineBody(other, userId, 0), 16, false);
    ASSERT_TRUE(waitFor([&] { return stored(other) == 1; }, 30000));
    // The two bounds prove that the change fell inside the backlog: 0 would mean nothing had been
    // stored yet, 1500 that nothing was left to refuse.
    ASSERT_GT(storedBefore, 0);
    ASSERT_LT(storedBefore, kCount);
    EXPECT_EQ(stored(peer), storedBefore) << "nothing stored after the blacklisting";

    // Lifted by any writer of the table: the next records are stored again.
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("update friend set status=2 where userId=?"),
                                                         {peer}));
    // These use n from 1500 to 1502, ids not sent before, so de-duplication cannot hide them and
    // the count must rise by exactly three.
    for (int i = kCount; i < kCount + 3; ++i) s.chatResult(offlineBody(peer, userId, i), 16, false);
    ASSERT_TRUE(waitFor([&] { return stored(peer) == storedBefore + 3; }, 30000)) << stored(peer);
}

// Three messages go in and two ids are distinct: two rows, two announcements and two unread, but
// three receipts. The different message in between shows that a repeat is recognised even when it
// does not directly follow its first copy.
TEST_F(ProcessingTest, OneToOneDuplicateIsAcknowledgedButStoredAndAnnouncedOnce) {
    JXXMPP& s = ready();
    auto first = incoming(QStringLiteral("peer-2"), userId, 1, 1);
    process(s, first);
    ASSERT_EQ(stored(QStringLiteral("peer-2")), 1);
    process(s, incoming(QStringLiteral("peer-2"), userId, 1, 1)); // a different message
    auto copy = incoming(QStringLiteral("peer-2"), userId, 1, 1);
    // Only the id is made equal; time and sequence number still differ, so the id has to be enough
    // to recognise the repeat.
    copy->messageId = first->messageId;
    process(s, copy);

    EXPECT_EQ(stored(QStringLiteral("peer-2")), 2);
    EXPECT_EQ(announced.count(), 2);
    ASSERT_EQ(s.receiptArray().size(), 3);
    EXPECT_EQ(s.receiptArray().last()->messageId, first->messageId);
    EXPECT_TRUE(s.receiptArray().last()->isRepeat);   // no second sequence check
    // The unknown sender got a row, counted unread once per stored message.
    FMUserModel peer;
    peer.userId = QStringLiteral("peer-2");
    EXPECT_TRUE(JXUserObject::sharedInstance()->haveTheUser(peer));
    // Read by SQL from the table itself, so the check covers what was written and not an object
    // held in memory.
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select userNickname, unReadMsgs from friend where userId=?"), {QStringLiteral("peer-2")});
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ(rows->first().value("userNickname").toString(), QStringLiteral("name of peer-2"));
    EXPECT_EQ(rows->first().value("unReadMsgs").toInt(), 2);
}

// Unlike the one-to-one case, a group repeat is announced a second time: one row, but two
// announcements and two receipts, of which the second is marked as a repeat.
TEST_F(ProcessingTest, GroupDuplicateIsAcknowledgedAndAnnouncedAgain) {
    JXXMPP& s = ready();
    const QString room = QStringLiteral("room-123456789");
    auto first = incoming(QStringLiteral("member-1"), room, 2, 1);
    process(s, first);
    auto copy = incoming(QStringLiteral("member-1"), room, 2, 1);
    copy->messageId = first->messageId;
    process(s, copy);
    EXPECT_EQ(stored(room), 1);
    EXPECT_EQ(announced.count(), 2);
    ASSERT_EQ(s.receiptArray().size(), 2);
    EXPECT_FALSE(s.receiptArray().first()->isRepeat);
    EXPECT_TRUE(s.receiptArray().last()->isRepeat);
}

// A voice heard to its end stays played: the same record coming again (the
// service sending it anew after a link drop, a group's copy) leaves the
// stored row as it was, read mark and all.
TEST_F(ProcessingTest, APlayedVoiceArrivingAgainStaysPlayed) {
    JXXMPP& s = ready();
    // The conversation column says where the row is looked up: under the sender for one-to-one,
    // under the room for a group.
    const struct {
        const char* name;
        QString from, to, conversation;
        int chatType;
    } roads[] = {
        {"one-to-one", QStringLiteral("peer-7"), userId, QStringLiteral("peer-7"), 1},
        {"group", QStringLiteral("member-7"), QStringLiteral("room-987654321"), QStringLiteral("room-987654321"), 2},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.name);
        auto first = incoming(r.from, r.to, r.chatType, 3, QStringLiteral("http://files.invalid/v.amr"));
        first->isRead = qint64(0); // as the wire's records come
        process(s, first);
        auto heard = quibtest::storedMessage(r.conversation, first->messageId);
        ASSERT_TRUE(heard);
        // Guards the test itself: if the voice were stored as read from the start, the final check
        // would pass without proving anything.
        ASSERT_EQ(heard->isRead.toLongLong(), 0) << "unplayed as it came";
        ASSERT_TRUE(heard->markRead(false)); // played to its end
        auto copy = incoming(r.from, r.to, r.chatType, 3, QStringLiteral("http://files.invalid/v.amr"));
        copy->messageId = first->messageId;
        // The copy claims to be unread, so overwriting the stored row would show as a drop from 1
        // to 0.
        copy->isRead = qint64(0);
        process(s, copy);
        // Loaded anew, because the earlier object was read before the copy arrived and could not
        // show a change made by it.
        const auto kept = quibtest::storedMessage(r.conversation, first->messageId);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->isRead.toLongLong(), 1) << "still played";
    }
}

TEST_F(ProcessingTest, OwnGroupEchoIsNotStoredAgainButAnotherDeviceIs) {
    JXXMPP& s = ready();
    const QString room = QStringLiteral("room-223456789");
    auto echo = incoming(userId, room, 2, 1);
    // Replaces the "/pc" address with this session's own. That full address marks the echo; the
    // second message has the same user id but another resource, and is stored and announced.
    echo->fromId = s.myAddress();
    process(s, echo);
    EXPECT_EQ(stored(room), 0);
    EXPECT_EQ(s.receiptArray().size(), 1);
    EXPECT_EQ(announced.count(), 0);

    auto other = incoming(userId, room, 2, 1);   // same account, resource "pc"
    process(s, other);
    EXPECT_EQ(stored(room), 1);
    EXPECT_TRUE(other->isMultipleRelay == false);   // the address has a resource
    EXPECT_EQ(announced.count(), 1);
}

TEST_F(ProcessingTest, RoomControlMessageBecomesANoticeLineOfItsGroup) {
    JXXMPP& s = ready();
    const QString room = QStringLiteral("room-323456789");
    auto m = incoming(QStringLiteral("member-2"), userId, 1, 902, QStringLiteral("New name"));
    // The message is addressed one-to-one to the user, so it is objectId that decides the
    // conversation its line is filed in.
    m->objectId = room;
    process(s, m);
    ASSERT_EQ(stored(room), 1);
    auto line = quibtest::storedMessage(room, m->messageId);
    ASSERT_TRUE(line);
    // The row keeps the message's id, but its type is now 10 in place of the 902 that arrived.
    EXPECT_EQ(line->typeValue(), 10);
    EXPECT_EQ(s.receiptArray().size(), 1);
}

TEST_F(ProcessingTest, FramesAreProcessedInArrivalOrderAndABurstReloadsOnce) {
    // Has to exist before the frames arrive, so that the reload waits on the manual clock and not
    // on real time.
    BurstClock burst;
    NotificationLog reloads(FMNotificationNames::xmppAllMsgNotifaction);
    int hub = 0;
    auto sub = FMChangeHub::shared().messages().subscribe([&](const FMMessageUpdate& u) {
        if (u.has(FMMessageUpdate::New)) ++hub;
    });
    ready();
    server.addAccount(userId, QStringLiteral("token-1"));
    QStringList sentIds;
    for (int i = 0; i < 20; ++i) {
        Message::ChatMessage w;
        auto* head = w.mutable_messagehead();
        head->set_from("peer-9/pc");
        head->set_to(userId.toStdString());
        const QString id = QStringLiteral("frame-%1").arg(i);
        head->set_messageid(id.toStdString());
        head->set_chattype(1);
        w.set_fromuserid("peer-9");
        w.set_touserid(userId.toStdString());
        w.set_type(1);
        w.set_content(QStringLiteral("m%1").arg(i).toStdString());
        w.set_timesend(1700000000000LL + i);
        sentIds << id;
        // Live messages travel as ChatMessage bodies under command 10, whereas the offline bodies
        // above are OffChatMessage under 16.
        server.sendFrame(userId, 10, QByteArray::fromStdString(w.SerializeAsString()));
    }
    ASSERT_TRUE(waitFor([&] { return announced.count() == 20; }));
    QStringList got;
    for (int i = 0; i < announced.count(); ++i) got << announced.message(i)->messageId;
    EXPECT_EQ(got, sentIds);
    EXPECT_EQ(hub, 20);
    EXPECT_EQ(stored(QStringLiteral("peer-9")), 20);
    // The clock still stands at 0, so no reload may have been posted although all twenty messages
    // are stored. Moving it 800 ms releases one, and another 2000 ms brings no second.
    EXPECT_EQ(reloads.count(), 0);
    burst.advance(800);
    EXPECT_EQ(reloads.count(), 1);
    burst.advance(2000);
    EXPECT_EQ(reloads.count(), 1);
}

// The body looks like that of a live message; the true passed as the last argument of chatResult
// is what makes the announced message carry isPullMsg.
TEST_F(ProcessingTest, PulledRecordsArriveAsPulled) {
    JXXMPP& s = ready();
    Message::ChatMessage w;
    auto* head = w.mutable_messagehead();
    head->set_from("peer-7/pc");
    head->set_to(userId.toStdString());
    head->set_messageid("pulled-1");
    head->set_chattype(1);
    w.set_fromuserid("peer-7");
    w.set_touserid(userId.toStdString());
    w.set_type(1);
    w.set_content("from the repair");
    w.set_timesend(1700000000000LL);
    // Handed over as the gap repair hands a pulled record (JXSynSeqNo).
    s.chatResult(QByteArray::fromStdString(w.SerializeAsString()), JXPacketCmdChat, true);
    ASSERT_TRUE(waitFor([&] { return announced.count() == 1; }));
    EXPECT_TRUE(announced.message(0)->isPullMsg);
    ASSERT_EQ(stored(QStringLiteral("peer-7")), 1);
}

TEST_F(ProcessingTest, TypingRedPacketsAndTextAliases) {
    JXXMPP& s = ready();
    NotificationLog typing(FMNotificationNames::kXMPPMessageEnteringNotification);
    // Type 201 raises the typing notification and is acknowledged, yet leaves neither a row nor an
    // announcement.
    process(s, incoming(QStringLiteral("peer-3"), userId, 1, 201));
    EXPECT_EQ(typing.count(), 1);
    EXPECT_EQ(stored(QStringLiteral("peer-3")), 0);
    EXPECT_EQ(s.receiptArray().size(), 1);
    EXPECT_EQ(announced.count(), 0);

    // A red packet taken between two other people is none of ours (acknowledged all the same).
    process(s, incoming(QStringLiteral("peer-3"), QStringLiteral("peer-4"), 1, 83));
    EXPECT_EQ(s.receiptArray().size(), 2);
    EXPECT_EQ(stored(QStringLiteral("peer-4")), 0);

    // 1200 is stored as plain text.
    auto alias = incoming(QStringLiteral("peer-3"), userId, 1, 1200);
    process(s, alias);
    auto row = quibtest::storedMessage(QStringLiteral("peer-3"), alias->messageId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->typeValue(), 1);
    EXPECT_EQ(s.receiptArray().size(), 3);
}

// The early effects (unread sync, recall, expiry setting) see the receiver
// and type fixes already made: the expiry setting picks its conversation by
// toUserId.
TEST_F(ProcessingTest, EarlyEffectsSeeTheFixedReceiverAndType) {
    JXXMPP& s = ready();
    struct Seen { qint32 type; QString toUserId; };
    QList<Seen> seen;
    // A local class cannot capture the test's variables, so the list is reached through a pointer,
    // which must be set before the effects are wired in.
    struct EarlyLog : JXXMPPProcess::Effects {
        QList<Seen>* seen = nullptr;
        JXXMPPProcess::Outcome apply(JXXMPP&, JXXMPPProcess::Stage stage, const JXXMPP::Msg& m) override {
            // The hook is called for other stages too; recording just the early one keeps the list
            // at one entry per message. Returning Continue leaves the processing as it would be.
            if (stage == JXXMPPProcess::Stage::Early) seen->append({m->typeValue(), m->toUserId()});
            return JXXMPPProcess::Outcome::Continue;
        }
    } early;
    early.seen = &seen;
    // Declared after the effects object and therefore destroyed first, so the wiring does not
    // outlast the object it points to.
    FMScopedWiring<JXXMPPProcess::Effects> effectsWiring(&early);
    const QString room = QStringLiteral("abcdef0123456789abcdef01");
    struct Case { const char* what; QString to; QString toId; int chatType; qint64 type; qint32 type0; QString to0; };
    // The last two columns are what the early stage must see. In "group expiry" toUserId arrives
    // as the user's own id and must already be the room; in the two "keeps" cases it must stay
    // "kept" although toId names the user.
    const QList<Case> cases = {
        {"group expiry", userId, room, 2, 932, 932, room},
        {"one-to-one expiry", QStringLiteral("someone"), userId, 1, 932, 932, userId},
        {"group notice", userId, room, 2, 905, 905, room},
        {"text alias", userId, userId, 1, 1200, 1, userId},
        {"recall keeps its receiver", QStringLiteral("kept"), userId, 1, 202, 202, QStringLiteral("kept")},
        {"unread sync keeps its receiver", QStringLiteral("kept"), userId, 1, 1001, 1001, QStringLiteral("kept")},
    };
    for (const Case& c : cases) {
        seen.clear();
        auto m = incoming(QStringLiteral("peer-5"), c.to, c.chatType, c.type, QStringLiteral("7"));
        // The builder gives toId and toUserId the same value, so toId is set apart here to make
        // the two disagree.
        m->toId = c.toId;
        // Called directly, without settling: the early stage has to run inside the call, since the
        // list is checked at once.
        s.processMsg(m);
        ASSERT_EQ(seen.size(), 1) << c.what;
        EXPECT_EQ(seen.first().type, c.type0) << c.what;
        EXPECT_EQ(seen.first().toUserId, c.to0) << c.what;
    }
    settle();
}

TEST_F(ProcessingTest, InstalledEffectsEndTheProcessingTheWayTheyAnswer) {
    using JXXMPPProcess::Outcome;
    using JXXMPPProcess::Stage;
    JXXMPP& s = ready();
    struct StopAt : JXXMPPProcess::Effects {
        Stage stage = Stage::Early;
        Outcome outcome = Outcome::Continue;
        Outcome apply(JXXMPP&, Stage at, const JXXMPPProcess::Msg&) override {
            // Gives the chosen answer at one stage and Continue at the others, so each case tests
            // a single stopping point.
            return at == stage ? outcome : Outcome::Continue;
        }
    } effects;
    FMScopedWiring<JXXMPPProcess::Effects> effectsWiring(&effects);

    struct Case { const char* what; Stage stage; Outcome outcome; qint64 stored; int queued; int announced; };
    // A queued receipt shows up in the receipt array, an immediate one does not, so the third case
    // expects 0 there. The last case proves that a message passes whole through the same wiring:
    // one row, one receipt, one announcement.
    const QList<Case> cases = {
        {"early stop", Stage::Early, Outcome::Stop, 0, 0, 0},
        {"stop before storing, queued receipt", Stage::SingleStore, Outcome::StopQueuedReceipt, 0, 1, 0},
        {"stop after the sender, immediate receipt", Stage::AfterSender, Outcome::StopImmediateReceipt, 0, 0, 0},
        {"every stage goes on", Stage::Early, Outcome::Continue, 1, 1, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new peer per case starts from an empty conversation, so the row count can be compared
        // directly; receipts and announcements are shared by the cases and need the differences
        // taken below.
        const QString peer = QStringLiteral("peer-fx-%1").arg(++n);
        effects.stage = c.stage;
        effects.outcome = c.outcome;
        const qsizetype queuedBefore = s.receiptArray().size();
        const int announcedBefore = announced.count();
        process(s, incoming(peer, userId, 1, 1));
        EXPECT_EQ(stored(peer), c.stored) << c.what;
        EXPECT_EQ(s.receiptArray().size() - queuedBefore, c.queued) << c.what;
        EXPECT_EQ(announced.count() - announcedBefore, c.announced) << c.what;
    }
}
