// One-line previews: the full preview of every type, the record's own
// preview, the sender prefix, the styled preview with its mention marker,
// and the preview texts of the server's recent-conversation list.

#include "StoreTestSupport.h"

#include "support/InterfaceLanguage.h"

#include "foundation/FMCountText.h"
#include "foundation/JXConstant.h"
#include "storage/JXUserObject.h"
#include "storage/FMMessageManager.h"
#include "presentation/FMEmojiFaces.h"
#include "presentation/FMMessagePreview.h"

using namespace store_test;

namespace {

const QString kActor = QStringLiteral("30003");

std::shared_ptr<JXMessageObject> msg(int type, const QString& content = QStringLiteral("as sent"),
                                     const QString& from = kPeer, const QString& to = kMe) {
    auto m = std::make_shared<JXMessageObject>();
    m->type = qint64(type);
    m->content = content;
    m->setFromUserId(from);
    m->setToUserId(to);
    m->fromUserName = QStringLiteral("peer-stored");
    m->toUserName = QStringLiteral("me-stored");
    return m;
}

QString br(const QString& key) { return "[" + L(key) + "]"; }

} // namespace

class PreviewTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        names.insert(kPeer, "Ann");
        names.insert(kActor, "Bob");
        names.insert(kMe, "Myself");
    }
};

TEST_F(PreviewTest, EveryTypeHasItsPreview) {
    auto group = [](int type, const QString& content = "as sent", const QString& to = kRoom) {
        auto m = msg(type, content, kActor, to);
        m->setToId(kRoom + "/x");
        return m;
    };
    auto fromMe = [](int type, const QString& content = "as sent") { return msg(type, content, kMe, kPeer); };
    auto sameStored = group(904, "", kPeer);
    sameStored->toUserName = sameStored->fromUserName;
    auto payment = msg(29, R"({"messageDes":"Paid 5"})", "1100");

    struct Case { const char* what; std::shared_ptr<JXMessageObject> m; QString expected; };
    const Case cases[] = {
        {"1 text", msg(1, "hello"), "hello"},
        {"2", msg(2), br("JX_Image")}, {"3", msg(3), br("JX_Voice")}, {"4", msg(4), br("JX_Location")},
        {"5", msg(5), br("emojiVC_Emoji")}, {"6", msg(6), br("JX_Video")}, {"7", msg(7), br("JXAudio")},
        {"8", msg(8), br("JX_Card")}, {"9", msg(9), br("JX_File")}, {"10 notice", msg(10, "notice"), "notice"},
        {"11", msg(11), br("创作号名片")}, {"28", msg(28), br("JX_RED")},
        {"29 payment notice", payment, "Paid 5"},
        {"29 payment notice, not JSON", msg(29, "abc", "1100"), "abc"},
        {"29 transfer", msg(29, R"({"messageDes":"x"})"), br("JX_Transfer")},
        {"45", msg(45), br("JX_GroupInvitationConfirmation")}, {"46", msg(46), br("JX_small_share")},
        {"80 feed", msg(80, "{json}", "LOCAL_10005"), "{json}"},
        {"80 elsewhere", msg(80, "{json}"), br("JXGraphic")}, {"81", msg(81), br("JXGraphic")},
        {"82", msg(82), br("JXLink")},
        {"83 own packet", msg(83, "", kMe, kMe), L("您领取了你自己的红包")},
        {"83 mine taken", msg(83, "", kPeer, kMe), "Ann" + L("JXRed_whoGet")},
        {"83 I took", msg(83, "", kMe, kPeer), FMMessageTexts::Lf("您领取了%@发的红包", {"Ann"})},
        {"84", msg(84), "as sent"}, {"85", msg(85), "as sent"}, {"87", msg(87), "as sent"},
        {"86", msg(86), L("JX_ RedEnvelopeExpired")},
        {"88", msg(88), "[" + L("JX_Transfer") + "]" + L("JX_TheFriendHasConfirmedTheCharge")},
        {"94 reply", msg(94, "quoted"), "quoted"},
        {"202 mine", fromMe(202), L("JX_AlreadyWithdraw")},
        {"202 theirs", msg(202), "Ann" + L("JX_OtherWithdraw")},
        {"401", msg(401), L("JXMessage_fileUpload")}, {"402", msg(402), L("JXMessage_fileDelete")},
        {"403", msg(403), L("JXMessage_fileDownload")},
        {"501 mine", fromMe(501), L("JXFriendObject_Passed")}, {"501 theirs", msg(501), L("JXFriendObject_PassGo")},
        {"502", msg(502), "as sent"}, {"508", msg(508), "as sent"},
        {"505 I deleted", fromMe(505), FMMessageTexts::Lf("已删除好友%@", {"Ann"})},
        {"505 deleted me", msg(505), FMMessageTexts::Lf("%@已删除了我", {"Ann"})},
        {"507 I blocked", fromMe(507), FMMessageTexts::Lf("我已拉黑%@", {"Ann"})},
        {"507 blocked me", msg(507), FMMessageTexts::Lf("%@拉黑了我", {"Ann"})},
        {"509", msg(509), FMMessageTexts::Lf("%@已取消了黑名单", {"Ann"})},
        {"804", msg(804), br("我目前无法正常群聊，向您请求密钥，开启群聊")},
        {"901", group(901, "Bobby"), FMMessageTexts::Lf("%@修改昵称为：%@", {"Bob", "Bobby"})},
        {"902", group(902, "Hikers"), FMMessageTexts::Lf("%@修改群名为：%@", {"Bob", "Hikers"})},
        {"903 to me", group(903, "Hikers", kMe), FMMessageTexts::Lf("群主%@解散了此群", {"Bob"})},
        {"903", group(903, "Hikers"), FMMessageTexts::Lf("%@删除群组：%@", {"Bob", "Hikers"})},
        {"904 left", group(904, "", kActor), FMMessageTexts::Lf("%@退出群组", {"Bob"})},
        {"904 removed me", group(904, "", kMe), FMMessageTexts::Lf("你被%@移出群聊", {"Bob"})},
        {"904 same stored names", sameStored, FMMessageTexts::Lf("%@退出群组", {"Bob"})},
        {"904 removed", group(904, "", kPeer), FMMessageTexts::Lf("%@移除成员：%@", {"Bob", "Ann"})},
        {"905", group(905, "Meet at 9"), FMMessageTexts::Lf("%@发布新公告：%@", {"Bob", "Meet at 9"})},
        {"906 unmuted", group(906, "0", kPeer), FMMessageTexts::Lf("%@对%@取消了禁言", {"Bob", "Ann"})},
        {"906 muted, milliseconds", group(906, "1700000000000", kPeer),
         FMMessageTexts::Lf("%@对%@设置了禁言,截止：%@", {"Bob", "Ann", "11-14 22:13"})},
        {"907 joined", group(907, "", kActor), FMMessageTexts::Lf("%@进入群组", {"Bob"})},
        {"907 invited", group(907, "", kPeer), FMMessageTexts::Lf("%@邀请成员：%@", {"Bob", "Ann"})},
        {"981", msg(981), br("创作号登录提醒")}, {"982", msg(982), br("新设备登录提醒")},
        {"no rule", msg(999, "raw"), "raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FMMessageManager::getLastContent(*c.m), c.expected);
    }
    // A Chinese key is its own text in Chinese.
    EXPECT_EQ(FMMessageManager::getLastContent(*group(904, "", kMe)), "你被Bob移出群聊");
}

TEST_F(PreviewTest, ExpiryPeriods) {
    struct Case { QString days; QString period; };
    const Case cases[] = {{"0.04", "JX_OneHour"}, {"1", "JX_OneDay"}, {"7", "JX_OneWeeks"},
                          {"30", "JX_OneMonth"}, {"90", "JX_OneQuarter"}, {"365", "JX_OneYear"},
                          {"2", "JX_OneYear"}, {"-1", "JX_Forever"}, {"0", "JX_Forever"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days.toStdString());
        const QString p = L(c.period);
        auto inGroup = msg(932, c.days, kActor, kRoom);
        EXPECT_EQ(FMMessageManager::getLastContent(*inGroup), L("JX_GroupManagerSetMsgDelTime") + p);
        const bool never = c.days.toDouble() <= 0;
        auto mine = msg(932, c.days, kMe + "/mac", kPeer);
        EXPECT_EQ(FMMessageManager::getLastContent(*mine),
                  never ? L("你设置了消息过期销毁时长为永不销毁")
                        : FMMessageTexts::Lf("你设置了消息过期销毁时长为%@，%@后你发送的消息将自动销毁", {p, p}));
        auto theirs = msg(932, c.days);
        EXPECT_EQ(FMMessageManager::getLastContent(*theirs),
                  never ? L("对方设置了消息过期销毁时长为永不销毁")
                        : FMMessageTexts::Lf("对方设置了消息过期销毁时长为%@，%@后对方发送的消息将自动销毁", {p, p}));
    }
}

TEST_F(PreviewTest, BurnAfterReadingCipherAndMissingType) {
    auto noType = msg(1);
    noType->type = QVariant();
    EXPECT_EQ(FMMessageManager::getLastContent(*noType), "");
    EXPECT_EQ(noType->getLastContent(), "");

    auto burnt = msg(1, "secret");
    burnt->isReadDel = true;
    EXPECT_EQ(FMMessageManager::getLastContent(*burnt), br("阅后即焚消息"));
    burnt->isVerifySignatureFailed = true; // burning wins
    EXPECT_EQ(FMMessageManager::getLastContent(*burnt), br("阅后即焚消息"));

    // The flag on a notice line hides it only in the record's own preview.
    auto notice = msg(10, "line");
    notice->isReadDel = qint64(1);
    EXPECT_EQ(FMMessageManager::getLastContent(*notice), "line");
    EXPECT_EQ(notice->getLastContent(), br("阅后即焚消息"));

    for (int type : {1, 2, 10, 202, 905}) {
        auto failed = msg(type);
        failed->isVerifySignatureFailed = true;
        EXPECT_EQ(FMMessageManager::getLastContent(*failed), br("JX_CiphertextMessage")) << type;
    }
}

TEST_F(PreviewTest, RecordsOwnPreviewUsesStoredNames) {
    auto group = [](int type, const QString& content = "as sent", const QString& to = kRoom) {
        auto m = msg(type, content, kActor, to);
        m->fromUserName = "bob-stored";
        m->toUserName = "carl-stored";
        m->setToId(kRoom + "/x");
        return m;
    };
    auto noNames = group(907, "", kPeer);
    noNames->fromUserName = QString();
    noNames->toUserName = QString();
    auto alreadyWorded = group(905, "bob-stored" + L("JXMessageObject_AddNewAdv") + "x");
    struct Case { const char* what; std::shared_ptr<JXMessageObject> m; QString expected; };
    const Case cases[] = {
        {"83 I took", msg(83, "", kMe, kPeer), FMMessageTexts::Lf("您领取了%@发的红包", {"me-stored"})},
        {"83 mine taken", msg(83, "", kPeer, kMe), "peer-stored" + L("JXRed_whoGet")},
        {"202", msg(202), "peer-stored" + L("JX_OtherWithdraw")},
        {"401 group", group(401), "bob-stored" + L("JXMessage_fileUpload")},   // names itself: no prefix
        {"905", group(905, "Meet"), "bob-stored" + L("JXMessageObject_AddNewAdv") + "Meet"},
        {"905 already worded", alreadyWorded, alreadyWorded->content},
        {"907 joined", group(907, "", kActor), "bob-stored" + L("JXMessageObject_GroupChat")},
        {"907 invited", group(907, "", kPeer), "bob-stored" + L("JXMessageObject_InterFriend") + "carl-stored"},
        {"907 without names", noNames, L("JXMessageObject_InterFriend")},
        {"904 content", group(904, "raw 904"), "bob-stored:raw 904"},
        {"505 content", msg(505, "raw 505"), "raw 505"},
        {"group text gets the stored name", group(1, "hi"), "bob-stored:hi"},
        {"group notice line has none", group(10, "line"), "line"},
        {"group image", group(2), "bob-stored:" + br("JX_Image")},
        {"one-to-one text", msg(1, "hi"), "hi"},
        {"a space stays", group(1, " "), " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.m->getLastContent(), c.expected);
    }
}

TEST_F(PreviewTest, SenderPrefixOnOtherMembersGroupMessages) {
    auto member = msg(1, "hi", kActor, kRoom);
    member->fromUserName = "bob-stored";
    EXPECT_EQ(FMMessageManager::getNickAndLastContent(*member), "Bob:hi");

    names.remove(kActor); // unresolved: the stored name
    EXPECT_EQ(FMMessageManager::getNickAndLastContent(*member), "bob-stored:hi");
    member->fromUserName = QString();
    EXPECT_EQ(FMMessageManager::getNickAndLastContent(*member), "hi"); // no name at all: no prefix
    names.insert(kActor, "Bob");

    auto unchanged = [](const std::shared_ptr<JXMessageObject>& m) {
        return FMMessageManager::getNickAndLastContent(*m) == FMMessageManager::getLastContent(*m);
    };
    EXPECT_TRUE(unchanged(msg(1, "hi", kMe, kRoom)));          // mine
    EXPECT_TRUE(unchanged(msg(1, "hi")));                      // one-to-one
    EXPECT_TRUE(unchanged(msg(10, "line", kActor, kRoom)));    // notice line
    EXPECT_TRUE(unchanged(msg(202, "", kActor, kRoom)));       // recall names the actor
    EXPECT_TRUE(unchanged(msg(1, " ", kActor, kRoom)));
    auto named = msg(1, "peer-stored says hi", kActor, kRoom);
    EXPECT_EQ(FMMessageManager::getNickAndLastContent(*named), "peer-stored says hi"); // already begins with it
    auto emptyName = msg(1, "hi", kActor, kRoom);
    emptyName->fromUserName = "";
    EXPECT_EQ(FMMessageManager::getNickAndLastContent(*emptyName), "Bob:hi");

    auto noType = msg(1, "hi", kActor, kRoom);
    noType->type = QVariant();
    EXPECT_EQ(FMMessageManager::getNickAndLastContent(*noType), "");
}

// English puts a space after the sender's colon and counts one as one;
// Chinese keeps its own forms.
TEST_F(PreviewTest, PreviewAndCountTextsReadAsTheirLanguageWritesThem) {
    struct Case {
        const char* language;
        const char* resolved; const char* stored;
        const char* onePerson; const char* threePeople; const char* oneContact;
    };
    const Case cases[] = {
        {"en", "Bob: Welcome", "bob-stored: Welcome", "1 person", "3 people", "1 contact selected"},
        {"zh", "Bob:Welcome", "bob-stored:Welcome", "共1人", "共3人", "已选择1个联系人"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        quibtest::InterfaceLanguage language(QString::fromLatin1(c.language));
        auto member = msg(1, "Welcome", kActor, kRoom);
        member->setToId(kRoom + "/x");
        member->fromUserName = "bob-stored";
        EXPECT_EQ(FMMessageManager::getNickAndLastContent(*member), QString::fromUtf8(c.resolved));
        EXPECT_EQ(member->getLastContent(), QString::fromUtf8(c.stored));
        const auto texts = JXConstant::sharedInstance();
        EXPECT_EQ(FMCountText::localized("共%zd人", 1), QString::fromUtf8(c.onePerson));
        EXPECT_EQ(FMCountText::localized("共%zd人", 3), QString::fromUtf8(c.threePeople));
        EXPECT_EQ(FMCountText::localized("已选择%zd个联系人", 1), QString::fromUtf8(c.oneContact));
        // "Just now" reads the same wherever a time says it.
        EXPECT_EQ(texts->LocalizedWithStr("TimeUtil_Utill"), texts->LocalizedWithStr("刚刚"));
    }
}

TEST_F(PreviewTest, StyledPreviewCarriesTheMentionMarker) {
    auto m = msg(1, "hi", kActor, kRoom);
    const FMTextColor grey = FMTextColor::rgb(0.5333333333333333, 0.5333333333333333, 0.5333333333333333, 1);

    const FMAttributedString plain = FMMessagePreview::getNickAndLastContentAttributedString(*m, 0);
    EXPECT_EQ(plain.string(), "Bob:hi");
    ASSERT_EQ(plain.runs().size(), 1);
    const FMTextAttributes& a = plain.runs().first().attributes;
    ASSERT_TRUE(a.foregroundColor && a.systemFontSize && a.paragraphStyle);
    EXPECT_NEAR(a.foregroundColor->red, grey.red, 1e-12);
    EXPECT_TRUE(a.foregroundColor->systemColor.isEmpty());
    EXPECT_EQ(*a.systemFontSize, 12);
    EXPECT_EQ(a.paragraphStyle->lineBreakMode, FMParagraphStyle::ByTruncatingTail);
    EXPECT_EQ(a.paragraphStyle->alignment, FMParagraphStyle::Left);
    EXPECT_EQ(a.paragraphStyle->minimumLineHeight, 18);

    struct Case { int atType; QString marker; };
    const Case cases[] = {{3, "[" + L("有人@我") + "]"}, {2, "[@" + L("全体成员") + "]"}, {1, "[" + L("关注的人") + "]"}};
    for (const Case& c : cases) {
        FMUserModel row;
        row.atType = c.atType;
        const FMAttributedString s = FMMessagePreview::getNickAndLastContentAttributedString(*m, row);
        EXPECT_EQ(s.string(), c.marker + "Bob:hi");
        ASSERT_EQ(s.runs().size(), 2);
        EXPECT_EQ(s.runs().first().text, c.marker);
        EXPECT_EQ(s.runs().first().attributes.foregroundColor->systemColor, "systemRed");
        EXPECT_EQ(*s.runs().first().attributes.systemFontSize, 12);
        EXPECT_EQ(s.runs().first().attributes.paragraphStyle, a.paragraphStyle);
        EXPECT_EQ(s.runs().last().attributes, a);
    }
    FMUserModel older;
    older.atType = 2;
    EXPECT_TRUE(FMMessagePreview::getNickAndLastContentAttributedString(*m, older).string().startsWith("[@"));

    // Emoji come from the chat window's emoji step and keep the body's style.
    struct Faces : FMEmojiFaces {
        FMAttributedString getFaceStringWithString(const QString& text) const override {
            FMAttributedString s(text.left(4));
            s.append(FMAttributedRun{QString(QChar(0xFFFC)), FMTextAttachment{"smile.png", {20, 20}, -5}, {}});
            return s;
        }
    } faces;
    FMScopedWiring<FMEmojiFaces> facesGuard(&faces);
    const FMAttributedString withEmoji = FMMessagePreview::getNickAndLastContentAttributedString(*m, 0);
    ASSERT_EQ(withEmoji.runs().size(), 2);
    EXPECT_EQ(withEmoji.runs().last().attachment->imagePath, "smile.png");
    EXPECT_EQ(withEmoji.runs().last().attributes, a);
}

TEST_F(PreviewTest, RecentConversationListTexts) {
    auto entry = [](int type, const QVariant& content = QVariant(), const QString& from = "30003",
                    const QString& to = "40004") {
        QVariantMap e{{"type", type}, {"from", from}, {"to", to}, {"fromUserName", "Bob"}, {"toUserName", "Carl"}};
        if (content.isValid()) e.insert("content", content);
        return e;
    };
    auto noNames = entry(904);
    noNames.remove("fromUserName");
    noNames.insert("toUserName", QVariant::fromValue(nullptr));
    auto room = [&](int type, const QString& c) { auto e = entry(type, c); e.insert("isRoom", true); return e; };

    struct Case { const char* what; QVariantMap e; QString expected; };
    const Case cases[] = {
        {"1 text", entry(1, "hi"), "hi"},
        {"2 image", entry(2, "http://img"), "http://img"},
        {"83", entry(83), "Bob" + L("JXRed_whoGet")},
        {"202 mine", entry(202, {}, kMe + "/mac"), L("JX_AlreadyWithdraw")},
        {"202", entry(202), "Bob " + L("JX_OtherWithdraw")},
        {"401", entry(401), "Bob" + L("JXMessage_fileUpload")},
        {"903 to me", entry(903, "G", "30003", kMe), FMMessageTexts::Lf("JX_DissolutionGroup", {"Bob"})},
        {"903", entry(903, "G"), "Bob" + L("JXMessage_delRoom") + ":G"},
        {"904 left", entry(904, {}, "30003", "30003/ios"), "Bob" + L("JXMessageObject_OutGroupChat")},
        {"904 removed me", entry(904, {}, "30003", kMe), FMMessageTexts::Lf("JX_OutOfTheGroup", {"Bob"})},
        {"904 removed", entry(904), "Bob" + L("JXMessageObject_KickOut") + "Carl"},
        {"904 without names", noNames, L("JXRoomMemberVC_OutPutRoom")}, // both names empty: equal
        {"906", entry(906, "0"), "Bob" + L("JXMessageObject_Yes") + "Carl" + L("JXMessageObject_CancelGag")},
        {"928 until", entry(928, 1700000000),
         "Bob" + L("JXMessageObject_Yes") + "Carl" + L("JXMessageObject_SetGagWithTime") + "11-14 22:13"},
        {"907 mine", entry(907, {}, kMe, kMe + "/mac"), " "},
        {"907 joined", entry(907, {}, "30003", "30003"), "Bob" + L("JXMessageObject_GroupChat")},
        {"907 invited", entry(907), "Bob" + L("JXMessageObject_InterFriend") + "Carl"},
        {"910", entry(910, "x"), "x"},
        {"913", entry(913, "1"), L("JXGroup_Owner") + L("JXSettingVC_Set") + "Carl" + L("JXMessage_admin")},
        {"914", entry(914), "Carl " + L("Enter_LiveRoom")},
        {"916 empty", entry(916, ""), L("JX_GroupInvitationConfirmation")},
        {"916 on", entry(916, "1"), L("JX_GroupOwnersOpenValidation")},
        {"916 off", entry(916, "0"), L("JX_GroupOwnersCloseValidation")},
        {"917", entry(917, "3"), L("JX_GroupOwnersPrivateGroup")},
        {"920 on", entry(920, "2"), L("JX_ManagerOpenSilence")},
        {"924 off", entry(924, "0"), L("JX_ManagerOffLectures")},
        {"925", entry(925), "\"Carl\"" + L("JX_NewGroupManager")},
        {"927 kicked", entry(927), "Carl" + L("JX_LiveVC_kickLive")},
        {"936 left", entry(936, {}, "30003", "30003"), "Bob" + L("EXITED_LIVE_ROOM")},
        {"929", entry(929, "0"), L("JX_Anchor") + L("CANCEL_ADMINISTRATOR") + "Carl"},
        {"930 invisible", entry(930, "1"), "Bob" + L("JXSettingVC_Set") + "Carl" + L("JX_ForTheInvisibleMan")},
        {"930 monitor", entry(930, "2"), "Bob" + L("JXSettingVC_Set") + "Carl为监控人"},
        {"930 no monitor", entry(930, "0"), "Bob取消监控人Carl"},
        {"930 other", entry(930, "5"), "5"},
        {"931", entry(931, "1"), L("JX_ThisGroupHasBeenDisabled")},
        {"932 group hour", room(932, "0.04"), L("JX_GroupManagerSetMsgDelTime") + L("JX_OneHour")},
        {"932 group other", room(932, "2"), L("JX_GroupManagerSetMsgDelTime") + L("JX_OneYear")},
        {"932 mine never", entry(932, "-1", kMe), L("你设置了消息过期销毁时长为永不销毁")},
        {"937", entry(937, "Bob"), "Bob" + L("JX_LiveRoomOpened")},
        {"939", entry(939), L("JX_ownerClosedLiveRoom")},
        {"941", entry(941, "1"), L("JXGroup_Owner") + L("JX_Enable") + L("JX_AllowOrdinaryMembersToOpenLiveRooms")},
        {"944 yes", entry(944, "true"), "群主已允许普通成员修改群昵称"},
        {"944 no", entry(944, "0"), "群主已禁止普通成员修改群昵称"},
        {"945 outside", entry(945, "as sent"), "as sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JXUserObject::getLastListContent(c.e), c.expected);
    }
}

TEST_F(PreviewTest, FormatsFillPlaceholdersPositionallyAndByNumber) {
    using FMMessageTexts::format;
    EXPECT_EQ(format("%@:%@", {"a", "b"}), "a:b");
    EXPECT_EQ(format("%@ and %@", {"a"}), "a and ");        // a missing argument is empty
    EXPECT_EQ(format("100%% %@", {"x"}), "100% x");
    EXPECT_EQ(format("%2$@ %1$@", {"a", "b"}), "b a");
    EXPECT_EQ(format("no places", {"a"}), "no places");
    EXPECT_EQ(format("%d%@", {"a"}), "%da");
    EXPECT_EQ(FMMessageTexts::leadingInteger(" 42abc"), 42);
    EXPECT_EQ(FMMessageTexts::leadingInteger("abc"), 0);
    EXPECT_EQ(FMMessageTexts::leadingDouble("0.04"), 0.04);
    EXPECT_EQ(FMMessageTexts::leadingDouble("-1"), -1);
}
