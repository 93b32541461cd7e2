// The outgoing and incoming call panels on the application's own
// composition: the ring's timing on a hand-moved clock, the replies they
// send over the test IM server, and that only the call's peer, in this
// conversation, answers, cancels or ends a call.
#include "chat/ChatFixture.h"
#include "foundation/FMChanges.h"

#include "foundation/FMNotificationCenter.h"
#include "foundation/JXConstant.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/versionManage.h"
#include "media/RecordingDesktop.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/JXMeetingObject.h"
#include "ui/calls/JXCallPanels.h"
#include "files/FMImageLoader.h"
#include "storage/FMAvatarAddress.h"
#include "ui/kit/FMAvatarProvider.h"
#include "ui/kit/FMButton.h"

#include <QBuffer>
#include <QTest>

#include <QPushButton>

#include <QDir>
#include <QSettings>

#include <algorithm>

using namespace chattest;

namespace {

// The tests play the other side by putting messages straight on the change hub, and read this
// account's replies back through sentByMe(). Ringing and giving up happen when a test advances the
// clock, so no test waits out a real half minute. The message types go in families: a call of type
// 100 is accepted with 102 and refused or cancelled with 103, a call of type 110 with 112 and 113.
class CallPanels : public ChatFixture {
protected:
    media_test::RecordingDesktop desktop;
    // Puts the recording desktop in the FMDesktop slot, so an address the panels open ends up as a
    // "url:..." entry in desktop.opened. It points at the member above and must not outlive it.
    std::unique_ptr<FMScopedWiring<FMDesktop>> desktopWired;

    void SetUp() override {
        ChatFixture::SetUp();
        desktopWired = std::make_unique<FMScopedWiring<FMDesktop>>(&desktop);
        versionManage::sharedInstance()->setJitsiServer("https://meet.test/");
        versionManage::sharedInstance()->setIsOpenCluster(QVariant());
        // The tests use meeting() without a null check. A fatal failure in SetUp keeps the test
        // body from running, so a missing object stops here.
        ASSERT_TRUE(JXMeetingObject::current());
    }
    void TearDown() override {
        versionManage::sharedInstance()->setJitsiServer(QString());
        // The slot is released while the recording desktop still exists and before the base
        // fixture takes down its own parts.
        desktopWired.reset();
        ChatFixture::TearDown();
    }

    JXMeetingObject* meeting() const { return JXMeetingObject::current(); }

    // A call message announced as new.
    std::shared_ptr<JXMessageObject> announce(int type, const QString& from, const QString& to,
                                              const QString& objectId = QString()) {
        // The message is neither stored nor sent, just posted as new. One announced as from this
        // account therefore doesn't count in sentByMe().
        auto m = std::make_shared<JXMessageObject>();
        m->type = qint64(type);
        m->setFromUserId(from);
        m->fromUserName = from + "-nick";
        m->setToUserId(to);
        m->objectId = objectId;
        // Stamped with the fixture's clock and not the wall clock, so the message is as old as the
        // hand-moved time says.
        m->timeSend = clock->now();
        m->setMsgId();
        FMChangeHub::postMessage(m->key(), FMMessageUpdate::New, QVariant::fromValue(m));
        return m;
    }

    // The panel an announced ask or invitation opened (after the half second).
    QPointer<JXAcceptCallViewController> ring(int type, const QString& objectId = QString()) {
        // The service still gives out its last panel after a call is over. Comparing with the one
        // from before turns "nothing opened" into null instead of handing back the old panel.
        const auto before = FMCallPanelsService::shared().lastPanel();
        announce(type, peer, me, objectId);
        // 0.6 s steps just past the half second's delay. The seconds a test counts afterwards come
        // on top of this.
        clock->advance(0.6);
        spin();
        auto* panel = FMCallPanelsService::shared().lastPanel();
        return panel != before ? panel : nullptr;
    }

    // Moves in single seconds, so seconds(30) is thirty separate advances and not one jump. Events
    // are run once, after the last step.
    void seconds(int n) {
        for (int i = 0; i < n; ++i) clock->advance(1.0);
        spin();
    }

    // The peer's avatar picture, as the avatar server would give it: one colour.
    void giveAvatar(const QString& id, const QColor& colour) {
        const QString address = FMAvatarAddress::userHeadImgUrl(id, false);
        ASSERT_TRUE(address.startsWith("http")) << address.toStdString();
        QImage image(120, 120, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // PNG is lossless, so the colour read back from a panel can be compared exactly.
        image.save(&buffer, "PNG");
        // Pictures the provider made earlier are dropped first, so the panel's picture has to come
        // from the data stored next.
        FMAvatarProvider::shared().clear();
        FMImageLoader::shared()->storeData(address, bytes);
    }

    // The picture is of one colour, so its middle pixel speaks for it and the edges, which may be
    // shaped, don't matter. Width and height are in device pixels here. An empty picture gives an
    // invalid colour, which equals none of the expected ones.
    static QColor centreOf(const QPixmap& picture) {
        const QImage image = picture.toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    // The tests compare the whole list, which checks the number of replies as well as the value:
    // {1} is exactly one no-answer, {0} exactly one hang-up.
    QList<qint64> timeLens(int type) const {
        QList<qint64> out;
        for (const auto& m : sentByMe(type)) out << m.filetime();
        return out;
    }
};

} // namespace

TEST_F(CallPanels, TheIncomingPanelRejectsItselfOnThe31stSecondAndTheLineIsFreeAgain) {
    // A closed panel may be deleted at any turn of the event loop. The QPointer then becomes null,
    // which is why the checks take "gone" and "closed" as the same outcome.
    QPointer<JXAcceptCallViewController> panel = ring(110);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->parentWidget(), window.get()) << "over the main window";
    EXPECT_EQ(panel->geometry(), window->rect());
    EXPECT_TRUE(meeting()->isMeeting());
    seconds(30);
    ASSERT_TRUE(panel && !panel->isClosed()) << "still ringing after 30 s";
    seconds(1);
    EXPECT_TRUE(!panel || panel->isClosed());
    // The reply travels through the test IM server, so it is waited for in real time although the
    // ring itself ran on the fixture's clock.
    ASSERT_TRUE(waitUntil([&] { return timeLens(113) == QList<qint64>{1}; }, 10000)) << "a no-answer goes back";
    EXPECT_EQ(QString::fromStdString(sentByMe(113).first().touserid()), peer);
    EXPECT_FALSE(meeting()->isMeeting()) << "the closed panel frees the line";
    EXPECT_FALSE(meeting()->isInCall());

    // So the next call rings again.
    EXPECT_TRUE(ring(100));
}

TEST_F(CallPanels, OnlyTheCallersCancelOrEndToThisAccountClosesTheIncomingPanel) {
    QPointer<JXAcceptCallViewController> panel = ring(100);
    ASSERT_TRUE(panel);
    announce(103, "20000077", me);    // a stranger
    announce(104, peer, "20000078");  // the caller, to someone else
    announce(113, me, peer);          // this account's own
    spin();
    ASSERT_TRUE(panel && !panel->isClosed());
    announce(104, peer, me);
    spin();
    EXPECT_TRUE(!panel || panel->isClosed());
    EXPECT_FALSE(meeting()->isMeeting());
    // One more turn, so that a reply queued by the closing would have gone out before the check
    // that there is none.
    spin();
    EXPECT_TRUE(sentByMe(103).isEmpty()) << "a call the caller ended gets no reply";
}

TEST_F(CallPanels, AcceptAnswersAfterThePanelClosesAndRejectOfAnInvitationSendsNothing) {
    QPointer<JXAcceptCallViewController> panel = ring(100);
    ASSERT_TRUE(panel);
    panel->acceptButton()->click();
    EXPECT_TRUE(!panel || panel->isClosed());
    // Checked right after the click, before events run: the panel is already closed, but the room
    // must not be open yet.
    EXPECT_TRUE(desktop.opened.isEmpty()) << "the accept action runs on a later turn";
    ASSERT_TRUE(waitUntil([&] { return sentByMe(102).size() == 1; }, 10000));
    // The room carries the caller's id, here the peer's, since the peer rang. Type 100 adds the
    // audio-only setting.
    EXPECT_EQ(desktop.opened, QStringList{"url:https://meet.test/" + peer + "#config.startAudioOnly=true"});

    // The object id makes this an invitation to a group call.
    QPointer<JXAcceptCallViewController> invitation = ring(120, "0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(invitation);
    EXPECT_TRUE(invitation->call().isGroup);
    invitation->rejectButton()->click();
    spin();
    EXPECT_TRUE(!invitation || invitation->isClosed());
    // Both types are looked at, so a refusal sent under either number would show.
    EXPECT_TRUE(sentByMe(103).isEmpty() && sentByMe(123).isEmpty()) << "an invitation is declined silently";
    EXPECT_FALSE(meeting()->isMeeting());
}

TEST_F(CallPanels, TheOutgoingPanelAsksAndGivesUpAfter31Seconds) {
    auto* panel = new JXAskCallViewController;
    QPointer<JXAskCallViewController> guard(panel);
    // The callee has to be set before the type, because setting the type sends the ask at once.
    panel->setToUserId(peer);
    panel->setToUserName("bob");
    panel->setType(110);
    panel->showOver(window.get());
    ASSERT_TRUE(waitUntil([&] { return sentByMe(110).size() == 1; }, 10000)) << "setting the type asks";
    EXPECT_TRUE(meeting()->isMeeting());

    // Answers of anyone but the callee, or to someone else, change nothing.
    announce(112, "20000077", me);
    announce(113, peer, "20000078");
    spin();
    ASSERT_TRUE(guard && !guard->isClosed());

    seconds(30);
    ASSERT_TRUE(guard && !guard->isClosed());
    seconds(1);
    EXPECT_TRUE(!guard || guard->isClosed());
    // The giving-up side sends the same 113 with 1 that an unanswered incoming panel sends.
    ASSERT_TRUE(waitUntil([&] { return timeLens(113) == QList<qint64>{1}; }, 10000));
    EXPECT_FALSE(meeting()->isMeeting());
}

TEST_F(CallPanels, TheOutgoingPanelOpensTheRoomOnTheCalleesAcceptAndHangsUpWithACancel) {
    auto* panel = new JXAskCallViewController;
    QPointer<JXAskCallViewController> guard(panel);
    panel->setToUserId(peer);
    panel->setType(100);
    panel->showOver(window.get());
    // Another message's send failure is not this panel's.
    auto other = std::make_shared<JXMessageObject>();
    // The same type as the panel's own ask but another message id, so a panel that matched
    // failures by type alone would close here.
    other->type = qint64(100);
    other->setMsgId();
    other->notifyTimeout(); // as the store announces a send that timed out
    ASSERT_TRUE(guard && !guard->isClosed());
    announce(102, peer, me);
    spin();
    EXPECT_TRUE(!guard || guard->isClosed());
    // This account placed the call, so the room bears its own id. In the incoming case it is the
    // peer's.
    EXPECT_EQ(desktop.opened, QStringList{"url:https://meet.test/" + me + "#config.startAudioOnly=true"});

    auto* second = new JXAskCallViewController;
    QPointer<JXAskCallViewController> secondGuard(second);
    second->setToUserId(peer);
    second->setType(110);
    second->showOver(window.get());
    second->hangupButton()->click();
    // 0 marks a hang-up by hand, where running out of time gives 1.
    ASSERT_TRUE(waitUntil([&] { return timeLens(113) == QList<qint64>{0}; }, 10000)) << "hang-up: 113, 0";

    // Its own ask failing to go out gives up with a no-answer.
    auto* third = new JXAskCallViewController;
    QPointer<JXAskCallViewController> thirdGuard(third);
    third->setToUserId(peer);
    third->setType(100);
    third->showOver(window.get());
    // The failure closes the panel without any step of the clock. The reply is 103 because this
    // ask was of type 100, and the first call, which was accepted, has left no 103 in the list.
    third->ask()->notifyTimeout();
    EXPECT_TRUE(!thirdGuard || thirdGuard->isClosed());
    ASSERT_TRUE(waitUntil([&] { return timeLens(103) == QList<qint64>{1}; }, 10000));
}

// The hang-up this account sends shows in the open chat with the peer, as
// every message it sends does.
TEST_F(CallPanels, AHangUpSentShowsInTheOpenChatWithThePeer) {
    auto bob = storeFriend(peer, "bob");
    JXChatViewController* chat = open(bob);
    FMChatHistoryModel* history = chat->viewModel()->history();
    // Counts the rows of the open chat that are a 113 from this account. Rows without a message
    // are skipped.
    const auto hangUps = [&] {
        int n = 0;
        for (int r = 0; r < history->rowCount(); ++r)
            if (const auto m = history->messageAt(r); m && m->typeValue() == 113 && m->fromUserId() == me) ++n;
        return n;
    };
    ASSERT_EQ(hangUps(), 0);
    auto* panel = new JXAskCallViewController;
    QPointer<JXAskCallViewController> guard(panel);
    panel->setToUserId(peer);
    panel->setToUserName("bob");
    panel->setType(110);
    panel->showOver(window.get());
    ASSERT_TRUE(waitUntil([&] { return sentByMe(110).size() == 1; }, 10000));
    QTest::mouseClick(panel->hangupButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return timeLens(113) == QList<qint64>{0}; }, 10000));
    // The server having the message doesn't mean the chat shows it yet, so the history gets its
    // own wait, with events run on each try.
    EXPECT_TRUE(waitUntil([&] {
        spin();
        return hangUps() == 1;
    }, 10000));
}

// Every text of both panels is in the interface's language: none of the
// Chinese keys shows through in English, and Chinese shows Chinese.
TEST_F(CallPanels, EveryTextOfThePanelsIsInTheInterfacesLanguage) {
    // True if at least one character is in the range 4E00 to 9FFF, so a text that mixes "bob" with
    // Chinese counts as Chinese. Chinese punctuation lies outside the range and doesn't count by
    // itself.
    const auto hasChinese = [](const QString& t) {
        return std::any_of(t.begin(), t.end(), [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
    };
    // The tip is passed in because it isn't a button. Hidden buttons are left out, so this has to
    // run while the panel is on screen.
    const auto textsOf = [](QWidget* panel, const QString& tip) {
        QStringList texts{tip};
        for (auto* b : panel->findChildren<QPushButton*>())
            if (b->isVisible()) texts << b->text();
        return texts;
    };
    for (const QString language : {"en", "zh"}) {
        SCOPED_TRACE(language.toStdString());
        QSettings().setValue("kLocalLanguage", language);
        // Dropping the instance makes the next use build a new one under the language just set.
        JXConstant::destroyInstance();
        for (int type : {100, 110, 140, 115, 120, 145}) {
            // 100, 110 and 140 ring without an object id; 115, 120 and 145 get "room-1".
            QPointer<JXAcceptCallViewController> incoming = ring(type, type > 110 && type != 140 ? "room-1" : QString());
            ASSERT_TRUE(incoming) << type;
            const QStringList texts = textsOf(incoming, incoming->tipText());
            // The exact count keeps a missing button from passing unnoticed, as the loop below
            // would simply have one text less to check.
            ASSERT_EQ(texts.size(), 3) << "the title, decline and answer";
            for (const QString& t : texts) {
                // A blank text has no Chinese in it and would pass the English round without this.
                EXPECT_FALSE(t.trimmed().isEmpty()) << type;
                EXPECT_EQ(hasChinese(t), language == "zh") << type << ": " << t.toStdString();
            }
            // Declining frees the line, so the next type in the loop can ring.
            incoming->rejectButton()->click();
            spin();
        }
        auto* outgoing = new JXAskCallViewController;
        outgoing->setToUserId(peer);
        outgoing->setToUserName("bob");
        outgoing->setType(110);
        outgoing->showOver(window.get());
        spin();
        const QStringList texts = textsOf(outgoing, outgoing->tipText());
        ASSERT_EQ(texts.size(), 2) << "the tip and hang up";
        for (const QString& t : texts) EXPECT_EQ(hasChinese(t), language == "zh") << t.toStdString();
        outgoing->hangupButton()->click();
        spin();
    }
    // The setting outlives the test, so it is removed and the instance dropped again; otherwise
    // the last round's Chinese would carry over.
    QSettings().remove("kLocalLanguage");
    JXConstant::destroyInstance();
}

// Both panels as a user sees them; with QUIB_SCREENSHOT_DIR set the pictures
// are saved there (scripts/screenshots.sh runs this under a virtual display).
TEST_F(CallPanels, BothPanelsShowThePeersOwnPicture) {
    // Stored before the call rings, so the picture is there when the panel asks for it.
    giveAvatar(peer, QColor(20, 160, 90));
    QPointer<JXAcceptCallViewController> incoming = ring(110);
    ASSERT_TRUE(incoming);
    spin();
    EXPECT_EQ(centreOf(incoming->avatarPicture()), QColor(20, 160, 90));
    incoming->rejectButton()->click();
    spin();
    auto* outgoing = new JXAskCallViewController;
    outgoing->setToUserId(peer);
    outgoing->setToUserName("bob");
    outgoing->setType(100);
    outgoing->showOver(window.get());
    spin();
    EXPECT_EQ(centreOf(outgoing->avatarPicture()), QColor(20, 160, 90));
    // Measured in logical pixels: on a display with a scale of 2 the picture has 180 by 180 device
    // pixels and still passes.
    EXPECT_EQ(outgoing->avatarPicture().deviceIndependentSize().toSize(), QSize(90, 90));
    outgoing->hangupButton()->click();
}

TEST_F(CallPanels, ThePanelsAsAUserSeesThem) {
    giveAvatar(peer, QColor(230, 140, 60));
    QPointer<JXAcceptCallViewController> incoming = ring(110);
    ASSERT_TRUE(incoming);
    EXPECT_FALSE(incoming->tipText().isEmpty());
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        spin();
        // The panel is a child of the main window, so grabbing the window takes in both.
        EXPECT_TRUE(window->grab().save(QDir(dir).filePath("call-incoming.png")));
    }
    incoming->rejectButton()->click();
    spin();
    auto* outgoing = new JXAskCallViewController;
    outgoing->setToUserId(peer);
    outgoing->setToUserName("bob");
    outgoing->setType(100);
    outgoing->showOver(window.get());
    spin();
    EXPECT_TRUE(outgoing->hangupButton()->isVisible());
    if (!dir.isEmpty()) EXPECT_TRUE(window->grab().save(QDir(dir).filePath("call-outgoing.png")));
    // Ends the call before the fixture is torn down.
    outgoing->hangupButton()->click();
}
