// The chat settings view model without a window: the rows of a friend and of
// groups by role, secret flag and do-not-disturb, the encryption names, and
// the panel's rules (refused conversations, the new group's name, the
// expiry values, who may be removed, the follow diff).

#include "encryption/JXMsgUtil.h"
#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"
#include "presentation/FMChatSettingReactor.h"
#include "storage/FDBServer.h"
#include "storage/StorageTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Checks what the chat settings panel shows and which rules it applies. The fixture's tests hand
// an FMChatSettingReactor a user record in memory, call updateDataSource() and read back four
// sections of rows, which layout() shortens to strings; the order setUser, updateDataSource,
// dataSource has to be kept. Group members come from the store, so they must be written before the
// update. The remaining tests call FMChatSettings functions, which need neither a reactor nor a
// store. Texts are looked up by key here, so they match in whatever language the interface has.
QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

// A section as "event/kind" items; heads of members as "4/0:<id>".
QStringList layout(const QList<FMChatSettingCellModel>& section) {
    QStringList out;
    // Keeps the order of the rows, so comparing two layouts checks their sequence too.
    for (const auto& c : section)
        out << (c.userId.isEmpty() ? QStringLiteral("%1/%2").arg(c.eventType).arg(c.cellType)
                                   : QStringLiteral("%1/%2:%3").arg(c.eventType).arg(c.cellType).arg(c.userId));
    return out;
}

// Gathers the events of all sections without order or repeats, for checks that an event appears
// nowhere in the panel.
QSet<int> eventsOf(const QList<QList<FMChatSettingCellModel>>& sections) {
    QSet<int> events;
    for (const auto& s : sections)
        for (const auto& c : s) events << c.eventType;
    return events;
}

class ChatSettingsReactorTest : public storage_test::StorageTest {
protected:
    // The secure chat switch belongs to a shared instance, so it is turned off after each test,
    // also when one stops early. Left on, it would change the encryption names in later tests.
    void TearDown() override { versionManage::sharedInstance()->setIsOpenSecureChat(false); }

    // Not written to the store. It has no roomId, which sets it apart from the record that group()
    // makes.
    static std::shared_ptr<FMUserModel> friendRecord() {
        auto f = std::make_shared<FMUserModel>();
        f->userId = QStringLiteral("20002");
        f->setUserNickname(QStringLiteral("Bob"));
        return f;
    }
    // Role, secret flag and muting are the three things the group rows depend on, so they are
    // parameters; the ids stay fixed. The member list is stored separately under the roomId by
    // storeMembers().
    static std::shared_ptr<FMUserModel> group(int role, bool secret = false, bool muted = false) {
        auto g = std::make_shared<FMUserModel>();
        g->userId = QStringLiteral("a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6");
        g->roomId = QStringLiteral("5f1e2d3c4b5a69788796a5b4");
        g->setUserNickname(QStringLiteral("Team"));
        g->role = role;
        g->isSecretGroup = secret;
        g->offlineNoPushMsg = muted;
        return g;
    }
    void storeMembers(const QString& roomId) {
        // Stored in another order: the rows follow the roles.
        ASSERT_TRUE(FDBServer::writeGroupMemberList(
            roomId, QVariantList{QVariantMap{{"userId", "30003"}, {"nickname", "Carol"}, {"role", 3}},
                                 QVariantMap{{"userId", userId}, {"nickname", "Me"}, {"role", 2}},
                                 QVariantMap{{"userId", "10101"}, {"nickname", "Owner"}, {"role", 1}}}));
    }
};

TEST_F(ChatSettingsReactorTest, FriendRowsAreTheFourSectionsOfTheFriendPanel) {
    FMChatSettingReactor reactor({});
    // Created before the calls, so the single signal counted below covers setUser() and
    // updateDataSource() together.
    QSignalSpy reloaded(&reactor, &FMChatSettingReactor::reloaded);
    auto f = friendRecord();
    // Turns on one switch only: in the third section the row at index 1 must then show its flag
    // and its neighbour at index 0 must not.
    f->offlineNoPushMsg = true;
    reactor.setUser(f);
    reactor.updateDataSource();
    EXPECT_EQ(reloaded.count(), 1);
    const auto& s = reactor.dataSource();
    ASSERT_EQ(s.size(), 4);
    // For a friend the first section holds the add button and then the friend, with no members and
    // no button for removing.
    EXPECT_EQ(layout(s[0]), (QStringList{"1/0", "4/0:20002"}));
    EXPECT_EQ(layout(s[1]), (QStringList{"12/2", "13/2"}));
    EXPECT_EQ(layout(s[2]), (QStringList{"15/3", "17/3", "20/3", "21/3"}));
    EXPECT_EQ(layout(s[3]), (QStringList{"23/4", "24/4", "26/4", "27/4"}));
    EXPECT_EQ(s[0][0].firstValue, "button_add_member");
    EXPECT_TRUE(s[0][0].firstIsImage);
    EXPECT_EQ(s[0][0].secondValue, L("添加"));
    EXPECT_EQ(s[0][1].secondValue, "Bob");
    EXPECT_EQ(s[2][1].firstValue, L("消息免打扰"));
    EXPECT_TRUE(s[2][1].flag);   // the stored switch
    EXPECT_FALSE(s[2][0].flag);
    EXPECT_EQ(s[3][3].firstValue, L("清空双方聊天记录"));
}

TEST_F(ChatSettingsReactorTest, GroupRowsFollowRoleSecretFlagAndDoNotDisturb) {
    struct Case {
        int role;
        bool secret;
        bool muted;
        QStringList heads;
        QStringList info;
        QStringList switches;
    };
    // Sorted by role 1, 2, 3, though storeMembers() writes them as 3, 2, 1.
    const QStringList members{"4/0:10101", "4/0:" + userId, "4/0:30003"};
    const QStringList withDelete = QStringList{"2/0", "3/0"} + members;
    const QStringList withoutDelete = QStringList{"2/0"} + members;
    // Each difference has one cause. Roles 0, 1 and 2 get the "3/0" button and the "12/2" row,
    // roles 3 and 4 get neither. A secret group loses "13/2" whatever the role. "19/2" comes in
    // after "18/3" only when the group is muted. Role 4, secret and muted, therefore keeps just
    // "14/2" of the three role and secret rows but has the extra switch row.
    const QList<Case> cases{
        {1, false, false, withDelete, {"6/1", "7/1", "10/1", "9/2", "12/2", "13/2", "14/2"}, {"16/3", "18/3", "22/3"}},
        {2, false, true, withDelete, {"6/1", "7/1", "10/1", "9/2", "12/2", "13/2", "14/2"},
         {"16/3", "18/3", "19/2", "22/3"}},
        {0, true, false, withDelete, {"6/1", "7/1", "10/1", "9/2", "12/2", "14/2"}, {"16/3", "18/3", "22/3"}},
        {3, false, false, withoutDelete, {"6/1", "7/1", "10/1", "9/2", "13/2", "14/2"}, {"16/3", "18/3", "22/3"}},
        {4, true, true, withoutDelete, {"6/1", "7/1", "10/1", "9/2", "14/2"}, {"16/3", "18/3", "19/2", "22/3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("role %1 secret %2 muted %3").arg(c.role).arg(c.secret).arg(c.muted).toStdString());
        FMChatSettingReactor reactor({});
        auto g = group(c.role, c.secret, c.muted);
        // Has to come before updateDataSource(), which takes the members from the store under this
        // room id.
        storeMembers(g->roomId);
        reactor.setUser(g);
        reactor.updateDataSource();
        const auto& s = reactor.dataSource();
        ASSERT_EQ(s.size(), 4);
        EXPECT_EQ(layout(s[0]), c.heads);
        EXPECT_EQ(layout(s[1]), c.info);
        EXPECT_EQ(layout(s[2]), c.switches);
        EXPECT_EQ(layout(s[3]), (QStringList{"25/4", "28/4"}));
        // Events 5, 8 and 11 must not show up in any section, for any of these roles and flags.
        EXPECT_FALSE(eventsOf(s).contains(5));
        EXPECT_FALSE(eventsOf(s).contains(8));
        EXPECT_FALSE(eventsOf(s).contains(11));
    }
}

TEST_F(ChatSettingsReactorTest, GroupTextRowsCarryTitlePlaceholderAndValue) {
    FMChatSettingReactor reactor({});
    // Muted on purpose: the row for followed members exists only then, and it stands at index 2 of
    // the switches, where it is read below.
    auto g = group(3, false, true);
    g->userDescription = QStringLiteral("about us");
    // An empty nickname leaves the value empty while the placeholder is still delivered, so the
    // row has something to show.
    g->nickInGroup = QString();
    reactor.setUser(g);
    reactor.updateDataSource();
    const auto& info = reactor.dataSource()[1];
    EXPECT_EQ(info[0].firstValue, L("群组名称"));
    EXPECT_EQ(info[0].secondValue, L("点击添加群组名称"));
    EXPECT_EQ(info[0].thirdValue, "Team");
    EXPECT_EQ(info[1].thirdValue, "about us");
    EXPECT_EQ(info[2].secondValue, L("点击设置群内昵称"));
    EXPECT_TRUE(info[2].thirdValue.isEmpty());
    const auto& follow = reactor.dataSource()[2][2];
    EXPECT_EQ(follow.firstValue, L("关注的群成员"));
    EXPECT_TRUE(follow.flag); // the indented sub-row
    // No member table: only the buttons head the group.
    EXPECT_EQ(layout(reactor.dataSource()[0]), QStringList{"2/0"});
}

TEST_F(ChatSettingsReactorTest, EncryptionNamesNeedSecureChatOwnKeyAndPeerKey) {
    // Two key holders of the same class, of which only this one has generated its pair; the other
    // stands for an account without its own key.
    auto keys = std::make_shared<JXMsgUtil>();
    ASSERT_TRUE(keys->generatekeyPairsDH());
    auto noKeys = std::make_shared<JXMsgUtil>();
    struct Case {
        bool secure;
        bool ownKey;
        bool peerKey;
        int names;
    };
    // The last two names need all three conditions. With any one missing, the list is cut to the
    // first two, as mid(0, 2) does with the expected names.
    for (const Case& c : QList<Case>{{true, true, true, 4}, {false, true, true, 2}, {true, false, true, 2},
                                     {true, true, false, 2}, {false, false, false, 2}}) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.secure).arg(c.ownKey).arg(c.peerKey).toStdString());
        versionManage::sharedInstance()->setIsOpenSecureChat(c.secure);
        FMChatSettingReactor reactor({c.ownKey ? keys : noKeys, nullptr});
        auto f = friendRecord();
        // Any text that is not empty serves as the peer's key in this test; the list of names only
        // needs one to be present.
        if (c.peerKey) f->rsaMsgPublicKey = QStringLiteral("MIIBIjAN");
        reactor.setUser(f);
        reactor.updateDataSource();
        const QStringList expected =
            QStringList{L("消息明文传输"), L("消息3DES加密传输"), L("消息AES加密传输"), L("消息端到端加密传输")}.mid(0, c.names);
        EXPECT_EQ(reactor.encryptTypeDataSource(), expected);
    }
}

TEST(ChatSettingsRules, RefusedConversations) {
    struct Case {
        const char* id;
        bool refused;
    };
    // The own id is given as "777/ios", and both "777" and "777/mac" are refused, so the part
    // after the slash does not count. Ids are compared whole: "7770" and "100001" pass although
    // they begin with refused ids. An empty id is refused too.
    for (const Case& c : QList<Case>{{"10000", true}, {"1100", true}, {"1300", true}, {"1400", true},
                                     {"LOCAL_10001", true}, {"LOCAL_10003", true}, {"LOCAL_10004", true},
                                     {"LOCAL_10005", true}, {"LOCAL_10007", true}, {"", true}, {"777/mac", true},
                                     {"777", true}, {"7770", false}, {"20002", false}, {"100001", false}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(FMChatSettings::isRefusedConversation(QString::fromUtf8(c.id), "777/ios"), c.refused);
    }
}

TEST(ChatSettingsRules, GroupNameJoinsNicknamesWithinSixteenCodePoints) {
    struct Case {
        QString me;
        QStringList friends;
        QString name;
    };
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one code point, two UTF-16 units
    // Length is counted in code points and the separator counts as one: 14 emoji, "、" and "x" make
    // 16 and fit, while 15 emoji would make 17. Naming stops at the first nickname that does not
    // fit, so "Cy" is left out although "Anna、Bertha、Cy" has only 14. A nickname of my own longer
    // than 16 is cut and leaves no room for friends.
    for (const Case& c : QList<Case>{
             {"A", {"B", "C"}, "A、B、C"},
             {"Anna", {"Bertha", "Charles"}, "Anna、Bertha"},        // 11; adding 8 more passes 16
             {"Anna", {"Bertha", "Charles", "Cy"}, "Anna、Bertha"},  // the first too long ends the naming
             {"ABCDEFGHIJKLMNOPQRS", {"B"}, "ABCDEFGHIJKLMNOP"},     // my own nickname cut
             {"Me", {}, "Me"},
             {emoji.repeated(15), {"x"}, emoji.repeated(15)},       // 17 code points: not added
             {emoji.repeated(14), {"x"}, emoji.repeated(14) + "、x"}, // 16 code points, 18 units
             {emoji.repeated(17), {}, emoji.repeated(16)},          // cut between code points
         }) {
        SCOPED_TRACE(c.me.toStdString());
        EXPECT_EQ(FMChatSettings::groupNameFor(c.me, c.friends), c.name);
    }
}

TEST(ChatSettingsRules, ExpiryRowsAndValues) {
    // The order of these values is the order of the rows in the panel, so expiryRowOf() returns a
    // position in this list.
    EXPECT_EQ(FMChatSettings::expiryValues(), (QStringList{"-1", "0.04", "1", "7", "30", "90", "365"}));
    EXPECT_EQ(FMChatSettings::expiryLabels().size(), 7);
    struct Case {
        const char* stored;
        int row;
    };
    // Stored values are matched as text, so "7.0" does not find the row of "7". The result -1
    // means that no row matches and is not to be confused with the stored value "-1", which is row
    // 0.
    for (const Case& c : QList<Case>{{"7", 3}, {"-1", 0}, {"0.04", 1}, {"365", 6}, {"", -1}, {"7.0", -1}, {"2", -1}})
        EXPECT_EQ(FMChatSettings::expiryRowOf(QString::fromUtf8(c.stored)), c.row) << c.stored;
}

TEST(ChatSettingsRules, RemovalOffersOnlyLowerRoles) {
    QList<std::shared_ptr<FMUserModel>> members;
    // A smaller number is the higher role. Two members share role 2, to show what happens between
    // equals.
    for (auto [id, role] : QList<QPair<QString, int>>{{"1", 1}, {"2", 2}, {"22", 2}, {"3", 3}, {"4", 4}}) {
        auto m = std::make_shared<FMUserModel>();
        m->userId = id;
        m->role = role;
        members << m;
    }
    EXPECT_EQ(FMChatSettings::removableMemberIds(members, "1", 1), (QStringList{"2", "22", "3", "4"}));
    // "22" is missing because an equal role cannot be removed, and "2" itself is left out as well;
    // only roles with a larger number remain.
    EXPECT_EQ(FMChatSettings::removableMemberIds(members, "2", 2), (QStringList{"3", "4"}));
    EXPECT_TRUE(FMChatSettings::removableMemberIds(members, "3", 3) == QStringList{"4"});
}

TEST(ChatSettingsRules, FollowDiffDropsThenAdds) {
    using P = QPair<QString, QString>;
    struct Case {
        QList<P> previous;
        QStringList chosen;
        QStringList dropFollow;
        QStringList dropUsers;
        QStringList add;
    };
    // Previous entries pair a user id with its follow id. With a and b followed and a and c
    // chosen, b is dropped under both of its ids, "fb" and "b", c is added, and a appears in no
    // list.
    for (const Case& c : QList<Case>{
             {{P{"a", "fa"}, P{"b", "fb"}}, {"a", "b"}, {}, {}, {}},             // unchanged: nothing sent
             {{P{"a", "fa"}, P{"b", "fb"}}, {"a", "c"}, {"fb"}, {"b"}, {"c"}},   // one off, one on
             {{}, {"x", "y"}, {}, {}, {"x", "y"}},
             {{P{"a", "fa"}}, {}, {"fa"}, {"a"}, {}},
         }) {
        const auto d = FMChatSettings::followDiff(c.previous, c.chosen);
        EXPECT_EQ(d.dropFollowIds, c.dropFollow);
        EXPECT_EQ(d.dropUserIds, c.dropUsers);
        EXPECT_EQ(d.addUserIds, c.add);
        // The difference is empty only when there is nobody to drop and nobody to add, so a caller
        // can use this to skip the request.
        EXPECT_EQ(d.isEmpty(), c.dropUsers.isEmpty() && c.add.isEmpty());
    }
}

} // namespace
