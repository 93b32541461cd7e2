// The pickers' and the tags' rules without windows, on stored friends
// fetched from the test servers: required, ignored and default ids, the
// search, the choice kept across searches, the secret-group key rule, the
// single picker's selection, and the tag rows.

#include "PickersFixture.h"

#include "foundation/FMCountText.h"
#include "presentation/FMFriendTags.h"

using namespace pickerstest;

// Each table row gets a fresh pick built from its own options, and a last pick then tests clicks.
// Peer, the friend the fixture sets up itself, belongs in each expected list beside the four added
// here.
TEST_F(PickersTest, MultiplePickRequiredIgnoredAndDefaultIds) {
    const QString ann = addFriend("Ann"), ben = addFriend("Ben"), cal = addFriend("Cal"), dot = addFriend("Dot");
    fetchFriends();
    struct Case {
        const char* name;
        QStringList required, ignored, defaults;
        QStringList listed;  // as a set
        QStringList chosen;  // as a set
    };
    // The rows pin an order of precedence: required beats ignored, and ignored beats default. In
    // the last one dot is both ignored and default, so it is neither listed nor chosen, while ann,
    // only a default, starts chosen.
    const QList<Case> cases{
        {"nothing set", {}, {}, {}, {ann, ben, cal, dot, peer}, {}},
        {"required chosen", {ben}, {}, {}, {ann, ben, cal, dot, peer}, {ben}},
        {"ignored left out", {}, {cal, dot}, {}, {ann, ben, peer}, {}},
        {"required wins over ignored", {cal}, {cal}, {}, {ann, ben, cal, dot, peer}, {cal}},
        {"ignored wins over default", {}, {dot}, {dot, ann}, {ann, ben, cal, peer}, {ann}},
    };
    for (const Case& c : cases) {
        FMMultipleFriendPick::Options o;
        o.required = c.required;
        o.ignored = c.ignored;
        o.defaults = c.defaults;
        FMMultipleFriendPick pick(o);
        pick.load();
        QStringList listed = rowIds(*pick.listModel()), chosen = pick.chosenIds();
        // Both sides are sorted because these rows are about membership only; the order of the
        // result is checked in the search test.
        listed.sort();
        chosen.sort();
        QStringList wantListed = c.listed, wantChosen = c.chosen;
        wantListed.sort();
        wantChosen.sort();
        EXPECT_EQ(listed, wantListed) << c.name;
        EXPECT_EQ(chosen, wantChosen) << c.name;
    }

    // A required friend cannot be unchosen; a default one can.
    FMMultipleFriendPick::Options o;
    o.required = {ben};
    o.defaults = {ann};
    FMMultipleFriendPick pick(o);
    pick.load();
    // Fixed is the answer for a required friend and means that nothing changed; Toggled means that
    // the choice did change, in either direction.
    EXPECT_EQ(pick.clickUser(ben), FMMultipleFriendPick::Fixed);
    EXPECT_TRUE(pick.isChosen(ben));
    EXPECT_EQ(pick.clickUser(ann), FMMultipleFriendPick::Toggled);
    EXPECT_FALSE(pick.isChosen(ann));
    // Ben and Ann both start chosen, so unchoosing Ann takes the counter from 2 to 1: the required
    // friend is counted like any other.
    EXPECT_EQ(pick.counterText(), FMCountText::localized("已选择%zd个联系人", 1));
    EXPECT_EQ(rowIds(*pick.chosenModel()), QStringList{ben});
}

// One pick is used throughout, so a search must filter the full candidate list again and not
// narrow the previous result: after "XIAO MING" only Wang is listed, yet "Boss" must then find
// Lee.
TEST_F(PickersTest, SearchMatchesNicknameRemarkAndPinyinAndKeepsTheChoice) {
    const QString wang = addFriend("王小明");
    const QString lee = addFriend("Lee", "Boss");
    const QString ivy = addFriend("ivy");
    fetchFriends();
    FMMultipleFriendPick::Options o;
    // Ivy is required so that the choice holds somebody who was never clicked and whom most of the
    // searches hide.
    o.required = {ivy};
    FMMultipleFriendPick pick(o);
    pick.load();
    struct Case {
        const char* text;
        QStringList listed;
    };
    const QList<Case> cases{
        {"", {wang, lee, ivy, peer}},
        {"小明", {wang}},
        {"wang", {wang}},
        {"XIAO MING", {wang}},   // lower-cased, matched on the pinyin
        {"Boss", {lee}},         // the remark, its own case
        {"boss", {lee}},         // through the remark's pinyin
        {"Lee", {lee}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        pick.setSearchText(QString::fromUtf8(c.text));
        QStringList listed = rowIds(*pick.listModel()), want = c.listed;
        listed.sort();
        want.sort();
        EXPECT_EQ(listed, want) << c.text;
    }

    // Choose Wang, search something that hides him: he stays chosen, on the
    // right and in the result; so does the required friend.
    pick.setSearchText("wang");
    // clickRow() counts rows of the filtered list. The search "wang" leaves one row, so row 0 is
    // Wang whatever his place in the full list.
    ASSERT_EQ(pick.clickRow(0), FMMultipleFriendPick::Toggled);
    pick.setSearchText("Lee");
    EXPECT_TRUE(pick.isChosen(wang));
    QStringList chosen = pick.chosenIds();
    chosen.sort();
    QStringList want{wang, ivy};
    want.sort();
    EXPECT_EQ(chosen, want);
    EXPECT_EQ(pick.chosenModel()->rowCount(), 2);
    EXPECT_EQ(pick.counterText(), FMCountText::localized("已选择%zd个联系人", 2));
    // Toggling Lee while Wang is filtered out keeps both in the result.
    ASSERT_EQ(pick.clickRow(0), FMMultipleFriendPick::Toggled);
    // Row 0 under the search "Lee" is Lee, so the three are ivy by requirement, then Wang and Lee
    // by clicks.
    EXPECT_EQ(pick.chosen().size(), 3);
    // The result follows the candidates' order, not the order of clicks.
    QStringList inOrder;
    // The expected order is built from candidates(), which still holds everybody while the list is
    // filtered to Lee; a filtered source would give one id here instead of three.
    for (const QString& id : idsOf(pick.candidates()))
        if (pick.isChosen(id)) inOrder << id;
    EXPECT_EQ(pick.chosenIds(), inOrder);
}

// The three friends cover the three outcomes: a key already in the stored row, a key that only the
// server's profile has, and no key in either place.
TEST_F(PickersTest, SecretModeFetchesAKeylessFriendOnceAndRefusesWithoutKey) {
    const QString keyed = addFriend("Keyed"), serverKey = addFriend("ServerKey"), none = addFriend("None");
    fetchFriends();
    // The key is put straight into the stored row, which exists only once fetchFriends() has run;
    // without that row the read has nothing to return.
    auto row = FDBModel::FDB_read<FMUserModel>(keyed);
    ASSERT_TRUE(row);
    row->dhMsgPublicKey = "AAAA";
    ASSERT_TRUE(row->FDB_update());
    logins->setProfile(serverKey, QJsonObject{{"userId", serverKey.toLongLong()}, {"nickname", "ServerKey"},
                                              {"dhMsgPublicKey", "BBBB"}});
    logins->setProfile(none, QJsonObject{{"userId", none.toLongLong()}, {"nickname", "None"}});

    FMMultipleFriendPick::Options o;
    o.secret = true;
    FMMultipleFriendPick pick(o);
    pick.load();
    QStringList refusals;
    // Refusals arrive by signal after the click has returned, so the connection has to stand
    // before the first click.
    QObject::connect(&pick, &FMMultipleFriendPick::refused, [&](const QString& t) { refusals << t; });

    // Request counts are compared with a reading taken just before the click, so earlier requests
    // for user profiles do not matter.
    const int asked = requestCount("user/get");
    EXPECT_EQ(pick.clickUser(keyed), FMMultipleFriendPick::Toggled);
    EXPECT_EQ(requestCount("user/get"), asked) << "a known key needs no fetch";

    // The click returns FetchingKey at once with nobody chosen yet; the friend becomes chosen when
    // the reply brings a key, with no second click.
    EXPECT_EQ(pick.clickUser(serverKey), FMMultipleFriendPick::FetchingKey);
    ASSERT_TRUE(waitUntil([&] { return pick.isChosen(serverKey); }, 10000));
    EXPECT_EQ(requestCount("user/get"), asked + 1);
    EXPECT_EQ(api.lastRequest("user/get")->param("userId"), serverKey);
    // Chosen: a second click unchooses without any check.
    EXPECT_EQ(pick.clickUser(serverKey), FMMultipleFriendPick::Toggled);
    EXPECT_FALSE(pick.isChosen(serverKey));

    const int before = requestCount("user/get");
    EXPECT_EQ(pick.clickUser(none), FMMultipleFriendPick::FetchingKey);
    // The wait is on the refusal and not on isChosen(), which is false from the start and would
    // say nothing about whether the reply has come.
    ASSERT_TRUE(waitUntil([&] { return !refusals.isEmpty(); }, 10000));
    EXPECT_EQ(refusals, QStringList{L("此用户不能进入私密群组")});
    EXPECT_FALSE(pick.isChosen(none));
    EXPECT_EQ(requestCount("user/get"), before + 1) << "fetched once";
}

TEST_F(PickersTest, SinglePickSearchesNicknamesAndKeepsTheChoiceById) {
    // The first two names differ only in "%" against "x", so a search that took "%" as a wildcard
    // would find both.
    const QString a = addFriend("ab%c"), b = addFriend("abxc", "Remark"), c = addFriend("zed");
    fetchFriends();
    FMSingleFriendPick pick;
    pick.reload();
    ASSERT_EQ(pick.rows().size(), 4) << "three friends and the fixture's Bob";
    QString refusal;
    // With nobody selected confirm() returns null and writes the reason through the pointer. The
    // pointer may itself be null, as the later calls show.
    EXPECT_EQ(pick.confirm(&refusal), nullptr);
    EXPECT_EQ(refusal, L("请选择要分享的好友！"));

    struct Case {
        const char* text;
        QStringList listed;
    };
    // "%" and "_" match only themselves; the remark is shown but not searched.
    for (const Case& s : QList<Case>{{"b%", {a}}, {"b_", {}}, {"abxc", {b}}, {"Remark", {}}, {"", {a, b, c, peer}}}) {
        // For "b%" only "ab%c" holds those two characters in a row. "b_" read as a pattern would
        // match both names, but neither contains an underscore, so nothing is listed.
        pick.setSearchText(s.text);
        QStringList got = idsOf(pick.rows()), want = s.listed;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << s.text;
    }
    // The loop ends on the empty search, so all four rows are back and b can be found by id.
    const int rowOfB = idsOf(pick.rows()).indexOf(b);
    EXPECT_EQ(pick.model()->valueAt(rowOfB).name, "Remark");

    // The choice is the friend, across reloads that move rows...
    pick.selectRow(rowOfB);
    pick.setSearchText("ab");
    EXPECT_EQ(pick.selectedId(), b);
    ASSERT_TRUE(pick.confirm(nullptr));
    EXPECT_EQ(pick.confirm(nullptr)->userId, b);
    // The row is looked up again because "ab" hides zed, and the index found in the full list may
    // now belong to another friend or to none.
    const int shown = idsOf(pick.rows()).indexOf(b);
    EXPECT_TRUE(pick.model()->valueAt(shown).ticked);
    // ...and is dropped when a reload no longer lists it.
    pick.setSearchText("zed");
    EXPECT_TRUE(pick.selectedId().isEmpty());
    pick.setSearchText("");
    // Clearing the search brings b's row back but not the selection, so confirm() refuses again
    // and no row is ticked.
    EXPECT_EQ(pick.confirm(&refusal), nullptr);
    for (const auto& r : pick.model()->rows()) EXPECT_FALSE(r.ticked);
}

TEST(FriendTagRules, ExactIdsTitlesAndRemovals) {
    struct Member {
        const char* list;
        const char* id;
        bool in;
        const char* without;
    };
    // Ids are compared whole: "12" is not in "123,45" although the text contains it. Removal takes
    // out every copy, so "7,8,7" without "7" is "8", and removing the only id leaves an empty
    // string.
    for (const Member& m : QList<Member>{{"123,45", "12", false, "123,45"},
                                         {"123,45", "45", true, "123"},
                                         {"7,8,7", "7", true, "8"},
                                         {"7", "7", true, ""},
                                         {"", "7", false, ""}}) {
        EXPECT_EQ(FMFriendTagRules::hasMember(m.list, m.id), m.in) << m.list << " " << m.id;
        EXPECT_EQ(FMFriendTagRules::withoutMember(m.list, m.id), QString(m.without)) << m.list << " " << m.id;
    }
    FMFriendTagModel tag;
    tag.groupName = "Family";
    tag.userIdList = "1,2,3";
    EXPECT_EQ(FMFriendTagRules::title(tag), "Family(3)");
    tag.userIdList = "";
    // An empty list must count as 0; splitting an empty string on commas without care gives one
    // empty part, which would read as one member.
    EXPECT_EQ(FMFriendTagRules::title(tag), "Family(0)");
}

TEST_F(PickersTest, TagRowsStartFoldedKeepFoldsAndCountUnstoredIds) {
    const QString ann = addFriend("Ann", "Annie"), ben = addFriend("Ben");
    fetchFriends();
    auto tag = [](const QString& id, const QString& name, const QString& members) {
        auto t = std::make_shared<FMFriendTagModel>();
        t->groupId = id;
        t->groupName = name;
        t->userIdList = members;
        return t;
    };
    FMFriendTagsModel model;
    // 99999 belongs to no stored friend. The title counts ids in the list, so it says 3, while the
    // open tag can show only the two members it finds.
    model.setTags({tag("1", "Family", ann + "," + ben + ",99999"), tag("2", "Gym", "")});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.valueAt(0).title, "Family(3)");
    EXPECT_TRUE(model.valueAt(0).folded);
    EXPECT_EQ(model.valueAt(1).title, "Gym(0)");

    ASSERT_TRUE(model.toggleRow(0));
    ASSERT_EQ(model.rowCount(), 4) << "two stored members, the unknown id gets no row";
    // With the first tag open the rows are Family, Ann, Ben, Gym, so Gym has moved from row 1 to
    // row 3. Ann's row shows her remark.
    EXPECT_EQ(model.valueAt(1).member.name, "Annie");
    EXPECT_EQ(model.valueAt(2).member.userId, ben);
    EXPECT_FALSE(model.toggleRow(1)) << "a member row folds nothing";
    ASSERT_TRUE(model.toggleRow(3));
    EXPECT_EQ(model.rowCount(), 4) << "an empty tag opens to no members";

    // A new list keeps the open tags open and shows a new tag folded.
    model.setTags({tag("3", "Work", ann), tag("1", "Family", ann)});
    // Folds are remembered by tag id and not by row: tag 1 moves from row 0 to row 1 and stays
    // open, which gives Work, Family and Ann.
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(model.valueAt(0).folded);
    EXPECT_FALSE(model.valueAt(1).folded);
    EXPECT_EQ(model.valueAt(2).member.userId, ann);
    model.setTags({});
    EXPECT_TRUE(model.isEmpty());
}

TEST(FriendTagRules, TagsOfOneFriendMoveLocallyAndConfirmTheirIds) {
    auto tag = [](const QString& id, const QString& members) {
        auto t = std::make_shared<FMFriendTagModel>();
        t->groupId = id;
        t->groupName = "t" + id;
        t->userIdList = members;
        return t;
    };
    // The friend under test is 12. Tag a holds 123, so a match on part of an id would wrongly
    // start it as selected.
    const QList<std::shared_ptr<FMFriendTagModel>> stored{tag("a", "123,45"), tag("b", "12"), tag("c", "")};
    FMFriendTagsOfFriend tags("12");
    tags.setTags(stored);
    ASSERT_EQ(tags.selected().size(), 1);
    EXPECT_EQ(tags.selected().first()->groupId, "b");
    EXPECT_EQ(tags.confirmText(), "b");
    tags.clickOther(1); // "c": its only member becomes 12
    EXPECT_EQ(tags.confirmText(), "b,c");
    tags.clickOther(0); // "a"
    // The ids come out in the order of the tag list and not of the clicks: c was taken before a,
    // yet the text is "a,b,c".
    EXPECT_EQ(tags.confirmText(), "a,b,c");
    tags.clickSelected(0); // "a" back, its list as it was
    EXPECT_EQ(tags.others().first()->userIdList, "123,45");
    // Both clicks use index 0 because the selection shrinks: the first takes b away, and c then
    // moves up.
    tags.clickSelected(0);
    tags.clickSelected(0);
    EXPECT_EQ(tags.confirmText(), "");
    tags.clickSelected(7); // out of range: ignored
    // Tag c was moved in and out again, so a working list shared with the stored records would
    // have been written to.
    EXPECT_EQ(stored[2]->userIdList, "") << "the stored records are not touched";
}
