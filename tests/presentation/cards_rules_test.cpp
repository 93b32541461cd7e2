// The rules of the user card, the friend editor, the invitation window and
// the notice window, without a view or a server: tables of cases.

#include "foundation/JXConstant.h"
#include "presentation/FMFriendPage.h"
#include "presentation/FMGroupInvitation.h"
#include "presentation/FMGroupNotice.h"
#include "presentation/FMUserCard.h"
#include "storage/FMFriendTagModel.h"

#include <gtest/gtest.h>

namespace {

// Feeds fixed inputs to the rule functions and compares what comes back: kinds, captions, button
// ids, image names, texts and states. Expected captions go through the same localisation lookup as
// the application, so a check compares against whatever text the key yields, not a copy of it. The
// card, editor and invitation checks are plain calls whose cases don't depend on each other. The
// notice check drives one model object instead, so its steps run in a set order: a group is handed
// over first, and later answers depend on that group's role and notices.
QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

using namespace FMUserCardRules;

// The signed-in id is no field here: the loop passes "500" for each row. An empty roomId means the
// card was opened outside a group.
struct KindCase {
    const char* userId;
    const char* roomId;
    int status;
    Kind kind;
};

TEST(UserCardRules, KindFollowsMyselfThenSystemThenFriendshipAndGroup) {
    // Several rows satisfy more than one rule, and these fix the precedence. "500" in room1 with
    // status 2 would be FriendInGroup if the own id weren't tested first, and "1100" in room1 with
    // status 0 would be MemberInGroup if system ids were tested after the group. Status 2 is the
    // one that counts as friendship; 1, 0 and -1 don't.
    const KindCase cases[] = {
        {"500", "", 0, Myself},           {"500", "room1", 2, Myself},        // myself whatever the room
        {"10000", "", 2, SystemAccount},  {"1100", "room1", 0, SystemAccount}, {"1300", "", 0, SystemAccount},
        {"1400", "", 0, SystemAccount},   {"LOCAL_10001", "", 0, SystemAccount}, {"LOCAL_10007", "", 0, SystemAccount},
        {"LOCAL_10003", "", 0, SystemAccount}, {"LOCAL_10004", "", 0, SystemAccount},
        {"LOCAL_10005", "", 0, SystemAccount},
        {"600", "", 2, Friend},           {"600", "", 1, Stranger},            {"600", "", -1, Stranger},
        {"600", "room1", 2, FriendInGroup}, {"600", "room1", 0, MemberInGroup},
        {"10001", "", 0, Stranger}, // not a fixed id
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindOf(c.userId, "500", c.roomId, c.status), c.kind) << c.userId << " in '" << c.roomId << "'";
}

TEST(UserCardRules, RowsAndButtonsPerKind) {
    const QString remark = remarkCaption(), nick = L("群昵称"), area = L("地 区"), source = L("来 源"), tags = L("标 签");
    const RowValues full{"Rem", "GroupNick", "China", "Ann via QR", "Close,Work"};
    // The area is "--" rather than empty because that is what areaText gives for an unknown
    // country. It counts as a value, so the area row stays while the empty nickname, source and
    // tags rows drop out.
    const RowValues sparse{"", "", "--", "", ""};
    struct Case {
        Kind kind;
        RowValues values;
        QStringList captions;
        QList<int> buttons;
    };
    // The lists are compared in order, so the position of a row matters too: tags come before the
    // area for Friend but last for FriendInGroup. Stranger and Myself get the full values and
    // still show the area alone, so the kind decides which rows are possible before emptiness
    // removes some.
    const Case cases[] = {
        {Friend, full, {remark, tags, area}, {Chat, ShareCard, QRCode}},
        {Friend, sparse, {remark, area}, {Chat, ShareCard, QRCode}},
        {Stranger, full, {area}, {AddFriend, ShareCard, QRCode}},
        {Myself, full, {area}, {ShareCard, QRCode}},
        {FriendInGroup, full, {remark, nick, area, source, tags}, {Chat, ShareCard, QRCode}},
        {FriendInGroup, sparse, {remark, area}, {Chat, ShareCard, QRCode}},
        {MemberInGroup, full, {nick, area, source}, {AddFriend, ShareCard, QRCode}},
        {MemberInGroup, sparse, {area}, {AddFriend, ShareCard, QRCode}},
        {SystemAccount, full, {area}, {ShareCard}},
    };
    for (const auto& c : cases) {
        QStringList captions;
        for (const Row& r : rows(c.kind, c.values)) captions << r.caption;
        EXPECT_EQ(captions, c.captions) << "kind " << c.kind;
        EXPECT_EQ(buttons(c.kind), c.buttons) << "kind " << c.kind;
    }
    // The remark row shows an empty remark (the placeholder is the view's).
    EXPECT_EQ(rows(Friend, sparse).first(), (Row{remark, ""}));
    EXPECT_EQ(imageOfButton(AddFriend), "icon_user_panel_add");
    EXPECT_EQ(imageOfButton(QRCode), "icon_user_panel_qrcode");
    // 7 stands for an id with no button behind it; the answer is an empty name.
    EXPECT_EQ(imageOfButton(7), "");
}

TEST(UserCardRules, TagsMatchWholeIdsInStoredOrder) {
    const auto tag = [](const char* name, const char* ids) {
        auto t = std::make_shared<FMFriendTagModel>();
        t->groupName = name;
        t->userIdList = ids;
        return t;
    };
    const QList<std::shared_ptr<FMFriendTagModel>> tags{tag("Work", "112,45"), tag("Close", "12"),
                                                        tag("Golf", "3,12,7"), tag("Old", "120"), tag("None", "")};
    EXPECT_EQ(tagNames(tags, "12"), "Close,Golf") << "12 is not in 112 or 120";
    EXPECT_EQ(tagNames(tags, "45"), "Work");
    EXPECT_EQ(tagNames(tags, "1"), "");
    // The tag "None" makes this case matter: splitting its empty list yields one empty entry,
    // which would equal the empty id.
    EXPECT_EQ(tagNames(tags, ""), "") << "an empty id matches no empty entry";
}

TEST(UserCardRules, HeaderTexts) {
    EXPECT_EQ(accountLine("quib_ann", "600"), L("奎布号：") + "quib_ann");
    EXPECT_EQ(accountLine("", "600"), L("奎布号：") + "600");
    EXPECT_EQ(areaText(""), "--");
    EXPECT_EQ(areaText("no-such-country"), "--");
    EXPECT_EQ(sexImage(1), "icon_sex_men");
    EXPECT_EQ(sexImage(0), "icon_sex_women");
    EXPECT_EQ(sexImage(2), "");
}

TEST(FriendEditorRules, OnlyChangedNonEmptyFieldsAreSent) {
    FMUserModel stored;
    stored.userId = "600";
    stored.remarkName = "Ann";
    stored.userDescription = "golf";
    stored.telephone = "123";
    stored.setUserNickname("ann-nick");
    struct Case {
        const char* remark;
        const char* describe;
        const char* phone;
        // An empty optional means the field isn't sent, which differs from sending an empty
        // string.
        std::optional<QString> wantRemark, wantDescribe, wantPhone;
    };
    // Each field is judged by itself against the stored Ann, golf and 123. In the "Annie", "golf",
    // "" row the remark is sent, the description is unchanged and the emptied phone is left out.
    const Case cases[] = {
        {"Ann", "golf", "123", {}, {}, {}},                   // unchanged: nothing
        {"", "", "", {}, {}, {}},                             // emptied: nothing removed
        {"ann-nick", "golf", "123", QString("ann-nick"), {}, {}}, // the display name is no stored remark
        {"Ann", "tennis", "123", {}, QString("tennis"), {}},  // the description alone
        {"Annie", "golf", "", QString("Annie"), {}, {}},
        {"Ann", "golf", "456", {}, {}, QString("456")},
        {"Annie", "tennis", "456", QString("Annie"), QString("tennis"), QString("456")},
    };
    for (const auto& c : cases) {
        const auto e = FMFriendEdits::of(stored, c.remark, c.describe, c.phone);
        EXPECT_EQ(e.remark, c.wantRemark) << c.remark << "|" << c.describe << "|" << c.phone;
        EXPECT_EQ(e.describe, c.wantDescribe) << c.remark << "|" << c.describe << "|" << c.phone;
        EXPECT_EQ(e.phone, c.wantPhone) << c.remark << "|" << c.describe << "|" << c.phone;
    }
}

TEST(InvitationRules, StateOrderAndLook) {
    using namespace FMGroupInvitationRules;
    struct Case {
        bool sentByMe;
        int groupStatus;
        bool member;
        State state;
    };
    // Rows with several true conditions fix the order: an own invitation wins even for status 2,
    // and status 2 wins over membership. Statuses 0 and 1 give the same results.
    const Case cases[] = {
        {true, 2, false, SentByMe}, {true, 0, true, SentByMe},      {false, 2, true, Dissolved},
        {false, 0, true, AlreadyMember}, {false, 1, true, AlreadyMember}, {false, 0, false, CanJoin},
        {false, 1, false, CanJoin},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stateOf(c.sentByMe, c.groupStatus, c.member), c.state)
            << c.sentByMe << " " << c.groupStatus << " " << c.member;

    // The second argument names the person invited and appears when the invitation is one's own;
    // the third names the inviter and appears in received ones.
    const Look sent = lookOf(SentByMe, "Bob", "Ann", "Team");
    EXPECT_EQ(sent.buttonText, L("该邀请已发送"));
    EXPECT_FALSE(sent.enabled);
    EXPECT_EQ(sent.tips, L("你邀请了%1加入%2").arg("Bob", "Team"));
    const Look gone = lookOf(Dissolved, "Bob", "Ann", "");
    EXPECT_EQ(gone.buttonText, L("群组不存在"));
    EXPECT_FALSE(gone.enabled);
    EXPECT_EQ(gone.tips, "");
    const Look in = lookOf(AlreadyMember, "Bob", "*", "Team");
    EXPECT_EQ(in.buttonText, L("JX_YouHaveAcceptedTheInvitation"));
    EXPECT_FALSE(in.enabled);
    EXPECT_EQ(in.tips, "*" + L("JX_InviteYouToJoinGroupChat"));
    const Look join = lookOf(CanJoin, "Bob", "Ann", "Team");
    EXPECT_EQ(join.buttonText, L("JX_JoinGroupChat"));
    EXPECT_TRUE(join.enabled);
    EXPECT_EQ(join.tips, "Ann" + L("JX_InviteYouToJoinGroupChat"));
}

TEST(InvitationRules, OnlyRoomIdsAreAskedAbout) {
    using FMGroupInvitationRules::isRoomIdFormat;
    EXPECT_TRUE(isRoomIdFormat("5f2b9c0e8a1d4e3f2a1b0c9d"));
    EXPECT_FALSE(isRoomIdFormat(""));
    EXPECT_FALSE(isRoomIdFormat("../x"));
    EXPECT_FALSE(isRoomIdFormat("a b"));
    EXPECT_FALSE(isRoomIdFormat("x\"; drop table friend;--"));
    // The letter 'a' also occurs in the accepted id above, so it is the length that rejects this
    // one.
    EXPECT_FALSE(isRoomIdFormat(QString(200, 'a')));
}

TEST(NoticeRules, PublishInputAndRights) {
    FMGroupNoticeModel model;
    FMUserModel group; // no room id: nothing can be sent
    group.userId = "jid";
    group.role = 1;
    // The first notice carries its user id as a number, which must come out as the text "600". The
    // second has no user id, and its time of 1700000000000 must be divided by 1000.
    group.notices = {QVariantMap{{"id", "n1"}, {"text", "first"}, {"userId", 600}, {"time", 1700000000}},
                     QVariantMap{{"id", "n2"}, {"text", "second"}, {"time", 1700000000000.0}}};
    model.setGroup(group);
    // A fatal check, because the lines below read rows 0 and 1.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.valueAt(0).noticeId, "n1");
    EXPECT_EQ(model.valueAt(0).userId, "600");
    EXPECT_DOUBLE_EQ(model.valueAt(1).time, 1700000000.0) << "milliseconds read as such";
    EXPECT_TRUE(model.valueAt(0).canManage);
    // Empty and blank input are answered before the room id is looked at: this group has none, yet
    // NotAllowed first appears for real text.
    EXPECT_EQ(model.publish(""), FMGroupNoticeModel::Publish::EmptyAlert);
    EXPECT_EQ(model.publish(" \n \t"), FMGroupNoticeModel::Publish::Blank);
    EXPECT_EQ(model.publish("text"), FMGroupNoticeModel::Publish::NotAllowed) << "no room id";
    EXPECT_EQ(model.beginEdit("n2"), "second");
    EXPECT_EQ(model.editingId(), "n2");
    EXPECT_EQ(model.beginEdit("nope"), "");

    struct RoleCase {
        int role;
        bool manages;
    };
    // The same model gets a new group each time, so rights must follow the latest role. From 2 to
    // 3 both the model's flag and the row's flag turn false.
    for (const RoleCase c : {RoleCase{1, true}, RoleCase{2, true}, RoleCase{3, false}, RoleCase{4, false}}) {
        group.role = c.role;
        model.setGroup(group);
        EXPECT_EQ(model.canManage(), c.manages) << c.role;
        EXPECT_EQ(model.valueAt(0).canManage, c.manages) << c.role;
        if (!c.manages) {
            EXPECT_EQ(model.publish("text"), FMGroupNoticeModel::Publish::NotAllowed);
            // "n1" is an existing notice, so the empty answer comes from the missing right, not
            // from an unknown id.
            EXPECT_EQ(model.beginEdit("n1"), "");
        }
    }
    // Handing over a group without notices must replace the two earlier rows, not keep them.
    group.notices.clear();
    model.setGroup(group);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
