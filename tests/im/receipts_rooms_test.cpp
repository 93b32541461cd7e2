// Delivery receipts, joined rooms and the group pull after authentication,
// against the test IM server.
#include "ImTestSupport.h"

#include "im/JXRoomObject.h"
#include "im/JXRoomPool.h"
#include "storage/JXUserObject.h"
#include "im/Message.pb.h"
#include "foundation/FMNotificationNames.h"
#include "im/JXPacket.h"
#include "storage/FMUserModel.h"
#include "support/StoredMessage.h"

#include <QUuid>
#include <sqlite3.h>

using namespace im_test;

namespace {

std::shared_ptr<JXMessageObject> received(const QString& id) {
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = id;
    return m;
}

QStringList ids(const QString& prefix, int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("%1-%2").arg(prefix).arg(i);
    return out;
}

struct RoomLog : JXRoomObjectDelegate {
    int joins = 0;
    int leaves = 0;
    void xmppRoomDidJoin() override { ++joins; }
    void xmppRoomDidLeave() override { ++leaves; }
};

} // namespace

class ReceiptTest : public ImTest {
protected:
    // Logs in and lets the receipt timer start a fresh cycle of five ticks.
    JXXMPP& readySession() {
        JXXMPP& s = makeSession();
        loginAndWait(s);
        clock->advance(5);
        return s;
    }
    // A message to `peer` stored as sending, as the chat window does, then sent.
    JXXMPP::Msg sendStored(JXXMPP& s, const QString& peer, const QString& content) {
        auto m = textMessage(userId, peer, content);
        m->setMsgId();
        m->timeSend = clock->now();
        EXPECT_TRUE(m->insert());
        s.sendMessage(m);
        return m;
    }
    // A frame of the server as the session reads it.
    static QByteArray frame(const JXXMPP& s, int command, const google::protobuf::MessageLite& body) {
        const std::string bytes = body.SerializeAsString();
        return JXPacket::encode(command, QByteArray(bytes.data(), qsizetype(bytes.size())), s.mcode());
    }
    static QByteArray receiptFrame(const JXXMPP& s, const JXXMPP::Msg& m, qint64 seqNo) {
        Message::CommonSuccessProBuf r;
        r.mutable_messagehead()->set_messageid(m->messageId.toStdString());
        r.set_seqno(seqNo);
        return frame(s, JXPacketCmdServerReceipt, r);
    }
    // A text of `peer` to this account.
    QByteArray chatFrame(const JXXMPP& s, const QString& id, const QString& peer, const QString& content,
                         double at) const {
        Message::ChatMessage c;
        c.mutable_messagehead()->set_messageid(id.toStdString());
        c.mutable_messagehead()->set_from((peer + QStringLiteral("/android")).toStdString());
        c.mutable_messagehead()->set_to(userId.toStdString());
        c.mutable_messagehead()->set_chattype(1);
        c.set_fromuserid(peer.toStdString());
        c.set_touserid(userId.toStdString());
        c.set_type(1);
        c.set_content(content.toStdString());
        c.set_timesend(qint64(at * 1000));
        return frame(s, JXPacketCmdChat, c);
    }
};

TEST_F(ReceiptTest, BatchedOnEveryFifthTick) {
    JXXMPP& s = readySession();
    for (const QString& id : ids("a", 3)) s.addReceiptMsg(received(id));
    advance(4, 1);
    EXPECT_TRUE(server.receiptBatches(userId).isEmpty());
    advance(1, 1);
    ASSERT_TRUE(waitFor([&] { return server.receiptBatches(userId).size() == 1; }));
    EXPECT_EQ(server.receiptBatches(userId).first(), ids("a", 3));
    EXPECT_TRUE(s.receiptArray().isEmpty());

    // One id alone, without a comma.
    s.addReceiptMsg(received(QStringLiteral("single")));
    advance(5, 1);
    ASSERT_TRUE(waitFor([&] { return server.receiptBatches(userId).size() == 2; }));
    EXPECT_EQ(server.receiptBatches(userId).last(), QStringList{QStringLiteral("single")});
}

TEST_F(ReceiptTest, HundredQueuedGoOutAtOnce) {
    JXXMPP& s = readySession();
    const QStringList all = ids("b", 100);
    for (int i = 0; i < 99; ++i) s.addReceiptMsg(received(all[i]));
    settle();
    EXPECT_TRUE(server.receiptBatches(userId).isEmpty());
    s.addReceiptMsg(received(all[99]));
    ASSERT_TRUE(waitFor([&] { return server.receiptBatches(userId).size() == 1; }));
    EXPECT_EQ(server.receiptBatches(userId).first(), all);
}

TEST_F(ReceiptTest, NeverLostWhileTheSessionIsBetweenMasks) {
    JXXMPP& s = readySession();
    server.dropConnection(userId);
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == -1; }));
    const QStringList held = ids("c", 120);   // more than a batch, no mask
    for (const QString& id : held) s.addReceiptMsg(received(id));
    advance(5, 1);                             // a flush without a mask
    EXPECT_EQ(s.receiptArray().size(), 120);

    advance(5.5, 0.5);                         // the login 10 s after the drop
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == 1; }));
    advance(5, 1);
    ASSERT_TRUE(waitFor([&] { return server.receiptBatches(userId).size() == 1; }));
    EXPECT_EQ(server.receiptBatches(userId).first(), held);
    EXPECT_TRUE(s.receiptArray().isEmpty());
}

// One read of the socket: the server's receipts of three sent messages with
// two chat records from the peer between them. The receipts are stored in one
// transaction, before the records, which keep their order.
TEST_F(ReceiptTest, ReceiptsAroundChatRecordsOfOneReadLandTogetherBeforeTheRecords) {
    const QString peer = QStringLiteral("peer-user");
    server.setAckPolicy([](const Message::ChatMessage&) { return -1; });   // the test answers
    JXXMPP& s = readySession();
    FMUserModel peerRow;   // the conversation row the records bring up to date
    peerRow.userId = peer;
    ASSERT_TRUE(peerRow.FDB_write());
    AnnouncedLog announced;
    QList<std::shared_ptr<JXMessageObject>> sent;
    for (int i = 0; i < 3; ++i) sent << sendStored(s, peer, QStringLiteral("mine %1").arg(i));
    const auto receipt = [&](const JXXMPP::Msg& m, qint64 seqNo) { return receiptFrame(s, m, seqNo); };
    QStringList chatIds;
    const auto chat = [&](const QString& content, double at) {
        chatIds << QUuid::createUuid().toString(QUuid::Id128);
        return chatFrame(s, chatIds.last(), peer, content, at);
    };
    const double t = clock->now();
    // Appended one by one: the operands of a chain of + may be evaluated in
    // any order, and chat() records its id as it is called.
    QByteArray read = receipt(sent[0], 11);
    read += chat(QStringLiteral("theirs 1"), t + 1);
    read += receipt(sent[1], 12);
    read += chat(QStringLiteral("theirs 2"), t + 2);
    read += receipt(sent[2], 13);

    int commits = 0;
    sqlite3* db = FDBDatabase::shared()->db();
    sqlite3_commit_hook(db, [](void* count) { ++*static_cast<int*>(count); return 0; }, &commits);
    s.readData(read);
    sqlite3_commit_hook(db, nullptr, nullptr);
    EXPECT_EQ(commits, 1);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i]->isSend.toInt(), 1);
        const auto row = quibtest::storedMessage(peer, sent[i]->messageId);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->isSend.toInt(), 1);
        EXPECT_EQ(row->seqNo.toLongLong(), 11 + i);
        EXPECT_DOUBLE_EQ(row->timeReceive.toDouble(), sent[i]->timeReceive.toDouble());
    }
    EXPECT_TRUE(s.poolSend().isEmpty());

    // The records follow in their order: the conversation ends on the last.
    ASSERT_TRUE(waitFor([&] { return announced.count() == 2; }));
    EXPECT_EQ(announced.messageIds, chatIds);
    const auto conversation = FDBModel::FDB_read<FMUserModel>(peer);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->content, QStringLiteral("theirs 2"));
    EXPECT_EQ(conversation->unReadMsgs, 2);
}

// A read of many receipts, in two conversations, one of them for a message
// the server acknowledged twice: every row is stored as the receipts one
// after the other leave it, the twice-acknowledged one at the later number.
TEST_F(ReceiptTest, ManyReceiptsOfOneReadStoreEachRowAsItsLastReceiptLeavesIt) {
    server.setAckPolicy([](const Message::ChatMessage&) { return -1; });   // the test answers
    JXXMPP& s = readySession();
    const QStringList peers = {QStringLiteral("peer-many-a"), QStringLiteral("peer-many-b")};
    struct Sent {
        QString peer;
        JXXMPP::Msg record;
        qint64 seqNo;
    };
    QList<Sent> sent;
    // 70 and 5: runs of every size the rows are written by, and a single one.
    for (int i = 0; i < 75; ++i) {
        const QString& peer = peers[i < 70 ? 0 : 1];
        sent.append({peer, sendStored(s, peer, QStringLiteral("mine %1").arg(i)), 100 + i});
    }
    QByteArray read;
    for (const Sent& m : sent) read += receiptFrame(s, m.record, m.seqNo);
    read += receiptFrame(s, sent[3].record, 500);   // the same message again
    sent[3].seqNo = 500;
    s.readData(read);
    for (const Sent& m : sent) {
        SCOPED_TRACE(m.record->content.toStdString());
        const auto row = quibtest::storedMessage(m.peer, m.record->messageId);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->isSend.toInt(), 1);
        EXPECT_EQ(row->seqNo.toLongLong(), m.seqNo);
        EXPECT_DOUBLE_EQ(row->timeReceive.toDouble(), m.record->timeReceive.toDouble());
    }
    EXPECT_TRUE(s.poolSend().isEmpty());
}

// A read of more records than a slice stores: they are stored in slices on
// the turns after it, and the receipt that came before them is applied by
// the read's end, before the first of them is processed.
TEST_F(ReceiptTest, AReceiptIsAppliedBeforeTheRecordsAfterItInALongRead) {
    const QString peer = QStringLiteral("peer-long-read");
    server.setAckPolicy([](const Message::ChatMessage&) { return -1; });   // the test answers
    JXXMPP& s = readySession();
    const auto mine = sendStored(s, peer, QStringLiteral("mine"));
    int processed = 0;
    int stateAtFirst = -99;
    s.setMessageHandler([&](const JXXMPP::Msg&) {
        if (processed++ == 0) stateAtFirst = mine->isSend.toInt();
    });
    QByteArray read = receiptFrame(s, mine, 21);
    for (int i = 0; i < 2100; ++i)
        read += chatFrame(s, QStringLiteral("long-%1").arg(i), peer, QStringLiteral("theirs"), clock->now());
    s.readData(read);
    EXPECT_EQ(mine->isSend.toInt(), 1) << "the receipt waits for no record";
    EXPECT_EQ(mine->seqNo.toLongLong(), 21);
    ASSERT_TRUE(waitFor([&] { return processed == 2100; }));
    EXPECT_EQ(stateAtFirst, 1);
}

// A sent record's state and the time it took it are set in one place, on the
// session's clock, and stored as the record holds them: acknowledged alone or
// with another in one read, waiting again after a time-out, failed at once.
TEST_F(ReceiptTest, SendStatesAreStampedOnTheSessionsClock) {
    const QString peer = QStringLiteral("peer-clock");
    server.setAckPolicy([](const Message::ChatMessage&) { return -1; });   // the test answers
    JXXMPP& s = readySession();
    const auto send = [&] { return sendStored(s, peer, QStringLiteral("stamped")); };
    const auto receipt = [&](const JXXMPP::Msg& m, qint64 seqNo) { return receiptFrame(s, m, seqNo); };
    const auto first = send(), second = send(), third = send(), waiting = send();
    struct Case {
        const char* what;
        double after;   // seconds from the case before
        std::function<void()> act;
        JXXMPP::Msg record;
        int state;
    };
    const QList<Case> cases = {
        {"acknowledged alone", 7, [&] { s.readData(receipt(first, 1)); }, first, 1},
        {"acknowledged with another in one read", 7, [&] { s.readData(receipt(second, 2) + receipt(third, 3)); },
         third, 1},
        // Its 20 s wait ends with this case's step of the clock.
        {"waiting again after its time-out", 6, [] {}, waiting, 0},
        {"failed at once without a connection", 7, [&] {
             server.dropConnection(userId);
             EXPECT_TRUE(waitFor([&] { return s.isLogined() == -1; }));
             s.sendMessage(waiting);
         }, waiting, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock->advance(c.after);
        c.act();
        EXPECT_EQ(c.record->isSend.toInt(), c.state);
        EXPECT_DOUBLE_EQ(c.record->timeReceive.toDouble(), clock->now());
        const auto row = quibtest::storedMessage(peer, c.record->messageId);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->isSend.toInt(), c.state);
        EXPECT_DOUBLE_EQ(row->timeReceive.toDouble(), clock->now());
    }
}

TEST_F(ReceiptTest, SequenceCheckRunsLaterForNewMessagesOnly) {
    JXXMPP& s = readySession();
    SeqCheckLog seqLog(s);
    const QStringList& checked = seqLog.seqChecks;
    auto fresh = received(QStringLiteral("fresh"));
    auto repeat = received(QStringLiteral("repeat"));
    repeat->isRepeat = true;
    s.addReceiptMsg(fresh);
    s.addReceiptMsg(repeat);
    EXPECT_TRUE(checked.isEmpty());   // on the main queue, after this
    settle();
    EXPECT_EQ(checked, QStringList{QStringLiteral("fresh")});
}

class RoomTest : public ImTest {};

TEST_F(RoomTest, AnswersReachTheRoomThatAsked) {
    JXXMPP& s = makeSession();
    loginAndWait(s);
    JXRoomPool& pool = *s.roomPool();
    auto logA = std::make_shared<RoomLog>();
    auto logB = std::make_shared<RoomLog>();
    // Both requests are out before the first answer arrives.
    auto a = pool.joinRoom(QStringLiteral("room-a-aaaaaaaa"), QStringLiteral("A"), {}, false);
    a->delegate = logA;
    auto b = pool.joinRoom(QStringLiteral("room-b-bbbbbbbb"), QStringLiteral("B"), {}, false);
    b->delegate = logB;
    ASSERT_TRUE(waitFor([&] { return a->isConnected && b->isConnected; }));
    EXPECT_EQ(logA->joins, 1);
    EXPECT_EQ(logB->joins, 1);
    EXPECT_EQ(a->nickName, userId);
    EXPECT_EQ(a->fullJid, a->roomJid);

    // A pooled jid answers the same room and sends nothing.
    EXPECT_EQ(pool.joinRoom(QStringLiteral("room-a-aaaaaaaa"), QString(), {}, false), a);
    EXPECT_EQ(pool.joinRoom(QString(), QString(), {}, false), nullptr);
    settle();
    EXPECT_EQ(server.groupRequests(userId).size(), 2);

    // Leaving: the exit goes out, the room leaves the pool, its answer is dropped.
    pool.delRoom(QStringLiteral("room-a-aaaaaaaa"));
    EXPECT_EQ(pool.count(), 1);
    ASSERT_TRUE(waitFor([&] { return server.groupRequests(userId).size() == 3; }));
    EXPECT_EQ(server.groupRequests(userId).last(), qMakePair(QStringLiteral("room-a-aaaaaaaa"), true));
    ASSERT_TRUE(waitFor([&] { return logA->leaves == 1; }));   // `a` is still held here
    EXPECT_FALSE(a->isConnected);
    EXPECT_TRUE(b->isConnected);
}

TEST_F(RoomTest, RefusalsChangeNothingAndUnconnectedRoomsSendNoExit) {
    JXXMPP& s = makeSession();
    loginAndWait(s);
    server.setGroupReplyStatus(0);
    auto r = s.roomPool()->joinRoom(QStringLiteral("room-c-cccccccc"), QString(), {}, false);
    ASSERT_TRUE(waitFor([&] { return server.groupRequests(userId).size() == 1; }));
    settle();
    EXPECT_FALSE(r->isConnected);
    r->leave();
    s.roomPool()->delRoom(QStringLiteral("room-c-cccccccc"));
    settle();
    EXPECT_EQ(server.groupRequests(userId).size(), 1);
    EXPECT_EQ(s.roomPool()->count(), 0);
}

// A room whose members the service names takes in only those: a join by
// anyone else is refused and makes no member, and that account's messages
// to the room are refused (an error frame naming them): neither numbered,
// kept nor acknowledged. A member it names, and anyone in a room it names
// no members of, joins and speaks.
TEST_F(RoomTest, ARoomTheServiceNamesMembersOfTakesInOnlyThem) {
    const QString others = QStringLiteral("room-others-001"), ours = QStringLiteral("room-ours-00001");
    const QString free = QStringLiteral("room-free-00001");
    server.addRoomMember(others, QStringLiteral("someone"));
    server.addRoomMember(ours, QStringLiteral("someone"));
    server.addRoomMember(ours, userId);
    JXXMPP& s = makeSession();
    loginAndWait(s);
    struct Case {
        const char* what;
        QString room;
        bool inIt; // the account is a member there and speaks
    };
    const Case cases[] = {
        {"a room the service names others as members of", others, false},
        {"a room the service names the account a member of", ours, true},
        {"a room the service names no members of", free, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto log = std::make_shared<RoomLog>();
        const qsizetype asked = server.groupRequests(userId).size();
        auto r = s.roomPool()->joinRoom(c.room, QString(), {}, false);
        r->delegate = log;
        ASSERT_TRUE(waitFor([&] { return server.groupRequests(userId).size() == asked + 1; }));
        settle();
        EXPECT_EQ(r->isConnected, c.inIt);
        EXPECT_EQ(log->joins, c.inIt ? 1 : 0);
        EXPECT_EQ(server.isRoomMember(c.room, userId), c.inIt);

        auto m = textMessage(userId, c.room, QStringLiteral("hello room"));
        m->setMsgId();
        const qsizetype taken = server.chatsTaken(userId).size();
        s.sendMessage(m, c.room);
        ASSERT_TRUE(waitFor([&] { return server.chatsTaken(userId).size() == taken + 1; }));
        settle();
        EXPECT_EQ(server.ackCount(m->messageId), c.inIt ? 1 : 0);
        bool kept = false;
        for (const auto& logged : server.messageLog())
            kept = kept || logged.conversation == quibtest::TestIMServer::roomConversation(c.room);
        EXPECT_EQ(kept, c.inIt);
    }
}

class GroupPullTest : public ImTest {
protected:
    void storeGroup(const QString& jid, const QString& joinSeqNo = QStringLiteral("0"), int unread = 0) {
        FMUserModel g;
        g.userId = jid;
        g.setUserNickname(jid);
        g.roomId = QStringLiteral("r-") + jid; // a group: its jid and its server id
        g.groupStatus = 0;
        g.joinSeqNo = joinSeqNo;
        g.unReadMsgs = unread;
        ASSERT_TRUE(JXUserObject::sharedInstance()->insertRoom(g));
    }

    Message::ChatMessage groupMessage(const QString& room, const QString& from, const QString& content,
                                      double timeSend) {
        Message::ChatMessage m;
        m.mutable_messagehead()->set_from((from + "/mac").toStdString());
        m.mutable_messagehead()->set_chattype(2);
        m.set_fromuserid(from.toStdString());
        m.set_touserid(room.toStdString());
        m.set_type(1);
        m.set_content(content.toStdString());
        m.set_timesend(qint64(timeSend * 1000));
        return m;
    }
};

TEST_F(GroupPullTest, PullAfterAuthenticationStoresWhatTheAnswerBrings) {
    const QString room = QStringLiteral("room-pull-000001");
    storeGroup(room, QStringLiteral("1"), 2);
    for (const QString& member : {QStringLiteral("other"), userId}) server.addRoomMember(room, member);
    const double t = clock->now();
    server.postGroupMessage(groupMessage(room, QStringLiteral("other"), QStringLiteral("before joining"), t - 50));
    server.postGroupMessage(groupMessage(room, QStringLiteral("other"), QStringLiteral("one"), t - 40));
    server.postGroupMessage(groupMessage(room, userId, QStringLiteral("mine"), t - 30));
    server.postGroupMessage(groupMessage(room, QStringLiteral("other"), QStringLiteral("two"), t - 20));

    JXXMPP& s = makeSession();
    AnnouncedLog announced;
    NotificationLog reload(FMNotificationNames::xmppAllMsgNotifaction);

    loginAndWait(s);
    advance(0.6);
    ASSERT_TRUE(waitFor([&] { return reload.count() == 1; }));
    // The entry: the room, the last offline time plus the server offset in ms (0 here), no number.
    EXPECT_EQ(server.pullRequests(userId).first(), QStringList{room + ",0,"});
    // Everything after the join number is stored in the room's table.
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT content, toUserId FROM \"msg_%1\" ORDER BY timeSend").arg(room));
    ASSERT_TRUE(rows);
    QStringList stored;
    for (const auto& r : *rows) {
        stored << r.value("content").toString();
        EXPECT_EQ(r.value("toUserId").toString(), room);
    }
    EXPECT_EQ(stored, (QStringList{"one", "mine", "two"}));
    // Only others' messages are announced.
    QStringList shown;
    for (int i = 0; i < announced.count(); ++i) shown << announced.message(i)->content;
    EXPECT_EQ(shown, (QStringList{"one", "two"}));
    // Four counted by the server plus two unread, less the skipped one and the own one.
    EXPECT_EQ(JXUserObject::sharedInstance()->getUserById(room)->unReadMsgs, 4);

    // A second pull of the same messages stores nothing twice.
    s.pullBatchGroupMessageReqWithJidListArray({room + ",0,"});
    ASSERT_TRUE(waitFor([&] { return reload.count() == 2; }));
    EXPECT_EQ(storage_test::countRows(QStringLiteral("msg_") + room), 3);
}

TEST_F(GroupPullTest, EntryTimeComesFromTheLastMessageOrTheOfflineTime) {
    storeGroup(QStringLiteral("room-with-last-01"));
    storeGroup(QStringLiteral("room-without-001"));
    timeDifference = 2500;
    // The newest stored message of the first room.
    auto last = textMessage(QStringLiteral("other"), QStringLiteral("room-with-last-01"), QStringLiteral("last"));
    last->setMsgId();
    last->timeSend = 1700000000.25;
    last->isSend = 1;
    ASSERT_TRUE(last->insert(QStringLiteral("room-with-last-01")));
    JXXMPP& s = makeSession();
    s.identity().setLastOfflineTime(1700000100.5);
    loginAndWait(s);
    advance(0.6);
    ASSERT_TRUE(waitFor([&] { return server.pullRequests(userId).size() == 1; }));
    QStringList entries = server.pullRequests(userId).first();
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"room-with-last-01,1700000000250,", "room-without-001,1700000103000,"}));
}

// A pull's window ends at the server's now, on the clock its start is
// given on: a local clock behind the server's would leave out what the
// server took meanwhile.
TEST_F(GroupPullTest, APullEndsAtTheServersNow) {
    storeGroup(QStringLiteral("room-end-time-01"));
    timeDifference = 90000;
    JXXMPP& s = makeSession();
    loginAndWait(s);
    const double asked = clock->now();
    advance(0.6);
    ASSERT_TRUE(waitFor([&] { return server.pullEndTimes(userId).size() == 1; }));
    // Sent within that step of the clock, 90 s ahead of it.
    const double end = double(server.pullEndTimes(userId).first());
    EXPECT_GE(end, std::trunc(asked * 1000.0) + 90000);
    EXPECT_LE(end, clock->now() * 1000.0 + 90000);
}

TEST_F(GroupPullTest, NegativeUnreadIsNotStored) {
    const QString room = QStringLiteral("room-neg-0000001");
    storeGroup(room, QStringLiteral("5"));
    server.addRoomMember(room, QStringLiteral("other"));
    for (int i = 0; i < 3; ++i)
        server.postGroupMessage(groupMessage(room, QStringLiteral("other"), QStringLiteral("old"), clock->now() - 10));
    JXXMPP& s = makeSession();
    // The server claims fewer than it sends: the count must not go below 0.
    Message::PullGroupMessageRespProBuf reply;
    reply.set_jid(room.toStdString());
    reply.set_count(1);
    for (int i = 0; i < 3; ++i) {
        auto* o = reply.add_messagelist();
        o->mutable_messagehead()->set_chattype(2);
        o->set_fromuserid("other");
        o->set_type(1);
        o->set_seqno(i + 1);   // all at or below the join number
    }
    const std::string body = reply.SerializeAsString();
    s.roomPullMessageResp(QByteArray(body.data(), qsizetype(body.size())));
    EXPECT_EQ(JXUserObject::sharedInstance()->getUserById(room)->unReadMsgs, 0);
}

TEST_F(GroupPullTest, EveryTimerOfTheSessionStopsWhenItEnds) {
    struct Case {
        const char* what;
        bool room;      // a joined room: the group pull waits 0.5 s after the authentication
        bool pending;   // a sent message the server never acknowledges: its resend timer waits
    };
    const Case cases[] = {
        {"a resend waiting", false, true},
        {"the group pull waiting", true, false},
        {"both waiting", true, true},
    };
    server.setAckPolicy([](const Message::ChatMessage&) { return -1; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.room) storeGroup(QStringLiteral("room-timer-00001"));
        JXXMPP& s = makeSession();
        loginAndWait(s);
        const int idle = clock->pending();
        if (c.pending) s.sendMessage(textMessage(userId, QStringLiteral("peer-timer"), QStringLiteral("waits")));
        EXPECT_GE(clock->pending(), idle + (c.pending ? 1 : 0));
        settle();
        sessions.clear();
        EXPECT_EQ(clock->pending(), 0) << "a timer outlived its session";
        clock->advance(1);
        EXPECT_TRUE(server.pullRequests(userId).isEmpty()) << "the ended session pulled";
    }
}
