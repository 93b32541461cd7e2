// The times of fetched records, placed by the server's numbers between the
// stored messages of their conversation, read down its number index.

#include "QueriesTestSupport.h"

#include "storage/FDBServer.h"
#include "storage/FMReceivedTime.h"

using namespace queries_test;

namespace {

const QString kPeer = QStringLiteral("10002");
constexpr double kT = 1700000000;
const FMReceivedTime::ServerClock kArrival{kT + 3600, 0};

class FetchedTimes : public StorageTest {
protected:
    // A message of the peer numbered `seqNo`, stored at `time`.
    void storeNumbered(qint64 seqNo, double time) {
        auto m = message(QStringLiteral("n%1").arg(seqNo), kPeer, userId, time);
        m->seqNo = seqNo;
        ASSERT_TRUE(store(m, kPeer));
    }
    static void expectTimes(const QList<double>& times, const QList<double>& expected) {
        ASSERT_EQ(times.size(), expected.size());
        for (qsizetype i = 0; i < times.size(); ++i) EXPECT_DOUBLE_EQ(times[i], expected[i]) << "record " << i;
    }
};

// Numbers 1, 2, 7 and 8 are stored; 3 to 6 come back from a pull, in any
// order: each keeps its own time where that lies between what is numbered
// next to it, and lists by its number otherwise.
TEST_F(FetchedTimes, APulledRecordListsBetweenTheStoredMessagesNumberedNextToIt) {
    for (const auto& [n, t] : {std::pair{1, kT + 1}, {2, kT + 2}, {7, kT + 70}, {8, kT + 80}}) storeNumbered(n, t);
    const QList<FMReceivedTime::Numbered> pulled{
        {6, kT + 60},        // right
        {3, kT + 3},         // right
        {4, kT - 365 * 86400}, // a year slow
        {5, 0},              // no time
    };
    const QList<double> times = FMReceivedTime::placeFetched(kPeer, pulled, kArrival);
    ASSERT_EQ(times.size(), 4);
    EXPECT_DOUBLE_EQ(times[1], kT + 3);
    EXPECT_DOUBLE_EQ(times[2], kT + 3.001);
    EXPECT_DOUBLE_EQ(times[3], kT + 3.002);
    EXPECT_DOUBLE_EQ(times[0], kT + 60);

    // A day fast and then a right clock: the first two follow what is
    // stored below them, the third keeps its time.
    expectTimes(FMReceivedTime::placeFetched(kPeer, {{9, kT + 86400}, {10, kT + 86400}, {11, kT + 90}}, kArrival),
                {kT + 80.001, kT + 80.002, kT + 90});

    // A record already stored (its own number) and one without a number.
    EXPECT_DOUBLE_EQ(FMReceivedTime::placeFetched(kPeer, {{2, 0}}, kArrival).first(), kT + 1.001);
    EXPECT_DOUBLE_EQ(FMReceivedTime::placeFetched(kPeer, {{0, 0}}, kArrival).first(), kT + 3600);
    // Nothing stored: the time asked from is the one below.
    expectTimes(FMReceivedTime::placeFetched(QStringLiteral("10003"), {{1, kT - 3600}, {2, kT + 30}}, kArrival, kT),
                {kT + 0.001, kT + 30});
}

// However long the conversation, a record's neighbours are a few rows of
// its number index: no statement scans a table or sorts.
TEST_F(FetchedTimes, APulledRecordIsPlacedWithoutAScan) {
    constexpr int kMessages = 20000;
    storeNumbered(1, kT);
    ASSERT_TRUE(db().FDB_executeUpdate(
        QStringLiteral("INSERT INTO %1 (fromUserId,toUserId,content,type,messageId,timeSend,isRead,isSend,isDelete,"
                       "seqNo) WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i+1 FROM n WHERE i<?3) SELECT ?1, "
                       "?2, 'message '||i, CASE WHEN i%50=0 THEN 26 ELSE 1 END, printf('m%06d',i), ?4+i, "
                       "1, 1, CASE WHEN i%97=0 THEN 1 ELSE 0 END, CASE WHEN i=10000 THEN 0 ELSE i END FROM n")
            .arg(FDBTableName::quoted(FDBTableName::messageTable(kPeer))),
        {kPeer, userId, kMessages, kT}));
    const FMReceivedTime::ServerClock arrival{kT + kMessages + 60, 0};
    FMReceivedTime::placeFetched(kPeer, {{1, kT}}, arrival); // the index, made once

    StatementTrace trace;
    const QList<double> times = FMReceivedTime::placeFetched(kPeer, {{10000, 0}}, arrival);
    trace.stop();

    EXPECT_DOUBLE_EQ(times.first(), kT + 9999.001);
    EXPECT_LT(trace.steps, 1000) << "steps of the virtual machine, for " << kMessages << " messages:\n"
                                 << trace.statements.join("\n").toStdString();
    const QStringList plans = trace.readPlans();
    EXPECT_FALSE(plans.isEmpty());
    for (const QString& line : plans) EXPECT_FALSE(StatementTrace::scansOrSorts(line)) << line.toStdString();
}

} // namespace
