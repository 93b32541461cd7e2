// Nested transactions: each inner level is a savepoint of its own.

#include "foundation/FMReports.h"
#include "foundation/FMWiring.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/FMUserModel.h"
#include "storage/StorageTestSupport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>

using namespace storage_test;

namespace {

// One level of a nested run: it writes `value`, runs its inner levels, writes
// `value` + 100 after them, and answers `ok` (or throws).
struct Level {
    int value;
    // The defaults let a case name only the leading members: {2, false} is a level that writes 2
    // and 102, answers false, does not throw and has no inner levels.
    bool ok = true;
    bool throws = false;
    QList<Level> inner = {};
};

// Sorted by value, so an expected list is ascending whatever the order of writing. Siblings 2
// (failing) and 3 inside 1 write 1, 2, 102, 3, 103, 101, and what stays reads back as 1, 3, 101,
// 103.
QList<int> storedValues() {
    QList<int> out;
    FDBDatabase::shared()->FDB_enumerateQuery(QStringLiteral("SELECT a FROM t ORDER BY a"), {},
                                              [&](const QVariantMap& row) { out << row.value("a").toInt(); });
    return out;
}

// Runs the level as one transaction block and recurses from inside it, so an inner level's block
// is nested in its parent's. The trace line is added only after the block has ended, which is why
// the innermost answers come first. An exception is caught at the level that threw it, so the
// parent sees an ordinary return and goes on to its second write.
bool runLevel(const Level& level, QStringList& trace) {
    auto db = FDBDatabase::shared();
    bool answered = false;
    try {
        answered = db->FDB_inTransaction([&] {
            if (!db->FDB_executeUpdate("INSERT INTO t VALUES (?)", {level.value})) return false;
            // The inner answer is dropped on purpose: a failed inner level must not by itself fail
            // this one.
            for (const Level& inner : level.inner) runLevel(inner, trace);
            if (!db->FDB_executeUpdate("INSERT INTO t VALUES (?)", {level.value + 100})) return false;
            // Thrown after both writes, so there are rows to undo: level 2 has already stored 2
            // and 102.
            if (level.throws) throw std::runtime_error("thrown");
            return level.ok;
        });
    } catch (const std::runtime_error&) {
        trace << QStringLiteral("%1 threw").arg(level.value);
        return false;
    }
    // "kept" is this level's own answer only. An enclosing level that fails later still takes its
    // rows: "2 kept", "1 undone" leaves the table empty.
    trace << QStringLiteral("%1 %2").arg(level.value).arg(answered ? "kept" : "undone");
    return answered;
}

class TransactionTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        // The table is made before a test opens a level, so a rollback in the test takes rows but
        // not the table. The column has no type or constraint and takes integers, blobs and
        // repeated values alike.
        ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate("CREATE TABLE t (a)"));
    }
};

TEST_F(TransactionTest, InnerLevelsKeepOrUndoOnlyTheirOwnWork) {
    struct Case {
        const char* name;
        Level outer;
        QList<int> stored;
        QStringList trace; // innermost answers first
    };
    // For "middle fails", level 3 is kept into level 2, which then holds 2, 3, 103 and 102. Its
    // false answer undoes all four, and level 1 still adds 101, leaving 1 and 101.
    const QList<Case> cases = {
        {"inner fails, outer kept", {1, true, false, {{2, false}}}, {1, 101}, {"2 undone", "1 kept"}},
        {"inner kept, outer fails", {1, false, false, {{2, true}}}, {}, {"2 kept", "1 undone"}},
        {"inner throws, outer goes on", {1, true, false, {{2, true, true}}}, {1, 101}, {"2 threw", "1 kept"}},
        {"siblings: one fails, the other kept",
         {1, true, false, {{2, false}, {3, true}}}, {1, 3, 101, 103}, {"2 undone", "3 kept", "1 kept"}},
        {"three levels, all kept",
         {1, true, false, {{2, true, false, {{3, true}}}}}, {1, 2, 3, 101, 102, 103},
         {"3 kept", "2 kept", "1 kept"}},
        {"three levels, middle fails: innermost goes with it",
         {1, true, false, {{2, false, false, {{3, true}}}}}, {1, 101}, {"3 kept", "2 undone", "1 kept"}},
        {"three levels, innermost fails",
         {1, true, false, {{2, true, false, {{3, false}}}}}, {1, 2, 101, 102}, {"3 undone", "2 kept", "1 kept"}},
        {"three levels, outer fails: everything goes",
         {1, false, false, {{2, true, false, {{3, true}}}}}, {}, {"3 kept", "2 kept", "1 undone"}},
    };
    auto db = FDBDatabase::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows kept by the case before would otherwise show up in this one's stored values.
        ASSERT_TRUE(db->FDB_executeUpdate("DELETE FROM t"));
        QStringList trace;
        runLevel(c.outer, trace);
        EXPECT_EQ(trace, c.trace);
        EXPECT_EQ(storedValues(), c.stored);
        EXPECT_EQ(db->transactionDepth(), 0);
        // Asks SQLite itself, beside the wrapper's own depth count: autocommit is on only when no
        // transaction or savepoint is open.
        EXPECT_TRUE(sqlite3_get_autocommit(db->db())); // nothing left open
    }
}

// Begin, rollback and commit are called directly here, each ending the innermost open level. 1 and
// 3 are written at depth 1 and 2 at depth 2, so the one rollback takes only 2.
TEST_F(TransactionTest, ExplicitLevelsNestLikeBlocks) {
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(db->beginTransaction());
    ASSERT_TRUE(db->FDB_executeUpdate("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(db->beginTransaction());
    EXPECT_EQ(db->transactionDepth(), 2);
    ASSERT_TRUE(db->FDB_executeUpdate("INSERT INTO t VALUES (2)"));
    EXPECT_TRUE(db->rollback()); // only the inner level
    EXPECT_EQ(db->transactionDepth(), 1);
    ASSERT_TRUE(db->FDB_executeUpdate("INSERT INTO t VALUES (3)"));
    EXPECT_TRUE(db->commit());
    EXPECT_EQ(db->transactionDepth(), 0);
    EXPECT_EQ(storedValues(), (QList<int>{1, 3}));
}

// A statement that makes SQLite roll the whole transaction back takes the
// enclosing levels with it: what the outer block writes afterwards must not
// slip out as transactions of their own.
TEST_F(TransactionTest, ATransactionLostInsideAnInnerLevelRefusesLaterWrites) {
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE fatal (a)"));
    // RAISE(ROLLBACK) ends the whole SQLite transaction, savepoints included, while the C++ blocks
    // around it are still running. From then on SQLite is back in autocommit mode.
    ASSERT_TRUE(db->FDB_executeUpdate(
        "CREATE TRIGGER fatal_insert BEFORE INSERT ON fatal BEGIN SELECT RAISE(ROLLBACK, 'gone'); END"));
    // These start as true, so a false afterwards can only have come from the calls.
    bool innerAnswer = true, laterWrite = true, laterInner = true;
    const bool outer = db->FDB_inTransaction([&] {
        db->FDB_executeUpdate("INSERT INTO t VALUES (1)");
        innerAnswer = db->FDB_inTransaction([&] { return db->FDB_executeUpdate("INSERT INTO fatal VALUES (1)"); });
        laterWrite = db->FDB_executeUpdate("INSERT INTO t VALUES (2)");
        laterInner = db->FDB_inTransaction([&] { return db->FDB_executeUpdate("INSERT INTO t VALUES (3)"); });
        // The block claims success on purpose: the false that the outer level answers has to come
        // from the lost transaction, not from the block.
        return true;
    });
    EXPECT_FALSE(innerAnswer);
    EXPECT_FALSE(laterWrite);
    EXPECT_FALSE(laterInner);
    EXPECT_FALSE(outer);
    EXPECT_EQ(storedValues(), QList<int>{});
    EXPECT_EQ(db->transactionDepth(), 0);
    EXPECT_TRUE(db->FDB_executeUpdate("INSERT INTO t VALUES (4)")); // the connection works again
    EXPECT_EQ(storedValues(), QList<int>{4});
}

// The second thread starts while this one holds an open transaction with 1 in it. Had its write of
// 2 joined that transaction, the rollback would take it along with 1 and 3. The stored 2 shows
// that it ran on its own, whether the thread got to its write early or late.
TEST_F(TransactionTest, OtherThreadsWaitForTheHolderAndStayOutOfItsTransaction) {
    auto db = FDBDatabase::shared();
    std::thread other;
    bool otherWrote = false;
    EXPECT_FALSE(db->FDB_inTransaction([&] {
        db->FDB_executeUpdate("INSERT INTO t VALUES (1)");
        other = std::thread([&] { otherWrote = db->FDB_executeUpdate("INSERT INTO t VALUES (2)"); });
        // The end of an inner level must not let the waiting thread in, since the outer level is
        // still open.
        db->FDB_inTransaction([&] { return db->FDB_executeUpdate("INSERT INTO t VALUES (3)"); });
        return false;
    }));
    // Joined only after the block: the other thread waits for this transaction to end, so a join
    // inside it would never return. The join also makes otherWrote readable here.
    other.join();
    EXPECT_TRUE(otherWrote);
    EXPECT_EQ(storedValues(), QList<int>{2});
}

TEST_F(TransactionTest, AFailedMemberReplaceInsideATransactionKeepsTheOuterWork) {
    const QString room = QStringLiteral("5f0c2a9d4e4f1a8b7c6d5e4f");
    const QString members = FDBTableName::groupMemberTable(room);
    auto member = [](const char* text) { return QJsonDocument::fromJson(QByteArray(text)).toVariant(); };
    // This first write has to come before the trigger, which can only be created on a table that
    // exists.
    ASSERT_TRUE(FDBServer::writeGroupMemberList(
        room, QVariantList{member(R"({"userId": 1001, "nickname": "Ann"})"), member(R"({"userId": 1002})")}));
    auto db = FDBDatabase::shared();
    // RAISE(ABORT) undoes just the refused statement and leaves the transaction open, unlike the
    // ROLLBACK of the earlier test. The member rows changed before it must therefore be undone by
    // the replace's own level.
    ASSERT_TRUE(db->FDB_executeUpdate(
        QStringLiteral("CREATE TRIGGER refuse_666 BEFORE INSERT ON %1 WHEN NEW.userId = '666' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")
            .arg(FDBTableName::quoted(members))));

    bool replaced = true;
    EXPECT_TRUE(db->FDB_inTransaction([&] {
        db->FDB_executeUpdate("INSERT INTO t VALUES (1)");
        // Ann renamed, 1002 dropped, 1003 added, then 666 refused: none of it stays.
        replaced = FDBServer::writeGroupMemberList(
            room, QVariantList{member(R"({"userId": 1001, "nickname": "Anna"})"), member(R"({"userId": 1003})"),
                               member(R"({"userId": 666})")});
        // The outer answer depends on this write alone, so the failed replace does not fail the
        // outer level.
        return db->FDB_executeUpdate("INSERT INTO t VALUES (2)");
    }));
    EXPECT_FALSE(replaced);
    EXPECT_EQ(storedValues(), (QList<int>{1, 2}));
    QStringList stored;
    for (const auto& m : FDBServer::readGroupMemberList(room)) stored << m->userId + ":" + m->userNickname();
    EXPECT_EQ(stored, (QStringList{"1001:Ann", "1002:"}));

    // The same replace without the refused member holds.
    EXPECT_TRUE(db->FDB_inTransaction([&] {
        // The trigger is still in place; it lets this list through because 666 is not in it. 1002
        // goes because the list replaces the members rather than adding to them.
        return FDBServer::writeGroupMemberList(
            room, QVariantList{member(R"({"userId": 1001, "nickname": "Anna"})"), member(R"({"userId": 1003})")});
    }));
    stored.clear();
    for (const auto& m : FDBServer::readGroupMemberList(room)) stored << m->userId + ":" + m->userNickname();
    EXPECT_EQ(stored, (QStringList{"1001:Anna", "1003:"}));
}

// A write the store cannot take (the file may not grow, the connection may
// not write) is a fault of the level that met it, whatever its inner levels
// did with it: its owner sees it and keeps nothing. A statement's own failure
// is none. The person is told once for each cause, not once per write.
TEST_F(TransactionTest, AFaultOfTheStoreIsTheLevelsAndIsToldOncePerCause) {
    struct Told : FMReports {
        QList<FMReport::Kind> kinds;
        void report(const FMReport& r) override { kinds << r.kind; }
    } told;
    // Declared after told, and so destroyed before it: the recorder outlives its wiring.
    FMScopedWiring<FMReports> wired(&told);
    using Fault = FDBDatabase::Fault;
    auto db = FDBDatabase::shared();
    // The present size becomes the limit in the first case, so the file cannot grow by even one
    // page.
    const qint64 pages = db->FDB_executeQuery("PRAGMA page_count")->first().value("page_count").toLongLong();
    ASSERT_GT(pages, 0);

    struct Case {
        const char* what;
        QString on, off; // the fault and its end
        Fault fault;
        FMReport::Kind told;
    };
    const QList<Case> cases = {
        {"the file at its page limit", QStringLiteral("PRAGMA max_page_count=%1").arg(pages),
         QStringLiteral("PRAGMA max_page_count=1073741823"), Fault::Full, FMReport::Kind::StoreFull},
        {"a connection that may not write", QStringLiteral("PRAGMA query_only=1"), QStringLiteral("PRAGMA query_only=0"),
         Fault::ReadOnly, FMReport::Kind::StoreReadOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        told.kinds.clear();
        db->FDB_executeQuery(c.on);
        // Each round meets the fault in a new outer level. The fault must be seen all three times,
        // while the report is expected once for the whole case.
        for (int round = 0; round < 3; ++round) {
            Fault seen = Fault::None;
            EXPECT_FALSE(db->FDB_inTransaction([&] {
                db->FDB_executeUpdate("INSERT INTO t VALUES (?)", {round}); // fits a page, or refused too
                // The inner level's own owner rolls its failed write back and goes on.
                db->FDB_inTransaction([&] { return db->FDB_executeUpdate("INSERT INTO t VALUES (zeroblob(100000))"); });
                // Read inside the block, because the fault belongs to the open level and is None
                // again once the level has ended. Answering false on a fault also rolls back this
                // round's small row, which keeps the table empty for the check after the rounds.
                seen = db->transactionFault();
                return seen == Fault::None;
            })) << round;
            EXPECT_EQ(seen, c.fault) << round;
        }
        EXPECT_EQ(db->transactionFault(), Fault::None) << "outside a level";
        QCoreApplication::processEvents(); // told on the main thread
        EXPECT_EQ(told.kinds, QList<FMReport::Kind>{c.told}) << "once, not once per write";
        // Lifted before the next case, which would otherwise meet this fault as well as its own.
        db->FDB_executeQuery(c.off);
        EXPECT_EQ(storedValues(), QList<int>{});
    }

    // A statement's own failure: no fault, and nothing told.
    told.kinds.clear();
    EXPECT_TRUE(db->FDB_inTransaction([&] {
        EXPECT_FALSE(db->FDB_executeUpdate("INSERT INTO no_such_table VALUES (1)"));
        EXPECT_TRUE(db->FDB_executeUpdate("INSERT INTO t VALUES (7)"));
        return db->transactionFault() == Fault::None;
    }));
    // Waiting reports are delivered first, so an empty list means that none was made, not that one
    // is still queued.
    QCoreApplication::processEvents();
    EXPECT_TRUE(told.kinds.isEmpty());
    EXPECT_EQ(storedValues(), QList<int>{7});
}

} // namespace
