// Conversation rows updated for many messages at once (JXLastMessageBatch)
// end exactly as one update per message leaves them: previews that move
// forward, backward and to no time, unread counts, mention marks, the creator
// aggregate row, the open conversation, friend requests, stored times of odd
// kinds, an id held by two rows, and several conversations interleaved. Inside
// a transaction the single updates are put off the same way (settled before
// any other statement, dropped with a rolled-back level).

#include "StoreTestSupport.h"

#include "storage/FDBServer.h"
#include "storage/JXLastMessageBatch.h"

#include <functional>

using namespace store_test;

namespace {

using Messages = QList<std::shared_ptr<JXMessageObject>>;

// Every row of "friend" (row number left out), in order.
QList<QVariantMap> friendRows() {
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT *, typeof(timeSend) AS timeKind, typeof(unReadMsgs) AS unreadKind FROM friend "
                       "ORDER BY _id"));
    QList<QVariantMap> out;
    if (rows)
        for (QVariantMap r : *rows) {
            r.remove(QStringLiteral("_id"));
            out << r;
        }
    return out;
}

struct Scenario {
    const char* what;
    std::function<void()> rows;     // the rows before
    std::function<Messages()> messages;
    uint countAsUnread = 1;
    QString open;                   // the conversation on screen
};

std::shared_ptr<JXMessageObject> timed(std::shared_ptr<JXMessageObject> m, const QVariant& t) {
    m->timeSend = t;
    return m;
}

} // namespace

class LastMessageBatchTest : public StoreTest {
protected:
    static void add(FMUserModel row) { ASSERT_TRUE(row.FDB_insert()) << row.userId.toStdString(); }
    static void set(const QString& sql, const QVariantList& values = {}) {
        ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(sql, values)) << sql.toStdString();
    }
    static void clearRows() { set(QStringLiteral("DELETE FROM friend")); }

    static void expectRows(const QList<QVariantMap>& expected) {
        const QList<QVariantMap> actual = friendRows();
        ASSERT_EQ(actual.size(), expected.size());
        for (qsizetype i = 0; i < actual.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "row " << i;
    }
    static void expectRecords(const Messages& actual, const Messages& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(actual[i]->timeSend, expected[i]->timeSend) << "message " << i;
            EXPECT_EQ(actual[i]->subType, expected[i]->subType) << "message " << i;
        }
    }

    // Runs a scenario each way and compares rows and records.
    void expectSameAsOneByOne(const Scenario& s) {
        SCOPED_TRACE(s.what);
        shown.id = s.open;
        s.rows();
        const Messages single = s.messages();
        for (const auto& m : single) m->updateUserLastMessage(s.countAsUnread);
        const QList<QVariantMap> expected = friendRows();

        clearRows();
        s.rows();
        const Messages batched = s.messages();
        {
            JXLastMessageBatch batch(s.countAsUnread);
            for (const auto& m : batched) batch.add(m);
        }
        expectRows(expected);
        expectRecords(batched, single);

        // The single updates inside one transaction are put off and settled at its commit.
        clearRows();
        s.rows();
        const Messages deferred = s.messages();
        ASSERT_TRUE(FDBDatabase::shared()->FDB_inTransaction([&] {
            for (const auto& m : deferred) m->updateUserLastMessage(s.countAsUnread);
            return true;
        }));
        expectRows(expected);
        expectRecords(deferred, single);
        clearRows();
        shown.id.clear();
    }
};

TEST_F(LastMessageBatchTest, RowsEndAsOneUpdatePerMessageLeavesThem) {
    auto peerRow = [] { add(makeRow(kPeer)); };
    auto series = [](const QList<double>& times, const QString& prefix = QStringLiteral("m")) {
        Messages out;
        int n = 0;
        for (double t : times) {
            const QString id = prefix + QString::number(++n);
            out << timed(incoming(id, QStringLiteral("text ") + id), t);
        }
        return out;
    };
    const Scenario scenarios[] = {
        {"newer and newer", peerRow, [&] { return series({1700000001, 1700000002, 1700000003}); }},
        {"newer and newer, not counted", peerRow, [&] { return series({1700000001, 1700000002, 1700000003}); }, 0},
        {"older and older", peerRow, [&] { return series({1700000003, 1700000002, 1700000001}); }},
        {"back and forth with equal times", peerRow,
         [&] { return series({1700000002, 1700000001, 1700000002, 1700000005, 1700000004}); }},
        {"the row already newer",
         [] {
             add(makeRow(kPeer));
             set("UPDATE friend SET timeSend=?, content='kept', unReadMsgs=3 WHERE userId=?", {1800000000.0, kPeer});
         },
         [&] { return series({1700000001, 1700000002}); }},
        {"empty contents clear the time; a row at 0 or NULL takes them",
         [] {
             add(makeRow(kPeer));
             set("UPDATE friend SET timeSend=0 WHERE userId=?", {kPeer});
         },
         [&] {
             Messages m = series({1700000001});
             m << timed(incoming("blank1", ""), 1700000002) << timed(incoming("blank2", ""), QVariant())
               << timed(incoming("later", "later"), 1700000003) << timed(incoming("blank3", ""), 1700000004);
             return m;
         }},
        {"stored times of other kinds",
         [] {
             add(makeRow(kPeer));
             add(makeRow(QStringLiteral("20003")));
             add(makeRow(QStringLiteral("20004")));
             set("UPDATE friend SET timeSend='1600000000' WHERE userId=?", {kPeer});
             set("UPDATE friend SET timeSend=1700000002 WHERE userId='20003'");
             set("UPDATE friend SET timeSend=x'01' WHERE userId='20004'");
         },
         [&] {
             Messages m = series({1700000001, 1700000003});
             for (const QString& id : {QStringLiteral("20003"), QStringLiteral("20004")})
                 for (double t : {1700000001.0, 1700000002.0, 1700000003.0}) {
                     auto one = timed(incoming(id + QString::number(t), "x"), t);
                     one->setFromUserId(id);
                     m << one;
                 }
             return m;
         }},
        {"no row for the conversation", [] {}, [&] { return series({1700000001}); }},
        {"an id held by two rows",
         [] {
             add(makeRow(QStringLiteral("20003")));
             set("INSERT INTO friend (userId, userType, status, timeSend, content) VALUES (?,0,2,1700000002,'a')",
                 {kPeer});
             set("INSERT INTO friend (userId, userType, status, timeSend, content) VALUES (?,0,2,0,'b')", {kPeer});
         },
         [&] {
             Messages m;
             for (double t : {1700000001.0, 1700000003.0, 1700000002.0}) {
                 auto other = timed(incoming(QStringLiteral("o%1").arg(t), "other"), t);
                 other->setFromUserId(QStringLiteral("20003"));
                 m << timed(incoming(QStringLiteral("p%1").arg(t), "peer"), t) << other;
             }
             return m;
         }},
        {"the open conversation", peerRow, [&] { return series({1700000001, 1700000002}); }, 1, kPeer},
        {"friend requests are a flag",
         [] { add(makeRow(QStringLiteral("LOCAL_10001"), 1000, 8)); },
         [] {
             Messages m;
             for (int i = 1; i <= 3; ++i) {
                 auto request = timed(incoming(QStringLiteral("fr%1").arg(i), "add me"), 1700000000 + i);
                 request->type = qint64(500);
                 m << request;
             }
             return m;
         }},
        {"group: mentions, a followed member, the unread end time",
         [] {
             FMUserModel room = makeRow(kRoom, 10);
             room.offlineNoPushMsg = true;
             add(room);
             set("UPDATE friend SET groupUnReadCountEndTime=1700000002.5 WHERE userId=?", {kRoom});
             const QString members = "GroupMember_" + room.roomId;
             set(QString("CREATE TABLE IF NOT EXISTS \"%1\" (userId TEXT, isFollowMemberForNoPush)").arg(members));
             set(QString("DELETE FROM \"%1\"").arg(members));
             set(QString("INSERT INTO \"%1\" VALUES ('30003',1),('40004',0)").arg(members));
         },
         [] {
             Messages m;
             auto me = timed(groupIncoming("g1", "40004"), 1700000001);
             me->objectId = kMe;
             auto all = timed(groupIncoming("g2", "40004"), 1700000002);
             all->objectId = kRoom;
             auto followed = timed(groupIncoming("g3", "30003"), 1700000003);
             auto plain = timed(groupIncoming("g4", "40004"), 1700000004);
             auto mine = timed(groupIncoming("g5", kMe), 1700000005);
             m << me << all << followed << plain << mine;
             return m;
         }},
        {"creator accounts feed the aggregate row",
         [] {
             add(makeRow("gh_ann", 2));
             add(makeRow("gh_bob", 2));
             add(makeRow("LOCAL_10005", 1000, 8));
             add(makeRow("10000", 6, 8));
         },
         [] {
             Messages m;
             const struct { const char* from; int type; const char* content; double t; } items[] = {
                 {"gh_ann", 80, R"({"title":"Spring news"})", 1700000003},
                 {"gh_bob", 1, "Bob:hello", 1700000001},
                 {"gh_ann", 1, "newest", 1700000005},
                 {"gh_bob", 1, "older", 1700000004},
                 {"10000", 1, "system", 1700000009},
                 {"LOCAL_10005", 1, "feed", 1700000002},
             };
             int n = 0;
             for (const auto& item : items) {
                 auto one = timed(incoming(QStringLiteral("c%1").arg(++n), item.content), item.t);
                 one->setFromUserId(item.from);
                 one->fromUserName = QString::fromLatin1(item.from).mid(3);
                 one->type = qint64(item.type);
                 if (QLatin1String(item.from) == QLatin1String("10000")) one->subType = qint64(3);
                 m << one;
             }
             return m;
         }},
        {"several conversations interleaved",
         [] {
             add(makeRow(kPeer));
             add(makeRow(QStringLiteral("20003")));
             add(makeRow(kRoom, 10));
         },
         [] {
             Messages m;
             for (int i = 0; i < 12; ++i) {
                 const double t = 1700000000 + (i * 7) % 12;
                 if (i % 3 == 0) m << timed(incoming(QStringLiteral("a%1").arg(i), "a"), t);
                 else if (i % 3 == 1) m << timed(groupIncoming(QStringLiteral("b%1").arg(i)), t);
                 else {
                     auto other = timed(incoming(QStringLiteral("c%1").arg(i), "c"), t);
                     other->setFromUserId(QStringLiteral("20003"));
                     m << other;
                 }
             }
             return m;
         }},
    };
    for (const Scenario& s : scenarios) expectSameAsOneByOne(s);
}

TEST_F(LastMessageBatchTest, PreviewsAreWrittenAtFlushOnce) {
    add(makeRow(kPeer));
    JXLastMessageBatch batch(1);
    for (int i = 1; i <= 3; ++i) batch.add(timed(incoming(QStringLiteral("m%1").arg(i), "t"), 1700000000 + i));
    EXPECT_EQ(friendRow(kPeer).value("lastMsgId").toString(), QString()); // nothing yet
    batch.flush();
    EXPECT_EQ(friendRow(kPeer).value("lastMsgId").toString(), "m3");
    EXPECT_EQ(friendRow(kPeer).value("unReadMsgs").toInt(), 3);
    // A later run starts from the rows as they are now.
    batch.add(timed(incoming("m0", "old"), 1700000000));
    batch.add(timed(incoming("m4", "new"), 1700000004));
    batch.flush();
    EXPECT_EQ(friendRow(kPeer).value("lastMsgId").toString(), "m4");
    EXPECT_EQ(friendRow(kPeer).value("unReadMsgs").toInt(), 5);
}

// In a transaction: whatever runs a statement sees the rows as if each update
// had been written at once; a rolled-back level takes its updates along; a
// record changed after its update leaves the preview as it was.
TEST_F(LastMessageBatchTest, PutOffUpdatesInATransactionAreSettledBeforeAnyOtherStatement) {
    add(makeRow(kPeer));
    add(makeRow(QStringLiteral("20003")));
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(db->FDB_inTransaction([&] {
        auto first = timed(incoming("m1", "one"), 1700000001);
        first->updateUserLastMessage(1);
        first->content = QStringLiteral("changed afterwards");
        // A read settles: it sees the row as written.
        EXPECT_EQ(friendRow(kPeer).value("lastMsgId").toString(), "m1");
        EXPECT_EQ(friendRow(kPeer).value("content").toString(), "one");
        EXPECT_EQ(friendRow(kPeer).value("unReadMsgs").toInt(), 1);
        // A write in between comes after the update, as it would have.
        timed(incoming("m2", "two"), 1700000002)->updateUserLastMessage(1);
        FDBServer::clearUnRead(kPeer);
        timed(incoming("m3", "three"), 1700000003)->updateUserLastMessage(1);
        // A rolled-back inner level drops what was put off inside it only.
        EXPECT_FALSE(db->FDB_inTransaction([&] {
            auto other = timed(incoming("o1", "other"), 1700000004);
            other->setFromUserId(QStringLiteral("20003"));
            other->updateUserLastMessage(1);
            return false;
        }));
        // A record on the stack is written at once.
        JXMessageObject onStack = *timed(incoming("m4", "four"), 1700000004);
        onStack.updateUserLastMessage(1);
        return true;
    }));
    const QVariantMap peer = friendRow(kPeer);
    EXPECT_EQ(peer.value("lastMsgId").toString(), "m4");
    EXPECT_EQ(peer.value("unReadMsgs").toInt(), 2);
    const QVariantMap other = friendRow(QStringLiteral("20003"));
    EXPECT_EQ(other.value("lastMsgId").toString(), QString());
    EXPECT_EQ(other.value("unReadMsgs").toInt(), 0);

    // A preview written from a record changed after its update keeps the record as it was then.
    ASSERT_TRUE(db->FDB_inTransaction([&] {
        auto last = timed(incoming("m5", "five"), 1700000005);
        last->updateUserLastMessage(1);
        last->content = QStringLiteral("changed afterwards");
        last->messageId = QStringLiteral("m6");
        return true;
    }));
    EXPECT_EQ(friendRow(kPeer).value("lastMsgId").toString(), "m5");
    EXPECT_EQ(friendRow(kPeer).value("content").toString(), "five");
    const QString lastMessage = friendRow(kPeer).value("lastMessage").toString();
    EXPECT_TRUE(lastMessage.contains(QStringLiteral("\"five\""))) << lastMessage.toStdString();

    // Mixed counting in one run: each message counted as asked.
    ASSERT_TRUE(db->FDB_inTransaction([&] {
        timed(incoming("m7", "seven"), 1700000007)->updateUserLastMessage(0);
        timed(incoming("m8", "eight"), 1700000008)->updateUserLastMessage(1);
        return true;
    }));
    EXPECT_EQ(friendRow(kPeer).value("unReadMsgs").toInt(), 4);
}
