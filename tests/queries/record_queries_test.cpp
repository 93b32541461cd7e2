// The record-side reads, the conversation list as messages and history import.

#include "QueriesTestSupport.h"

#include "storage/JXUserObject.h"
#include "foundation/TimeUtil.h"
#include "storage/FDBServer.h"
#include "storage/FMDisplayNames.h"
#include "storage/FMMessageTexts.h"
#include "storage/JXMsgAndUserObject.h"

#include <QJsonDocument>

using namespace queries_test;

namespace {

// Stores hand-made messages and conversation rows for a test account, reads them back through the
// shared message object or a record's own lookups, and compares the ids and their order. Messages
// go into one table per conversation, so a test picks its data by the id it stores under. Records
// of type 26 are mixed in to show that the lists pass over them. History takes another way in:
// items holding JSON text, with times in milliseconds, which getHistory turns into rows whose
// times are in seconds.
const QString kPeer = QStringLiteral("10002");
const QString kRoomJid = QStringLiteral("a1b2c3d4e5f60718293a4b5c");

std::shared_ptr<JXMessageObject> queries() {
    return JXMessageObject::sharedInstance();
}

class RecordQueries : public StorageTest {
protected:
    // Stores a message from kPeer to the signed-in account. The sequence number is set after
    // building and before storing, so the row carries it; 0 stands for a message without one. A
    // failed store is reported but does not end the test.
    std::shared_ptr<JXMessageObject> stored(const QString& id, double t, qint64 seq, int type = 1,
                                            const QString& content = {}) {
        auto m = message(id, kPeer, userId, t, type, content);
        m->seqNo = seq;
        EXPECT_TRUE(store(m, kPeer));
        return m;
    }
};

TEST_F(RecordQueries, SequenceGapGivesTheMessagesStrictlyBetween) {
    // The ids follow the sequence numbers and the times follow both, so s6 has number 6 and time
    // 106.
    for (int seq = 4; seq <= 10; ++seq) stored(QStringLiteral("s%1").arg(seq), 100 + seq, seq);
    // The receipt shares number 7 with s7 and lies inside the gap from 5 to 9, so only its type
    // can keep it out of the result.
    stored("receipt", 107.5, 7, 26);
    EXPECT_EQ(messageIds(queries()->fetchMessageListUserId(kPeer, 5, 9)), (QStringList{"s6", "s7", "s8"}));
    // Both ends are exclusive and no whole number lies between 9 and 10, so the answer is empty
    // even though s9 and s10 are stored.
    EXPECT_TRUE(queries()->fetchMessageListUserId(kPeer, 9, 10).isEmpty());

    // The group flag comes from the conversation's row.
    FMUserModel group = groupRow(kRoomJid, "room1", "team");
    group.FDB_write();
    auto inGroup = message("g1", kPeer, kRoomJid, 100);
    inGroup->seqNo = 3;
    store(inGroup, kRoomJid);
    const auto list = queries()->fetchMessageListUserId(kRoomJid, 0, 10);
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list.first()->getIsGroup());
}

// A message with a sequence number is chosen by that number, one without by its time. With the
// limits 5 and T = 1000, seq5 and seq9 belong to the page although their times, 600 and 700, are
// before T, while noseq-before at 999 does not.
TEST_F(RecordQueries, FeedPageBySequenceOrTimeWithShownMessagesLeftOut) {
    constexpr double T = 1000;
    stored("seq4", 500, 4);
    stored("seq5", 600, 5);
    stored("seq9", 700, 9);
    stored("noseq-before", T - 1, 0);
    stored("noseq-at", T, 0);
    stored("noseq-after", T + 1, 0);
    stored("receipt", T + 2, 10, 26);

    // The sequence limit is given as text here and as a number in the calls below; both forms must
    // select the same messages.
    auto page = queries()->fetchMessageListWithUser(kPeer, {}, 0, 20, QStringLiteral("5"), T);
    EXPECT_EQ(messageIds(page), (QStringList{"seq5", "seq9", "noseq-at", "noseq-after"}));
    // An offset skips the newest; shown records replace the offset.
    EXPECT_EQ(messageIds(queries()->fetchMessageListWithUser(kPeer, {}, 1, 2, 5, T)),
              (QStringList{"seq9", "noseq-at"}));
    // These are noseq-at and noseq-after. The call below passes an offset of 99, which would skip
    // the whole page if it still counted next to shown records.
    const JXMessageObject::MessageList shown{page[2], page[3]};
    EXPECT_EQ(messageIds(queries()->fetchMessageListWithUser(kPeer, shown, 99, 20, 5, T)),
              (QStringList{"seq5", "seq9"}));
}

TEST_F(RecordQueries, ListsAnswerNothingWithoutASignedInAccount) {
    stored("m1", 100, 1);
    signIn(QString());
    EXPECT_TRUE(queries()->fetchAllMessageListWithUser(kPeer).isEmpty());
    EXPECT_TRUE(queries()->fetchMessageListUserId(kPeer, 0, 10).isEmpty());
    EXPECT_TRUE(queries()->fetchMessageListWithUser(kPeer, {}, 0, 20, 0, 0).isEmpty());
    EXPECT_TRUE(queries()->fetchSearchMessageWithUserId(kPeer, "m").isEmpty());
    // Signing in again brings m1 back, which shows that the empty answers came from the missing
    // account and not from lost data.
    signIn(userId);
    EXPECT_EQ(messageIds(queries()->fetchAllMessageListWithUser(kPeer)), (QStringList{"m1"}));
}

TEST_F(RecordQueries, SignatureListsCountRowsNeverCheckedAsVerified) {
    auto flagged = [&](const QString& id, double t, QVariant flag) {
        stored(id, t, 0);
        // An invalid flag skips the update, so the column keeps what the insert gave it.
        if (flag.isValid())
            db().FDB_executeUpdate(QStringLiteral("UPDATE %1 SET isVerifySignatureFailed=? WHERE messageId=?")
                                       .arg(FDBTableName::quoted(FDBTableName::messageTable(kPeer))),
                                   {flag, id});
    };
    flagged("never-checked", 100, QVariant()); // NULL, as the insert leaves it
    // This row is older than the unchecked one. If NULL did not count as verified, the lookup
    // below would answer this id, since an SQL comparison with NULL is not true.
    flagged("verified", 90, 0);
    flagged("failed-1", 200, 1);
    flagged("failed-2", 300, 1);
    // The newest row, also unchecked, has type 10 and must not be taken for the last message.
    stored("notice", 400, 0, 10);

    const auto last = queries()->fetchNotVerifySignatureFailedLastMsgWithUserId(kPeer);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->messageId, "never-checked");
    EXPECT_EQ(messageIds(queries()->fetchVerifySignatureFailedMessageListUserId(kPeer)),
              (QStringList{"failed-2", "failed-1"})); // newest first

    // A conversation without a table gives an empty record instead of a null pointer, and asking
    // must not create the table.
    const auto none = queries()->fetchNotVerifySignatureFailedLastMsgWithUserId("no-table");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->messageId.isEmpty());
    EXPECT_FALSE(none->timeSend.isValid());
    EXPECT_FALSE(db().isExistTable(FDBTableName::messageTable("no-table")));
}

TEST_F(RecordQueries, SearchFindsTextsContainingTheTextWithWildcardsTakenLiterally) {
    stored("pct", 100, 0, 1, "100% sure");
    stored("plain", 200, 0, 1, "1000 sheep");
    stored("under", 300, 0, 1, "snake_case");
    stored("other", 400, 0, 1, "snakeXcase");
    stored("quote", 500, 0, 1, "it's fine");
    // The text contains what the first searches look for, but the type is 2, so it must not be
    // found.
    stored("image", 600, 0, 2, "100% image");
    const struct {
        const char* text;
        QStringList found;
    } cases[] = {
        {"%", {"pct"}},       {"0%", {"pct"}},   {"_", {"under"}}, {"e_c", {"under"}},
        {"'", {"quote"}},     {"SNAKE", {"other", "under"}},       {"' OR '1'='1", {}},
    };
    // Results come newest first: SNAKE ignores case and finds other (400) before under (300). The
    // pattern e_c must miss snakeXcase, where an unescaped underscore would match the X, and the
    // text with quotes is searched for as it stands.
    for (const auto& c : cases)
        EXPECT_EQ(messageIds(queries()->fetchSearchMessageWithUserId(kPeer, QString::fromUtf8(c.text))), c.found)
            << c.text;
}

TEST_F(RecordQueries, ReadListsAndReadStateOfOneMessage) {
    auto mine = message("mine", userId, kRoomJid, 100);
    ASSERT_TRUE(store(mine, kRoomJid));
    for (const char* reader : {"201", "202"}) {
        // A receipt carries the id of the message it confirms in its content, here "mine"; this is
        // the link by which fetchReadList finds the readers.
        auto receipt = message(QStringLiteral("r") + reader, reader, kRoomJid, 110, 26, "mine");
        receipt->fromUserName = QStringLiteral("Reader ") + reader;
        store(receipt, kRoomJid);
    }
    const auto readers = mine->fetchReadList();
    ASSERT_EQ(readers.size(), 2);
    EXPECT_EQ(readers[0]->userId, "201");
    EXPECT_EQ(readers[0]->userNickname(), "Reader 201");
    EXPECT_DOUBLE_EQ(readers[0]->timeSend(), 110);

    EXPECT_TRUE(mine->queryIsRead()); // a new record is read
    mine->updateIsRead(123.5, mine->key());
    EXPECT_DOUBLE_EQ(mine->queryReadTime(), 123.5);
    mine->delete_();
    EXPECT_TRUE(mine->queryIsRead()); // deleted rows still answer
    auto missing = message("missing", userId, kRoomJid, 1);
    // A message that was never stored answers unread with time 0, unlike a deleted one.
    EXPECT_FALSE(missing->queryIsRead());
    EXPECT_EQ(missing->queryReadTime(), 0);
}

TEST_F(RecordQueries, LinePositionImagesAndSystemPages) {
    stored("a", 100, 0);
    stored("img1", 200, 0, 2);
    stored("receipt", 250, 0, 26);
    auto b = stored("b", 300, 0);
    stored("img2", 400, 0, 2);
    // The count runs up to and including b: a, img1 and b make 3. The receipt at 250 takes no
    // line, and img2 comes later.
    EXPECT_EQ(b->getLineNumWithUserId(kPeer), 3);
    EXPECT_EQ(messageIds(queries()->fetchImageMessageListWithUser(kPeer)), (QStringList{"img1", "img2"}));

    // Even numbers get type 9 and odd ones type 1, which makes 13 and 12 of the 25 messages.
    for (int i = 0; i < 25; ++i) {
        auto s = message(QStringLiteral("sys%1").arg(i), "10000", userId, 1000 + i, i % 2 ? 1 : 9);
        store(s, "10000");
    }
    // A page holds 20 messages, newest first, so page 1 has the five oldest, sys4 to sys0. The
    // type list may contain spaces.
    EXPECT_EQ(queries()->getSystemChatByPage(0, "1, 9").size(), 20);
    EXPECT_EQ(messageIds(queries()->getSystemChatByPage(1, "1,9")),
              (QStringList{"sys4", "sys3", "sys2", "sys1", "sys0"}));
    EXPECT_EQ(queries()->getSystemChatByPage(0, "9").size(), 13);
    // Text that is not a list of numbers gives no messages; if it reached the SQL unchanged, its
    // condition would match every row.
    EXPECT_TRUE(queries()->getSystemChatByPage(0, "1) OR (1=1").isEmpty());
}

TEST_F(RecordQueries, ConversationListAsMessagesPinnedFirst) {
    signIn(userId);
    FMUserModel ann = friendRow("201", "Ann");
    ann.content = "hello";
    ann.type = 1;
    ann.setTimeSend(300);
    ann.lastMsgId = "m-ann";
    ann.lastMessage = {{"messageId", "m-ann"}, {"objectId", "301 302"}};
    ann.FDB_write();
    FMUserModel bob = friendRow("202", "Bob");
    bob.content = "pinned";
    bob.type = 1;
    bob.setTimeSend(100);
    // The pin time puts Bob first although his message, at 100, is older than Ann's at 300.
    bob.setOpenTopChatTime(50);
    bob.FDB_write();
    // A row without content gives no entry, so the list has two conversations and not three.
    friendRow("203", "no preview").FDB_write();

    const auto list = queries()->fetchMessageListWithFriend();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0]->user->userId, "202");
    const auto& m = *list[1]->message;
    EXPECT_EQ(m.content, "hello");
    EXPECT_EQ(m.fromUserId(), "201");
    EXPECT_EQ(m.toUserId(), userId);
    EXPECT_EQ(m.messageId, "m-ann");
    EXPECT_EQ(m.objectId, "301 302");
    EXPECT_DOUBLE_EQ(m.timeSend.toDouble(), 300);
}

// The message travels as compact JSON text inside the item, while the read state and read count
// stand beside it.
QVariantMap historyItem(const QVariantMap& message, double timeSendMs, int isRead = 1, int readCount = 0) {
    return {{"message", QString::fromUtf8(QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact))},
            {"timeSend", timeSendMs},
            {"isRead", isRead},
            {"readCount", readCount}};
}

QVariantMap wireMessage(const QString& id, const QString& from, const QString& to, double timeSendMs, int type,
                        const QString& content) {
    return {{"messageId", id}, {"fromUserId", from}, {"toUserId", to}, {"fromUserName", "Name " + from},
            {"timeSend", timeSendMs}, {"type", type}, {"content", content}};
}

TEST_F(RecordQueries, HistoryIsStoredInSendOrderAndRecallsBecomeNoticeLines) {
    // Only 10002 has a display name here, so the recall notice must take "Peter" from this lookup
    // and not the "Name 10002" sent with the message.
    struct Names : FMDisplayNames {
        QString showNickName(const QString& id, const QString&) const override {
            return id == "10002" ? QStringLiteral("Peter") : QString();
        }
    } names;
    // The guard is given a pointer to names, which is declared first and therefore outlives it.
    FMScopedWiring<FMDisplayNames> namesGuard(&names);
    const double t = 1700000000000; // milliseconds, as the server sends them
    QVariantList items;
    // The items are deliberately out of order, and the one of type 904 must leave no row.
    items << historyItem(wireMessage("h3", kPeer, userId, t + 3000, 1, "third"), t + 3000, 0, 2)
          << historyItem(wireMessage("h1", userId, kPeer, t + 1000, 1, "first"), t + 1000)
          << historyItem(wireMessage("h2", kPeer, userId, t + 2000, 1, "second"), t + 2000)
          << historyItem(wireMessage("left", kPeer, userId, t + 2500, 904, "x"), t + 2500)
          << QVariantMap{{"message", 42}, {"timeSend", t}}; // no usable text: nothing stored
    queries()->getHistory(items, kPeer);
    const auto page = FDBServer::fetchMessageListWithUser(kPeer, 0, 20);
    EXPECT_EQ(messageIds(page), (QStringList{"h1", "h2", "h3"}));
    ASSERT_EQ(page.size(), 3);
    // h3 comes first in the list but h1 was sent earlier and has the lower messageNo, so the items
    // are sorted by send time before they are stored.
    EXPECT_EQ(storedColumn(kPeer, "h1", "messageNo").toInt() < storedColumn(kPeer, "h3", "messageNo").toInt(), true);
    EXPECT_EQ(page[2]->isRead.toInt(), 0);
    EXPECT_EQ(storedColumn(kPeer, "h3", "readPersons").toInt(), 2);

    // Recalls: the peer's of h2, mine of h1; the recalls themselves are not kept.
    QVariantList recalls;
    // A recall has type 202 and names its target in the content. The one for an unknown id must
    // add nothing, and the repeated h2 must neither add a row nor bring its text back.
    recalls << historyItem(wireMessage("r2", kPeer, userId, t + 5000, 202, "h2"), t + 5000)
            << historyItem(wireMessage("r1", userId, kPeer, t + 4000, 202, "h1"), t + 4000)
            << historyItem(wireMessage("r9", kPeer, userId, t + 6000, 202, "not-stored"), t + 6000)
            << historyItem(wireMessage("h2", kPeer, userId, t + 2000, 1, "second again"), t + 2000);
    queries()->getHistory(recalls, kPeer);
    const auto after = FDBServer::fetchMessageListWithUser(kPeer, 0, 20);
    ASSERT_EQ(messageIds(after), (QStringList{"h1", "h2", "h3"}));
    EXPECT_EQ(after[0]->typeValue(), 10);
    EXPECT_EQ(after[0]->content, FMMessageTexts::L("JX_AlreadyWithdraw"));
    EXPECT_EQ(after[1]->typeValue(), 10);
    EXPECT_EQ(after[1]->content, "Peter" + FMMessageTexts::L("JX_OtherWithdraw"));
}

// A page asked for before the expiry removed a message may arrive after it:
// what has ended is not stored again.
TEST_F(RecordQueries, AHistoryPageStoresNoMessageWhoseEndHasPassed) {
    const double now = TimeUtil::now();
    const struct {
        const char* id;
        double deleteTime; // seconds; 0 never ends
        bool stored;
    } cases[] = {{"never", 0, true}, {"later", now + 3600, true}, {"ended", now - 1, false}};
    QVariantList items;
    double sent = 1700000000000;
    for (const auto& c : cases) {
        // The assignment advances the send time by a second, and the item below reuses the same
        // value.
        QVariantMap m = wireMessage(c.id, kPeer, userId, sent += 1000, 1, c.id);
        m.insert("deleteTime", c.deleteTime);
        items << historyItem(m, sent);
    }
    queries()->getHistory(items, kPeer);
    const QStringList stored = messageIds(FDBServer::fetchMessageListWithUser(kPeer, 0, 20));
    for (const auto& c : cases) EXPECT_EQ(stored.contains(c.id), c.stored) << c.id;
}

} // namespace

TEST_F(RecordQueries, AConversationTableIsMadeByItsFirstStoreAndGetsItsIdIndexFromItsNextUse) {
    const QString table = FDBTableName::messageTable(kPeer);
    const QString idIndex = table + QStringLiteral("_messageId");
    // Tables and indexes both have a row in sqlite_master, so one lookup by name serves for
    // either.
    auto schemaHas = [](const QString& name) {
        return scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name=?"), {name}).toLongLong() > 0;
    };
    // Lookups in a conversation without a table make none.
    auto probe = message("m1", kPeer, FMAccount::get().userId(), 1700000000);
    EXPECT_FALSE(probe->haveTheMessage());
    EXPECT_EQ(probe->getMsgWithMsgId(probe->key()), nullptr);
    EXPECT_FALSE(probe->hasReadReceiptFrom(kPeer, "m1"));
    EXPECT_FALSE(schemaHas(table));

    // The first store makes the table alone (one schema change)...
    ASSERT_TRUE(store(probe, kPeer));
    EXPECT_TRUE(schemaHas(table));
    EXPECT_FALSE(schemaHas(idIndex));
    EXPECT_TRUE(probe->haveTheMessage());
    // ...the next use gives it the index its lookups by id use, once.
    EXPECT_TRUE(schemaHas(idIndex));
    auto second = message("m2", kPeer, FMAccount::get().userId(), 1700000001);
    ASSERT_TRUE(store(second, kPeer));
    // The later time does not make it a new message: a repeated messageId is refused and the count
    // stays at 2.
    EXPECT_FALSE(store(message("m2", kPeer, FMAccount::get().userId(), 1700000002), kPeer)) << "a repeat";
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM %1").arg(FDBTableName::quoted(table))).toInt(), 2);

    // A table an earlier connection left without the index gets it at its
    // first use on a new connection.
    ASSERT_TRUE(db().FDB_executeUpdate(QStringLiteral("DROP INDEX %1").arg(FDBTableName::quoted(idIndex))));
    // The next lookup opens the database again; m3 is not stored, yet looking for it is enough to
    // restore the index.
    db().close();
    EXPECT_FALSE(message("m3", kPeer, FMAccount::get().userId(), 1700000003)->haveTheMessage());
    EXPECT_TRUE(schemaHas(idIndex));
    // A dropped table made again gets its index again.
    ASSERT_TRUE(db().deleteTable(table));
    // This store makes the table again, still without the index; storing m5 is the next use and
    // adds it.
    ASSERT_TRUE(store(message("m4", kPeer, FMAccount::get().userId(), 1700000004), kPeer));
    EXPECT_FALSE(schemaHas(idIndex));
    ASSERT_TRUE(store(message("m5", kPeer, FMAccount::get().userId(), 1700000005), kPeer));
    EXPECT_TRUE(schemaHas(idIndex));
}
