// The earlier room and member records and their per-group member table.
#include "GroupsFixture.h"

#include "contacts/roomData.h"

#include <tuple>

using namespace groupstest;

namespace {

// Needs no room on the server: the records are filled from dictionaries or by hand, under room ids
// made up in the tests. The signed-in account matters because the room looks up its own nickname
// by it and a member query can leave it out.
class OlderModels : public GroupsTest {
protected:
    void SetUp() override {
        GroupsTest::SetUp();
        me = makeUser("Me");
        activate(me);
    }
    User me;
};

QStringList ids(const memberData::List& list) {
    QStringList out;
    for (const auto& m : list) out << QString::number(m->userId);
    return out;
}

} // namespace

TEST_F(OlderModels, RoomReadsItsMembersIntoTheirTable) {
    roomData room;
    // Reading the dictionary also stores the members, which the queries below rely on. The empty
    // notice text becomes the placeholder note. The signed-in account stands second and has no
    // role, yet is listed last, after roles 1 and 2.
    room.getDataFromDict({{"jid", "abcjid"},
                          {"id", "room1"},
                          {"name", "Old"},
                          {"userId", 7},
                          {"userSize", 3},
                          {"notice", QVariantMap{{"text", ""}}},
                          {"members", QVariantList{QVariantMap{{"userId", 7}, {"nickname", "Seven"}, {"role", 1}},
                                                   QVariantMap{{"userId", me.id.toLongLong()}, {"nickname", "Me"}},
                                                   QVariantMap{{"userId", 9}, {"nickname", "Nine"}, {"role", 2}}}}});
    EXPECT_EQ(room.getCurCount(), 3);
    EXPECT_EQ(room.note, "No notice yet");
    EXPECT_EQ(room.getNickNameInRoom(), "Me");
    EXPECT_TRUE(room.isMember(9));
    EXPECT_EQ(room.toDictionary().value("jid").toString(), "abcjid");
    EXPECT_EQ(json(room.roomDataToNSString()).value("id").toString(), "room1");

    EXPECT_EQ(ids(memberData::fetchAllMembers("room1", false)), QStringList({"7", "9", me.id})) << "role, then age";
    EXPECT_EQ(memberData::fetchAllMembers("room1", true).size(), 2) << "without the signed-in account";
    // Inserting again leaves a stored member alone.
    auto again = std::make_shared<memberData>();
    again->roomId = "room1";
    again->userId = 7;
    again->userName = "changed";
    // Reports success although user 7 is already stored; the count of 3 shows that no second row
    // was added.
    EXPECT_TRUE(again->insert());
    EXPECT_EQ(memberData::fetchAllMembers("room1").size(), 3);
}

TEST_F(OlderModels, SearchesBindTheirText) {
    // Names and cards contain %, _ and a quote so that a filter must match them literally. "%"
    // finds only a%b, "_" only o_o, and "o" finds bob and o_o.
    for (const auto& [id, name, card] : {std::tuple{1, "ann", "a%b"}, std::tuple{2, "bob", "x'y"}, std::tuple{3, "o_o", "zz"}}) {
        memberData m;
        m.roomId = "r2";
        m.userId = id;
        m.userName = name;
        m.cardName = card;
        ASSERT_TRUE(m.insert());
    }
    struct Case { QString filter; QStringList expected; };
    for (const Case& c : {Case{"%", {"1"}}, Case{"_", {"3"}}, Case{"x'y", {"2"}}, Case{"o", {"2", "3"}},
                          Case{"' OR 1=1 --", {}}}) {
        QStringList got = ids(memberData::searchMemberByFilter(c.filter, "r2"));
        // Sorted because the order of search results isn't under test.
        got.sort();
        EXPECT_EQ(got, c.expected) << c.filter.toStdString();
    }
    memberData probe;
    probe.roomId = "r2";
    ASSERT_TRUE(probe.searchMemberByName("x'y"));
    // x'y is bob's card name, not his user name, so the search by name covers cards too.
    EXPECT_EQ(probe.searchMemberByName("x'y")->userId, 2);
    EXPECT_FALSE(probe.searchMemberByName("zz' OR '1'='1"));
    // A room id that cannot name a table has no table.
    memberData bad;
    bad.roomId = "r\"; DROP TABLE friend; --";
    bad.userId = 5;
    EXPECT_FALSE(bad.insert());
    EXPECT_TRUE(memberData::fetchAllMembers(bad.roomId).isEmpty());
}
