// Call signalling: which announced call messages ring, the busy flag, and the
// accept actions (messages sent over the test IM server, the room opened).
#include "im/ImTestSupport.h"
#include "foundation/FMChanges.h"
#include "media/RecordingDesktop.h"

#include "foundation/JXConstant.h"
#include "presentation/JXMeetingObject.h"

using namespace im_test;

namespace {

// Drives JXMeetingObject through the change hub: announce() posts a call message as New, the
// meeting object decides whether it rings, and a ring arrives here as an FMIncomingCall. The
// fixture wires in these panels and a recording desktop, so the tests read the outcome from their
// lists and from the test IM server. An ask such as 100 or 110 waits about half a second on the
// test's clock before it rings, while an invitation rings at once. A ring leaves the meeting
// object busy, so a test clears that with setIsMeeting(false) before it expects another.
struct RecordingPanels : FMCallPanels {
    QList<FMIncomingCall> opened;
    void openIncomingCall(const FMIncomingCall& call) override { opened << call; }
};

class Calls : public ImTest {
protected:
    // The trailing slash of the server address matters: the room follows it directly in the
    // addresses expected below. The meeting object comes last, once the base fixture and these
    // shared settings are in place.
    void SetUp() override {
        ImTest::SetUp();
        versionManage::sharedInstance()->setJitsiServer("https://meet.test/");
        versionManage::sharedInstance()->setIsOpenCluster(QVariant());
        meeting = std::make_unique<JXMeetingObject>(clock);
    }
    // The meeting object goes first, because it may still hold a session that belongs to the base
    // fixture. versionManage is a shared instance, so its server is emptied for the tests that
    // follow.
    void TearDown() override {
        meeting.reset();
        versionManage::sharedInstance()->setJitsiServer(QString());
        ImTest::TearDown();
    }

    // A call message announced as new, sent `age` seconds before now.
    std::shared_ptr<JXMessageObject> announce(int type, double age, const QString& from = "20000002",
                                              QString to = QString(), const QString& objectId = QString()) {
        auto m = std::make_shared<JXMessageObject>();
        m->type = qint64(type);
        m->setFromUserId(from);
        m->fromUserName = "Caller";
        // With no `to` the message is addressed to this account, which is what an incoming call
        // needs.
        m->setToUserId(to.isEmpty() ? userId : to);
        m->objectId = objectId;
        // A negative age puts the send time ahead of the clock: -100 means sent 100 s from now.
        m->timeSend = clock->now() - age;
        // Set before the post, because the key handed to the hub names the message by its id.
        m->setMsgId();
        FMChangeHub::postMessage(m->key(), FMMessageUpdate::New, QVariant::fromValue(m));
        return m;
    }

    // Each target is declared before its wiring and the meeting object last, so destruction runs
    // the other way and no wiring outlives what it points to.
    RecordingPanels panels;
    FMScopedWiring<FMCallPanels> panelsWired{&panels};
    media_test::RecordingDesktop desktop;
    FMScopedWiring<FMDesktop> desktopWired{&desktop};
    std::unique_ptr<JXMeetingObject> meeting;
};

} // namespace

TEST_F(Calls, AsksRingWithinThirtySecondsInvitationsWithinSixty) {
    // The ages sit on both sides of the limits: an ask rings at 30.9 s but not at 31, an
    // invitation at 60 s but not at 61. Types 101 and 104 do not ring even at age 0.
    const struct {
        int type;
        double age;
        bool rings;
        const char* title;
    } cases[] = {
        {100, 30, true, "JXMeeting_AudioCall_title"}, {100, 30.9, true, "JXMeeting_AudioCall_title"},
        {110, 31, false, ""},                         {110, -100, true, "JXMeeting_VideoCall_title"},
        {140, 0, true, "JX_ScreenSharing"},           {120, 60, true, "JX_InviteVoiceCall"},
        {115, 61, false, ""},                         {115, 0, true, "JX_InviteVideoCall"},
        {145, 10, true, "JX_InviteYouScreenSharing"}, {101, 0, false, ""},
        {104, 0, false, ""},
    };
    for (const auto& c : cases) {
        panels.opened.clear();
        // The previous ring left this side busy, which would keep the next case silent.
        meeting->setIsMeeting(false);
        announce(c.type, c.age);
        // Long enough for the half-second wait, so a count of 0 means refused and not merely still
        // waiting.
        advance(0.6);
        ASSERT_EQ(panels.opened.size(), c.rings ? 1 : 0) << c.type << " " << c.age;
        if (!c.rings) continue;
        EXPECT_EQ(panels.opened[0].type, c.type);
        // The panel's toUserId is the caller, the other side of the call, not this account.
        EXPECT_EQ(panels.opened[0].toUserId, "20000002");
        EXPECT_EQ(panels.opened[0].isGroup, c.type == 120 || c.type == 115 || c.type == 145);
        const QString text = JXConstant::sharedInstance()->LocalizedWithStr(c.title);
        // Not the same split as isGroup: 140 is no group call, yet its title gets the dots.
        const bool dots = c.type != 100 && c.type != 110;
        EXPECT_EQ(panels.opened[0].title, dots ? text + "..." : text) << c.type;
        EXPECT_TRUE(meeting->isMeeting()) << "a ringing panel makes this side busy";
    }
}

TEST_F(Calls, DuplicatesEchoesStrangersCancelsAndABusyLineDoNotRing) {
    // The same message twice in a row rings once; after another one, again.
    auto ask = announce(100, 0);
    // Posted while the first announcement is still waiting, so a repeat that was not recognised
    // would show as a second panel.
    FMChangeHub::postMessage(ask->key(), FMMessageUpdate::New, QVariant::fromValue(ask));
    advance(0.6);
    EXPECT_EQ(panels.opened.size(), 1);

    // Busy: a second ask or invitation while the panel is open does not ring.
    announce(110, 0, "20000003");
    announce(120, 0, "20000004", QString(), "room9");
    advance(0.6);
    EXPECT_EQ(panels.opened.size(), 1);

    // The panel closed: the line is free again.
    meeting->setIsMeeting(false);
    EXPECT_FALSE(meeting->isInCall());
    announce(115, 0, "20000004", QString(), "room9");
    // No clock advance is needed here: an invitation opens its panel during the post.
    EXPECT_EQ(panels.opened.size(), 2);
    EXPECT_EQ(panels.opened[1].roomNum, "room9");
    meeting->setIsMeeting(false);

    // An own ask echoed back, and one addressed to somebody else, do not ring.
    announce(100, 0, userId, "20000002");
    announce(100, 0, "20000002", "30000003");
    advance(0.6);
    EXPECT_EQ(panels.opened.size(), 2);

    // Within the half second only the call's own cancel stops the ring: a
    // stranger's does not, this account's own to the caller does.
    announce(110, 0);
    // A waiting ask already counts as a call, before any panel is open.
    EXPECT_TRUE(meeting->isInCall());
    announce(113, 0, "20000009");
    announce(113, 0, userId, "20000009");
    EXPECT_TRUE(meeting->isInCall()) << "a cancel of another call";
    // A cancel from this account is matched by its recipient: 20000009 above was not the waiting
    // caller, 20000002 is.
    announce(113, 0, userId, "20000002");
    EXPECT_FALSE(meeting->isInCall());
    advance(0.6);
    EXPECT_EQ(panels.opened.size(), 2);

    // The caller's own cancel stops it too; a stranger's lets it ring.
    announce(100, 0);
    announce(103, 0, "20000002");
    advance(0.6);
    EXPECT_EQ(panels.opened.size(), 2);
    // No setIsMeeting(false) is needed first, since the cancelled ask never rang and left the line
    // free.
    announce(100, 0);
    announce(103, 0, "20000007");
    advance(0.6);
    EXPECT_EQ(panels.opened.size(), 3);
}

TEST_F(Calls, AcceptSendsTheReplyAndOpensTheRoom) {
    const QString peer = "20000002";
    server.addAccount(userId, "token-1");
    server.addAccount(peer, "token-peer");
    JXXMPP& mine = makeSession(userId);
    loginAndWait(mine);
    // The fixture owns the session, so the pointer gets a deleter that does nothing; the default
    // one would delete it a second time.
    meeting->setSession(std::shared_ptr<JXXMPP>(&mine, [](JXXMPP*) {}));

    // An ask is answered with its type plus 2 (100 gives 102) and uses the peer's id as the room,
    // although the message carries "room/1". An invitation sends no reply and uses the room it
    // carries, its slash escaped as %2F, with "audio" in front for 120.
    const struct {
        int type;
        int reply; // 0: none
        const char* opened; // empty: nothing
    } cases[] = {
        {100, 102, "url:https://meet.test/20000002#config.startAudioOnly=true"},
        {110, 112, "url:https://meet.test/20000002#config.startAudioOnly=true"},
        {140, 142, ""},
        {120, 0, "url:https://meet.test/audioroom%2F1#config.startAudioOnly=false"},
        {115, 0, "url:https://meet.test/room%2F1#config.startAudioOnly=false"},
        {145, 0, ""},
    };
    for (const auto& c : cases) {
        panels.opened.clear();
        desktop.opened.clear();
        meeting->setIsMeeting(false);
        // What this account sends is stored and announced (the open chat shows it).
        QList<std::shared_ptr<JXMessageObject>> shown;
        // Lives for one case, so `shown` holds that case's messages alone. The sender check leaves
        // out the incoming call, which passes through the same hub.
        FMSubscription s = FMChangeHub::shared().messages().subscribe([&](const FMMessageUpdate& u) {
            const auto m = u.record.value<std::shared_ptr<JXMessageObject>>();
            if (u.has(FMMessageUpdate::New) && m && m->fromUserId() == userId) shown << m;
        });
        announce(c.type, 0, peer, QString(), "room/1");
        advance(0.6);
        ASSERT_EQ(panels.opened.size(), 1) << c.type;
        meeting->doAudioVideoMeeting();
        EXPECT_EQ(desktop.opened, c.opened[0] ? QStringList{c.opened} : QStringList{}) << c.type;
        // Checked without waiting: the reply has been announced by the time doAudioVideoMeeting()
        // returns.
        ASSERT_EQ(shown.size(), c.reply ? 1 : 0) << c.type;
        if (!c.reply) continue;
        const auto& sent = shown[0];
        EXPECT_EQ(sent->typeValue(), c.reply);
        EXPECT_EQ(sent->toUserId(), peer);
        EXPECT_EQ(sent->fromUserId(), userId);
        EXPECT_EQ(sent->timeLen.toLongLong(), 0);
        // Delivery takes real time, unlike the announcement, so the server's single
        // acknowledgement is waited for.
        EXPECT_TRUE(waitFor([&] { return server.ackCount(sent->messageId) == 1; })) << c.type;
    }
}

TEST_F(Calls, InvitationsCarryTheRoomTheCallIdAndTheirText) {
    JXXMPP& mine = makeSession(userId);
    loginAndWait(mine);
    meeting->setSession(std::shared_ptr<JXXMPP>(&mine, [](JXXMPP*) {}));
    for (const int type : {115, 120}) {
        auto m = meeting->sendMeetingInvite("20000002", "Bob", "conv-7", "8123", type);
        EXPECT_EQ(m->typeValue(), type);
        EXPECT_EQ(m->objectId, "conv-7");
        // The call id travels in the file name field, and the conversation in objectId.
        EXPECT_EQ(m->fileName(), "8123");
        EXPECT_EQ(m->content, type == 115 ? JXConstant::sharedInstance()->LocalizedWithStr("JXMeeting_InviteVideoMeeting")
                                          : JXConstant::sharedInstance()->LocalizedWithStr("JXMeeting_InviteAudioMeeting"));
        EXPECT_TRUE(waitFor([&] { return server.ackCount(m->messageId) == 1; })) << type;
    }
}
