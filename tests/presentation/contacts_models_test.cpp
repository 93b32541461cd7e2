// The contacts screens' rules as tables: sort keys and the list's order,
// the friend-request buttons, the search's parameters and buttons, the add
// reply's one reading, the group sections; and the contacts list model
// following typed changes (only changed rows announced).
#include "ModelTestSupport.h"

#include "api/FMFriendAPIs.h"
#include "foundation/FMChanges.h"
#include "foundation/JXConstant.h"
#include "presentation/FMContactsBlacklist.h"
#include "presentation/FMContactsList.h"
#include "presentation/FMFriendRequests.h"
#include "presentation/FMGroupList.h"
#include "presentation/FMUserSearch.h"
#include "storage/FMUserModel.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

// Runs fixed tables of input and expected result through the contacts rules, then drives list
// models over records built in memory. The shared helpers build a user record and flatten contact
// rows to strings, so one comparison covers both order and section headers. The contacts model
// reads through lambdas over a local list: a test edits that list, posts to the change hub, runs
// the event loop, then checks rows and signals. The stream operator lets gtest print a QString
// when a check fails, and it stays in the global namespace, beside QString, so that
// argument-dependent lookup finds it from gtest's own code.
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }

namespace {

// Each call makes a separate record, so a test that renames a friend swaps the pointer in its list
// and leaves the old record as it was. Status is 2 throughout; callers set role or group fields
// afterwards.
std::shared_ptr<FMUserModel> user(const QString& id, const QString& nick, const QString& remark = QString(),
                                  int userType = 0) {
    auto u = std::make_shared<FMUserModel>();
    u->userId = id;
    u->setUserNickname(nick);
    u->remarkName = remark;
    u->status = 2;
    u->setUserType(userType);
    return u;
}

// Letter rows come out in brackets, other rows as their user id. Names, kinds and badges are lost
// here, so tests check those on the rows themselves.
QStringList describe(const QList<FMContactsRowValue>& rows) {
    QStringList out;
    for (const auto& r : rows) out << (r.kind == FMContactsRowValue::Letter ? "[" + r.name + "]" : r.userId);
    return out;
}

TEST(ContactsSort, KeysAndLetters) {
    struct Case { const char* name; const char* key; const char* letter; };
    // A Latin name keeps its words, recased ("bOB" gives "Bob"), while a Chinese one shrinks to
    // its initials. What has no usable first character shrinks to "#" altogether, so "123abc" and
    // an empty name get equal keys.
    const Case cases[] = {
        {"ann smith", "Ann Smith", "A"},
        {"bOB", "Bob", "B"},
        {"张三", "ZS", "Z"},          // pinyin initials
        {"李小龙", "LXL", "L"},
        {"123abc", "#", "#"},         // a digit first
        {"", "#", "#"},               // empty
        {"  ", "#", "#"},             // only white space
        {"()_*", "#", "#"},           // punctuation only: cleaned to nothing
        {"(Zoe)", "Zoe", "Z"},        // parenthesised
        {"（王五）", "WW", "W"},       // full-width brackets
        {"《书》", "S", "S"},
        {"_carl", "Carl", "C"},       // a removed character first
        {"Émile", "E", "E"},          // not A-Z first: transliterated initials
        {"😀", "#", "#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is cleaned before the key is made, and the letter is taken from the key, not
        // the name: "（王五）" loses its brackets, gives "WW", then "W".
        const QString key = FMContactsSort::sortKey(FMContactsSort::cleanName(QString::fromUtf8(c.name)));
        EXPECT_EQ(key, QString::fromUtf8(c.key));
        EXPECT_EQ(FMContactsSort::indexLetter(key), QString::fromUtf8(c.letter));
    }
}

TEST(ContactsSort, KeysAreCachedPerRecordUntilTheNameChanges) {
    FMContactsSort::KeyCache cache;
    EXPECT_EQ(cache.keyOf("1", "张三"), "ZS");
    EXPECT_EQ(cache.keyOf("1", "张三"), "ZS");
    // The counter tells calculations, not lookups: the second call with the same id and name
    // leaves it at 1, and a new name under the same id raises it to 2.
    EXPECT_EQ(cache.computed(), 1);
    EXPECT_EQ(cache.keyOf("1", "Ann"), "Ann");
    EXPECT_EQ(cache.computed(), 2);
}

TEST(ContactsRows, FixedRowsThenLettersWithHashFirst) {
    FMContactsSort::KeyCache keys;
    // The fixed rows keep the order they are passed in, which is not the order of their ids.
    const FMContactsRows::Users fixed{user("LOCAL_10001", "新的朋友", {}, 1000), user("LOCAL_10004", "标签", {}, 1000),
                                      user("LOCAL_10003", "黑名单", {}, 1000), user("LOCAL_10005", "创作号", {}, 1000)};
    // These cover the special cases: "1500" must not appear in the result, "15" is filed under its
    // remark "Bea" instead of its nickname "x", and "16" has no name and falls under "#".
    const FMContactsRows::Users friends{user("11", "zoe"),       user("12", "张三"),  user("1500", "hidden"),
                                        user("13", "9lives"),    user("14", "ann"),  user("15", "x", "Bea"),
                                        user("10000", "客服", {}, 6), user("16", "")};
    const auto rows = FMContactsRows::arrange(fixed, friends, keys, 3);
    EXPECT_EQ(describe(rows), (QStringList{"LOCAL_10001", "LOCAL_10004", "LOCAL_10003", "LOCAL_10005", "[#]", "13",
                                           "16", "[A]", "14", "[B]", "15", "[K]", "10000", "[Z]", "12", "11"}));
    // A plain comparison: "ZS" (张三) before "Zoe".
    EXPECT_EQ(rows.at(0).badge, 3);
    EXPECT_EQ(rows.at(0).kind, FMContactsRowValue::System);
    // Index 12 counts the headers too: four fixed rows, "#" with two friends, "A" and "B" with one
    // each, then the "K" header at 11. This friend has user type 6, so it is filed by letter among
    // the friends but drawn as a system row, without the friend menu.
    const auto service = rows.at(12);
    EXPECT_EQ(service.kind, FMContactsRowValue::System);
    EXPECT_TRUE(service.official);
    EXPECT_EQ(FMContactsRows::kindOf(service), "FMFriendListSystemCell");
    EXPECT_EQ(FMContactsRows::kindOf(rows.at(4)), "FMFriendListFirstWordCell");
    EXPECT_EQ(FMContactsRows::kindOf(rows.at(5)), "FMFriendListCell");
    // The friend-only menu.
    EXPECT_EQ(FMContactsRows::menuItems(rows.at(5)), (QStringList{"删除好友", "加入黑名单"}));
    EXPECT_TRUE(FMContactsRows::menuItems(rows.at(0)).isEmpty());
    EXPECT_TRUE(FMContactsRows::menuItems(rows.at(4)).isEmpty());
    EXPECT_TRUE(FMContactsRows::menuItems(service).isEmpty());
}

// With no friends there are no letter headers either, not even an empty "#". The fixed rows here
// have user type 0, so their place does not depend on type 1000.
TEST(ContactsRows, NoFriendsLeavesTheFourFixedRows) {
    FMContactsSort::KeyCache keys;
    const FMContactsRows::Users fixed{user("LOCAL_10001", "a"), user("LOCAL_10004", "b"), user("LOCAL_10003", "c"),
                                      user("LOCAL_10005", "d")};
    EXPECT_EQ(describe(FMContactsRows::arrange(fixed, {}, keys, 0)),
              (QStringList{"LOCAL_10001", "LOCAL_10004", "LOCAL_10003", "LOCAL_10005"}));
}

// The model reads through its readers and announces only what changed.
TEST(ContactsListModel, ChangesAnnounceOnlyTheirRows) {
    FMContactsRows::Users friends{user("21", "ann"), user("22", "bob")};
    // The friends are captured by reference, so the model sees an edit to the list at its next
    // read, not before. The list is declared first and therefore outlives the model.
    FMContactsListModel model([&] { return friends; }, [] { return FMContactsRows::Users{user("LOCAL_10001", "新的朋友")}; });
    model.reload();
    ASSERT_EQ(model.rowCount(), 5); // fixed, [A], ann, [B], bob
    // The spies are attached after the first load, so their counts start at zero and hold just
    // what the later changes cause.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &FMRowModel::recordChanged);

    // A new remark that keeps the order: that row only.
    friends[1] = user("22", "bob", "Bobby");
    FMChangeHub::postContact("22", FMContactUpdate::Changed);
    FMChangeHub::postContact("22", FMContactUpdate::Changed); // a burst is one read
    // Taken after both posts on purpose: the count still has to rise by one afterwards, which
    // shows that posting reads nothing and the event loop does the single read.
    const int before = model.reloads();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.reloads(), before + 1);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().toString(), "22");
    // "Bobby" still sorts under "B", so the row stays at index 4 and no header changes, which is
    // why a row change is enough.
    EXPECT_EQ(model.valueAt(4).name, "Bobby");

    // The badge: the requests row only.
    changed.clear();
    // No event loop turn follows: the badge is announced within the call, unlike the hub's
    // changes.
    model.setRequestsBadge(7);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().toString(), "LOCAL_10001");
    EXPECT_EQ(model.valueAt(0).badge, 7);

    // A friend gone: the rows are set again, and the id is no friend to act on.
    friends.removeAt(0);
    // Ann was the sole friend under "A", so her header goes with her; the rows change in number
    // and a reset is expected instead of a row change.
    FMChangeHub::postContact("21", FMContactUpdate::Removed);
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_FALSE(model.isListedFriend("21"));
    EXPECT_TRUE(model.isListedFriend("22"));
    // A row can be on show and still not count as a friend, as the fixed rows do not.
    EXPECT_FALSE(model.isListedFriend("LOCAL_10001"));
    // Keys were computed once per record and name.
    EXPECT_EQ(model.keys().computed(), 3);
}

TEST(FriendRequestButtons, ByLastEventTypeAndState) {
    using A = FMFriendRequestButtons::Action;
    struct Case { bool mine; int type; int status; A first; const char* firstKey; A second; int mark; };
    // The last column is the status to mark, with 0 for no mark. A peer's 500 with status 0 marks
    // -4, the same status on which 502 offers Accept beside Reply; with status 1, 502 offers Reply
    // alone. An unlisted type such as 509 offers nothing.
    const Case cases[] = {
        {false, 500, 0, A::Accept, "JX_Pass", A::Reply, -4},
        {false, 501, 2, A::None, "", A::None, 0},
        {false, 505, 0, A::None, "", A::None, 0},
        {false, 502, -4, A::Accept, "JX_Pass", A::Reply, 0},
        {false, 502, 1, A::None, "", A::Reply, 0},
        {false, 503, 0, A::Accept, "JX_AddFriend", A::None, 0},
        {false, 504, 0, A::Follow, "JX_Attion", A::None, 0},
        {false, 506, 1, A::Greet, "JX_SayHi", A::None, 0},
        {false, 506, 2, A::None, "", A::None, 0},
        {true, 500, 1, A::None, "", A::None, 0}, // an own request keeps its state
        {true, 501, 2, A::None, "", A::None, 0},
        {true, 502, -4, A::Accept, "JX_Pass", A::Reply, 0},
        {true, 502, 0, A::None, "", A::Reply, 0},
        {true, 503, 0, A::Greet, "JX_SayHi", A::None, 0},
        {false, 509, 0, A::None, "", A::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mine << " " << c.type << " " << c.status);
        const auto offer = FMFriendRequestButtons::offerFor(c.mine, c.type, c.status);
        EXPECT_EQ(offer.first.action, c.first);
        EXPECT_EQ(offer.first.titleKey, QString::fromLatin1(c.firstKey));
        EXPECT_EQ(offer.second.action, c.second);
        // For the second button the test checks just that a title exists exactly when there is an
        // action, not which title it is.
        EXPECT_EQ(offer.second.titleKey.isEmpty(), c.second == A::None);
        EXPECT_EQ(offer.markStatus.value_or(0), c.mark);
    }
}

TEST(UserSearch, ParametersButtonsAndAddType) {
    EXPECT_EQ(FMUserSearch::searchParams(0, ""), (QVariantMap{{"pageIndex", 0}, {"pageSize", 50}}));
    // The text is passed on untrimmed, leading space included; when it is empty, as above, the
    // nickname key is left out instead of being sent empty.
    EXPECT_EQ(FMUserSearch::searchParams(0, " a"), (QVariantMap{{"pageIndex", 0}, {"pageSize", 50}, {"nickname", " a"}}));
    using A = FMUserSearchRowValue::Action;
    struct Case { int status; bool me; A action; const char* title; };
    // The user's own row gets no button even with status 2, which otherwise means Chat. A status
    // without a rule of its own, such as 8, falls to Add.
    const Case cases[] = {{-1, false, A::Unblock, "移除黑名单"}, {2, false, A::Chat, "发消息"}, {0, false, A::Add, "添加"},
                          {1, false, A::Add, "添加"},           {8, false, A::Add, "添加"},    {2, true, A::None, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(FMUserSearch::actionFor(c.status, c.me), c.action) << c.status;
        EXPECT_EQ(FMUserSearch::titleOf(c.action), QString::fromUtf8(c.title));
    }
    EXPECT_EQ(FMUserSearch::fromAddType("Annabel", "Ann"), 5);
    EXPECT_EQ(FMUserSearch::fromAddType("Annabel", "ann"), 4); // case-sensitive
    // Empty text occurs in any name, yet it must give 4, so a plain "contains" test would not be
    // enough.
    EXPECT_EQ(FMUserSearch::fromAddType("Annabel", ""), 4);
}

// Only 1 waits for the peer and 5 is a refusal; every other answer, a
// missing type too, makes the two friends; no dictionary reads as 1.
TEST(AddFriendReply, OneReading) {
    using R = FMAddFriendAPI::Reply;
    struct Case { QVariant data; R reply; };
    // An empty dictionary and no dictionary differ: the first has a missing type and reads as
    // Friends, the second as Requested. A list holding 1 is no dictionary, so its content is not
    // looked at.
    const QList<Case> cases{
        {QVariantMap{{"type", 1}}, R::Requested}, {QVariantMap{{"type", 2}}, R::Friends},
        {QVariantMap{{"type", 3}}, R::Friends},   {QVariantMap{{"type", 4}}, R::Friends},
        {QVariantMap{{"type", 5}}, R::Refused},   {QVariantMap{{"type", 0}}, R::Friends},
        {QVariantMap{{"type", 9}}, R::Friends},   {QVariantMap{{"type", "2"}}, R::Friends},
        {QVariantMap{{"type", QVariant()}}, R::Friends}, {QVariantMap{}, R::Friends},
        {QVariant(), R::Requested},               {QVariantList{1}, R::Requested},
    };
    for (const Case& c : cases) EXPECT_EQ(FMAddFriendAPI::replyOf(c.data), c.reply) << c.data.toString();
}

TEST(GroupSections, OwnedAndAdministeredAlsoJoined) {
    auto group = [](const QString& id, int role, int groupStatus = 0, bool hidden = false) {
        auto g = user(id, "g" + id, {}, 10);
        g->role = role;
        g->groupStatus = groupStatus;
        g->setHideChatSwitch(hidden);
        return g;
    };
    // Groups 4, 5 and 6 must appear in no section: 4 and 5 have a non-zero group status and 6 is
    // hidden. For 5 and 6 this outweighs role 1, which would otherwise list them as owned.
    const FMGroupListSections::Groups groups{group("1", 1), group("2", 2), group("3", 3), group("4", 3, 1),
                                             group("5", 1, 2), group("6", 1, 0, true)};
    auto describeGroups = [](const QList<FMGroupListRowValue>& rows) {
        QStringList out;
        for (const auto& r : rows) out << (r.kind == FMGroupListRowValue::Header ? r.title : r.userId);
        return out;
    };
    // The three flags say which sections are collapsed, in the order of the headers. Headers stay
    // whether a section is collapsed or empty.
    EXPECT_EQ(describeGroups(FMGroupListSections::arrange(groups, {true, true, true})),
              (QStringList{"我创建的群", "我管理的群", "我加入的群"}));
    EXPECT_EQ(describeGroups(FMGroupListSections::arrange(groups, {false, false, false})),
              (QStringList{"我创建的群", "1", "我管理的群", "2", "我加入的群", "1", "2", "3"}));
    EXPECT_EQ(describeGroups(FMGroupListSections::arrange({}, {false, false, false})),
              (QStringList{"我创建的群", "我管理的群", "我加入的群"}));

    FMGroupListModel model([&] { return groups; });
    model.reload();
    EXPECT_EQ(model.rowCount(), 3);
    model.toggle(2);
    // The model starts with its sections collapsed. Opening the joined section adds groups 1, 2
    // and 3 below the three headers, so 3 becomes 6.
    EXPECT_EQ(model.rowCount(), 6);
    model.toggle(2);
    EXPECT_EQ(model.rowCount(), 3);
}

TEST(Blacklist, ReplyRows) {
    FMBlacklistModel model("10001");
    // The row's id comes from toUserId, converted from a number to text; userId is the account's
    // own. The entry that is no dictionary is skipped, and one without a nickname is kept with an
    // empty name.
    model.applyReply(QVariantList{QVariantMap{{"userId", 10001}, {"toUserId", 30003}, {"toNickname", "Cat"}},
                                  QVariantMap{{"userId", 10001}, {"toUserId", 30004}}, QString("junk")});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.valueAt(0).userId, "30003");
    EXPECT_EQ(model.valueAt(0).name, "Cat");
    // The expected text goes through the same localized lookup, so the check holds in whichever
    // language is active.
    EXPECT_EQ(model.valueAt(0).description,
              JXConstant::sharedInstance()->LocalizedWithStr("我已拉黑%@").replace("%@", "Cat"));
    EXPECT_EQ(model.valueAt(1).name, "");
    EXPECT_EQ(model.valueAt(1).description,
              JXConstant::sharedInstance()->LocalizedWithStr("我已拉黑%@").replace("%@", ""));
    EXPECT_FALSE(model.remove("99999")) << "only listed users";
}

} // namespace
