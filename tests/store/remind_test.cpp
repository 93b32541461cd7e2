// Notice lines: every group event, recall, red-packet and call type becomes
// its sentence, on the receiving road and on the history / group-pull road.

#include "StoreTestSupport.h"

#include "foundation/FMIdentity.h"
#include "foundation/FMNotificationNames.h"
#include "support/InterfaceLanguage.h"
#include "support/ManualClock.h"

#include <QRegularExpression>

using namespace store_test;

namespace {

// Checks the sentences that replace group events, red packets and calls in a conversation. Most
// tests build a record with control() or incoming(), run one conversion on it and compare the
// changed record with a table row. Received events go through doNewRemindMsg, which also moves the
// record into its room, while imported history goes through setRemindMsg, which leaves the target
// alone and may refuse the record. Expected sentences are mostly joined from L() pieces, so they
// follow the interface language. The conversions change the record in place, so a record serves
// for one conversion.
const QString kActor = QStringLiteral("30003");
const QString kTarget = QStringLiteral("40004");

// A group control message as it arrives: the room in objectId and toId, the
// target user in toUserId.
std::shared_ptr<JXMessageObject> control(int type, const QString& to = kTarget, const QString& content = QString(),
                                         const QString& from = kActor) {
    // The id comes from the type alone, so control(904) is "ev904" each time it is called. Two
    // events of one type in the same conversation would therefore count as duplicates if both were
    // inserted.
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = QStringLiteral("ev%1").arg(type);
    m->type = qint64(type);
    m->setFromUserId(from);
    // The stored names differ from the names the fixture registers. A sentence with "Bob" or
    // "Carl" thus shows that the name was looked up by user id, and one with "-stored" that it
    // came from the message.
    m->fromUserName = QStringLiteral("bob-stored");
    m->setToUserId(to);
    m->toUserName = QStringLiteral("carl-stored");
    m->setFromId(from + "/android");
    // The suffix makes toId differ from objectId, so a test can tell which form of the room ended
    // up in toUserId.
    m->setToId(kRoom + "/x");
    m->objectId = kRoom;
    m->content = content;
    m->setFileName(QStringLiteral("plan.pdf"));
    return m;
}

// One message with the sentence it should turn into. The loops change msg although the Case is
// const, because the constness covers the pointer and not the record behind it.
struct Case {
    const char* what;
    std::shared_ptr<JXMessageObject> msg;
    QString expected; // null: no sentence
};

} // namespace

// Registers Bob for the acting user and Carl for the target before each test. A test may add
// further names as long as it does so before the conversion that looks them up.
class RemindTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        names.insert(kActor, "Bob");
        names.insert(kTarget, "Carl");
    }
};

TEST_F(RemindTest, ReceivedGroupEventsBecomeNoticeLines) {
    // The ids still differ here, only the stored names are equal. The receiving road then words
    // the event as leaving and not as a removal; the history road compares the looked-up names
    // instead.
    auto sameStored = control(904);
    sameStored->toUserName = sameStored->fromUserName;
    // 1700000000 s is 19675 whole days plus 80000 s, and 80000 s is 22 h 13 min 20 s. Year and
    // seconds are not shown.
    const QString endTime = "11-14 22:13"; // 1700000000 in UTC
    // One type can have several sentences, chosen by the target or by the content. 903 reads
    // differently when the target is this account, 906 takes "0" as unmuted and other values as an
    // end time, and 1700000000000 is read as milliseconds, giving the same minute as 1700000000.
    const Case cases[] = {
        {"901 nickname", control(901, kActor, "Bobby"), "Bob" + L("JXMessageObject_UpdateNickName") + "Bobby"},
        {"902 group name", control(902, kTarget, "Hikers"), "Bob" + L("JXMessageObject_UpdateRoomName") + "Hikers"},
        {"903 dissolved, to me", control(903, kMe, "Hikers"), FMMessageTexts::Lf("JX_DissolutionGroup", {"Bob"})},
        {"903 deleted", control(903, kTarget, "Hikers"), "Bob" + L("JXMessage_delRoom") + ":Hikers"},
        {"904 left", control(904, kActor), "Bob" + L("JXMessageObject_OutGroupChat")},
        {"904 I was removed", control(904, kMe), FMMessageTexts::Lf("JX_OutOfTheGroup", {"Bob"})},
        {"904 same stored names", sameStored, "Bob" + L("JXRoomMemberVC_OutPutRoom")},
        {"904 removed a member", control(904), "Bob" + L("JXMessageObject_KickOut") + "Carl"},
        {"906 unmuted", control(906, kTarget, "0"), "Bob" + L("JXMessageObject_Yes") + "Carl" + L("JXMessageObject_CancelGag")},
        {"906 muted (seconds)", control(906, kTarget, "1700000000"),
         "Bob" + L("JXMessageObject_Yes") + "Carl" + L("JXMessageObject_SetGagWithTime") + endTime},
        {"906 muted (milliseconds)", control(906, kTarget, "1700000000000"),
         "Bob" + L("JXMessageObject_Yes") + "Carl" + L("JXMessageObject_SetGagWithTime") + endTime},
        {"907 joined", control(907, kActor), "Bob" + L("JXMessageObject_GroupChat")},
        {"907 invited", control(907), "Bob" + L("JXMessageObject_InterFriend") + "Carl"},
        {"910", control(910), QString()},
        {"911", control(911), QString()},
        {"912", control(912), QString()},
        {"913 admin set", control(913, kTarget, "1"), "Bob" + L("JXSettingVC_Set") + "Carl" + L("JXMessage_admin")},
        {"913 admin cancelled", control(913, kTarget, "0"), "Bob" + L("CANCEL_ADMINISTRATOR") + "Carl"},
        {"914 live room", control(914), "Carl" + L("Enter_LiveRoom")},
        {"915 read mode on", control(915, kTarget, "1"), "Bob" + L("JX_Enable") + L("JX_RoomReadMode")},
        {"915 read mode off", control(915, kTarget, "0"), "Bob" + L("JX_Disable") + L("JX_RoomReadMode")},
        {"932 expiry", control(932, kTarget, "7"), L("JX_GroupManagerSetMsgDelTime") + L("JX_OneWeeks")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The result is true for 910, 911 and 912 as well, although they get no sentence.
        EXPECT_TRUE(c.msg->doNewRemindMsg());
        EXPECT_EQ(c.msg->typeValue(), 10);
        EXPECT_EQ(c.msg->content, c.expected);
        // QString's == treats null and empty as equal, so the comparison above can't tell them
        // apart. The difference matters on storing, where a null content leaves the column NULL.
        EXPECT_EQ(c.msg->content.isNull(), c.expected.isNull());
        EXPECT_TRUE(c.msg->fromId.isNull());
        EXPECT_TRUE(c.msg->toId.isNull());
        // The room replaces the target user, so the target's name has to be in the sentence by
        // then; it can't be looked up from toUserId afterwards.
        EXPECT_EQ(c.msg->toUserId(), kRoom);
    }

    // In the interface language the pieces read as one sentence.
    auto kicked = control(904);
    kicked->doNewRemindMsg();
    EXPECT_EQ(kicked->content, "Bob" + L("JXMessageObject_KickOut") + "Carl");
    // If a lookup gave back its key for a missing text, both sides of the comparison above would
    // still agree. This line catches that for the removal text.
    EXPECT_NE(L("JXMessageObject_KickOut"), "JXMessageObject_KickOut");

    // A group notice only moves its room into toUserId.
    auto notice = control(905, kTarget, "Meet at 9");
    EXPECT_TRUE(notice->doNewRemindMsg());
    EXPECT_EQ(notice->typeValue(), 905);
    // The value is toId as it stands, suffix included, whereas the events in the table end with
    // the plain room id.
    EXPECT_EQ(notice->toUserId(), kRoom + "/x");
    EXPECT_EQ(notice->content, "Meet at 9");
}

// insert() runs the conversion itself: the test never calls doNewRemindMsg, yet the row has type
// 10 and lies in the room's table and not in that of the target user.
TEST_F(RemindTest, ReceivedNoticeWithoutTextIsStoredInTheRoom) {
    auto m = control(910);
    ASSERT_TRUE(m->insert());
    const auto rows = messageRows(kRoom);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("type").toInt(), 10);
    // A NULL column comes back as an invalid QVariant; a stored empty string would be valid.
    EXPECT_FALSE(rows.first().value("content").isValid());
}

// A file event names the file after a colon and, in English, a space.
TEST_F(RemindTest, AFileEventReadsAsItsLanguageWritesIt) {
    // The sentences are written out in full and not joined from L(), because the spacing between
    // the pieces is what is tested.
    const struct { const char* language; const char* expected; } cases[] = {
        {"en", "Bob deleted a group file: plan.pdf"},
        {"zh", "Bob删除了群文件:plan.pdf"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so each language object lives for one pass only.
        quibtest::InterfaceLanguage language(QString::fromLatin1(c.language));
        auto m = control(402);
        ASSERT_TRUE(JXMessageObject::sharedInstance()->setRemindMsg(m)) << c.language;
        EXPECT_EQ(m->content, QString::fromUtf8(c.expected)) << c.language;
    }
}

// Covers what differs from the receiving road: 913 and 915 open with the owner text and not with
// the sender's name, 914 has a space after the name, and 904 compares looked-up names. The 901 row
// shows a sentence that both roads share.
TEST_F(RemindTest, HistoryAndGroupPullSentences) {
    auto sameResolved = control(904);
    sameResolved->setToUserId("50005");
    names.insert("50005", "Bob");             // a different member shown under the same name
    auto sameStoredOnly = control(904);
    sameStoredOnly->toUserName = sameStoredOnly->fromUserName;
    auto recallMine = control(202, kRoom, "m1", kMe);
    const Case cases[] = {
        {"86 expired", control(86), L("JX_ RedEnvelopeExpired")},
        {"202 mine", recallMine, L("JX_AlreadyWithdraw")},
        {"202 recall", control(202, kRoom, "m1"), "Bob " + L("JX_OtherWithdraw")},
        {"402 file deleted", control(402), "Bob" + L("JXMessage_fileDelete") + ":plan.pdf"},
        {"403 file downloaded", control(403), "Bob" + L("JXMessage_fileDownload") + ":plan.pdf"},
        {"904 resolved names equal", sameResolved, "Bob" + L("JXRoomMemberVC_OutPutRoom")},
        {"904 stored names equal only", sameStoredOnly, "Bob" + L("JXMessageObject_KickOut") + "Carl"},
        {"904 I was removed", control(904, kMe), FMMessageTexts::Lf("JX_OutOfTheGroup", {"Bob"})},
        {"913 by the owner", control(913, kTarget, "1"),
         L("JXGroup_Owner") + L("JXSettingVC_Set") + "Carl" + L("JXMessage_admin")},
        {"913 cancelled by the owner", control(913, kTarget, "2"), L("JXGroup_Owner") + L("CANCEL_ADMINISTRATOR") + "Carl"},
        {"914 with a space", control(914), "Carl " + L("Enter_LiveRoom")},
        {"915 by the owner", control(915, kTarget, "1"), L("JXGroup_Owner") + L("JX_Enable") + L("JX_RoomReadMode")},
        {"901 as received", control(901, kActor, "Bobby"), "Bob" + L("JXMessageObject_UpdateNickName") + "Bobby"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read before the call, since the conversion works on this same record.
        const QString to = c.msg->toUserId();
        EXPECT_TRUE(JXMessageObject::sharedInstance()->setRemindMsg(c.msg));
        EXPECT_EQ(c.msg->typeValue(), 10);
        EXPECT_EQ(c.msg->content, c.expected);
        EXPECT_EQ(c.msg->toUserId(), to); // the importer sets the conversation itself
    }

    // No sentence: kept unchanged.
    for (int type : {1, 908, 910, 945}) {
        auto m = control(type, kTarget, "as sent");
        // True here means that the message is to be kept, not that it was changed. 910 keeps its
        // type and text on this road, while on receipt it becomes type 10 without text.
        EXPECT_TRUE(JXMessageObject::sharedInstance()->setRemindMsg(m));
        EXPECT_EQ(m->typeValue(), type);
        EXPECT_EQ(m->content, "as sent");
    }
    auto notice = control(905, kTarget, "Meet at 9");
    EXPECT_TRUE(JXMessageObject::sharedInstance()->setRemindMsg(notice));
    EXPECT_EQ(notice->typeValue(), 905);
    EXPECT_EQ(notice->toUserId(), kRoom + "/x");
}

// In a type 83 message the sender is the one who took the packet and the target is its owner. A
// record in which this account is neither is refused.
TEST_F(RemindTest, RedPacketsKeptOnlyWhenTheyConcernThisAccount) {
    auto taken = [](const QString& from, const QString& to) {
        auto m = control(83, to, QString(), from);
        // The target would be looked up as Carl, so "owner-stored" in the sentence proves that the
        // owner's name is taken from the message.
        m->toUserName = "owner-stored";
        return m;
    };
    auto mineFromOther = taken(kMe, kTarget);      // I took a packet of another member
    auto otherFromMe = taken(kActor, kMe);         // a member took mine
    auto own = taken(kMe, kMe);
    auto strangers = taken(kActor, kTarget);
    auto shared = JXMessageObject::sharedInstance();

    EXPECT_TRUE(shared->setRemindMsg(mineFromOther));
    EXPECT_EQ(mineFromOther->content, FMMessageTexts::Lf("您领取了%@发的红包%@", {"owner-stored", ""}));
    EXPECT_TRUE(shared->setRemindMsg(otherFromMe));
    EXPECT_EQ(otherFromMe->content, "Bob" + L("JXRed_whoGet"));
    EXPECT_EQ(otherFromMe->typeValue(), 10);
    EXPECT_TRUE(shared->setRemindMsg(own));
    EXPECT_EQ(own->content, L("您领取了你自己的红包"));
    // False tells the caller not to keep the record, which is left as it was: still type 83 and
    // without text.
    EXPECT_FALSE(shared->setRemindMsg(strangers));
    EXPECT_EQ(strangers->typeValue(), 83);
    EXPECT_TRUE(strangers->content.isEmpty());

    // The signed-in account decides whose red packet it was.
    quibtest::SignedIn target(kTarget);
    // Taker and owner are the same as in the strangers record refused above; only the signed-in
    // account has changed, and now the packet counts as its own.
    auto forTarget = taken(kActor, kTarget);
    EXPECT_TRUE(shared->setRemindMsg(forTarget));
    EXPECT_EQ(forTarget->content, "Bob" + L("JXRed_whoGet"));
}

TEST_F(RemindTest, CallMessagesGetTheirReadableContent) {
    // timeLen and the sender matter as well as the type, so both are part of a case.
    struct CallCase { int type; qint64 timeLen; bool mine; QString expected; };
    const QString audio = L("JXSip_Audiocall"), video = L("JXSip_Videocall"), screen = L("JX_ScreenSharing");
    const QString finished = L("JXSip_finished"), length = L("JXSip_timeLenth"), second = L("JX_second");
    const auto ended = [&](const QString& kind, const QString& duration) {
        return FMMessageTexts::Lf("%@%@,%@:%@", {finished, kind, length, duration});
    };
    // A cancel with length 0 reads as cancelled, one with a length as not answered, or for screen
    // sharing as hung up when the sender is this account. Ended calls give plain seconds, but
    // screen sharing gives a clock time: 65 becomes 01:05, and 3725 = 3600 + 2 * 60 + 5 becomes
    // 01:02:05. The last three types have no sentence and keep their text.
    const CallCase cases[] = {
        {100, 0, false, L("JXSip_invite") + audio},
        {101, 0, false, L("JXSip_ready") + audio},
        {102, 0, false, L("JXSip_Accepted") + audio},
        {103, 0, false, L("JXSip_Canceled") + audio},
        {103, 5, false, L("JXSip_noanswer")},
        {104, 65, false, ended(audio, "65" + second)},
        {110, 0, false, L("JXSip_invite") + video},
        {111, 0, false, L("JXSip_ready") + video},
        {112, 0, false, L("JXSip_Accepted") + video},
        {113, 0, false, L("JXSip_Canceled") + video},
        {113, 9, false, L("JXSip_noanswer")},
        {114, 3700, false, ended(video, "3700" + second)},
        {115, 0, false, L("JXMeeting_InviteVideoMeeting")},
        {120, 0, false, L("JXMeeting_InviteAudioMeeting")},
        {140, 0, false, L("JX_InviteYouScreenSharing")},
        {142, 0, false, L("JX_AcceptedScreenSharing")},
        {143, 0, false, L("JXSip_Canceled") + screen},
        {143, 3, true, L("JX_MeetingHangUpToMe")},
        {143, 3, false, L("JXSip_noanswer")},
        {144, 65, false, ended(screen, "01:05")},
        {144, 3725, false, ended(screen, "01:02:05")},
        {105, 0, false, "as sent"},
        {141, 0, false, "as sent"},
        {1, 0, false, "as sent"},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(QString("%1 / %2").arg(c.type).arg(c.timeLen).toStdString());
        auto m = incoming("call");
        m->type = qint64(c.type);
        m->timeLen = c.timeLen;
        m->content = "as sent";
        if (c.mine) m->setFromUserId(kMe);
        m->changeVideoChatContent();
        // Unlike the group events, a call message keeps its own type; only the text changes.
        EXPECT_EQ(m->typeValue(), c.type);
        EXPECT_EQ(m->content, c.expected);
    }

    // A cancelled call is stored with its sentence.
    auto cancelled = incoming("c1");
    cancelled->type = qint64(103);
    // No conversion is called here, so the sentence in the row shows that insert() applies it.
    ASSERT_TRUE(cancelled->insert());
    EXPECT_EQ(messageRows(kPeer).first().value("content").toString(), L("JXSip_Canceled") + audio);
}

// A change of relation with a user leaves a notice line from the signed-in
// account in the conversation with that user, shown as its preview and
// announced; the wording depends on the status and on how long the id is.
TEST_F(RemindTest, FriendStatusNoticeLines) {
    struct Account : FMIdentity {
        QString userId() const override { return kMe; }
        QString nickname() const override { return QStringLiteral("Me"); }
    } account;
    // Declared after the account, so the wiring ends before the object it points to is destroyed.
    FMScopedWiring<FMIdentity> wired(&account);
    // The destructor takes the fixed time away again even when an ASSERT leaves the test early, so
    // later tests don't inherit it.
    struct Clock {
        Clock() { quibtest::setWallTime([] { return 1700000123.5; }); }
        ~Clock() { quibtest::setWallTime(nullptr); }
    } fixedClock;

    struct Case { QString userId; int status; QString key; };
    // The wording changes between 15 and 16 characters, but only for statuses -1 and 2; statuses 0
    // and 1 read the same for both lengths. A null key means a notice line without text. The ids
    // are all different, so each conversation ends up with exactly one row.
    const Case cases[] = {
        {"10086001", -1, "JXMessageObject_AddBlack"},
        {"123456789012345", -1, "JXMessageObject_AddBlack"}, // 15 characters
        {"1234567890123456", -1, "JXMessageObject_ShieldMessage"},
        {"0123456789abcdef01234567", -1, "JXMessageObject_ShieldMessage"},
        {"10086002", 0, "JXMessageObject_NotFriend"},
        {"2234567890123456", 0, "JXMessageObject_NotFriend"},
        {"10086003", 1, "JXMessageObject_FollowHim"},
        {"3234567890123456", 1, "JXMessageObject_FollowHim"},
        {"10086004", 2, "JXMessageObject_BeFriendAndChat"},
        {"4234567890123456", 2, "JXMessageObject_ReceMessage"},
        {"10086005", 3, QString()},
        {"10086006", -2, QString()},
    };
    static const QRegularExpression newId(QStringLiteral("^[0-9a-f]{32}$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userId.toStdString() + " " + std::to_string(c.status));
        ASSERT_TRUE(makeRow(c.userId).FDB_write());
        // Created anew in each pass and before the call, so it counts the posts of this status
        // only.
        Announced announced;
        JXMessageObject::msgWithFriendStatus(c.userId, c.status);

        const QList<QVariantMap> rows = messageRows(c.userId);
        ASSERT_EQ(rows.size(), 1);
        const QVariantMap& row = rows.first();
        const QString text = c.key.isNull() ? QString() : L(c.key);
        if (!c.key.isNull()) {
            // Without this check a missing text would equal an empty content, and the comparison
            // below would prove nothing.
            ASSERT_FALSE(text.isEmpty()) << "every key has a text";
        }
        EXPECT_EQ(row.value("type").toInt(), 10);
        EXPECT_EQ(row.value("content").toString(), text);
        EXPECT_EQ(row.value("fromUserId").toString(), kMe);
        EXPECT_EQ(row.value("fromUserName").toString(), "Me");
        EXPECT_EQ(row.value("toUserId").toString(), c.userId);
        EXPECT_DOUBLE_EQ(row.value("timeSend").toDouble(), 1700000123.5);
        EXPECT_TRUE(newId.match(row.value("messageId").toString()).hasMatch());
        // Statuses without a text still write their line and announce it once.
        EXPECT_EQ(announced.posts.size(), 1);

        const QVariantMap conversation = friendRow(c.userId);
        EXPECT_EQ(conversation.value("lastMsgId").toString(), row.value("messageId").toString());
        EXPECT_EQ(conversation.value("content").toString(), text);
        // The line comes from the signed-in account, so it becomes the preview without counting as
        // unread.
        EXPECT_EQ(conversation.value("unReadMsgs").toInt(), 0);
    }
}
