// The friend manager over table "friend": fixed entries, ordinary friends,
// local delete, previews and starting a chat.
#include "FriendsFixture.h"
#include "support/ChatOpeningLog.h"

#include "contacts/FMFriendManager.h"
#include "foundation/FMNotificationNames.h"
#include "storage/FDBTableName.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"

using namespace friends_test;

// Checks the manager against rows written straight into the local store, with no server request in
// any test. The lists it returns are compared as whole id lists, so an extra entry fails as surely
// as a missing one. Deleting, updating a preview and opening a chat are checked by reading the row
// back, along with the signal or the opening that should go with them.
class FriendManager : public FriendsTest {};

TEST_F(FriendManager, FixedEntriesComeInTheirOrder) {
    const auto fixed = FMFriendManager::sharedManager()->getLocalSystemFriend();
    QStringList ids, heads, names;
    for (const auto& u : fixed) {
        ids << u->userId;
        heads << u->userHead();
        names << u->userNickname();
        EXPECT_EQ(u->status, 8);
        EXPECT_EQ(u->userType(), 1000);
    }
    // The order is fixed and does not follow the numbers: LOCAL_10004 comes before LOCAL_10003.
    // Heads and names are collected in the same loop, so the three lists match by position.
    EXPECT_EQ(ids, (QStringList{"LOCAL_10001", "LOCAL_10004", "LOCAL_10003", "LOCAL_10005"}));
    EXPECT_EQ(heads, (QStringList{"system_user_new_friend", "system_user_tag", "system_user_black_list",
                                  "system_user_official_account"}));
    EXPECT_EQ(names, (QStringList{L("JXNewFriendVC_NewFirend"), L("标签"), L("黑名单"), L("创作号")}));
}

// Each row but Ann's fails on one point: Bob has status 1, the creator has user type 2, and the
// fixed ids and the account itself have status 2 and are left out by id.
TEST_F(FriendManager, OrdinaryFriendsLeaveOutFixedIdsOtherTypesAndMyself) {
    storeFriend("20000001", 2, "Ann");
    storeFriend("20000002", 1, "one way");
    for (const QString& fixed : {"10000", "1100", "1300", "1400", "LOCAL_10001", "LOCAL_10005"}) storeFriend(fixed, 2, fixed);
    storeFriend(me, 2, "me");
    storeFriend("20000003", 2, "creator", 2);
    QStringList ids;
    for (const auto& u : FMFriendManager::sharedManager()->getNotSystemFriendFromSQL()) ids << u->userId;
    EXPECT_EQ(ids, QStringList{"20000001"});
}

// As a wildcard, the percent sign in "0%" would also match "100 Bob". Taken literally it matches
// two names, and the second of those drops out for its status 1.
TEST_F(FriendManager, SearchMatchesTheTextLiterally) {
    storeFriend("20000001", 2, "100% Ann");
    storeFriend("20000002", 2, "100 Bob");
    storeFriend("20000003", 1, "100% pending");
    QStringList ids;
    for (const auto& u : FMFriendManager::sharedManager()->searchNotSystemFriendFromSQL("0%")) ids << u->userId;
    EXPECT_EQ(ids, QStringList{"20000001"});
}

TEST_F(FriendManager, DeletingLocallyKeepsTheMessagesMarkedDeleted) {
    storeFriend("20000001", 2, "Ann");
    auto m = std::make_shared<JXMessageObject>();
    m->setMsgId();
    m->type = qint64(1);
    m->content = "hello";
    m->setFromUserId("20000001");
    m->setToUserId(me);
    m->timeSend = 1700000000.0;
    ASSERT_TRUE(m->insert());
    SubjectLog changed(FMNotification::sharedInstance()->friendListDidChangeSubject());
    FMFriendManager::deleteFriendFromSQL("20000001");
    EXPECT_FALSE(row("20000001"));
    // Counts the table's rows with no condition, so 1 means that the message outlived the friend's
    // row.
    EXPECT_EQ(storage_test::countRows(FDBTableName::messageTable("20000001")), 1);
    EXPECT_EQ(changed.count(), 1);
}

// With the flag set, one message is taken off the count, with 0 as the floor: 3 becomes 2, 1
// becomes 0, and both 0 and NULL give 0. The apostrophe in the preview would end an SQL text early
// if it were pasted into the statement.
TEST_F(FriendManager, PreviewKeepsQuotesAndTheUnreadCountNeverGoesBelowZero) {
    struct Case {
        QVariant stored; // unread count before (invalid: NULL)
        int after;
    };
    const QList<Case> cases{{3, 2}, {1, 0}, {0, 0}, {QVariant(), 0}};
    storeFriend("1300", 2, "news");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate("update friend set unReadMsgs=? where userId='1300'",
                                                             {c.stored.isValid() ? c.stored : QVariant()}));
        ASSERT_TRUE(FMFriendManager::sharedManager()->update("1300", "it's news", 1700000001, true));
        EXPECT_EQ(column("1300", "unReadMsgs").toInt(), c.after);
        EXPECT_EQ(column("1300", "content").toString(), "it's news");
        EXPECT_EQ(column("1300", "timeSend").toLongLong(), 1700000001);
    }
    // Without the flag the count stays.
    FDBDatabase::shared()->FDB_executeUpdate("update friend set unReadMsgs=4 where userId='1300'");
    // A null text as the preview reads back as an empty one, and without the flag the count of 4
    // is left alone.
    FMFriendManager::sharedManager()->update("1300", QString(), 5, false);
    EXPECT_EQ(column("1300", "unReadMsgs").toInt(), 4);
    EXPECT_EQ(column("1300", "content").toString(), "");
}

TEST_F(FriendManager, StartingAChatFillsAMissingPreviewAndAsksForTheChat) {
    // Created before the first chat is opened and kept to the end, so its count goes 1, 2, 3 over
    // the three parts.
    ChatOpeningLog open;
    // A row with no preview is reset to " " and now.
    storeFriend("20000001", 2, "Ann");
    // Only the id is filled in, so whatever else the row holds afterwards does not come from this
    // object.
    FMUserModel ann;
    ann.userId = "20000001";
    FMChatOpening::open(ann);
    auto stored = JXUserObject::sharedInstance()->getUserById("20000001");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->content, " ");
    EXPECT_GT(stored->timeSend(), 0);
    ASSERT_EQ(open.times, 1);
    EXPECT_EQ(open.opened.first(), "20000001");

    // A complete row is written back unchanged.
    FMUserModel full;
    full.userId = "20000002";
    full.content = "last words";
    full.setTimeSend(1600000000.0);
    // Text, time and last message are all present, so nothing counts as missing and the old time
    // must survive instead of becoming now.
    full.lastMessage = {{"content", "last words"}, {"timeSend", 1600000000.0}, {"type", 1}};
    JXUserObject::sharedInstance()->insert(full);
    FMUserModel bob;
    bob.userId = "20000002";
    FMChatOpening::open(bob);
    stored = JXUserObject::sharedInstance()->getUserById("20000002");
    EXPECT_EQ(stored->content, "last words");
    EXPECT_DOUBLE_EQ(stored->timeSend(), 1600000000.0);
    EXPECT_EQ(open.times, 2);

    // A user with no row gets one.
    FMUserModel cid;
    cid.userId = "20000003";
    cid.setUserNickname("Cid");
    FMChatOpening::open(cid);
    stored = JXUserObject::sharedInstance()->getUserById("20000003");
    ASSERT_TRUE(stored);
    // The new row gets the same " " preview as a stored row that had none.
    EXPECT_EQ(stored->content, " ");
    EXPECT_EQ(open.times, 3);
}
