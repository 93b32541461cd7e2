/*
 * Sends JSON records of several server shapes through fm_processJsonBeforeToModel and checks the
 * flat map that comes out, then builds FMUserModel objects from such records and checks their
 * fields. Literals are parsed by json and handed to normalise or to yy_modelWithDictionary. The
 * table-driven test works on keys and values alone, while the last one shows where the renamed
 * keys end up in a record. A map keyed by the friend table's columns must pass untouched, so the
 * renaming rules may not react to column names.
 */
#include "storage/FMBaseModel.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "storage/FDBSharedTables.h"
#include "storage/StorageTestSupport.h"

#include <QJsonDocument>

namespace {

// Text that does not parse to a JSON object gives an empty map, so a mistyped literal shows up as
// an empty input rather than as a parse error.
QVariantMap json(const char* text) { return QJsonDocument::fromJson(text).object().toVariantMap(); }

QVariantMap normalise(const QVariantMap& d) { return FMBaseModel::fm_processJsonBeforeToModel(d); }

} // namespace

TEST(ServerRecordNormaliser, FlattensEachServerShape) {
    struct Case {
        const char* name;
        const char* input;
        QVariantMap expected; // keys that must hold these values
        QStringList absent;   // keys that must be gone
    };
    // The toUser keys replace the user keys only when userId is present too, which is why the
    // second case stays as it is. In the nested case offlineNoPushMsg is 0 in loc, 1 in settings,
    // 2 in friends and 3 in member, and 3 must win. The nested userId values "x" and "y" must not
    // displace the outer "9", and the member's createTime is dropped so that it can't pass for the
    // record's own.
    const Case cases[] = {
        {"friendship row",
         R"({"userId":"1001","toUserId":10086,"toNickname":"Bo","toUserType":2,"remarkName":"B."})",
         {{"userId", 10086}, {"userNickname", "Bo"}, {"userType", 2}, {"remarkName", "B."}},
         {"toUserId", "toNickname", "toUserType"}},
        {"toUserId without userId is left alone",
         R"({"toUserId":10086,"toNickname":"Bo"})",
         {{"toUserId", 10086}, {"toNickname", "Bo"}},
         {"userId", "userNickname"}},
        {"group record",
         R"({"userId":"1001","id":"5f1","jid":"abcdef0123456789abcdef0123456789","name":"Team","nickname":"creator"})",
         {{"userId", "abcdef0123456789abcdef0123456789"}, {"id", "5f1"}, {"name", "Team"}},
         {"jid", "nickname", "realName"}},
        {"member over friends over settings over loc",
         R"({"userId":"9","loc":{"lat":1.5,"offlineNoPushMsg":0},"settings":{"offlineNoPushMsg":1,"allowAtt":1},
             "friends":{"userId":"x","offlineNoPushMsg":2,"remarkName":"R"},
             "member":{"userId":"y","createTime":5,"offlineNoPushMsg":3,"nickname":"inGroup","role":1}})",
         {{"userId", "9"}, {"lat", 1.5}, {"allowAtt", 1}, {"offlineNoPushMsg", 3}, {"nickInGroup", "inGroup"},
          {"remarkInGroup", ""}, {"role", 1}},
         {"createTime"}},
        {"name beside nickname is the real name",
         R"({"name":"Real","nickname":"Nick"})", {{"nickname", "Nick"}, {"realName", "Real"}}, {"name"}},
        {"member row",
         R"({"userId":"7","role":3,"inviteUserId":"1","readNotice":0,"nickname":"Mem"})",
         {{"nickInGroup", "Mem"}, {"remarkInGroup", ""}}, {"nickname", "remarkName"}},
        {"phone wins over telephone",
         R"({"phone":"123","telephone":"456"})", {{"phone", "123"}}, {"telephone"}},
        {"members are rewritten one by one",
         R"({"members":[{"userId":"1","nickname":"A","remarkName":"a"},"junk",{"userId":"2"}]})",
         {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap input = json(c.input);
        ASSERT_FALSE(input.isEmpty());
        const QVariantMap out = normalise(input);
        // Values are compared as text, so the number 10086 equals "10086". The contains check has
        // to come first: a missing key reads as an empty string and would pass for the expected
        // empty remarkInGroup.
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it) {
            ASSERT_TRUE(out.contains(it.key())) << it.key().toStdString();
            EXPECT_EQ(out.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
        }
        for (const QString& key : c.absent) EXPECT_FALSE(out.contains(key)) << key.toStdString();
        // Whole maps are compared here, so this also catches a change to a key that neither list
        // names. For the members case, whose lists are empty, it is the main check in the loop.
        EXPECT_EQ(normalise(out), out); // a second pass changes nothing
    }

    // Three entries go in and two come out: "junk" is not an object and is dropped, which puts
    // user "2" at index 1.
    const QVariantList members = normalise(json(R"({"members":[{"userId":"1","nickname":"A","remarkName":"a"},"junk",
                                                    {"userId":"2"}]})"))
                                     .value("members").toList();
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(members[0].toMap().value("nickInGroup").toString(), "A");
    EXPECT_EQ(members[0].toMap().value("remarkInGroup").toString(), "a");
    EXPECT_EQ(members[1].toMap().value("remarkInGroup").toString(), "");
    // Text in place of the members array must read as an empty list.
    EXPECT_TRUE(normalise(json(R"({"members":"x"})")).value("members").toList().isEmpty());
    EXPECT_TRUE(normalise({}).isEmpty());
}

TEST(ServerRecordNormaliser, ATableRowPassesUnchanged) {
    QVariantMap row;
    // Giving each column a value made from its own name means that a moved or swapped column is
    // noticed, not just a lost one.
    for (const QString& column : FDBSharedTables::friendColumns()) row.insert(column, column + "-value");
    row.insert("_id", 3);
    EXPECT_EQ(normalise(row), row);
}

TEST(ServerRecordNormaliser, RecordsFromServerShapes) {
    auto friendship = FMBaseModel::yy_modelWithDictionary<FMUserModel>(
        json(R"({"userId":"1001","toUserId":10086,"toNickname":"Bo","toUserType":2,"createTime":1700000000123})"));
    EXPECT_EQ(friendship->userId, "10086");
    EXPECT_EQ(friendship->userNickname(), "Bo");
    EXPECT_EQ(friendship->userType(), 2);
    // Milliseconds become seconds with the fraction kept: 1700000000123 reads as 1700000000.123.
    EXPECT_DOUBLE_EQ(friendship->createTime(), 1700000000.123);

    // The group's jid becomes userId and its id becomes roomId. The name "Team" is the one shown,
    // not the outer nickname "creator", while the nested member record supplies role and
    // nickInGroup.
    auto group = FMBaseModel::yy_modelWithDictionary<FMUserModel>(json(
        R"({"userId":"1001","id":"5f1","jid":"abcdef0123456789abcdef0123456789","name":"Team","nickname":"creator",
            "desc":"about","member":{"userId":"1001","role":1,"nickname":"me","offlineNoPushMsg":1},
            "notice":{"id":"n2","text":"hello","time":5},
            "notices":[{"id":"n1","text":"old"},{"id":"n2","text":"hello"}],
            "members":[{"userId":"1","nickname":"A","role":3}]})"));
    EXPECT_EQ(group->userId, "abcdef0123456789abcdef0123456789");
    EXPECT_EQ(group->roomId, "5f1");
    EXPECT_EQ(group->userNickname(), "Team");
    EXPECT_EQ(group->userDescription, "about");
    EXPECT_TRUE(group->isGroup());
    EXPECT_EQ(group->userType(), FMUserTypeGroup);
    EXPECT_EQ(group->role, FMGroupRoleOwner);
    EXPECT_EQ(group->nickInGroup, "me");
    EXPECT_TRUE(group->offlineNoPushMsg);
    // The notice is answered because its id "n2" is also among the notices.
    ASSERT_TRUE(group->noticeModel());
    EXPECT_EQ(group->noticeModel()->noticeId, "n2");
    EXPECT_EQ(group->noticeModel()->noticeText, "hello");
    EXPECT_EQ(group->noticeModel()->createTime.toInt(), 5);
    EXPECT_EQ(group->noticeModels().size(), 2);
    ASSERT_EQ(group->members().size(), 1);
    EXPECT_EQ(group->members().first()->nickInGroup, "A");
    EXPECT_EQ(group->members().first()->userNickname(), "A"); // falls back to the name in the group

    // Beside a nickname, name counts as the real name, so "Ann" stays the nickname. The friends
    // part adds status and remarkName, but its userId "x" is ignored.
    auto profile = FMBaseModel::yy_modelWithDictionary<FMUserModel>(
        json(R"({"userId":10086,"nickname":"Ann","name":"Ann Real","phone":"138","telephone":"old",
                 "loc":{"lat":31.2,"lng":121.5},"settings":{"allowAtt":1,"friendsVerify":1},
                 "friends":{"userId":"x","status":2,"remarkName":"A."}})"));
    EXPECT_EQ(profile->userId, "10086");
    EXPECT_EQ(profile->userNickname(), "Ann");
    EXPECT_EQ(profile->telephone, "138");
    EXPECT_DOUBLE_EQ(profile->latitude.toDouble(), 31.2);
    EXPECT_TRUE(profile->allowAtt);
    EXPECT_EQ(profile->status, 2);
    EXPECT_EQ(profile->remarkName, "A.");
    EXPECT_EQ(profile->showNickName(), "A.");
}
