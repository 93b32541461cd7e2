// Storing and updating messages: the conversation tables, the de-duplicating
// insert, column updates, read receipts and announcements.

#include "StoreTestSupport.h"

#include "storage/JXUserObject.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMNotification.h"
#include "storage/FDBMessageErase.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/FMMessageSender.h"
#include "storage/FMRoomReminders.h"

#include <QDateTime>
#include <functional>
#include <QRegularExpression>

using namespace store_test;

namespace {

// Checks how messages reach the database and what the rest of the program hears of it. A test
// builds a record, calls a store method and reads the result back through messageRows() or
// friendRow(). insert() refuses types that are not stored, turns events into notice lines, picks
// the conversation table and drops duplicates; the column updates then find the row by the
// record's key. The later tests watch announcements, read receipts and list reloads through
// recorders and a hand-moved clock. nowSeconds() gives real time in the unit of the stored times,
// so updates stamped with the current time can be held between two readings.
double nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

} // namespace

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class MessageStoreTest : public StoreTest {};

TEST_F(MessageStoreTest, ConversationTableHasTheFixedLayoutAndAnIndexOnMessageId) {
    ASSERT_TRUE(incoming("m1")->insert());
    // The lists are compared in order, so adding, renaming or moving a column fails here.
    const QStringList expected = {
        "messageNo", "fromUserId", "toUserId", "content", "timeSend", "timeReceive", "type", "messageId",
        "fileName", "fileSize", "location_x", "location_y", "timeLen", "isRead", "isSend", "objectId",
        "fileMD5", "isReceive", "isUpload", "fromUserName", "toUserName", "isReadDel", "fromId", "toId",
        "readPersons", "readTime", "seqNo", "subType", "signature", "isVerifySignatureFailed", "generalMark",
        "isEncrypt", "encryptType", "deleteTime", "isDelete", "cellHeight"};
    EXPECT_EQ(tableColumns("msg_" + kPeer), expected);

    // From the table's second use on (a new table is made alone, its index
    // with the next message), the duplicate check is an index lookup, not a
    // scan of the conversation.
    ASSERT_TRUE(incoming("m2")->insert());
    // SQLite answers with a description of how it would run the query and doesn't run it, so the
    // id needn't belong to a row.
    const auto plan = FDBDatabase::shared()->FDB_executeQuery(
        "EXPLAIN QUERY PLAN select messageId from \"msg_20002\" where messageId=?", {"m1"});
    ASSERT_TRUE(plan && !plan->isEmpty());
    const QString detail = plan->first().value("detail").toString();
    // Both parts are needed: SQLite can also report a scan that walks a whole index, and such a
    // line contains the word INDEX too.
    EXPECT_TRUE(detail.contains("INDEX") && !detail.startsWith("SCAN")) << detail.toStdString();

    // Defaults of the columns the insert leaves out.
    const QVariantMap row = messageRows(kPeer).first();
    EXPECT_EQ(row.value("subType").toInt(), 0);
    // These two columns have no default and stay NULL until their own update methods write them.
    EXPECT_FALSE(row.value("generalMark").isValid());
    EXPECT_FALSE(row.value("isVerifySignatureFailed").isValid());
    EXPECT_EQ(row.value("isDelete").toInt(), 0);
}

// Each way below makes what was remembered about the table out of date by another route. The next
// insert has to notice this and make the table again, and the index has to come back too.
TEST_F(MessageStoreTest, AConversationTableGoneBetweenTwoWritesIsMadeAgainWithItsIndex) {
    // Writes to one conversation in a row check its table once: until it may be gone.
    for (const char* id : {"a1", "a2", "a3"}) ASSERT_TRUE(incoming(id)->insert()) << id;
    const struct {
        const char* what;
        std::function<void()> drop;
    } ways[] = {
        {"dropped", [] { ASSERT_TRUE(FDBDatabase::shared()->deleteTable("msg_" + kPeer)); }},
        {"dropped by a statement of its own",
         [] { ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate("DROP TABLE \"msg_20002\"")); }},
        {"another connection", [] { FDBDatabase::shared()->close(); }},
        {"made again inside a transaction rolled back",
         [] {
             // The table is dropped before the transaction starts and made again inside it. The
             // rollback undoes the making but not the drop, so afterwards there is no table,
             // although an insert has just succeeded in it.
             ASSERT_TRUE(FDBDatabase::shared()->deleteTable("msg_" + kPeer));
             EXPECT_FALSE(FDBDatabase::shared()->FDB_inTransaction([] {
                 EXPECT_TRUE(incoming("undone")->insert());
                 // Returning false rolls the transaction back, and FDB_inTransaction then reports
                 // false itself.
                 return false;
             }));
         }},
    };
    int n = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        way.drop();
        // The counter gives each way ids of its own, so no insert is refused as a duplicate of an
        // earlier pass.
        const auto next = incoming(QStringLiteral("b%1").arg(++n), "after");
        ASSERT_TRUE(next->insert());
        next->isSend = qint64(1);
        EXPECT_TRUE(next->updateIsSend(1)) << "a write to the table made again";
        // An update also succeeds when it matches no row, so its result alone wouldn't show that
        // the message is there.
        EXPECT_FALSE(messageRows(kPeer).isEmpty());
        // A new table gets its index with the next message, so the query plan is worth reading
        // only after this second insert.
        ASSERT_TRUE(incoming(QStringLiteral("c%1").arg(n))->insert());
        const auto plan = FDBDatabase::shared()->FDB_executeQuery(
            "EXPLAIN QUERY PLAN select messageId from \"msg_20002\" where messageId=?", {"x"});
        ASSERT_TRUE(plan && !plan->isEmpty());
        EXPECT_TRUE(plan->first().value("detail").toString().contains("INDEX"));
    }
}

TEST_F(MessageStoreTest, SameMessageTwiceIsStoredOnceEvenAfterItWasDeleted) {
    auto first = incoming("dup");
    ASSERT_TRUE(first->insert());
    EXPECT_FALSE(first->isRepeat);

    // The text differs on purpose: the id alone decides what counts as the same message.
    auto again = incoming("dup", "other text");
    EXPECT_FALSE(again->insert());
    // insert() returns false for several reasons; isRepeat is what tells a duplicate from a
    // refused type or a missing account.
    EXPECT_TRUE(again->isRepeat);
    EXPECT_EQ(messageRows(kPeer).size(), 1);

    // Soft-deleted: hidden from reads, still blocking its id.
    first->delete_();
    EXPECT_TRUE(first->isDelete);
    // The two lookups differ on a deleted row: getMsgWithMsgId passes over it, while
    // haveTheMessage still finds it. The duplicate check needs the second view, or a message
    // delivered again would come back after its deletion.
    EXPECT_EQ(first->getMsgWithMsgId(first->key()), nullptr);
    EXPECT_TRUE(first->haveTheMessage());
    auto third = incoming("dup");
    EXPECT_FALSE(third->insert());
    EXPECT_TRUE(third->isRepeat);
    const auto rows = messageRows(kPeer);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("isDelete").toInt(), 1);
    // delete_() sets the flag and leaves the text in the row. FDBServer::deleteMsgId, tested next,
    // empties the fields as well.
    EXPECT_EQ(rows.first().value("content").toString(), "hi");
}

// A deleted message keeps its id, time and type; what it said or sent is
// gone from its row and from a record of it held in memory alike.
TEST_F(MessageStoreTest, ADeleteErasesTheSameFieldsInTheRowAndInAHeldRecord) {
    auto m = incoming("gone", "said this");
    m->setFileName("/tmp/a.png");
    m->fileMD5 = "md5";
    m->objectId = "obj";
    m->signature = "sig";
    m->location_x = 1.5;
    m->location_y = 2.5;
    m->fileSize = 99;
    m->timeLen = 7;
    ASSERT_TRUE(m->insert());
    // Copied before the deletion, so the held record still has its full content when erase() gets
    // it.
    auto held = m->copyModel();
    // The row and the held record are cleared by two separate calls. A field added to one of them
    // has to be added to the other, or the two would disagree.
    ASSERT_TRUE(FDBServer::deleteMsgId(m->key()));
    FDBMessageErase::erase(*held);

    const auto rows = messageRows(kPeer);
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap& row = rows.first();
    EXPECT_EQ(row.value("isDelete").toInt(), 1);
    // The columns become NULL, not "" or 0, so an erased size can't be taken for a real size of
    // zero.
    for (const char* column : {"content", "fileName", "fileMD5", "objectId", "signature", "location_x", "location_y",
                               "fileSize", "timeLen"})
        EXPECT_TRUE(row.value(column).isNull()) << column;
    EXPECT_TRUE(held->isDelete);
    for (const QString& text : {held->content, held->fileName(), held->fileMD5, held->objectId, held->signature})
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    // In memory the numbers become invalid QVariants, which matches NULL in the row.
    for (const QVariant& number : {held->location_x, held->location_y, held->fileSize, held->timeLen})
        EXPECT_FALSE(number.isValid()) << number.toString().toStdString();
    // What keeps its place in the history stays, in both.
    EXPECT_EQ(row.value("messageId").toString(), "gone");
    EXPECT_EQ(held->messageId, "gone");
    // Time and type stay because the deleted row still holds its place among the other messages.
    EXPECT_EQ(held->timeSend, m->timeSend);
    EXPECT_EQ(row.value("timeSend").toDouble(), m->timeSend.toDouble());
    EXPECT_EQ(held->typeValue(), 1);
    EXPECT_EQ(row.value("type").toInt(), 1);
}

TEST_F(MessageStoreTest, ReadReceiptsAreOnePerMemberAndMessageInAGroupOnly) {
    // Sender and content are the same in each receipt, and content names the message that was
    // read. Only the receipt's own id and the addressee vary.
    auto receipt = [](const QString& id, const QString& to) {
        auto r = std::make_shared<JXMessageObject>();
        r->messageId = id;
        r->type = qint64(26);
        r->content = "read-target";
        r->setFromUserId("30003");
        r->setToUserId(to);
        return r;
    };
    EXPECT_TRUE(receipt("r1", kRoom)->insert());
    // The id is new, but member 30003 has already confirmed "read-target" in this room, so the
    // receipt counts as a repeat.
    auto second = receipt("r2", kRoom);
    EXPECT_FALSE(second->insert());
    EXPECT_TRUE(second->isRepeat);
    EXPECT_EQ(messageRows(kRoom).size(), 1);

    // One-to-one receipts are only told apart by their own ids.
    EXPECT_TRUE(receipt("r3", kMe)->insert());
    // Same sender and same content as r3, yet it is stored, because outside a group only the id is
    // compared.
    EXPECT_TRUE(receipt("r4", kMe)->insert());
    EXPECT_EQ(messageRows("30003").size(), 2);
}

// Which types are stored at all, and in which conversation. The refused ones leave isRepeat false,
// which separates them from duplicates.
TEST_F(MessageStoreTest, TypeFilterAndConversationKeys) {
    struct Case { int type; QString from; bool stored; QString table; };
    const Case cases[] = {
        {201, kPeer, false, ""},             // typing notice
        {100, kPeer, false, ""},             // call invitation: not a chat line
        {1001, kPeer, false, ""},
        {26, kPeer, true, kPeer},            // read receipt: stored, never shown
        {500, kPeer, true, "LOCAL_10001"},   // friend events from anyone land in one table
        {508, "40004", true, "LOCAL_10001"},
        {103, kPeer, true, kPeer},           // a cancelled call is a chat line
    };
    int n = 0;
    for (const Case& c : cases) {
        // Shows the type in a failure message; the ids t1, t2 and so on are new for each case, so
        // no case can be taken for a duplicate.
        SCOPED_TRACE(c.type);
        auto m = incoming(QString("t%1").arg(++n));
        m->type = qint64(c.type);
        m->setFromUserId(c.from);
        EXPECT_EQ(m->insert(), c.stored);
        EXPECT_FALSE(m->isRepeat);
        if (c.stored) {
            EXPECT_TRUE(m->haveTheMessage());
            // For friend events the key doesn't depend on the sender, so the messages from kPeer
            // and 40004 share one conversation.
            EXPECT_EQ(m->sessionId(), c.table);
        }
    }
    // Of the seven cases four are stored: 500 and 508 in the shared table, 26 and 103 with the
    // peer. The sender 40004 gets no conversation of its own.
    EXPECT_EQ(messageRows("LOCAL_10001").size(), 2);
    EXPECT_EQ(messageRows(kPeer).size(), 2);
    EXPECT_EQ(messageRows("40004").size(), 0);
}

// The message runs from the peer to this account, so its addresses would place it in the peer's
// conversation. objectId names the room, and insert() files the notice line there.
TEST_F(MessageStoreTest, RedPacketTakenBecomesANoticeLineInItsRoom) {
    auto m = incoming("red1");
    m->type = qint64(83);
    m->fromUserName = "Ann";
    m->objectId = kRoom;
    ASSERT_TRUE(m->insert());
    const auto rows = messageRows(kRoom);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("type").toInt(), 10);
    // The sentence opens with the sender's name carried by the message.
    EXPECT_EQ(rows.first().value("content").toString(), "Ann" + L("JXRed_whoGet"));
    EXPECT_EQ(rows.first().value("toUserId").toString(), kRoom);
    // The line must not appear a second time in the conversation with the sender.
    EXPECT_EQ(messageRows(kPeer).size(), 0);
}

TEST_F(MessageStoreTest, OwnMessagesGetAnIdAndTheNickname) {
    // No messageId is set, which leaves it to insert() to create one: 32 lowercase hex digits.
    auto mine = std::make_shared<JXMessageObject>();
    mine->setFromUserId(kMe);
    mine->setToUserId(kPeer);
    mine->type = qint64(1);
    mine->content = "hello";
    mine->isSend = qint64(0);
    ASSERT_TRUE(mine->insert());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(mine->messageId).hasMatch()) << mine->messageId.toStdString();
    EXPECT_EQ(mine->fromUserName, "Me");
    // The key includes the message id, so it can be used for a lookup only after insert() has
    // filled that in.
    const auto stored = mine->getMsgWithMsgId(mine->key());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->isSend.toInt(), 0);

    // In a group the name stays as given.
    auto group = std::make_shared<JXMessageObject>();
    group->setFromUserId(kMe);
    group->setToUserId(kRoom);
    group->type = qint64(1);
    group->content = "hello all";
    ASSERT_TRUE(group->insert());
    // The nickname is filled in for one-to-one messages only. In a group the empty name stays
    // empty, in the record as well.
    EXPECT_TRUE(group->fromUserName.isNull());
    EXPECT_EQ(messageRows(kRoom).size(), 1);
}

TEST_F(MessageStoreTest, NoAccountOrAnUnusableIdStoresNothing) {
    signOut();
    EXPECT_FALSE(incoming("x")->insert());
    signIn(kMe);
    // The refused insert must not leave an empty conversation table behind either.
    EXPECT_FALSE(FDBDatabase::shared()->isExistTable("msg_" + kPeer));

    // A conversation id that cannot name a table is refused, never written
    // into a statement.
    auto evil = incoming("e1");
    // The quote in this id would end the quoted table name, and the rest would run as a statement
    // of its own. An id can't be bound as a parameter in the place of a table name, so it has to
    // be refused beforehand.
    evil->setFromUserId("x\"; DROP TABLE friend; --");
    // Writes a friend row, so that there is a friend table to look for at the end.
    makeRow("keep").FDB_insert();
    EXPECT_FALSE(evil->insert());
    // False here means that no statement was run. For a usable id without a matching row the same
    // method returns true.
    EXPECT_FALSE(evil->updateIsSend(1));
    EXPECT_EQ(evil->getMsgWithMsgId(evil->key()), nullptr);
    EXPECT_TRUE(FDBDatabase::shared()->isExistTable("friend"));
}

// Sets nearly every field, stores the record and reads it back. Most values return unchanged; the
// exceptions are a download state of 0, the fractions of deleteTime and cellHeight, and the fields
// that are not read back at all.
TEST_F(MessageStoreTest, RowsReadBackAsTheyWereStored) {
    auto m = incoming("full");
    m->setFromId("20002/mac");
    m->setToId("10001/pc");
    m->toUserName = "Me";
    m->setFileName("/tmp/a.png");
    m->fileSize = qint64(2048);
    m->location_x = 320.5;
    m->location_y = qint64(240);
    m->timeLen = qint64(7);
    m->isSend = qint64(1);
    // Two user ids in one string: the column keeps the list as text, exactly as it was given.
    m->objectId = "30003 40004";
    m->fileMD5 = "abc";
    m->isReceive = qint64(0);          // never finished: reads back as failed
    m->isUpload = qint64(1);
    m->isReadDel = true;
    m->readPersons = qint64(3);
    m->readTime = 1700000100.5;
    m->timeReceive = 1700000050.25;
    m->seqNo = qint64(42);
    m->signature = "sig";
    m->isEncrypt = true;               // no mode: counts as 3DES
    m->setDeleteTime(1700086400.75);
    m->cellHeight = 88.9;
    m->subType = qint64(3);
    ASSERT_TRUE(m->insert());

    const auto r = m->getMsgWithMsgId(m->key());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->fromUserId(), kPeer);
    EXPECT_EQ(r->toUserId(), kMe);
    EXPECT_EQ(r->fromId, "20002/mac");
    EXPECT_EQ(r->toId, "10001/pc");
    EXPECT_EQ(r->content, "hi");
    EXPECT_EQ(r->fileName(), "/tmp/a.png");
    EXPECT_EQ(r->fileSize.toLongLong(), 2048);
    EXPECT_DOUBLE_EQ(r->location_x.toDouble(), 320.5); // a fraction stays in an INTEGER column
    EXPECT_EQ(r->location_y.toLongLong(), 240);
    EXPECT_EQ(r->timeLen.toLongLong(), 7);
    EXPECT_EQ(r->objectId, "30003 40004");
    EXPECT_EQ(r->isReceive.toLongLong(), -2);
    EXPECT_EQ(r->isReadDel.toLongLong(), 1);
    EXPECT_EQ(r->readPersons.toLongLong(), 3);
    EXPECT_DOUBLE_EQ(r->timeSend.toDouble(), 1700000000.0);
    EXPECT_DOUBLE_EQ(r->readTime.toDouble(), 1700000100.5);
    EXPECT_DOUBLE_EQ(r->timeReceive.toDouble(), 1700000050.25);
    EXPECT_EQ(r->seqNo.toLongLong(), 42);
    EXPECT_EQ(r->signature, "sig");
    EXPECT_EQ(r->encryptType(), 1u);
    EXPECT_TRUE(r->isEncrypt);
    EXPECT_DOUBLE_EQ(r->deleteTime(), 1700086400.0);   // read as a whole number
    // The fraction is cut off and not rounded: 88.9 becomes 88.
    EXPECT_DOUBLE_EQ(r->cellHeight, 88.0);
    EXPECT_TRUE(r->messageNo.isValid());
    EXPECT_TRUE(r->toUserName.isNull());               // not read back
    // The record had subType 3 before the insert, but the insert leaves that column out, so the
    // value is lost on the way.
    EXPECT_FALSE(r->subType.isValid());

    // NULL numbers stay absent; a NULL download state reads as failed.
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
        "UPDATE \"msg_20002\" SET fileSize=NULL, isReceive=NULL, isReadDel=NULL WHERE messageId='full'"));
    const auto n = m->getMsgWithMsgId(m->key());
    // NULL is treated differently by column: the file size stays absent, the download state
    // becomes -2 and isReadDel becomes 0. Code that reads a record has to expect an invalid
    // fileSize.
    EXPECT_FALSE(n->fileSize.isValid());
    EXPECT_EQ(n->isReceive.toLongLong(), -2);
    EXPECT_EQ(n->isReadDel.toLongLong(), 0);
}

TEST_F(MessageStoreTest, ColumnUpdatesChangeTheRecordAndTheRow) {
    auto m = incoming("u1");
    m->type = qint64(9);
    ASSERT_TRUE(m->insert());
    // Queries the table again at each call, so a value is read after the update it checks and
    // never from an earlier result.
    auto col = [&](const char* name) { return messageRows(kPeer).first().value(name); };

    // Taken before the update, so the stamped time must lie between this and a later reading, with
    // a second's margin on either side.
    const double before = nowSeconds();
    // Without a time the update uses the current one; with a time, as in the next call, that exact
    // value is stored.
    EXPECT_TRUE(m->updateIsRead(std::nullopt, m->key()));
    EXPECT_EQ(col("isRead").toInt(), 1);
    // Marking a message read also marks it sent, since something that was read must have arrived.
    EXPECT_EQ(col("isSend").toInt(), 1);
    EXPECT_GE(col("readTime").toDouble(), before - 1);
    EXPECT_LE(col("readTime").toDouble(), nowSeconds() + 1);
    EXPECT_TRUE(m->updateIsRead(1700000500.0, m->key()));
    EXPECT_DOUBLE_EQ(col("readTime").toDouble(), 1700000500.0);
    EXPECT_DOUBLE_EQ(m->readTime.toDouble(), 1700000500.0);

    EXPECT_TRUE(m->updateIsSend(-2));
    EXPECT_EQ(col("isSend").toInt(), -2);
    // A change of the send state writes the time of the change into timeReceive.
    EXPECT_GE(col("timeReceive").toDouble(), before - 1);

    // updateIsUpload also writes content, so the address of the uploaded file has to be in the
    // record before the call.
    m->content = "https://files/a.bin";
    EXPECT_TRUE(m->updateIsUpload(true));
    EXPECT_EQ(col("isUpload").toInt(), 1);
    EXPECT_EQ(col("content").toString(), "https://files/a.bin");

    // In the same way updateIsReceive stores the file name the record holds at that moment.
    m->setFileName("/cache/a.bin");
    EXPECT_TRUE(m->updateIsReceive(1));
    EXPECT_EQ(col("fileName").toString(), "/cache/a.bin");

    // The update methods without arguments take their value from the record, so it is set first
    // and written afterwards.
    m->seqNo = qint64(77);
    EXPECT_TRUE(m->updateSeqNo());
    EXPECT_EQ(col("seqNo").toInt(), 77);

    m->content = "new";
    m->type = qint64(10);
    // Writes the text and the type together, which lets a stored message turn into a notice line
    // without changing its id.
    EXPECT_TRUE(m->update());
    EXPECT_EQ(col("content").toString(), "new");
    EXPECT_EQ(col("type").toInt(), 10);

    m->location_x = qint64(640);
    m->location_y = qint64(360);
    EXPECT_TRUE(m->updateWithVideoCoverSize());
    EXPECT_EQ(col("location_x").toInt(), 640);

    m->generalMark = 5;
    EXPECT_TRUE(m->updateGeneralMark());
    EXPECT_EQ(col("generalMark").toInt(), 5);
    m->isVerifySignatureFailed = true;
    EXPECT_TRUE(m->updateVerifySignatureFailed());
    EXPECT_EQ(col("isVerifySignatureFailed").toInt(), 1);
    // updateContentAndEncryptType stores both at once, so the row doesn't pair the new text with
    // the old mode.
    m->setEncryptType(3);
    m->content = "cipher";
    EXPECT_TRUE(m->updateContentAndEncryptType());
    EXPECT_EQ(col("encryptType").toInt(), 3);

    // No row for the id: nothing changes, the statement still succeeded.
    auto ghost = incoming("ghost");
    // The result tells whether the statement ran, not whether it found a row. A caller that must
    // know this has to look the message up.
    EXPECT_TRUE(ghost->updateIsSend(1));
    EXPECT_EQ(messageRows(kPeer).size(), 1);

    // Without an account these refuse at once.
    signOut();
    // The same record and row would accept these updates while signed in; only the missing account
    // makes them fail.
    EXPECT_FALSE(m->update());
    EXPECT_FALSE(m->updateSeqNo());
    EXPECT_FALSE(m->updateGeneralMark());
    EXPECT_FALSE(m->updateVerifySignatureFailed());
    EXPECT_FALSE(m->updateWithVideoCoverSize());
    EXPECT_FALSE(m->updateFromUserName());
}

// updateIsSend changes the record in every case, while the write mode decides what reaches the
// row: state and time, these plus the sequence number, or nothing.
TEST_F(MessageStoreTest, ASentMessagesStateChangesOneWayWithItsTimeAndAsItsSessionStoresIt) {
    using Write = JXMessageObject::SendStateWrite;
    struct Case {
        const char* what;
        int state;
        std::optional<double> at;
        Write write;
        bool stored;        // the row took state and time
        qint64 storedSeqNo; // the row's number afterwards
    } cases[] = {
        {"failed, at a given time", -2, 1700000100.0, Write::Stored, true, 5},
        {"acknowledged with its number", 1, 1700000200.0, Write::WithSeqNo, true, 88},
        {"sending again, now", 0, std::nullopt, Write::Stored, true, 5},
        {"a session that stores no outgoing record", 1, 1700000300.0, Write::RecordOnly, false, 5},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = incoming(QStringLiteral("sent-%1").arg(++serial));
        // State 7, time 1.0 and number 5 are values that no case writes, so the row shows clearly
        // whether it was touched.
        m->isSend = qint64(7);
        m->timeReceive = 1.0;
        m->seqNo = qint64(5);
        ASSERT_TRUE(m->insert());
        // Changed after the insert, so the record says 88 and the row 5. Only the WithSeqNo case
        // may carry the 88 over.
        m->seqNo = qint64(88);
        const double before = nowSeconds();
        // The result is true when the row was written. For RecordOnly it is false, and that is no
        // failure.
        EXPECT_EQ(m->updateIsSend(c.state, c.at, c.write), c.stored);
        // The record carries the state and its time whatever is stored.
        EXPECT_EQ(m->isSend.toInt(), c.state);
        if (c.at) EXPECT_DOUBLE_EQ(m->timeReceive.toDouble(), *c.at);
        else EXPECT_GE(m->timeReceive.toDouble(), before - 1);
        const auto row = FDBServer::fetchMsgFromUserId({kPeer, m->fromUserId(), m->messageId});
        ASSERT_TRUE(row);
        // Where nothing is stored, the row keeps its starting state 7 and time 1.0, although the
        // record already shows the new ones.
        EXPECT_EQ(row->isSend.toInt(), c.stored ? c.state : 7);
        EXPECT_DOUBLE_EQ(row->timeReceive.toDouble(), c.stored ? m->timeReceive.toDouble() : 1.0);
        EXPECT_EQ(row->seqNo.toLongLong(), c.storedSeqNo);
    }
}

// A receipt carries the id of the message it confirms in its content, and updateIsReadWithContent
// looks that message up in the receipt's conversation. The receipts are never inserted here, so
// the first row is the message itself.
TEST_F(MessageStoreTest, ReceivedReadReceiptsMarkTheMessageTheyName) {
    // One-to-one: read flag and the receipt's send time.
    auto mine = std::make_shared<JXMessageObject>();
    mine->messageId = "sent1";
    mine->setFromUserId(kMe);
    mine->setToUserId(kPeer);
    mine->type = qint64(1);
    mine->content = "x";
    mine->isSend = qint64(0);
    mine->isRead = qint64(0);
    ASSERT_TRUE(mine->insert());
    auto receipt = incoming("rc1");
    receipt->type = qint64(26);
    receipt->content = "sent1";
    receipt->timeSend = 1700000300.0;
    receipt->updateIsReadWithContent();
    auto row = messageRows(kPeer).first();
    EXPECT_EQ(row.value("isRead").toInt(), 1);
    // The message was still at 0, as sending. The receipt proves that it arrived, so it moves to
    // sent as well.
    EXPECT_EQ(row.value("isSend").toInt(), 1);
    EXPECT_DOUBLE_EQ(row.value("readTime").toDouble(), 1700000300.0);

    // Group: readers counted from NULL; my own receipt from another device
    // also marks it read.
    auto groupMsg = std::make_shared<JXMessageObject>(*mine);
    groupMsg->messageId = "gsent";
    groupMsg->setToUserId(kRoom);
    // The copy still has isSend and isRead at 0 and no reader count, so the receipts below start
    // from an unread message.
    ASSERT_TRUE(groupMsg->insert());
    auto memberReceipt = groupIncoming("grc1");
    memberReceipt->type = qint64(26);
    memberReceipt->content = "gsent";
    memberReceipt->updateIsReadWithContent();
    row = messageRows(kRoom).first();
    // In SQL NULL + 1 is NULL, so a plain increment would leave the column empty. The count has to
    // treat NULL as zero to reach 1.
    EXPECT_EQ(row.value("readPersons").toInt(), 1);
    EXPECT_EQ(row.value("isSend").toInt(), 1);
    // A reader in the group raises the count only; isRead stays 0 until this account's own receipt
    // arrives.
    EXPECT_EQ(row.value("isRead").toInt(), 0);
    auto ownReceipt = groupIncoming("grc2", kMe);
    ownReceipt->type = qint64(26);
    ownReceipt->content = "gsent";
    ownReceipt->updateIsReadWithContent();
    row = messageRows(kRoom).first();
    // The account's own receipt counts as a reader too: one from the member and one from this
    // account make 2.
    EXPECT_EQ(row.value("readPersons").toInt(), 2);
    EXPECT_EQ(row.value("isRead").toInt(), 1);
}

TEST_F(MessageStoreTest, ReadReceiptIsSentOnlyForMessagesThatAskForIt) {
    // Stands in for the network and keeps each receipt with the room it was sent to, so nothing
    // leaves the test.
    struct Sender : FMMessageSender {
        QList<std::pair<std::shared_ptr<JXMessageObject>, QString>> sent;
        void sendMessage(const std::shared_ptr<JXMessageObject>& m, const QString& room) override {
            sent.append({m, room});
        }
    } sender;
    // Wires the recorder in for this test only. It is declared after the recorder and therefore
    // released before it.
    FMScopedWiring<FMMessageSender> senderGuard(&sender);
    auto& sent = sender.sent;

    struct Case { const char* what; std::function<void(JXMessageObject&)> setup; bool sends; };
    // Each case changes one ordinary unread message. Between two people a receipt goes out unless
    // the message is the account's own, already read, not yet sent or of a type that isn't shown.
    // In a group, plain text needs a further reason: a mention, showRead or being a voice message.
    const Case cases[] = {
        {"one-to-one text", [](JXMessageObject&) {}, true},
        {"still sending", [](JXMessageObject& m) { m.isSend = qint64(0); }, false},
        {"no send state", [](JXMessageObject& m) { m.isSend = QVariant(); }, false},
        {"already read", [](JXMessageObject& m) { m.isRead = qint64(1); }, false},
        {"own message", [](JXMessageObject& m) { m.setFromUserId(kMe); }, false},
        {"invisible type", [](JXMessageObject& m) { m.type = qint64(201); }, false},
        {"group text", [](JXMessageObject& m) { m.setToUserId(kRoom); }, false},
        {"group text mentioning me", [](JXMessageObject& m) { m.setToUserId(kRoom); m.objectId = "30003 10001"; }, true},
        {"group text mentioning everybody", [](JXMessageObject& m) { m.setToUserId(kRoom); m.objectId = kRoom; }, true},
        {"group text with showRead", [](JXMessageObject& m) { m.setToUserId(kRoom); m.showRead = true; }, true},
        {"group voice", [](JXMessageObject& m) { m.setToUserId(kRoom); m.type = qint64(3); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        auto m = incoming("shown");
        c.setup(*m);
        m->sendAlreadyReadMsg();
        // Stops the test on a wrong count, because first() below needs an entry.
        ASSERT_EQ(sent.size(), c.sends ? 1 : 0);
        if (!c.sends) continue;
        const auto& [r, room] = sent.first();
        EXPECT_EQ(r->typeValue(), 26);
        // The receipt names the shown message in its content and has a new id of its own.
        EXPECT_EQ(r->content, "shown");
        EXPECT_EQ(r->fromUserId(), kMe);
        EXPECT_EQ(r->fromUserName, "Me");
        EXPECT_EQ(r->sendCount, 10);
        EXPECT_EQ(r->isRead.toInt(), 1);
        EXPECT_EQ(r->messageId.size(), 32);
        EXPECT_NE(r->messageId, "shown");
        const bool group = m->getIsGroup();
        // In a group the receipt goes to the whole room, between two people to the sender of the
        // message. The room argument is empty in the second case.
        EXPECT_EQ(r->toUserId(), group ? kRoom : kPeer);
        EXPECT_EQ(room, group ? kRoom : QString());
        EXPECT_EQ(m->isRead.toInt(), 0); // the shown message's own flag is left alone
    }
}

TEST_F(MessageStoreTest, MentionsCompareWholeIds) {
    struct Case { QString to; QString objectId; bool atMe; };
    // objectId lists the mentioned ids, separated by a space or a comma, and the room's own id
    // stands for everybody. A plain text search would find 10001 inside 110001 and 100012 and
    // report mentions that aren't there.
    const Case cases[] = {
        {kRoom, kRoom, true},                 // everybody
        {kRoom, "10001", true},
        {kRoom, "30003 10001 40004", true},
        {kRoom, "30003,10001", true},
        {kRoom, "110001", false},             // contains my id, is another id
        {kRoom, "100012 30003", false},
        {kRoom, "", false},
        {kPeer, "10001", false},              // one-to-one: no mentions
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objectId.toStdString());
        auto m = groupIncoming("m");
        m->setToUserId(c.to);
        m->objectId = c.objectId;
        EXPECT_EQ(m->isAtMe(), c.atMe);
    }
}

// One call reaches the general new-message post and the typed channel, once each. The older named
// notification and the hub stay silent, so a reader listening to several of them doesn't handle a
// message twice.
TEST_F(MessageStoreTest, NewMessageIsAnnouncedOnceOnOneChannelWithTheRecordItself) {
    Announced newMsg;
    Observed named(FMNotificationNames::xmppNewMsgNotifaction);
    QList<QVariant> hub;
    auto token = FMNotification::sharedInstance()->receivedAnNewMessageNotify().subscribe(
        [&hub](const QVariant& v) { hub << v; });
    QList<FMMessageUpdate> typed;
    auto typedToken = FMChangeHub::shared().messages().subscribe([&typed](const FMMessageUpdate& u) { typed << u; });

    auto m = incoming("ann1");
    m->notifyNewMsg();
    ASSERT_EQ(newMsg.posts.size(), 1);
    // The readers share the record: no copy, and no second or third channel.
    EXPECT_EQ(newMsg.posts.first().object.value<std::shared_ptr<JXMessageObject>>(), m);
    ASSERT_EQ(typed.size(), 1);
    // The typed update names the message by conversation and id; the record itself travels only
    // with the general post.
    EXPECT_EQ(typed.first(), (FMMessageUpdate{m->sessionId(), kPeer, "ann1", FMMessageUpdate::New, {}}));
    EXPECT_TRUE(named.posts.isEmpty());
    EXPECT_TRUE(hub.isEmpty());
    // Announcing a message also counts it for the next reload of the conversation list.
    EXPECT_EQ(FMNewMsgBurst::shared().unreloadMsgCount(), 1);

    // Type 0 announces nothing and leaves the clock alone.
    auto empty = std::make_shared<JXMessageObject>();
    empty->notifyNewMsg();
    EXPECT_EQ(newMsg.posts.size(), 1);
    EXPECT_EQ(typed.size(), 1);
    EXPECT_EQ(FMNewMsgBurst::shared().unreloadMsgCount(), 1);

    // Pairs each notification name with the method that posts it. The methods are called through
    // member pointers, and each must post exactly once, with the shared record as its object.
    for (auto [name, fn] : {std::pair{FMNotificationNames::xmppReceiptNotifaction, &JXMessageObject::notifyReceipt},
                            std::pair{FMNotificationNames::xmppSendTimeOutNotifaction, &JXMessageObject::notifyTimeout},
                            std::pair{FMNotificationNames::xmppMyLastSendNotifaction, &JXMessageObject::notifyMyLastSend},
                            std::pair{FMNotificationNames::xmppReceiveFileNotifaction, &JXMessageObject::notifyReceive}}) {
        Observed seen(name);
        ((*m).*fn)();
        ASSERT_EQ(seen.posts.size(), 1) << name;
        EXPECT_EQ(seen.posts.first().object.value<std::shared_ptr<JXMessageObject>>(), m);
    }
    EXPECT_EQ(m->getMaxWaitTime(), 20);
}

TEST_F(MessageStoreTest, OneConversationListReloadPerBurst) {
    Observed reloads(FMNotificationNames::xmppAllMsgNotifaction);
    auto& burst = FMNewMsgBurst::shared();

    // Ten messages 100 ms apart: nothing while they come; one reload once
    // the first check finds more than 0.7 s counted since the last message
    // (quarters: one at once, one per 250 ms), at the latest 0.75 s after it.
    for (int i = 0; i < 10; ++i) {
        incoming(QString("b%1").arg(i))->notifyNewMsg();
        // Each announcement sets the counted time back to its first quarter, which is why a steady
        // flow holds the reload back.
        EXPECT_FLOAT_EQ(burst.lastMsgTime(), 0.25f);
        clock.advance(100);
    }
    EXPECT_EQ(reloads.posts.size(), 0);
    EXPECT_EQ(burst.unreloadMsgCount(), 10);
    clock.advance(300);
    // The last message came at 900 ms and the clock now stands at 1300. One quarter counted at
    // once and one after 250 ms make 0.5, still under 0.7.
    EXPECT_FLOAT_EQ(burst.lastMsgTime(), 0.5f);
    EXPECT_EQ(reloads.posts.size(), 0);
    clock.advance(350);
    // The clock is at 1650 ms, which is 750 ms after the last message and the latest point for the
    // reload.
    EXPECT_EQ(reloads.posts.size(), 1);
    EXPECT_FALSE(reloads.posts.first().object.isValid());
    EXPECT_FALSE(burst.msgTimer());
    // The reload clears count, timer and counted time together, so the next message starts from
    // nothing.
    EXPECT_EQ(burst.unreloadMsgCount(), 0);
    EXPECT_FLOAT_EQ(burst.lastMsgTime(), 0.0f);
    clock.advance(5000);
    // A long quiet time brings no further reload for the same burst.
    EXPECT_EQ(reloads.posts.size(), 1);

    // A fast stream: the 51-message rule reloads while it still flows, once.
    reloads.posts.clear();
    // Sixty messages take 600 ms on the test clock, so more than 51 are waiting when the first 750
    // ms have passed. The reload clears the count, and the following 2000 ms add no second one.
    for (int i = 0; i < 60; ++i) {
        incoming(QString("f%1").arg(i))->notifyNewMsg();
        clock.advance(10);
    }
    clock.advance(2000);
    EXPECT_EQ(reloads.posts.size(), 1);

    // A message after a quiet spell is its own burst.
    incoming("late")->notifyNewMsg();
    clock.advance(750);
    EXPECT_EQ(reloads.posts.size(), 2);
}

TEST_F(MessageStoreTest, ABacklogWaitsOnOneTimer) {
    Observed reloads(FMNotificationNames::xmppAllMsgNotifaction);
    auto& burst = FMNewMsgBurst::shared();
    // The clock may hold other timers, so the test compares with the number found at the start.
    const int before = clock.source->pending();

    // A backlog read in one go: thousands of announcements, one timer and
    // one check of the clock, one reload.
    for (int i = 0; i < 5000; ++i) burst.messageAnnounced();
    EXPECT_EQ(clock.source->pending(), before + 1);
    // All 5000 announcements fall into the same millisecond and share one check.
    EXPECT_EQ(burst.pendingChecks(), 1);
    EXPECT_EQ(burst.unreloadMsgCount(), 5000);
    // The two steps of 749 and 1 ms pin the wait to exactly 750 ms.
    clock.advance(749);
    EXPECT_EQ(reloads.posts.size(), 0);
    clock.advance(1);
    EXPECT_EQ(reloads.posts.size(), 1);
    EXPECT_EQ(burst.pendingChecks(), 0);
    EXPECT_EQ(clock.source->pending(), before);

    // Spread over time, each millisecond keeps its own check behind the
    // same one timer: the 51-message rule still reloads while they flow.
    reloads.posts.clear();
    // 400 passes with two messages and 5 ms each make 800 messages in 2000 ms, with no pause long
    // enough for the quiet rule.
    for (int i = 0; i < 400; ++i) {
        burst.messageAnnounced();
        burst.messageAnnounced();
        clock.advance(5);
        EXPECT_LE(clock.source->pending(), before + 1);
    }
    // After the first wait of 750 ms another 1250 ms remain, in which 500 messages arrive, enough
    // for several rounds of 51. The lower bound leaves the exact number open.
    EXPECT_GE(reloads.posts.size(), 5) << "800 messages over 2 s";
    // The last checks are due within 750 ms, so after 1000 ms none may be left, and the timer must
    // be gone as well.
    clock.advance(1000);
    EXPECT_EQ(burst.pendingChecks(), 0);
    EXPECT_EQ(clock.source->pending(), before);
    EXPECT_EQ(burst.unreloadMsgCount(), 0);
}

TEST_F(MessageStoreTest, GroupFileEventBecomesACountedNoticeLine) {
    // The unread count is kept in the conversation's friend row, so the row has to exist before
    // the event arrives.
    makeRow(kRoom, 10).FDB_insert();
    names.insert("30003", "Bob");
    Announced newMsg;

    auto m = groupIncoming("gf1");
    m->type = qint64(401);
    m->setToUserId("30003");     // the event names the room in objectId
    m->objectId = kRoom;
    m->setFileName("plan.pdf");
    // One call does the whole work: it writes the sentence, stores the line in the room, raises
    // the unread count and announces the message. No insert() is needed here.
    m->doGroupFileMsg();

    const auto rows = messageRows(kRoom);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("type").toInt(), 10);
    EXPECT_EQ(rows.first().value("content").toString(), "Bob" + L("JXMessage_fileUpload") + ":plan.pdf");
    EXPECT_EQ(friendRow(kRoom).value("unReadMsgs").toInt(), 1);
    EXPECT_EQ(newMsg.posts.size(), 1);
}

TEST_F(MessageStoreTest, ReceivedGroupControlMessageIsAnnouncedAndStoredAsItsNoticeLine) {
    struct Reminders : FMRoomReminders {
        QList<std::shared_ptr<JXMessageObject>> got;
        // Keeps a copy, because insert() goes on to change the same record. A kept pointer would
        // show type 10 afterwards and hide the order this test is about.
        void roomRemind(const std::shared_ptr<JXMessageObject>& m) override { got << m->copyModel(); }
    } reminders;
    FMScopedWiring<FMRoomReminders> remindersGuard(&reminders);
    auto& reminds = reminders.got;
    names.insert("30003", "Bob");
    names.insert("40004", "Carl");

    auto m = groupIncoming("ctl1");
    m->type = qint64(904);
    m->setFromId("30003/android");
    m->setToId(kRoom + "/x");
    m->setToUserId("40004");
    m->objectId = kRoom;
    m->toUserName = "Carl";
    // The order inside insert() matters: the listeners need the event's type and target user, and
    // both are overwritten when the record becomes a notice line.
    ASSERT_TRUE(m->insert());

    ASSERT_EQ(reminds.size(), 1);
    EXPECT_EQ(reminds.first()->typeValue(), 904); // announced before it became a notice line
    const auto rows = messageRows(kRoom);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("type").toInt(), 10);
    EXPECT_EQ(rows.first().value("content").toString(), "Bob" + L("JXMessageObject_KickOut") + "Carl");
    // The room has taken the place of 40004, whose name now survives only in the sentence.
    EXPECT_EQ(rows.first().value("toUserId").toString(), kRoom);
    EXPECT_FALSE(rows.first().value("fromId").isValid());
    EXPECT_FALSE(rows.first().value("toId").isValid());
}

TEST_F(MessageStoreTest, NicknameChangeRenamesTheMembersMessages) {
    // Two messages from the member who is renamed and one from another member, who must keep the
    // old name.
    for (const char* id : {"n1", "n2"}) ASSERT_TRUE(groupIncoming(id, "30003")->insert());
    ASSERT_TRUE(groupIncoming("n3", "40004")->insert());
    auto m = groupIncoming("nick", "30003");
    m->type = qint64(901);
    m->objectId = kRoom;
    m->content = "Bobby";
    m->setToUserId("30003");
    // Storing the event does two things: it adds the notice line and rewrites fromUserName in the
    // sender's earlier messages of this room.
    ASSERT_TRUE(m->insert());
    for (const QVariantMap& row : messageRows(kRoom)) {
        const QString from = row.value("fromUserId").toString();
        // The notice line itself is left out; the check is about the members' ordinary messages.
        if (row.value("type").toInt() == 10) continue;
        EXPECT_EQ(row.value("fromUserName").toString(), from == "30003" ? "Bobby" : "Member");
    }
}

TEST_F(MessageStoreTest, FinishedDownloadsNameTheirCachedFile) {
    auto m = incoming("dl");
    m->type = qint64(9);
    m->content = "https://files.example/d/report.pdf";
    ASSERT_TRUE(m->insert());
    Observed drawn(FMNotificationNames::kMsgDrawIsReceiveNotifaction);
    // The file name is the last part of the address, here report.pdf, placed in the cache
    // directory. Record and row both receive it, and the row is marked as received.
    m->doSaveOK();
    const QString expected = QDir(FMFileManager::sharedManager()->fileCachePath()).filePath("report.pdf");
    EXPECT_EQ(m->fileName(), expected);
    EXPECT_EQ(messageRows(kPeer).first().value("fileName").toString(), expected);
    EXPECT_EQ(messageRows(kPeer).first().value("isReceive").toInt(), 1);
    EXPECT_EQ(m->doSaveError(), 0);
    // A failed download is stored as -2, the value a NULL download state also reads back as.
    EXPECT_EQ(messageRows(kPeer).first().value("isReceive").toInt(), -2);
    // One redraw post for the success and one for the failure.
    EXPECT_EQ(drawn.posts.size(), 2);

    // A received address cannot point the file outside the cache.
    auto bad = incoming("dl2");
    // The last part is "..", which joined to the cache path would mean the directory above it. The
    // name is refused, and the record keeps the one it had.
    bad->content = "https://files.example/..";
    bad->setFileName("kept");
    bad->doSaveOK();
    EXPECT_EQ(bad->fileName(), "kept");
}

TEST_F(MessageStoreTest, RecordAddressIsItsModelAddress) {
    // The property accessors are handed the model's address: the second base
    // must not move it.
    JXMessageObject m;
    // This holds as long as FMModel lies at the start of the object. Putting a base with data
    // before it would shift the address, and the accessors would read the wrong memory.
    EXPECT_EQ(static_cast<void*>(static_cast<FMModel*>(&m)), static_cast<void*>(&m));
    EXPECT_FALSE(m.toJSONMap().contains("_FDBID"));
}

// The operations the message encryption calls on re-verified messages.
TEST_F(MessageStoreTest, TheStoreOperationsOfTheEncryption) {
    makeRow(kPeer).FDB_insert();
    auto m = incoming("enc1", "verified later");
    EXPECT_TRUE(m->insert());
    EXPECT_FALSE(m->insert()); // de-duplicated like any insert
    // The key is conversation, sender and message id. Between two people the first two are the
    // same user when the message was received.
    const auto found = JXMessageObject::sharedInstance()->getMsgWithMsgId({kPeer, kPeer, "enc1"});
    ASSERT_NE(found, nullptr);
    found->content = "now readable";
    found->isVerifySignatureFailed = true;
    // found is a separate record read from the table, so its changes reach the row only through
    // these two calls.
    found->update();
    found->updateVerifySignatureFailed();
    EXPECT_EQ(messageRows(kPeer).first().value("content").toString(), "now readable");
    EXPECT_EQ(messageRows(kPeer).first().value("isVerifySignatureFailed").toInt(), 1);
    // Copies the changed text into the conversation's preview, for which the friend row was
    // written at the start.
    found->updateUserLastMessage(0);
    EXPECT_EQ(friendRow(kPeer).value("content").toString(), "now readable");
    EXPECT_EQ(friendRow(kPeer).value("unReadMsgs").toInt(), 0); // never counted
    FDBServer::deleteAllMsg(kPeer, 0);
    // Clearing a conversation marks its rows as deleted and leaves them in the table, so their ids
    // stay known there.
    EXPECT_EQ(messageRows(kPeer).first().value("isDelete").toInt(), 1);
}
