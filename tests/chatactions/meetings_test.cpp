// Meetings started from a chat: invitations to each chosen friend, a room of
// its own per meeting carried in the invitations, the room opened through
// the desktop, and the cluster's meeting base.
#include "ActionsFixture.h"

#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"

#include <QRegularExpression>
#include <QTimer>

using namespace actionstest;

class ChatMeetings : public ActionsFixture {
protected:
    void SetUp() override {
        ActionsFixture::SetUp();
        versionManage::sharedInstance()->setJitsiServer("https://meet.test/");
        versionManage::sharedInstance()->setIsOpenCluster(QVariant());
    }
    void TearDown() override {
        versionManage::sharedInstance()->setJitsiServer(QString());
        versionManage::sharedInstance()->setIsOpenCluster(QVariant());
        ActionsFixture::TearDown();
    }
    static QString text(const std::string& s) { return QString::fromStdString(s); }
};

TEST_F(ChatMeetings, EachChosenFriendIsInvitedToAFreshRoomThatOpens) {
    storeFriend("30000001", "carol");
    storeFriend("30000002", "dave");
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    picked = {"30000001", "30000002"};
    chat->windowActions()->onChatAudio();
    ASSERT_EQ(pickRequests.size(), 1);
    EXPECT_EQ(pickRequests[0].ignoredIds, QStringList{me}) << "the user is not offered";
    // Audio invitations are messages of type 120 and video ones of type 115, so the two calls can
    // be counted apart. The wait asserts because invites[0] and invites[1] are indexed below.
    ASSERT_TRUE(waitUntil([&] { return sentByMe(120).size() == 2; }, 10000));
    const auto invites = sentByMe(120);
    const QString room = text(invites[0].objectid());
    // The room must be exactly 32 lowercase hex digits, with no dashes or braces.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(room).hasMatch()) << room.toStdString();
    EXPECT_NE(room, peer) << "not named after anyone";
    EXPECT_EQ(text(invites[1].objectid()), room);
    EXPECT_EQ(text(invites[0].touserid()), "30000001");
    EXPECT_EQ(text(invites[1].touserid()), "30000002");
    EXPECT_EQ(text(invites[0].tousername()), "carol");
    EXPECT_TRUE(text(invites[0].filename()).isEmpty()) << "no meeting number without a clicked message";
    // An audio address puts "audio" between base and room, while the video address below has the
    // room directly after the base. Comparing the whole list also proves that two invitations open
    // the room only once.
    EXPECT_EQ(desktop.opened, QStringList{"url:https://meet.test/audio" + room + "#config.startAudioOnly=false"});

    // The next meeting of the same chat gets another room.
    chat->windowActions()->onChatVideo();
    // picked still holds both friends, so two invitations are expected again.
    ASSERT_TRUE(waitUntil([&] { return sentByMe(115).size() == 2; }, 10000));
    const QString second = text(sentByMe(115)[0].objectid());
    EXPECT_NE(second, room);
    EXPECT_EQ(desktop.opened.last(), "url:https://meet.test/" + second + "#config.startAudioOnly=false");
}

TEST_F(ChatMeetings, AClickedInvitationCarriesItsRoomAndNumberAndNoFriendStillOpens) {
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    // This message is built by hand and never stored: the room is taken from its objectId and the
    // meeting number from its fileName.
    auto clicked = std::make_shared<JXMessageObject>();
    clicked->type = qint64(115);
    clicked->setFileName("m-7");
    clicked->objectId = "0123456789abcdef0123456789abcdef";
    storeFriend("30000001", "carol");
    picked = {"30000001"};
    chat->windowActions()->onChatVideo(clicked);
    ASSERT_TRUE(waitUntil([&] { return sentByMe(115).size() == 1; }, 10000));
    EXPECT_EQ(text(sentByMe(115)[0].filename()), "m-7");
    EXPECT_EQ(text(sentByMe(115)[0].objectid()), clicked->objectId);
    EXPECT_EQ(desktop.opened,
              QStringList{"url:https://meet.test/0123456789abcdef0123456789abcdef#config.startAudioOnly=false"});

    // OK with nobody ticked: no invitation, the room still opens.
    picked.clear();
    chat->windowActions()->onChatAudio();
    // There is no event to wait for when nothing should be sent, so pending work is run before the
    // absence is checked.
    spin();
    EXPECT_TRUE(sentByMe(120).isEmpty());
    // One address from the video call above and one from this audio call.
    EXPECT_EQ(desktop.opened.size(), 2);
    // Cancelling the picker sends and opens nothing.
    pickerCancels = true;
    chat->windowActions()->onChatAudio();
    spin();
    // Still two: cancelling differs from confirming an empty choice, which did open a room.
    EXPECT_EQ(desktop.opened.size(), 2);
}

TEST_F(ChatMeetings, InClusterModeTheServerNamesTheBaseOverHttpsOnlyAndWhatDoesNotOpenIsTold) {
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    versionManage::sharedInstance()->setIsOpenCluster(1);
    meetings->setMeetUrl("https://cluster.test/");
    chat->windowActions()->onChatVideo();
    ASSERT_TRUE(waitUntil([&] { return desktop.opened.size() == 1; }, 10000));
    const auto request = api.lastRequest("user/openMeet");
    ASSERT_TRUE(request);
    const QString room = request->param("toUserId");
    EXPECT_EQ(room.size(), 32);
    EXPECT_EQ(desktop.opened.first(), "url:https://cluster.test/" + room + "#config.startAudioOnly=false");

    // A plain-http base opens nothing, and the user hears why.
    QWidget* window = chat->baseView()->window();
    meetings->setMeetUrl("http://cluster.test/");
    chat->windowActions()->onChatVideo();
    // The count includes the first meeting's request, so two means this call has asked the server
    // as well.
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("user/openMeet").size() == 2; }, 10000));
    EXPECT_TRUE(waitNotice(window, JXConstant::sharedInstance()->LocalizedWithStr("会议服务器不是 https 地址，无法发起会议")))
        << notices(window).join(" | ").toStdString();
    // Checked after the notice has appeared, when the refusal has already been decided.
    EXPECT_EQ(desktop.opened.size(), 1) << "a plain-http base opens nothing";

    // A desktop with no browser: the room's address is told, to be opened by hand.
    meetings->setMeetUrl("https://cluster.test/");
    desktop.opensUrls = false;
    chat->windowActions()->onChatVideo();
    // The desktop records an address even when it reports failure, so the attempt counts as the
    // second entry.
    ASSERT_TRUE(waitUntil([&] { return desktop.opened.size() == 2; }, 10000));
    const QString address = desktop.opened.last().mid(4);
    QStringList alerts;
    // closeAlerts closes the boxes it reports, so the texts are kept from the very call that ends
    // the wait; a later call would not find them again.
    ASSERT_TRUE(waitUntil([&] { return !(alerts = closeAlerts()).isEmpty(); }, 5000));
    EXPECT_EQ(alerts, QStringList{JXConstant::sharedInstance()->LocalizedWithStr("无法打开会议：%@").replace("%@", address)});
}

TEST_F(ChatMeetings, NothingStartsWhileTheChatCannotSend) {
    // A group the user has left cannot send: its alert is the only effect.
    auto left = storeRoom("abcdefabcdefabcdefabcdefabcdef01", "r1", "old team", {peer}, 1);
    JXChatViewController* chat = openWithInput(left);
    int alerts = 0;
    QTimer closer;
    // A box shown modally holds up the call that raised it, so boxes are closed from a timer,
    // which still fires inside a nested event loop. It must be running before the first action.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                // Closing hides the box, and the visibility test above then keeps the next tick
                // from counting it twice.
                ++alerts;
                box->close();
            }
    });
    closer.start(20);
    chat->windowActions()->onChatAudio();
    chat->windowActions()->buttonView()->cardButton()->click();
    // Two acts, the audio call and the card button, must each raise an alert of their own.
    EXPECT_TRUE(waitUntil([&] { return alerts >= 2; }, 10000)) << "each act told by its alert";
    EXPECT_TRUE(pickRequests.isEmpty()) << "no picker opens";
    EXPECT_TRUE(desktop.opened.isEmpty());
}
