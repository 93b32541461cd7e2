// Table "synTask": its layout, defaults, order, and what a screen opening a
// conversation keeps of it.
#include "storage/StorageTestSupport.h"

#include "storage/FDBDatabase.h"
#include "storage/JXMessageObject.h"
#include "storage/JXSynTask.h"

using namespace storage_test;

// The tests that need rows build them in memory with task(), store them with insert() and read
// them back through JXSynTask's own queries, so a check sees what the table holds and not just
// what an object was given.
class SynTaskTest : public StorageTest {
protected:
    // Leaves taskId unset: the key is AUTOINCREMENT, so a task has one to go by only once it is
    // read back from the table. A null QString for start or end stands for a bound that was not
    // given.
    static std::shared_ptr<JXSynTask> task(const QString& user, const QString& start, const QString& end) {
        auto t = std::make_shared<JXSynTask>();
        t->userId = user;
        t->startSeqNo = start;
        t->endSeqNo = end;
        return t;
    }
};

TEST_F(SynTaskTest, TableIsMadeByItsOneStatement) {
    const QString columns = QStringLiteral(
        "('taskId' INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL  UNIQUE ,'startSeqNo' VARCHAR DEFAULT 0,'endSeqNo' "
        "VARCHAR,'startTime' DATETIME,'endTime' DATETIME,'lastTime' DATETIME,'startMsgId' VARCHAR,'endMsgId' "
        "VARCHAR,'userId' VARCHAR,'roomId' VARCHAR,'isLoading' INTEGER, 'isFinish' INTEGER)");
    // Compared character by character, so the doubled spaces in the statement count too.
    EXPECT_EQ(JXSynTask::createStatement(), QStringLiteral("CREATE  TABLE  IF NOT EXISTS 'synTask' ") + columns);
    ASSERT_TRUE(JXSynTask::checkTableCreatedInDb());
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select sql from sqlite_master where type='table' and name='synTask'"));
    ASSERT_TRUE(rows && rows->size() == 1);
    // SQLite keeps the statement as written after "CREATE TABLE".
    EXPECT_EQ(rows->first().value("sql").toString(), QStringLiteral("CREATE TABLE 'synTask' ") + columns);
    // The order of the columns is checked as well as their names.
    EXPECT_EQ(tableColumns("synTask"),
              (QStringList{"taskId", "startSeqNo", "endSeqNo", "startTime", "endTime", "lastTime", "startMsgId",
                           "endMsgId", "userId", "roomId", "isLoading", "isFinish"}));
}

TEST_F(SynTaskTest, ReadsBackHighestStartFirstAsNumbers) {
    auto noStart = task("u1", QString(), "7");
    noStart->startTime = 1700000000.5;
    // Into an empty table these go in as keys 1 to 4, which is what the ids below rely on.
    for (const auto& t : {task("u1", "99", "120"), task("u1", "100", "130"), noStart, task("u2", "5", "9")})
        ASSERT_TRUE(t->insert());
    // The insert fills the missing start in on the object itself, with the same 0 the column has
    // as its default.
    EXPECT_EQ(noStart->startSeqNo, QStringLiteral("0"));
    const auto tasks = JXSynTask::getTaskWithUserId("u1");
    QStringList starts, ids;
    for (const auto& t : tasks) {
        starts << t->startSeqNo;
        ids << t->taskId;
    }
    // The column is VARCHAR, and as text "99" would sort above "100"; this order comes out only if
    // the starts are compared as numbers.
    EXPECT_EQ(starts, (QStringList{"100", "99", "0"}));
    EXPECT_EQ(ids, (QStringList{"2", "1", "3"}));
    EXPECT_DOUBLE_EQ(tasks.last()->startTime.toDouble(), 1700000000.5);
    // A time that was not set comes back as an invalid value, not as 0.
    EXPECT_FALSE(tasks.last()->endTime.isValid());
    EXPECT_TRUE(JXSynTask::getTaskWithUserId("nobody").isEmpty());
}

TEST_F(SynTaskTest, DeletesByKeyUserAndStart) {
    for (const auto& t : {task("u1", "1", "9"), task("u1", "2", "9"), task("u1", "2", "19"), task("u3", "1", "9")})
        ASSERT_TRUE(t->insert());
    EXPECT_TRUE(task("u1", "1", "9")->delete_());   // never read back: no key, nothing deleted
    EXPECT_EQ(JXSynTask::getTaskWithUserId("u1").size(), 3);
    // Takes both rows that start at 2, whatever their ends (9 and 19), and leaves the one that
    // starts at 1.
    ASSERT_TRUE(JXSynTask::deleteTaskWithUserId("u1", "2"));
    EXPECT_EQ(JXSynTask::getTaskWithUserId("u1").size(), 1);
    // This copy was read from the table and so carries its key, which the update and the delete
    // below need to find the row.
    auto kept = JXSynTask::getTaskWithUserId("u1").first();
    kept->endSeqNo = "5";
    kept->endTime = 42.0;
    ASSERT_TRUE(kept->updateEndSeqNo());
    EXPECT_EQ(JXSynTask::getTaskWithUserId("u1").first()->endSeqNo, QStringLiteral("5"));
    ASSERT_TRUE(kept->delete_());
    EXPECT_TRUE(JXSynTask::getTaskWithUserId("u1").isEmpty());
    // Without a start, every task of the user goes.
    ASSERT_TRUE(JXSynTask::deleteTaskWithUserId("u3"));
    EXPECT_EQ(countRows("synTask"), 0);
}

TEST_F(SynTaskTest, OpeningAConversationPrunesFinishedTasks) {
    const QString peer = QStringLiteral("30009");
    auto stored = std::make_shared<JXMessageObject>();
    stored->messageId = QStringLiteral("in-gap");
    stored->setFromUserId(peer);
    stored->setToUserId(userId);
    stored->type = 1;
    stored->content = QStringLiteral("x");
    // 120 lies between 100 and 151, the bounds of the first task below, so that task counts as
    // finished. No stored message lies between 200 and 260, so the second stays open; the last two
    // have "0" and nothing as their end and are dropped.
    stored->seqNo = 120;
    stored->timeSend = 1700000000.0;
    ASSERT_TRUE(stored->insert());
    for (const auto& t : {task(peer, "100", "151"), task(peer, "200", "260"), task(peer, "300", "0"),
                          task(peer, "400", QString())})
        ASSERT_TRUE(t->insert());
    const auto open = JXSynTask::openTasksOfConversation(peer);
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.first()->startSeqNo, QStringLiteral("200"));
    EXPECT_EQ(JXSynTask::getTaskWithUserId(peer).size(), 1);   // the rest deleted
}
