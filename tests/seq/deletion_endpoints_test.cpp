// Deleting, withdrawing, clearing and expiry: the parameters sent, the
// control messages (202, 96, 932) and what changes in the store.
#include "ApiStoreTestSupport.h"

#include "api/FMMessageDeletionAPI.h"
#include "storage/FDBServer.h"
#include "storage/FMMessageTexts.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "support/StoredMessage.h"

using namespace seq_test;
using FMMessageTexts::L;

// Gives the five endpoints used here a success reply, so a test sets a reply only where it wants
// another outcome.
class DeletionEndpointTest : public ApiStoreTest {
protected:
    void SetUp() override {
        ApiStoreTest::SetUp();
        for (const char* action : {"tigase/deleteMsg", "tigase/emptyMyMsg", "room/member/setBeginMsgTime",
                                   "friends/update", "room/update"})
            api.setReply(action, quibtest::CannedReply::ok());
    }
    // Leaves out messages with empty content, so a row that stays with its text blanked counts as
    // gone, while a withdrawn message, which gets a notice text, is still listed.
    QStringList storedIds(const QString& key) {
        QStringList ids;
        for (const auto& m : JXMessageObject().fetchAllMessageListWithUser(key))
            if (!m->content.isEmpty()) ids << m->messageId;
        return ids;
    }
    static void storeRow(const QString& id, const QString& roomId = QString()) {
        FMUserModel u;
        u.userId = id;
        u.setUserNickname(id);
        u.roomId = roomId;
        ASSERT_TRUE(JXUserObject::sharedInstance()->insert(u));
    }
};

TEST_F(DeletionEndpointTest, DeleteForMeAndWithdraw) {
    const QString peer = QStringLiteral("10001");
    storeMessage(peer, "keep");
    storeMessage(peer, "mine-gone");
    storeMessage(peer, "withdrawn");
    struct Case {
        const char* name;
        QString messageId;
        QString roomJid;
        bool group;
        quint64 deleteType;
        QString type;    // parameter
    };
    // For a one-to-one chat the peer's id stands in the room jid slot. The type parameter follows
    // the group flag: 1 for a single chat, 2 for a group. The last case names a message that was
    // not stored, so it tests the request alone.
    const Case cases[] = {
        {"delete for me", "mine-gone", peer, false, 1, "1"},
        {"withdraw", "withdrawn", peer, false, 2, "1"},
        {"group, no conversation id", "absent", QString(), true, 1, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = std::make_shared<FMMsgDeleteOrWithdrawAPI>();
        // The messages as stored: the peer's (the server answers yes here).
        request->message = {c.roomJid, peer, c.messageId};
        request->isGroup = c.group;
        request->deleteType = c.deleteType;
        ASSERT_TRUE(run(request).isSuccess());
        const auto sent = api.lastRequest("tigase/deleteMsg");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->param("messageId"), c.messageId);
        // An empty conversation id must leave the parameter out, not send it blank.
        EXPECT_EQ(sent->hasParam("roomJid"), !c.roomJid.isEmpty());
        EXPECT_EQ(sent->param("type"), c.type);
        EXPECT_EQ(sent->param("delete"), QString::number(c.deleteType));
    }
    // Withdrawing keeps the row and rewrites it in place: same id, type 10 and the notice text.
    // Deleting for oneself takes the message out of the list.
    EXPECT_EQ(storedIds(peer), (QStringList{"keep", "withdrawn"}));
    const auto withdrawn = quibtest::fetchedMessage(peer, "withdrawn");
    ASSERT_TRUE(withdrawn);
    EXPECT_EQ(withdrawn->typeValue(), 10);
    EXPECT_EQ(withdrawn->content, L("JX_AlreadyWithdraw"));
    ASSERT_EQ(sender.sent.size(), 1);   // only the withdraw tells anyone
    const auto& notice = sender.sent.first();
    // The notice is a message of its own whose content is the id of the withdrawn one; it goes to
    // the peer with no room name.
    EXPECT_EQ(notice.msg->typeValue(), 202);
    EXPECT_EQ(notice.msg->content, QStringLiteral("withdrawn"));
    EXPECT_EQ(notice.msg->toUserId(), peer);
    EXPECT_EQ(notice.msg->fromUserId(), userId);
    EXPECT_EQ(notice.roomName, QString());
}

// A refused withdraw is the telling case, since success would send a 202; an empty log shows that
// the sending depends on the server's yes.
TEST_F(DeletionEndpointTest, FailureChangesNothing) {
    const QString peer = QStringLiteral("10003");
    storeMessage(peer, "still-here");
    api.setReply("tigase/deleteMsg", quibtest::CannedReply::error(1040305, "no"));
    auto request = std::make_shared<FMMsgDeleteOrWithdrawAPI>();
    request->reportsFailure = false;
    request->message = {peer, peer, "still-here"};
    request->deleteType = 2;
    EXPECT_FALSE(run(request).isSuccess());
    EXPECT_EQ(storedIds(peer), QStringList{"still-here"});
    EXPECT_TRUE(sender.sent.isEmpty());
}

// Both types empty the local conversation, but only type 2 also sends the peer a 96 with no
// content. A group is cleared through its own endpoint, by room key.
TEST_F(DeletionEndpointTest, ClearingConversations) {
    const QString peer = QStringLiteral("10004");
    const QString room = QStringLiteral("room-ccccccccccc1");
    // The endpoint is given only roomkey1 while messages are filed under the room's id; this row
    // is what links the two.
    storeRow(room, QStringLiteral("roomkey1"));
    for (quint64 type : {0ULL, 2ULL}) {
        SCOPED_TRACE(type);
        // Cleared per round so the count is this type's own; after the loop the log holds the
        // single message of type 2, which the group check at the end counts on.
        sender.sent.clear();
        storeMessage(peer, QStringLiteral("c%1").arg(type));
        auto request = std::make_shared<FMClearMsgHistoryAPI>();
        request->type = type;
        request->toUserId = peer;
        ASSERT_TRUE(run(request).isSuccess());
        const auto sent = api.lastRequest("tigase/emptyMyMsg");
        EXPECT_EQ(sent->param("type"), QString::number(type));
        EXPECT_EQ(sent->param("toUserId"), peer);
        EXPECT_TRUE(storedIds(peer).isEmpty());
        ASSERT_EQ(sender.sent.size(), type == 2 ? 1 : 0);
        if (type == 2) {
            EXPECT_EQ(sender.sent.first().msg->typeValue(), 96);
            EXPECT_EQ(sender.sent.first().msg->toUserId(), peer);
            EXPECT_TRUE(sender.sent.first().msg->content.isEmpty());
        }
    }
    auto groupMsg = std::make_shared<JXMessageObject>();
    groupMsg->messageId = "g1";
    groupMsg->setFromUserId("member");
    groupMsg->setToUserId(room);
    groupMsg->type = 1;
    groupMsg->content = "in the room";
    groupMsg->timeSend = 1700000000.0;
    // Files the message under the room instead of its sender, where storedIds(room) looks.
    ASSERT_TRUE(groupMsg->insert(room));
    auto clearGroup = std::make_shared<FMClearGroupMsgHistoryAPI>();
    clearGroup->roomId = "roomkey1";
    ASSERT_TRUE(run(clearGroup).isSuccess());
    EXPECT_EQ(api.lastRequest("room/member/setBeginMsgTime")->param("roomId"), QStringLiteral("roomkey1"));
    EXPECT_TRUE(storedIds(room).isEmpty());
    EXPECT_EQ(sender.sent.size(), 1);   // no control message for a group
}

// The text is a length in days: 7 for a week, 0.04 for an hour (1/24 is about 0.0417). Types 0 and
// 7 both give -1, which reads as never.
TEST_F(DeletionEndpointTest, ExpiryTextsAndLabels) {
    const struct {
        quint64 type;
        const char* text;
        const char* label;
    } cases[] = {{0, "-1", nullptr},       {1, "0.04", "JX_OneHour"}, {2, "1", "JX_OneDay"},
                 {3, "7", "JX_OneWeeks"},  {4, "30", "JX_OneMonth"},  {5, "90", "JX_OneQuarter"},
                 {6, "365", "JX_OneYear"}, {7, "-1", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(FMChatRecordTimeOutStr(c.type), QString::fromLatin1(c.text));
        const QString expected =
            c.label ? FMMessageTexts::Lf("你设置了消息过期销毁时长为%@，%@后你发送的消息将自动销毁", {L(c.label), L(c.label)})
                    : L("你设置了消息过期销毁时长为永不销毁");
        EXPECT_EQ(FMExpiryNoticeText(QString::fromLatin1(c.text)), expected);
    }
}

TEST_F(DeletionEndpointTest, FriendAndGroupExpiry) {
    const QString peer = QStringLiteral("10005");
    storeRow(peer);
    auto request = std::make_shared<FMSetFriendMsgExpiredTimeAPI>();
    request->toUserId = peer;
    request->expiredType = 1;
    // No delay, so the notice is already stored when the conversation is read right after run().
    request->noticeDelaySeconds = 0;
    ASSERT_TRUE(run(request).isSuccess());
    const auto sent = api.lastRequest("friends/update");
    EXPECT_EQ(sent->param("toUserId"), peer);
    EXPECT_EQ(sent->param("chatRecordTimeOut"), QStringLiteral("0.04"));
    ASSERT_EQ(sender.sent.size(), 1);
    EXPECT_EQ(sender.sent.first().msg->typeValue(), 932);
    EXPECT_EQ(sender.sent.first().msg->content, QStringLiteral("0.04"));
    EXPECT_EQ(FDBModel::FDB_read<FMUserModel>(peer)->chatRecordTimeOut, QStringLiteral("0.04"));
    QStringList contents;
    for (const auto& m : JXMessageObject().fetchAllMessageListWithUser(peer)) contents << m->content;
    EXPECT_TRUE(contents.contains(FMExpiryNoticeText("0.04"))) << contents.join('|').toStdString();

    auto group = std::make_shared<FMSetGroupMsgExpiredTimeAPI>();
    group->roomId = "roomkey2";
    // Lies outside the types 0 to 7 tested above and falls back to -1, never.
    group->expiredType = 9;
    ASSERT_TRUE(run(group).isSuccess());
    EXPECT_EQ(api.lastRequest("room/update")->param("chatRecordTimeOut"), QStringLiteral("-1"));
    // Still the one message from the friend's change: the group request sends no control message
    // from here.
    EXPECT_EQ(sender.sent.size(), 1);
}
