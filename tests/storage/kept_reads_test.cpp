// Reads kept until their table changes: every way a row can change on the
// connection moves the table's serial, so a kept read is never stale.

#include "storage/FDBChangeSerials.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FDBSharedTables.h"
#include "storage/FMUserModel.h"
#include "storage/StorageTestSupport.h"

#include <functional>
#include <sqlite3.h>

using namespace storage_test;

namespace {

const QString kPeer = QStringLiteral("peer-1");

// Reads the peer's key the way the program does, through FDBServer. A missing row gives a marker
// text that no case stores, so a deleted row can't pass for one with an empty key.
QString keptKey() {
    const auto row = FDBServer::fetchEncryptionKeyRow(kPeer);
    return row ? row->dhMsgPublicKey : QStringLiteral("<none>");
}

bool run(const QString& sql, const QVariantList& values = {}) {
    return FDBDatabase::shared()->FDB_executeUpdate(sql, values);
}

class KeptReads : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        FMUserModel peer;
        peer.userId = kPeer;
        peer.dhMsgPublicKey = QStringLiteral("k1");
        ASSERT_TRUE(peer.FDB_insert());
    }
};

TEST_F(KeptReads, EveryChangeOfTheTableIsSeenByTheNextRead) {
    const auto db = FDBDatabase::shared();
    struct Case {
        const char* name;
        std::function<void()> change;
        QString expected;
    };
    // The cases share one table and run in this order, so each expected value rests on those
    // before it: the rolled back transaction expects k4 because the mapper update left k4. A case
    // added or moved has to fit that chain.
    const QList<Case> cases = {
        {"an update", [] { run("UPDATE friend SET dhMsgPublicKey = 'k2' WHERE userId = ?", {kPeer}); }, "k2"},
        {"a row deleted and written again",
         [] {
             run("DELETE FROM friend WHERE userId = ?", {kPeer});
             run("INSERT INTO friend (userId, dhMsgPublicKey) VALUES (?, 'k3')", {kPeer});
         },
         "k3"},
        {"a mapper update",
         [] {
             FMUserModel peer;
             peer.userId = kPeer;
             peer.dhMsgPublicKey = QStringLiteral("k4");
             peer.FDB_update();
         },
         "k4"},
        {"a rolled back transaction",
         [db] {
             // Returning false rolls the transaction back. The read inside has already seen
             // "lost", so the read after it gives k4 only if the rollback makes that value stale
             // too.
             db->FDB_inTransaction([db] {
                 run("UPDATE friend SET dhMsgPublicKey = 'lost' WHERE userId = ?", {kPeer});
                 EXPECT_EQ(keptKey(), "lost") << "the transaction sees its own change";
                 return false;
             });
         },
         "k4"},
        {"a rolled back inner level",
         [db] {
             // The outer level writes k5 and returns true, the inner one writes "lost" and returns
             // false. Only the inner change is undone, so neither "lost" nor the earlier k4 may
             // come back.
             db->FDB_inTransaction([db] {
                 run("UPDATE friend SET dhMsgPublicKey = 'k5' WHERE userId = ?", {kPeer});
                 db->FDB_inTransaction([] {
                     run("UPDATE friend SET dhMsgPublicKey = 'lost' WHERE userId = ?", {kPeer});
                     EXPECT_EQ(keptKey(), "lost");
                     return false;
                 });
                 return true;
             });
         },
         "k5"},
        {"a change by another connection while closed",
         [db] {
             // The path is taken before the close, then a second connection writes k6 while ours
             // is closed. No open call follows: the next read in the loop has to fetch k6 from the
             // file.
             const QString path = db->dbPath();
             db->close();
             sqlite3* other = nullptr;
             ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
             sqlite3_exec(other, "UPDATE friend SET dhMsgPublicKey = 'k6'", nullptr, nullptr, nullptr);
             sqlite3_close(other);
         },
         "k6"},
        {"a delete of every row", [] { run("DELETE FROM friend"); }, "<none>"},
        {"rows again", [] { run("INSERT INTO friend (userId, dhMsgPublicKey) VALUES (?, 'k7')", {kPeer}); }, "k7"},
        {"a dropped table", [db] { db->deleteTable(FDBSharedTables::friendTableName()); }, "<none>"},
    };
    for (const Case& c : cases) {
        // Read before the change so that there is a kept value to go stale.
        const QString before = keptKey();
        EXPECT_EQ(keptKey(), before) << c.name << ": kept while nothing changes";
        c.change();
        EXPECT_EQ(keptKey(), c.expected) << c.name;
    }
}

TEST_F(KeptReads, ChangesOfOtherTablesKeepTheSerial) {
    ASSERT_TRUE(run("CREATE TABLE other (a)"));
    // Taken after the CREATE TABLE, so only the insert into the other table lies between the two
    // readings of the serial.
    const quint64 serial = FDBChangeSerials::ofTable(FDBSharedTables::friendTableName());
    ASSERT_TRUE(run("INSERT INTO other VALUES (1)"));
    EXPECT_EQ(FDBChangeSerials::ofTable(FDBSharedTables::friendTableName()), serial);
    EXPECT_NE(FDBChangeSerials::ofTable("OTHER"), serial) << "names in any case";
    EXPECT_EQ(keptKey(), "k1");
}

} // namespace
