// Conversation rows: the writer's unread and mention rules, the creator
// aggregate preview, the conversation and friend lists, deleting a
// conversation, and the unread badge.

#include "StoreTestSupport.h"

#include "storage/JXUserObject.h"
#include "foundation/FMString.h"
#include "storage/FMStoreDecryptor.h"
#include "encryption/FMEncryptionManager.h"
#include "storage/FMJSONText.h"
#include "storage/FDBServer.h"
#include "storage/FMUnReadManager.h"
#include "storage/JXMsgAndUserObject.h"

using namespace store_test;

namespace {

QVariant col(const QString& userId, const char* name) {
    return friendRow(userId).value(name);
}

// The ids of a list of conversation or friend rows, in order.
template <class List>
QStringList ids(const List& list) {
    QStringList out;
    for (const auto& item : list) {
        if constexpr (std::is_same_v<std::decay_t<decltype(*item)>, JXMsgAndUserObject>) out << item->user->userId;
        else out << item->userId;
    }
    return out;
}

} // namespace

class ConversationRowTest : public StoreTest {
protected:
    void addRow(FMUserModel row) { ASSERT_TRUE(row.FDB_insert()) << row.userId.toStdString(); }
    void setCol(const QString& userId, const QString& name, const QVariant& v) {
        ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
            QStringLiteral("UPDATE friend SET \"%1\"=? WHERE userId=?").arg(name), {v, userId}));
    }
};

TEST_F(ConversationRowTest, UnreadCountRules) {
    addRow(makeRow(kRoom, 10));
    setCol(kRoom, "unReadMsgs", QVariant());

    // Counted incoming messages of a closed conversation: NULL -> 1 -> 2.
    groupIncoming("g1")->updateUserLastMessage(1);
    EXPECT_EQ(col(kRoom, "unReadMsgs").toInt(), 1);
    setCol(kRoom, "offlineNoPushMsg", 1); // muting leaves the count to the list's total
    groupIncoming("g2")->updateUserLastMessage(1);
    EXPECT_EQ(col(kRoom, "unReadMsgs").toInt(), 2);

    // Not counted: argument 0, own messages.
    groupIncoming("g3")->updateUserLastMessage(0);
    groupIncoming("g4", kMe)->updateUserLastMessage(1);
    EXPECT_EQ(col(kRoom, "unReadMsgs").toInt(), 2);

    // Older than the last unread synchronisation: preview moves, count not.
    setCol(kRoom, "groupUnReadCountEndTime", 1700000500.0);
    auto old = groupIncoming("g5", "30003", "before sync");
    old->timeSend = 1700000400.0;
    setCol(kRoom, "timeSend", QVariant());
    old->updateUserLastMessage(1);
    EXPECT_EQ(col(kRoom, "unReadMsgs").toInt(), 2);
    EXPECT_EQ(col(kRoom, "content").toString(), "before sync");

    // The open conversation is read whatever the argument.
    shown.id = kRoom;
    groupIncoming("g6")->updateUserLastMessage(1);
    EXPECT_EQ(col(kRoom, "unReadMsgs").toInt(), 0);
    shown.id.clear();

    // Friend requests: a flag, not a count.
    addRow(makeRow("LOCAL_10001", 1000, 8));
    for (const char* id : {"fr1", "fr2"}) {
        auto request = incoming(id, "add me");
        request->type = qint64(500);
        request->updateUserLastMessage(1);
    }
    EXPECT_EQ(col("LOCAL_10001", "unReadMsgs").toInt(), 1);

    // The creator-account aggregate row never counts.
    addRow(makeRow("LOCAL_10005", 1000, 8));
    auto feed = incoming("feed1");
    feed->setFromUserId("LOCAL_10005");
    setCol("LOCAL_10005", "unReadMsgs", 4);
    feed->updateUserLastMessage(1);
    EXPECT_EQ(col("LOCAL_10005", "unReadMsgs").toInt(), 0);

    // Direct writes of the count.
    auto any = groupIncoming("direct");
    any->updateNewMsgCount(5, kRoom);
    EXPECT_EQ(col(kRoom, "unReadMsgs").toInt(), 5);
    EXPECT_TRUE(any->updateNewMsgToUserID(kRoom));
    EXPECT_EQ(col(kRoom, "unReadMsgs").toInt(), 0);

    // Invisible types and conversations without a row change nothing.
    auto typing = groupIncoming("t1");
    typing->type = qint64(201);
    typing->updateUserLastMessage(1);
    EXPECT_EQ(col(kRoom, "unReadMsgs").toInt(), 0);
    incoming("nobody")->updateUserLastMessage(1);
    EXPECT_TRUE(friendRow(kPeer).isEmpty());
}

TEST_F(ConversationRowTest, PreviewOnlyMovesForward) {
    addRow(makeRow(kPeer));
    auto newer = incoming("n1", "newer");
    newer->timeSend = 1700000200.0;
    newer->updateUserLastMessage(1);
    EXPECT_EQ(col(kPeer, "content").toString(), "newer");
    EXPECT_EQ(col(kPeer, "lastMsgId").toString(), "n1");
    EXPECT_DOUBLE_EQ(col(kPeer, "timeSend").toDouble(), 1700000200.0);
    const QVariantMap last = FMString::fm_JSONValue(col(kPeer, "lastMessage").toString()).toMap();
    EXPECT_EQ(last.value("messageId").toString(), "n1");
    EXPECT_EQ(last.value("content").toString(), "newer");

    // An older message leaves the preview, still counts.
    auto older = incoming("o1", "older");
    older->timeSend = 1700000100.0;
    older->updateUserLastMessage(1);
    EXPECT_EQ(col(kPeer, "content").toString(), "newer");
    EXPECT_EQ(col(kPeer, "unReadMsgs").toInt(), 2);

    // No content: the record's time is cleared and only a row without a time
    // takes the preview.
    auto blank = incoming("b1", "");
    blank->updateUserLastMessage(0);
    EXPECT_FALSE(blank->timeSend.isValid());
    EXPECT_EQ(col(kPeer, "lastMsgId").toString(), "n1");
    setCol(kPeer, "timeSend", 0);
    blank->updateUserLastMessage(0);
    EXPECT_EQ(col(kPeer, "lastMsgId").toString(), "b1");

    // A message without a time gets now.
    auto untimed = incoming("u1", "now");
    untimed->timeSend = QVariant();
    untimed->updateUserLastMessage(0);
    EXPECT_TRUE(untimed->timeSend.isValid());
    EXPECT_EQ(col(kPeer, "lastMsgId").toString(), "u1");
}

TEST_F(ConversationRowTest, EveryRowOfTheIdCountsButOnlyThoseOlderTakeThePreview) {
    auto db = FDBDatabase::shared();
    addRow(makeRow(kPeer));
    ASSERT_TRUE(db->FDB_executeUpdate(QStringLiteral("INSERT INTO friend (userId, status, timeSend, content, unReadMsgs) "
                                                     "VALUES (?, 2, 1700000300, 'later', 4)"),
                                      {kPeer}));
    setCol(kPeer, "timeSend", 1700000100.0); // both rows; the second one is put back below
    ASSERT_TRUE(db->FDB_executeUpdate(
        QStringLiteral("UPDATE friend SET timeSend=1700000300 WHERE userId=? AND content='later'"), {kPeer}));
    auto m = incoming("m1", "between");
    m->timeSend = 1700000200.0;
    m->updateUserLastMessage(1);
    const auto rows = db->FDB_executeQuery(
        QStringLiteral("SELECT content, unReadMsgs, lastMsgId FROM friend WHERE userId=? ORDER BY _id"), {kPeer});
    ASSERT_TRUE(rows && rows->size() == 2);
    EXPECT_EQ(rows->at(0).value("content").toString(), "between");
    EXPECT_EQ(rows->at(0).value("lastMsgId").toString(), "m1");
    EXPECT_EQ(rows->at(1).value("content").toString(), "later");
    EXPECT_TRUE(rows->at(1).value("lastMsgId").isNull());
    EXPECT_EQ(rows->at(0).value("unReadMsgs").toInt(), 1);
    EXPECT_EQ(rows->at(1).value("unReadMsgs").toInt(), 5);
}

TEST_F(ConversationRowTest, MentionMarks) {
    addRow(makeRow(kRoom, 10));
    struct Case { const char* what; QString objectId; int type; bool read; bool open; int atType; };
    const Case cases[] = {
        {"everybody and me", kRoom + " 10001", 1, false, false, 2},
        {"me", "30003 10001", 1, false, false, 3},
        {"an id that contains mine", "110001", 1, false, false, 0},
        {"an id that contains the group's", kRoom + "9", 1, false, false, 0},
        {"already read", "10001", 1, true, false, 0},
        {"not a text", "10001", 94, false, false, 0},
        {"open conversation", "10001", 1, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FDBServer::clearUnRead(kRoom);
        shown.id = c.open ? kRoom : QString();
        auto m = groupIncoming("m");
        m->objectId = c.objectId;
        m->type = qint64(c.type);
        m->isRead = qint64(c.read ? 1 : 0);
        m->updateUserLastMessage(1);
        EXPECT_EQ(col(kRoom, "atType").toInt(), c.atType);
    }
    shown.id.clear();

    // A later message without a mention keeps the mark; clearing ends it.
    FDBServer::clearUnRead(kRoom);
    auto mention = groupIncoming("m1");
    mention->objectId = kMe;
    mention->updateUserLastMessage(1);
    groupIncoming("m2")->updateUserLastMessage(1);
    EXPECT_EQ(col(kRoom, "atType").toInt(), 3);
    EXPECT_EQ(col(kRoom, "unReadMsgs").toInt(), 2);
    FDBServer::clearUnRead(kRoom);
    EXPECT_EQ(col(kRoom, "atType").toInt(), 0);
    EXPECT_EQ(col(kRoom, "unReadMsgs").toInt(), 0);
    FDBServer::clearUnRead(QString()); // nothing to clear
}

TEST_F(ConversationRowTest, FollowedMemberInAMutedGroup) {
    FMUserModel room = makeRow(kRoom, 10);
    room.offlineNoPushMsg = true;
    addRow(room);
    const QString members = "GroupMember_" + room.roomId;
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
        QString("CREATE TABLE \"%1\" (userId TEXT, isFollowMemberForNoPush)").arg(members)));
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
        QString("INSERT INTO \"%1\" VALUES ('30003',1),('40004',0)").arg(members)));

    groupIncoming("x1", "40004")->updateUserLastMessage(1);
    EXPECT_EQ(col(kRoom, "atType").toInt(), 0);
    groupIncoming("x2", "30003")->updateUserLastMessage(0); // whatever the counting
    EXPECT_EQ(col(kRoom, "atType").toInt(), 1);

    // Not muted: no mark.
    FDBServer::clearUnRead(kRoom);
    setCol(kRoom, "offlineNoPushMsg", 0);
    groupIncoming("x3", "30003")->updateUserLastMessage(1);
    EXPECT_EQ(col(kRoom, "atType").toInt(), 0);
}

TEST_F(ConversationRowTest, CreatorAccountMessagesFeedTheAggregateRow) {
    addRow(makeRow("gh_ann", 2));
    addRow(makeRow("LOCAL_10005", 1000, 8));
    addRow(makeRow("10000", 6, 8));

    struct Case { int type; QString content; QString aggregate; };
    const Case cases[] = {
        {80, R"({"title":"Spring news","url":"https://a/1"})", "Ann:Spring news"},
        {80, R"([{"title":"x"}])", R"(Ann:[{"title":"x"}])"},
        {80, "plain", "Ann:plain"},
        {1, "Ann:hello", "Ann:hello"},       // already named
    };
    double t = 1700000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        auto m = incoming(QString("c%1").arg(t));
        m->setFromUserId("gh_ann");
        m->fromUserName = "Ann";
        m->type = qint64(c.type);
        m->content = c.content;
        m->timeSend = ++t;
        m->updateUserLastMessage(1);
        EXPECT_EQ(m->subType.toInt(), 3);
        EXPECT_EQ(col("LOCAL_10005", "content").toString(), c.aggregate);
        EXPECT_EQ(col("gh_ann", "content").toString(), c.content); // the account's own row: raw
        EXPECT_EQ(col("LOCAL_10005", "unReadMsgs").toInt(), 0);
    }

    // System conversations never feed it.
    auto system = incoming("s1", "notice");
    system->setFromUserId("10000");
    system->subType = qint64(3);
    system->timeSend = ++t;
    system->updateUserLastMessage(1);
    EXPECT_EQ(col("LOCAL_10005", "content").toString(), "Ann:hello");
}

TEST_F(ConversationRowTest, ConversationListPinnedFirstNewestFirstFiltered) {
    auto row = [&](const QString& id, int type, int status, double time, const QString& content = "x") {
        FMUserModel r = makeRow(id, type, status);
        r.content = content;
        r.setTimeSend(time);
        return r;
    };
    auto add = [&](const FMUserModel& r) {
        addRow(r);
        setCol(r.userId, "timeCreate", r.timeSend());
    };
    add(row("A", 0, 2, 100));
    FMUserModel pinned = row("B", 0, 2, 50);
    pinned.setOpenTopChatTime(1700000000);
    add(pinned);
    add(row(kRoom, 10, 0, 200));
    add(row("10000", 6, 8, 150));
    add(row("LOCAL_10005", 1000, 8, 120));
    add(row("1500", 6, 8, 300));          // never listed
    add(row("C", 0, 2, 500, ""));         // no preview
    add(row("D", 0, 1, 600));             // not a friend
    add(row("E", 0, -1, 700));            // blacklisted
    FMUserModel hidden = row("H", 0, 2, 400);
    hidden.setHideChatSwitch(true);
    add(hidden);
    // F's preview is stored encrypted (AES mode), as the send path leaves it;
    // the store reads it through the encryption.
    FMScopedWiring<FMStoreDecryptor> decryption(&FMEncryptionManager::storeDecryptor());
    FMUserModel withLast = row("F", 0, 2, 90);
    withLast.encryptType = 2;
    add(withLast);
    auto last = incoming("last-F", "plain words");
    last->setFromUserId(kMe);
    last->setToUserId("F");
    const auto cipher = FMEncryptionManager::encryptMsg(last);
    ASSERT_NE(cipher, nullptr);
    ASSERT_NE(cipher->content, "plain words");
    setCol("F", "content", cipher->content);
    setCol("F", "lastMsgId", "last-F");
    setCol("F", "lastMsgEncryptType", 2);
    setCol("F", "lastMessage", FMJSONText::compact(cipher->toJSONMap(true)));

    EXPECT_EQ(ids(FDBServer::fetchMsgListOld()), QStringList({"B", kRoom, "10000", "LOCAL_10005", "A", "F"}));
    EXPECT_EQ(ids(FDBServer::fetchMsgList()), QStringList({"B", kRoom, "10000", "LOCAL_10005", "A", "F"}));

    // The last message comes paired, the preview through the decryption.
    const auto list = FDBServer::fetchMsgListOld();
    const auto f = list.last();
    EXPECT_EQ(f->user->content, "plain words");
    ASSERT_NE(f->message, nullptr);
    EXPECT_EQ(f->message->messageId, "last-F");

    // Friend lists: higher status first, then newest first.
    EXPECT_EQ(ids(FDBServer::fetchFriendList()), QStringList({"C", "A", "F", "B"}));
    EXPECT_EQ(ids(FDBServer::fetchFriendAndSystemFriendList()), QStringList({"1500", "10000", "C", "A", "F", "B"}));

    // Revealed hidden conversations are listed.
    QSettings().setValue("kLOGIN_IS_NOT_HIDE_CHAT_KEY", true);
    EXPECT_EQ(ids(FDBServer::fetchMsgListOld()), QStringList({"B", "H", kRoom, "10000", "LOCAL_10005", "A", "F"}));
    EXPECT_TRUE(ids(FDBServer::fetchFriendList()).contains("H"));
    EXPECT_TRUE(ids(FDBServer::fetchFriendAndSystemFriendList()).contains("H"));
}

TEST_F(ConversationRowTest, DeletingAConversationKeepsItsMessagesOutOfSight) {
    FMUserModel peer = makeRow(kPeer);
    peer.remarkName = QStringLiteral("Bobby");
    addRow(peer);
    for (const char* id : {"d1", "d2"}) {
        const auto m = incoming(id);
        ASSERT_TRUE(m->insert());
        m->updateUserLastMessage(1);
    }
    ASSERT_TRUE(ids(FDBServer::fetchMsgListOld()).contains(kPeer));
    EXPECT_TRUE(FDBServer::deleteUserAndMsgs(kPeer));
    for (const QVariantMap& r : messageRows(kPeer)) EXPECT_EQ(r.value("isDelete").toInt(), 1);
    EXPECT_EQ(JXMessageObject().getMsgWithMsgId(incoming("d1")->key()), nullptr);
    // Out of the list, its preview and count gone; the friend's own record stays.
    EXPECT_FALSE(ids(FDBServer::fetchMsgListOld()).contains(kPeer));
    EXPECT_EQ(col(kPeer, "content").toString(), "");
    EXPECT_EQ(col(kPeer, "unReadMsgs").toInt(), 0);
    EXPECT_FALSE(col(kPeer, "lastMessage").toString().contains("d2"));
    EXPECT_EQ(col(kPeer, "remarkName").toString(), "Bobby");
    EXPECT_TRUE(ids(FDBServer::fetchFriendList()).contains(kPeer));

    // The next message lists the conversation again with itself alone.
    const auto next = incoming("d3", "after the delete");
    ASSERT_TRUE(next->insert());
    next->updateUserLastMessage(1);
    EXPECT_TRUE(ids(FDBServer::fetchMsgListOld()).contains(kPeer));
    EXPECT_EQ(col(kPeer, "content").toString(), "after the delete");
    EXPECT_EQ(col(kPeer, "unReadMsgs").toInt(), 1);
    EXPECT_FALSE(FDBServer::deleteUserAndMsgs(QString()));
}

TEST(UnReadBadge, TextAndItsThreeReceivers) {
    const std::pair<qint64, const char*> cases[] = {{0, ""}, {-3, ""}, {1, "1"}, {7, "7"}, {99, "99"},
                                                    {100, "99+"}, {12345, "99+"}};
    for (auto [count, text] : cases) EXPECT_EQ(FMUnReadManager::badgeText(count), QString(text)) << count;

    // The receivers follow the badge in the order they began to.
    QStringList received;
    const auto unread = FMUnReadManager::sharedInstance();
    QObject receivers;
    unread->badgeChanged().subscribe(&receivers, [&](const QString& t) { received << "dock:" + t; });
    unread->badgeChanged().subscribe(&receivers, [&](const QString& t) { received << "status:" + t; });
    unread->badgeChanged().subscribe(&receivers, [&](const QString& t) { received << "main:" + t; });
    unread->setupAppdelegationBadge(7);
    unread->setupAppdelegationBadge(0);
    EXPECT_EQ(received, QStringList({"dock:7", "status:7", "main:7", "dock:", "status:", "main:"}));
}
