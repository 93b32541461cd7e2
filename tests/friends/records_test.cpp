// Server user records read into the user record: the profile of "user/get"
// and one row of the friend list, key by key.
#include "FriendsFixture.h"

#include "api/FMGetUserInfoAPI.h"
#include "storage/JXUserObject.h"

#include <QJsonDocument>

using namespace friends_test;

namespace {

// A literal that does not parse becomes an empty map, so a typo in a test's JSON shows up as
// missing keys and not as a parse error.
QVariantMap json(const char* text) { return QJsonDocument::fromJson(text).object().toVariantMap(); }

} // namespace

class ServerUserRecords : public FriendsTest {};

// Each reply is read into a record that already holds old values. A case therefore checks both
// what the reply sets and what reading a reply clears.
TEST_F(ServerUserRecords, ProfileKeysWinOverTheGeneralMapping) {
    struct Case {
        const char* name;
        const char* reply;
        int status; // 0: no relation (the reply names none)
        bool offlineNoPushMsg;
        QString remark;
        QString nickname;
    };
    // In the first case friends.status 2 gives way to the blacklist flag and ends as -1. In the
    // second, member.offlineNoPushMsg is 1 but the reply has no friends object, so the switch ends
    // false. In the third the friends value 1 beats the member value 0. A top-level remarkName
    // stays as long as friends brings none of its own.
    const QList<Case> cases{
        {"blacklist wins over status", R"({"userId":20000001,"nickname":"Ann","friends":{"status":2,"blacklist":true}})",
         -1, false, "", "Ann"},
        {"member switch replaced without friends", R"({"userId":"20000001","member":{"offlineNoPushMsg":1}})",
         0, false, "", ""},
        {"friends switch wins", R"({"userId":20000001,"member":{"offlineNoPushMsg":0},"friends":{"status":2,"offlineNoPushMsg":1}})",
         2, true, "", ""},
        {"no remark in friends", R"({"userId":20000001,"remarkName":"mapped","friends":{"status":1}})",
         1, false, "mapped", ""},
        {"remark from friends", R"({"userId":20000001,"friends":{"status":2,"remarkName":"Annie"}})",
         2, false, "Annie", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FMUserModel user;
        // No reply below carries content or type, and one lacks a nickname, so these old values
        // can only disappear if getDataFromDict resets them.
        user.setUserNickname("stale");
        user.content = "stale preview";
        user.type = 1;
        user.getDataFromDict(json(c.reply));
        // The id arrives as a number in most replies and as a string in one; both forms must end
        // as the same text, because the id is compared as a string.
        EXPECT_EQ(user.userId, "20000001");
        EXPECT_EQ(user.status, c.status);
        EXPECT_EQ(user.offlineNoPushMsg, c.offlineNoPushMsg);
        EXPECT_EQ(user.remarkName, c.remark);
        EXPECT_EQ(user.userNickname(), c.nickname);
        EXPECT_TRUE(user.content.isEmpty());
        EXPECT_EQ(user.type, 0);
        EXPECT_EQ(user.timeSend(), 0);
    }
}

TEST_F(ServerUserRecords, ProfileDatesAndNestedValues) {
    // The two records get the same kinds of dates in different units, one in seconds and one in
    // milliseconds.
    FMUserModel seconds, millis;
    seconds.getDataFromDict(json(R"({"userId":1,"birthday":946684800,"loginLog":{"latitude":22.5,"longitude":114.1},
        "company":{"name":"Acme"},"member":{"createTime":1700000000,"joinSeqNo":12,"openTopChatTime":5},"maxSeqNo":40})"));
    millis.getDataFromDict(json(R"({"userId":1,"birthday":1600000000000,"member":{"createTime":1700000000000}})"));
    // Both units come out as seconds: 946684800 is kept as it is, while 1600000000000 is divided
    // by 1000 to 1600000000.
    EXPECT_DOUBLE_EQ(seconds.birthday().toDouble(), 946684800.0);
    EXPECT_DOUBLE_EQ(millis.birthday().toDouble(), 1600000000.0);
    EXPECT_DOUBLE_EQ(seconds.timeCreate().toDouble(), 1700000000.0);
    EXPECT_DOUBLE_EQ(millis.timeCreate().toDouble(), 1700000000.0);
    // joinSeqNo is sent as the number 12 inside member but kept as text, whereas openTopChatTime
    // from the same object stays a number.
    EXPECT_EQ(seconds.joinSeqNo, "12");
    EXPECT_EQ(seconds.openTopChatTime(), 5);
    EXPECT_EQ(seconds.companyName, "Acme");
    EXPECT_DOUBLE_EQ(seconds.latitude.toDouble(), 22.5);
    EXPECT_EQ(seconds.maxSeqNo, 40);
    // No birthday: the start of 1970.
    FMUserModel none;
    none.getDataFromDict(json(R"({"userId":1})"));
    EXPECT_DOUBLE_EQ(none.birthday().toDouble(), 0.0);
}

// A list row is flat: the id is in toUserId, and status, blacklist and remarkName sit at the top
// level and not in a friends object.
TEST_F(ServerUserRecords, FriendListRowKeys) {
    struct Case {
        const char* name;
        const char* row;
        int status;
        QString remark;
        int companyId;
    };
    // Here blacklist is a number and not a boolean. Only the value 1 turns the status into -1;
    // with 2, a plain truth test would wrongly blacklist the user, so status 2 must survive.
    const QList<Case> cases{
        {"blacklist 1", R"({"toUserId":20000001,"status":2,"blacklist":1})", -1, "", 0},
        {"blacklist 2 keeps the status", R"({"toUserId":20000001,"status":2,"blacklist":2})", 2, "", 0},
        {"remark present", R"({"toUserId":20000001,"status":1,"remarkName":"Annie","companyId":7})", 1, "Annie", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FMUserModel user;
        // A row without a remark has to clear the old one, so that a remark removed on the server
        // does not linger.
        user.remarkName = "stale";
        user.getDataFromDictSmall(json(c.row));
        EXPECT_EQ(user.userId, "20000001");
        EXPECT_EQ(user.status, c.status);
        EXPECT_EQ(user.remarkName, c.remark);
        // An empty and a null QString compare equal, so the check above cannot tell them apart.
        // This one requires an empty, non-null remark.
        EXPECT_FALSE(user.remarkName.isNull());
        EXPECT_EQ(user.companyId.toInt(), c.companyId);
    }
    FMUserModel ms, s;
    ms.getDataFromDictSmall(json(R"({"toUserId":1,"createTime":1700000000123})"));
    s.getDataFromDictSmall(json(R"({"toUserId":1,"createTime":1700000000})"));
    // 1700000000123 ms is 1700000000.123 s, which is 0.123 away from the other record; the
    // tolerance of 1 allows for the fraction being kept or dropped.
    EXPECT_NEAR(ms.timeCreate().toDouble(), s.timeCreate().toDouble(), 1.0);
    // The row's own type is read last and wins over the mapping.
    FMUserModel typed;
    typed.getDataFromDictSmall(json(R"({"toUserId":1,"userType":6,"toUserType":2,"toNickname":"Ann","joinSeqNo":3})"));
    EXPECT_EQ(typed.userType(), 2);
    EXPECT_EQ(typed.userNickname(), "Ann");
    EXPECT_EQ(typed.joinSeqNo, "3");
}

// The row names no company, yet the stored record must be returned by the friend query. In SQL a
// comparison with NULL is never true, so a column left NULL would fail any condition placed on it.
TEST_F(ServerUserRecords, AFriendRowWithoutCompanyIsFoundByTheFriendQueries) {
    FMUserModel user;
    user.getDataFromDictSmall(json(R"({"toUserId":20000001,"toNickname":"Ann","status":2,"toUserType":0})"));
    JXUserObject::sharedInstance()->insertFriend(user);
    const auto friends = JXUserObject::sharedInstance()->fetchAllFriendsFromLocal();
    ASSERT_TRUE(friends);
    ASSERT_EQ(friends->size(), 1);
    EXPECT_EQ(friends->first()->userId, "20000001");
}

TEST_F(ServerUserRecords, AProfileReplyUpdatesOnlyTheRowOfTheUserAskedFor) {
    struct Case {
        const char* name;
        QJsonObject profile;
        QString annAfter;
    };
    const QList<Case> cases{
        {"the user asked for", QJsonObject{{"userId", 20000001}, {"nickname", "Ann New"}}, "Ann New"},
        {"someone else", QJsonObject{{"userId", 20000002}, {"nickname", "Intruder"}}, "Ann"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new account, otherwise the nickname written by the first case
        // would still be there in the second.
        freshAccount();
        storeFriend("20000001", 2, "Ann");
        storeFriend("20000002", 2, "Bob");
        // The reply has to be queued before the request runs. In the second case it describes
        // 20000002 although 20000001 was asked for, and then neither row may change: Ann stays Ann
        // and Bob does not become Intruder.
        server.queueReply("user/get", quibtest::CannedReply::ok(c.profile));
        auto api = std::make_shared<FMGetUserInfoAPI>();
        api->userId = "20000001";
        run(api);
        EXPECT_EQ(row("20000001")->userNickname(), c.annAfter);
        EXPECT_EQ(row("20000002")->userNickname(), "Bob");
    }
}
