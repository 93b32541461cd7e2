// The sequence check: what one message does to a conversation's highest
// number, its missing list, its sync tasks and its pulls.
#include "SeqTestSupport.h"

using namespace seq_test;

namespace {

// One arriving number, tried on a conversation whose highest is 100, and what it must leave
// behind: the stored highest, the missing numbers as a comma-separated list, whether those were
// pulled at once, and the ends of a sync task.
struct GapCase {
    const char* name;
    qint64 arriving;
    QString max;          // afterwards
    QString lose;         // afterwards
    bool pulledAtOnce;
    QString taskStart;    // empty: no task
    QString taskEnd;
};

} // namespace

class GapCheckTest : public SeqTest {};

// The gaps lie on both sides of two switches. Four missing numbers are listed but not pulled,
// twenty and forty-nine are listed and pulled within the same call, and fifty (151 after 100)
// leave the list empty and become a task from the old highest, 100, to the arriving number, 151.
TEST_F(GapCheckTest, HighestHundredThenOneMessage) {
    const QString peer = QStringLiteral("peer-1");
    const GapCase cases[] = {
        {"next", 101, "101", "", false, "", ""},
        {"four missing", 105, "105", numbers(101, 104), false, "", ""},
        {"twenty missing", 121, "121", numbers(101, 120), true, "", ""},
        {"forty-nine missing", 150, "150", numbers(101, 149), true, "", ""},
        {"a task", 151, "151", "", false, "100", "151"},
        // A late message fills its place and leaves the highest alone.
        {"late", 90, "100", "", false, "", ""},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one peer, so its row, tasks and recorded pulls are cleared first.
        // Without this, 151 would simply follow the 150 of the case before it and make no task.
        FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("delete from friend"));
        JXSynTask::deleteTaskWithUserId(peer);
        storeConversation(peer, QStringLiteral("100"));
        pulls.pulls.clear();
        JXSynSeqNo& check = makeChecker();
        // Created after the setup and before the check, so the count covers this case alone.
        NotificationLog tasks(QStringLiteral("kUpdateMsgSynTask"));

        check.checkMsgSeqNo(incoming(peer, c.arriving));

        const QVariantMap row = storedRecord(peer);
        EXPECT_EQ(row.value("maxSeqNo").toString(), c.max);
        EXPECT_EQ(row.value("loseSeqNos").toString(), c.lose);
        // The checker's record in memory must agree with the stored row.
        EXPECT_EQ(check.records().value(peer).loseSeqNos, c.lose);
        // An ASSERT, because first() is not valid on an empty list. A failure here ends the whole
        // test, not just this case.
        ASSERT_EQ(pulls.pulls.size(), c.pulledAtOnce ? 1 : 0);
        if (c.pulledAtOnce) EXPECT_EQ(pulls.pulls.first().seqNos, c.lose);
        const auto stored = JXSynTask::getTaskWithUserId(peer);
        if (QString(c.taskStart).isEmpty()) {
            EXPECT_TRUE(stored.isEmpty());
            EXPECT_EQ(tasks.count(), 0);
        } else {
            ASSERT_EQ(stored.size(), 1);
            EXPECT_EQ(stored.first()->startSeqNo, c.taskStart);
            EXPECT_EQ(stored.first()->endSeqNo, c.taskEnd);
            ASSERT_EQ(tasks.count(), 1);
            EXPECT_EQ(tasks.objects.first().toString(), peer);
        }
        // The checker carries records in memory, so it goes before the next case replaces the row
        // beneath it.
        checker.reset();
    }
}

TEST_F(GapCheckTest, LateMessagesFillTheirPlaceWithoutReMarkingPresentNumbers) {
    const QString peer = QStringLiteral("peer-2");
    storeConversation(peer, QStringLiteral("100"));
    JXSynSeqNo& check = makeChecker();
    check.checkMsgSeqNo(incoming(peer, 104));   // 101..103 missing
    check.checkMsgSeqNo(incoming(peer, 102));   // arrives late
    EXPECT_EQ(storedRecord(peer).value("loseSeqNos").toString(), QStringLiteral("101,103"));
    EXPECT_EQ(storedRecord(peer).value("maxSeqNo").toString(), QStringLiteral("104"));
    // 90 is neither above the highest nor in the missing list, so it must change nothing. If it
    // pulled the highest back to 90, the 105 that follows would mark 91 to 104 as missing, among
    // them 102 and 104, which are already here.
    check.checkMsgSeqNo(incoming(peer, 90));
    check.checkMsgSeqNo(incoming(peer, 105));   // next after the kept highest: nothing new missing
    EXPECT_EQ(storedRecord(peer).value("loseSeqNos").toString(), QStringLiteral("101,103"));
    EXPECT_EQ(storedRecord(peer).value("maxSeqNo").toString(), QStringLiteral("105"));
}

TEST_F(GapCheckTest, WhatIsNotCheckedChangesNothing) {
    const QString peer = QStringLiteral("peer-3");
    storeConversation(peer, QStringLiteral("100"));
    JXSynSeqNo& check = makeChecker();
    // Checked like a live message, 130 would list 101 to 129 and, with twenty-nine missing, pull
    // them at once. The unchanged highest and the empty pull list therefore both depend on
    // isPullMsg.
    auto pulled = incoming(peer, 130);
    pulled->isPullMsg = true;
    auto unnumbered = incoming(peer, 0);
    auto stranger = incoming(QStringLiteral("nobody-9"), 500);   // no stored row
    for (const auto& m : {pulled, unnumbered, stranger}) check.checkMsgSeqNo(m);
    EXPECT_EQ(storedRecord(peer).value("maxSeqNo").toString(), QStringLiteral("100"));
    EXPECT_TRUE(storedRecord(QStringLiteral("nobody-9")).isEmpty());
    // An unknown sender gets neither a stored row nor a record in memory.
    EXPECT_FALSE(check.records().contains(QStringLiteral("nobody-9")));
    EXPECT_TRUE(pulls.pulls.isEmpty());
}

TEST_F(GapCheckTest, NewGapDeletesTasksStartingBelowIt) {
    const QString peer = QStringLiteral("peer-4");
    storeConversation(peer, QStringLiteral("100"));
    // 103 after 100 opens a gap at 101. The tasks from 20 and 99 start below it and go, though
    // their end, 400, lies far beyond it; the one from 300 has the same end and stays, so the
    // start alone decides.
    for (const char* start : {"20", "99", "300"}) {
        JXSynTask t;
        t.userId = peer;
        t.startSeqNo = QString::fromLatin1(start);
        t.endSeqNo = QStringLiteral("400");
        ASSERT_TRUE(t.insert());
    }
    makeChecker().checkMsgSeqNo(incoming(peer, 103));
    const auto left = JXSynTask::getTaskWithUserId(peer);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first()->startSeqNo, QStringLiteral("300"));
}

TEST_F(GapCheckTest, LiveOneToOneMessagesAreNotedWhileTheRecentListIsAwaited) {
    // No conversation is stored for this peer, so the noting cannot depend on a stored row.
    const QString peer = QStringLiteral("peer-5");
    JXSynSeqNo& check = makeChecker();
    check.checkMsgSeqNo(incoming(peer, 3));   // before the request: not noted
    window->isGetLastList = true;
    check.checkMsgSeqNo(incoming(peer, 4));
    check.checkMsgSeqNo(incoming(peer, 5));
    // Addressed to a room, this message must add neither its sender nor the room to the set. The
    // peer's two messages, 4 and 5, leave a single entry.
    auto group = incoming(QStringLiteral("someone"), 7);
    group->setToUserId(QStringLiteral("room-aaaaaaaaaaaa"));
    check.checkMsgSeqNo(group);
    EXPECT_EQ(window->receiveMsgUserIds, QSet<QString>{peer});
}

TEST_F(GapCheckTest, OfflineGroupGapIsRememberedUntilOffline) {
    const QString room = QStringLiteral("room-bbbbbbbbbbbb");
    storeConversation(room, QStringLiteral("10"), QString(), room);
    JXSynSeqNo& check = makeChecker();
    auto m = incoming(QStringLiteral("member"), 13);
    m->setToUserId(room);
    m->chatType = 2;
    m->isDelay = true;
    check.checkMsgSeqNo(m);
    // 13 after a highest of 10 leaves 11 and 12. The set holds the bare numbers, without the room
    // they belong to.
    EXPECT_EQ(check.groupOffLoseSeqNo(), (QSet<QString>{"11", "12"}));
    check.onLoginChanged(-1);
    EXPECT_TRUE(check.groupOffLoseSeqNo().isEmpty());
}

TEST_F(GapCheckTest, EndOfAnOfflineBatchPullsTheOneToOneRecords) {
    storeConversation(QStringLiteral("peer-6"), QStringLiteral("1"));
    storeConversation(QStringLiteral("peer-7"), QStringLiteral("1"));
    JXSynSeqNo& check = makeChecker();
    // 4 after 1 leaves 2 and 3 missing, too few to be pulled at once, so they wait for the end of
    // the batch.
    check.checkMsgSeqNo(incoming(QStringLiteral("peer-6"), 4));
    EXPECT_TRUE(pulls.pulls.isEmpty());
    // The closing message opens a gap of its own, 2, which must be recorded before the pull goes
    // out for it to be included.
    auto last = incoming(QStringLiteral("peer-7"), 3);
    last->isEndDelayMsg = true;
    check.checkMsgSeqNo(last);
    QStringList pulled;
    for (const auto& p : pulls.pulls) pulled << p.userId + ":" + p.seqNos;
    // Sorted, so that the order in which the conversations are pulled does not matter.
    pulled.sort();
    EXPECT_EQ(pulled, (QStringList{"peer-6:2,3", "peer-7:2"}));
}

// A turn of checks in one transaction (as the session runs them) puts the
// record writes off: the rows end as the checks one by one leave them, a read
// in between sees them, and a rolled-back turn leaves none behind.
TEST_F(GapCheckTest, ATurnInOneTransactionEndsAsTheChecksOneByOne) {
    const QStringList peers{QStringLiteral("peer-a"), QStringLiteral("peer-b")};
    // From 100 this takes in a next number (101), a small gap (104), late arrivals that fill it
    // (102, 103), a gap of twenty-five (130), a number long past (90) and a gap of sixty-eight
    // (200), which is more than the fifty that already make a task.
    const QList<qint64> arriving{101, 104, 102, 130, 103, 131, 90, 200};
    // Both runs start from the same rows and a new checker, and return the rows as read before
    // that checker is dropped.
    const auto run = [&](bool oneTransaction) {
        FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("delete from friend"));
        for (const QString& p : peers) {
            JXSynTask::deleteTaskWithUserId(p);
            storeConversation(p, QStringLiteral("100"));
        }
        JXSynSeqNo& check = makeChecker();
        const auto all = [&] {
            for (qint64 n : arriving)
                for (const QString& p : peers) check.checkMsgSeqNo(incoming(p, n));
        };
        if (oneTransaction) {
            // EXPECT, since an ASSERT does not compile in a lambda that returns a value.
            EXPECT_TRUE(FDBDatabase::shared()->FDB_inTransaction([&] {
                all();
                return true;
            }));
        } else {
            all();
        }
        QList<QVariantMap> rows;
        for (const QString& p : peers) rows << storedRecord(p);
        checker.reset();
        return rows;
    };
    const QList<QVariantMap> oneByOne = run(false);
    EXPECT_EQ(run(true), oneByOne);
    // Two runs that both did nothing would also compare equal; this pins the result to the last
    // number.
    EXPECT_EQ(oneByOne.first().value("maxSeqNo").toString(), QStringLiteral("200"));

    FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("delete from friend"));
    storeConversation(peers.first(), QStringLiteral("100"));
    JXSynSeqNo& check = makeChecker();
    // Returning false rolls the turn back. The reads inside it must already show 105 and the
    // missing 102 to 104, although their writes may still be waiting.
    EXPECT_FALSE(FDBDatabase::shared()->FDB_inTransaction([&] {
        check.checkMsgSeqNo(incoming(peers.first(), 101));
        check.checkMsgSeqNo(incoming(peers.first(), 105));
        EXPECT_EQ(storedRecord(peers.first()).value("maxSeqNo").toString(), QStringLiteral("105"));
        EXPECT_EQ(storedRecord(peers.first()).value("loseSeqNos").toString(), QStringLiteral("102,103,104"));
        return false;
    }));
    // Back to the row as stored before the turn, including the 101 that arrived without a gap.
    EXPECT_EQ(storedRecord(peers.first()).value("maxSeqNo").toString(), QStringLiteral("100"));
    EXPECT_EQ(storedRecord(peers.first()).value("loseSeqNos").toString(), QString());
    checker.reset();
}
