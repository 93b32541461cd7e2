// Pages, single lookups, counts and file lists of a conversation.

#include "QueriesTestSupport.h"

#include "storage/FDBServer.h"

using namespace queries_test;

namespace {

// Fills one conversation through the storage fixture and reads it back through the query
// functions, comparing message ids and stored columns. Tests start from an empty conversation, so
// the ids they store are the whole expected result. Pages read oldest first, while the file list
// reads newest first. The message table is indexed by the first page fetch, so the tests that look
// at query plans fetch a page before they inspect anything.
const QString kPeer = QStringLiteral("10002");

class History : public StorageTest {
protected:
    // Messages m1..mN, one second apart, received from the peer.
    void storeTexts(int n, double t0 = 1700000000) {
        // Message i is stamped t0 + i, so with the default t0 m200 lands on 1700000200, a value a
        // later test relies on. A failed ASSERT leaves only this helper; the calling test carries
        // on.
        for (int i = 1; i <= n; ++i)
            ASSERT_TRUE(store(message(QStringLiteral("m%1").arg(i), kPeer, userId, t0 + i), kPeer));
    }
};

TEST_F(History, PagesCountRowsFromTheNewestAndAnswerOldestFirst) {
    storeTexts(30);
    const struct {
        // start is the number of rows to skip, counted from the newest. With 30 stored, skipping
        // 20 leaves m10 down to m1, so a count of 40 still yields 10.
        quint64 start, count;
        QStringList first, last;
        int size;
    } cases[] = {
        {0, 20, {"m11"}, {"m30"}, 20}, // the newest 20
        {20, 40, {"m1"}, {"m10"}, 10}, // an earlier page while 20 are held: what is left
        {0, 25, {"m6"}, {"m30"}, 25},  // reload of the newest held
        {30, 20, {}, {}, 0},
        {0, 0, {}, {}, 0},
    };
    for (const auto& c : cases) {
        const QStringList page = messageIds(FDBServer::fetchMessageListWithUser(kPeer, c.start, c.count));
        // This has to stop the test on a wrong size, because first() and last() below must not be
        // called on an empty list.
        ASSERT_EQ(page.size(), c.size) << c.start << "," << c.count;
        if (c.size == 0) continue;
        EXPECT_EQ(page.first(), c.first.first());
        EXPECT_EQ(page.last(), c.last.first());
    }
    EXPECT_TRUE(FDBServer::fetchMessageListWithUser(QStringLiteral("nobody"), 0, 20).isEmpty());
    // The table name is built from the user id, and SQL cannot bind a table name as a parameter.
    // An id with a quote in it therefore has to answer like an unknown conversation.
    EXPECT_TRUE(FDBServer::fetchMessageListWithUser(QStringLiteral("x'; DROP TABLE friend; --"), 0, 20).isEmpty());
}

TEST_F(History, PagesLeaveOutReceiptsAndDeletedRowsAndKeepInsertionOrderOnTies) {
    store(message("a", kPeer, userId, 100), kPeer);
    // Type 26 is a receipt and is left out of pages, while the type 10 notice on the next line
    // stays in.
    store(message("receipt", kPeer, userId, 101, 26, "a"), kPeer);
    store(message("notice", kPeer, userId, 102, 10, "Ann joined"), kPeer);
    auto gone = message("gone", kPeer, userId, 103);
    gone->isDelete = true;
    store(gone, kPeer);
    store(message("tie2", kPeer, userId, 104), kPeer); // stored before tie1, same time
    store(message("tie1", kPeer, userId, 104), kPeer);
    EXPECT_EQ(messageIds(FDBServer::fetchMessageListWithUser(kPeer, 0, 20)),
              (QStringList{"a", "notice", "tie2", "tie1"}));
}

TEST_F(History, APageKeepsEveryStoredField) {
    // The fractions .25, .5 and .75 are exact in binary, so the comparisons below test storage and
    // not rounding.
    auto m = message("full", userId, kPeer, 1700000000.25, 9, "https://files/x.pdf");
    m->timeReceive = 1700000001.5;
    m->readTime = 1700000002.75;
    m->setFileName("x.pdf");
    m->fileSize = 2048;
    m->seqNo = 17;
    m->isRead = 1;
    m->isSend = -2;
    m->objectId = "quoted-id";
    m->setDeleteTime(1800000000);
    store(m, kPeer);
    const auto page = FDBServer::fetchMessageListWithUser(kPeer, 0, 1);
    ASSERT_EQ(page.size(), 1);
    const auto& r = *page.first();
    EXPECT_DOUBLE_EQ(r.timeSend.toDouble(), 1700000000.25);
    EXPECT_DOUBLE_EQ(r.timeReceive.toDouble(), 1700000001.5);
    EXPECT_DOUBLE_EQ(r.readTime.toDouble(), 1700000002.75);
    EXPECT_EQ(r.fileName(), "x.pdf");
    EXPECT_EQ(r.fileSize.toLongLong(), 2048);
    EXPECT_EQ(r.seqNo.toLongLong(), 17);
    EXPECT_EQ(r.isSend.toInt(), -2);
    EXPECT_EQ(r.objectId, "quoted-id");
    EXPECT_DOUBLE_EQ(r.deleteTime(), 1800000000);
    EXPECT_EQ(r.toUserId(), kPeer);
    // The row number is filled in by the store, not by the test. Callers need it together with
    // timeSend to ask for the page before this message.
    EXPECT_TRUE(r.messageNo.isValid());
}

// Both sides of a conversation share the server's numbers, not the order
// their rows were stored in: equal send times read in that numbering, in a
// page and walked a row at a time from the newest.
TEST_F(History, EqualSendTimesReadInTheServersNumbering) {
    // The storing order differs from the numbering on purpose: sorting by row number alone would
    // give third, first, unnumbered, second. A seqNo of 0 sorts ahead of 1.
    const struct {
        const char* id;
        qint64 seqNo;
    } stored[] = {{"third", 3}, {"first", 1}, {"unnumbered", 0}, {"second", 2}};
    store(message("before", kPeer, userId, 103), kPeer);
    for (const auto& s : stored) {
        auto m = message(s.id, kPeer, userId, 104);
        m->seqNo = s.seqNo;
        ASSERT_TRUE(store(m, kPeer));
    }
    store(message("after", kPeer, userId, 105), kPeer);
    const QStringList order{"before", "unnumbered", "first", "second", "third", "after"};
    EXPECT_EQ(messageIds(FDBServer::fetchMessageListWithUser(kPeer, 0, 20)), order);
    QStringList walked;
    // Two invalid values mean no position yet, so the walk begins at the newest row, "after".
    auto page = FDBServer::fetchMessageListWithUser(kPeer, QVariant(), QVariant(), 1);
    while (!page.isEmpty()) {
        walked.prepend(page.first()->messageId);
        // The time alone cannot mark the position, since four rows share 104; the row number tells
        // them apart. The position must exclude its own row: if the same row came back, this loop
        // would not end.
        page = FDBServer::fetchMessageListWithUser(kPeer, page.first()->timeSend, page.first()->messageNo, 1);
    }
    EXPECT_EQ(walked, order);
}

TEST_F(History, ThePageQueryWalksAnIndexInsteadOfSortingTheConversation) {
    storeTexts(3);
    FDBServer::fetchMessageListWithUser(kPeer, 0, 20);
    // The plan is taken for the SQL written here, not for the statement the fetch ran, so a change
    // to the page's filter or order has to be repeated here. The bound values are the offset 0,
    // then the count 20.
    const auto plan = db().FDB_executeQuery(
        QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM %1 WHERE type<>26 AND isDelete=0 ORDER BY timeSend "
                       "DESC,ifnull(seqNo,0) DESC,messageNo DESC LIMIT ?,?")
            .arg(FDBTableName::quoted(FDBTableName::messageTable(kPeer))),
        {0, 20});
    ASSERT_TRUE(plan && !plan->isEmpty());
    QString detail;
    for (const auto& step : *plan) detail += step.value("detail").toString() + "\n";
    EXPECT_TRUE(detail.contains("USING INDEX")) << detail.toStdString();
    // SQLite reports a temporary B-tree when it has to sort rows itself, which would mean the
    // index does not deliver the wanted order.
    EXPECT_FALSE(detail.contains("TEMP B-TREE")) << detail.toStdString();
}

// The reads of a conversation's newest message follow the history's order
// (equal times in the server's numbering) and walk its page index: no scan
// of the conversation, no sort.
TEST_F(History, TheNewestMessageIsReadFromThePageIndexInTheHistorysOrder) {
    storeTexts(200);
    // tie-2 is stored last, so a read that settled ties by row number would return it instead of
    // tie-3.
    const struct {
        const char* id;
        qint64 seqNo;
    } tied[] = {{"tie-3", 3}, {"tie-1", 1}, {"tie-2", 2}};
    for (const auto& t : tied) {
        auto m = message(t.id, kPeer, userId, 1700000500);
        m->seqNo = t.seqNo;
        ASSERT_TRUE(store(m, kPeer));
    }
    FDBServer::fetchMessageListWithUser(kPeer, 0, 20); // the page index, as the chat makes it

    // Tracing starts after the inserts and the index creation, so only the reads up to stop() are
    // judged.
    StatementTrace trace;
    const auto newest = FDBServer::fetchLastMessageWithUser(kPeer);
    const auto before = FDBServer::fetchLastMessageWithUser(kPeer, 1700000500);
    const double time = FDBServer::newestSendTime(kPeer, 1800000000, "tie-3");
    // The store's other reads in the history's order.
    JXMessageObject reader;
    const auto all = reader.fetchAllMessageListWithUser(kPeer);
    const auto gap = reader.fetchMessageListUserId(kPeer, 0, 4);
    const auto verified = reader.fetchNotVerifySignatureFailedLastMsgWithUserId(kPeer);
    // The result is ignored; the call is made so that its statement is in the trace.
    reader.fetchVerifySignatureFailedMessageListUserId(kPeer);
    trace.stop();
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.last()->messageId, "tie-3");
    EXPECT_EQ(messageIds(gap), (QStringList{"tie-1", "tie-2", "tie-3"}));
    EXPECT_EQ(verified->messageId, "tie-3");
    ASSERT_TRUE(newest && before);
    EXPECT_EQ(newest->messageId, "tie-3") << "the highest number of the newest time";
    // The time limit is exclusive: the three ties at exactly 1700000500 drop out and m200 is next.
    EXPECT_EQ(before->messageId, "m200");
    EXPECT_DOUBLE_EQ(time, 1700000500);
    EXPECT_DOUBLE_EQ(FDBServer::newestSendTime(kPeer, 1700000499, {}), 1700000200);
    EXPECT_DOUBLE_EQ(FDBServer::newestSendTime("nobody", 1800000000, {}), 0);
    const QStringList plans = trace.readPlans();
    // Without this check an empty trace would let the loop below pass without testing anything.
    EXPECT_FALSE(plans.isEmpty());
    for (const QString& line : plans) EXPECT_FALSE(StatementTrace::scansOrSorts(line)) << line.toStdString();
}

TEST_F(History, LastMessageSkipsNoticesReceiptsAndDeletedRows) {
    EXPECT_FALSE(FDBServer::fetchLastMessageWithUser(kPeer));
    store(message("text", kPeer, userId, 100), kPeer);
    store(message("later", kPeer, userId, 150), kPeer);
    // Unlike a page, the last message passes over notices too. The notice, the receipt and the
    // deleted row are all newer than "later", so each would win if it were not filtered.
    store(message("notice", kPeer, userId, 200, 10), kPeer);
    store(message("receipt", kPeer, userId, 300, 26), kPeer);
    auto gone = message("gone", kPeer, userId, 400);
    gone->isDelete = true;
    store(gone, kPeer);
    ASSERT_TRUE(FDBServer::fetchLastMessageWithUser(kPeer));
    EXPECT_EQ(FDBServer::fetchLastMessageWithUser(kPeer)->messageId, "later");
    EXPECT_EQ(FDBServer::fetchLastMessageWithUser(kPeer, 150)->messageId, "text");
    EXPECT_FALSE(FDBServer::fetchLastMessageWithUser(kPeer, 100));
    EXPECT_FALSE(FDBServer::fetchLastMessageWithUser(""));
}

TEST_F(History, WindowCountsAreOpenAtTheStartAndClosedAtTheEnd) {
    for (double t : {100.0, 150.0, 200.0, 250.0}) store(message(QString::number(t), kPeer, userId, t), kPeer);
    store(message("receipt", kPeer, userId, 180, 26), kPeer); // every type counts
    auto gone = message("gone", kPeer, userId, 190);
    gone->isDelete = true;
    store(gone, kPeer);
    // Counted are 150, the receipt at 180 and 200. The row at 100 sits on the open start, and the
    // one at 190 is deleted.
    EXPECT_EQ(FDBServer::fetchAllCanUnReadMsgCount(kPeer, 100, 200), 3);
    EXPECT_EQ(FDBServer::fetchAllCanUnReadMsgCount(kPeer, 99.5, 100), 1);
    EXPECT_EQ(FDBServer::fetchAllCanUnReadMsgCount(kPeer, 250, 1e10), 0);
    EXPECT_EQ(FDBServer::fetchAllCanUnReadMsgCount("missing", 0, 1e10), 0);
}

TEST_F(History, LookupAndDeleteOfOneMessage) {
    store(message("keep", kPeer, userId, 100), kPeer);
    auto m = message("drop", kPeer, userId, 200, 4, "52.5,13.4");
    m->location_x = 52;
    m->setFileName("map.png");
    store(m, kPeer);
    ASSERT_TRUE(FDBServer::fetchMsgFromUserId({kPeer, kPeer, "drop"}));
    // The id has to be compared as a plain value; read as SQL, the condition would match existing
    // rows.
    EXPECT_FALSE(FDBServer::fetchMsgFromUserId({kPeer, kPeer, "x' OR '1'='1"}));

    EXPECT_TRUE(FDBServer::deleteMsgId({kPeer, kPeer, "drop"}));
    EXPECT_FALSE(FDBServer::fetchMsgFromUserId({kPeer, kPeer, "drop"}));
    EXPECT_EQ(storedColumn(kPeer, "drop", "isDelete").toInt(), 1); // the row stays for de-duplication
    for (const char* column : {"content", "fileName", "location_x"})
        EXPECT_FALSE(storedColumn(kPeer, "drop", column).isValid()) << column;
    EXPECT_EQ(storedColumn(kPeer, "keep", "content").toString(), "text of keep");
    // A conversation that has no messages stored reports failure instead of success.
    EXPECT_FALSE(FDBServer::deleteMsgId({"missing", kPeer, "drop"}));
}

TEST_F(History, FileListHoldsImagesVideosAudioAndFilesNewestFirst) {
    int t = 100;
    // Each type is one second newer than the one before, so t9 at 106 comes before t2 at 102.
    // Types 1, 3 and 10 are stored to show that they are left out.
    for (int type : {1, 2, 3, 6, 7, 9, 10}) store(message(QStringLiteral("t%1").arg(type), kPeer, userId, ++t, type), kPeer);
    EXPECT_EQ(messageIds(FDBServer::fetchAllFileMessagesList(kPeer)), (QStringList{"t9", "t7", "t6", "t2"}));
    EXPECT_TRUE(FDBServer::fetchAllFileMessagesList("").isEmpty());
}

} // namespace
