// Clicks on the chat's rows and the group notice banner, on the
// application's composition against the test servers.
#include "ChatRowsFixture.h"

#include "api/FMKeyListAPI.h"
#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"
#include "presentation/FMNoticeScroll.h"
#include "ui/articles/FMArticleBrowser.h"
#include "ui/cards/FMGroupCards.h"
#include "ui/cards/FMGroupNoticeListWindow.h"
#include "ui/chat/FMGroupNoticeScrollLabel.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/kit/FMFriendPicking.h"
#include "ui/kit/FMNavigationBar.h"
#include "support/StoredMessage.h"
#include "support/HistoryRow.h"

#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace chatrows;

namespace {

// Each test stores its messages first, then opens the chat and clicks rows by message id. click()
// scrolls the row into view and presses the centre of its bubble, so a true result says that the
// press was taken, not that something opened. What it led to is read from the recording desktop,
// the requests the test server received, the messages sent, or the chat's windows.
class ChatRowClicksInWindow : public ChatRowsFixture {};

TEST_F(ChatRowClicksInWindow, LinksOpenOnTheDesktopOnlyOverHttpAndArticlesInTheArticleBrowser) {
    auto bob = storeFriend(peer, "bob");
    const QString base = "http://127.0.0.1:9/article?id=";
    versionManage::sharedInstance()->setMpArticleUrl(base);
    // The stored times rise by a second from message to message, which gives the rows distinct
    // places in the history.
    const auto page = store({.type = 82, .content = R"({"title":"T","url":"https://example.org/p?q=1"})",
                             .time = 1699999000.0});
    const auto script = store({.type = 82, .content = R"x({"url":"javascript:alert(1)"})x", .time = 1699999001.0});
    // Carries both an id and a url: the id wins, so example.org must not reach the desktop. mpName
    // becomes the browser's title.
    const auto article = store({.type = 82, .content = R"({"id":"a/b c","url":"https://example.org/","mpName":"Daily Notes"})",
                                .time = 1699999002.0});
    // The message id holds a slash and a space to show that it is encoded as well. The "7" in the
    // content is not what gets opened.
    const auto pushed = store({.id = "n/80 1", .type = 80,
                               .content = R"({"id":"7","title":"Notes","img":"http://127.0.0.1:9/c.png","articleType":0})",
                               .time = 1699999003.0});
    JXChatViewController* chat = open(bob);

    ASSERT_TRUE(click(chat, page->messageId));
    ASSERT_TRUE(click(chat, script->messageId));
    // The whole list is compared after both clicks, so it also proves that the script address was
    // never handed to the desktop.
    EXPECT_EQ(desktop.opened, QStringList{"https://example.org/p?q=1"});
    EXPECT_FALSE(chat->articleBrowser());

    // An article link opens the article browser, titled with its account.
    ASSERT_TRUE(click(chat, article->messageId));
    FMOfficialAccountsBrowser* browser = chat->articleBrowser();
    ASSERT_TRUE(browser);
    // In "a/b c" the slash becomes %2F and the space %20, so the id stays one query value.
    EXPECT_EQ(browser->url(), base + "a%2Fb%20c");
    EXPECT_EQ(browser->windowTitle(), "Daily Notes");
    ASSERT_TRUE(chat->session());
    EXPECT_EQ(browser->session(), chat->session()) << "sharing and collecting need the account";
    clock->advance(0.5); // it comes up a moment after loading starts
    ASSERT_TRUE(waitUntil([&] { return browser->isVisible(); }, 10000));
    // A pushed article opens its message's page in the same browser, titled
    // with the chat's name.
    ASSERT_TRUE(click(chat, pushed->messageId));
    // The same pointer as before: the open browser is reused and its address and title replaced,
    // not a second window created.
    EXPECT_EQ(chat->articleBrowser(), browser);
    EXPECT_EQ(browser->url(), base + "n%2F80%201");
    EXPECT_EQ(browser->windowTitle(), "bob");
    EXPECT_EQ(desktop.opened.size(), 1) << "articles never go to the desktop";

    // In multi-select mode a link click opens nothing.
    chat->viewModel()->setIsEdit(true);
    // Goes straight to the row's click handler, without a bubble or a mouse press, so it is the
    // handler itself that must respect multi-select. The row is the link that did open above, and
    // the count stays at 1.
    chat->cellClicked(quibtest::rowOfId(*chat->viewModel()->history(), page->messageId));
    EXPECT_EQ(desktop.opened.size(), 1);
    browser->closeWindow();
}

// Stops at the signal: it checks what the chat asks for, not what is done with the request.
TEST_F(ChatRowClicksInWindow, ACallRecordAsksOnceForACallOfItsKindAndScreenSharingForNone) {
    auto bob = storeFriend(peer, "bob");
    const auto video = store({.type = 114, .content = "视频通话", .time = 1699999000.0});
    const auto voice = store({.type = 103, .content = "语音通话", .mine = true, .time = 1699999001.0});
    const auto screen = store({.type = 144, .content = "屏幕共享", .time = 1699999002.0});
    JXChatViewController* chat = open(bob);
    // Must exist before the first click, since a spy records just the signals emitted after it is
    // attached.
    QSignalSpy calls(chat, &JXChatViewController::callRequested);

    ASSERT_TRUE(click(chat, video->messageId));
    ASSERT_TRUE(click(chat, voice->messageId));
    ASSERT_TRUE(click(chat, screen->messageId));
    // Three clicks, two signals: the type 144 record emits none.
    ASSERT_EQ(calls.size(), 2);
    // The first argument is true for video and false for audio, the second is the key of the
    // clicked record. The voice record is the user's own, so the direction of the old call makes
    // no difference.
    EXPECT_EQ(calls[0][0].toBool(), true);
    EXPECT_EQ(calls[0][1].value<FMMessageKey>(), video->key());
    EXPECT_EQ(calls[1][0].toBool(), false);
    EXPECT_EQ(calls[1][1].value<FMMessageKey>(), voice->key());
}

// The window answers those asks: the friend picker, then an invitation of
// the record's kind to each chosen friend and the room opened; nothing for
// screen sharing or while choosing rows.
TEST_F(ChatRowClicksInWindow, ACallRecordClickInvitesThePickedFriendsToAMeetingOfItsKind) {
    // The server address sits in a shared instance that outlives this test, so it is cleared again
    // at the end.
    versionManage::sharedInstance()->setJitsiServer("https://meet.test/");
    int picks = 0;
    // Stands in for the picker and answers at once with one friend, so no dialog has to be driven.
    // It holds a reference to the local counter and therefore has to be uninstalled before the
    // counter goes away.
    FMFriendPicking::install([&](QWidget*, FMAccountSession*, const FMFriendPickRequest&, FMFriendPickDone done) {
        ++picks;
        done({"30000001"});
    });
    storeFriend("30000001", "carol");
    auto bob = storeFriend(peer, "bob");
    // A type 113 record leads to an invitation of type 115, and the type 104 record below to one
    // of type 120. The meeting number travels in the file name field.
    const auto video = store({.type = 113, .content = "视频通话", .fileName = "m-9", .time = 1699999000.0});
    const auto voice = store({.type = 104, .content = "语音通话", .mine = true, .time = 1699999001.0});
    const auto screen = store({.type = 143, .content = "屏幕共享", .time = 1699999002.0});
    JXChatViewController* chat = open(bob);

    ASSERT_TRUE(click(chat, video->messageId));
    // Sending is asynchronous, so the test polls for the invitation before it looks inside.
    ASSERT_TRUE(waitUntil([&] { return sentByMe(115).size() == 1; }, 10000));
    // The invitation goes to the picked friend, carol, and not to bob, in whose chat the record
    // stands.
    EXPECT_EQ(QString::fromStdString(sentByMe(115)[0].touserid()), "30000001");
    EXPECT_EQ(QString::fromStdString(sentByMe(115)[0].filename()), "m-9") << "the record's meeting number goes on";
    ASSERT_TRUE(click(chat, voice->messageId));
    ASSERT_TRUE(waitUntil([&] { return sentByMe(120).size() == 1; }, 10000));
    ASSERT_EQ(desktop.opened.size(), 2);
    EXPECT_TRUE(desktop.opened[0].startsWith("https://meet.test/")) << desktop.opened[0].toStdString();
    // Both rooms are on the configured server; the voice room's address continues with "audio"
    // right after the slash.
    EXPECT_TRUE(desktop.opened[1].startsWith("https://meet.test/audio")) << desktop.opened[1].toStdString();

    ASSERT_TRUE(click(chat, screen->messageId));
    chat->viewModel()->setIsEdit(true);
    // The video record started a meeting above, so multi-select is the one thing that can hold it
    // back now.
    chat->cellClicked(quibtest::rowOfId(*chat->viewModel()->history(), video->messageId));
    spin();
    // Four clicks, two picks: the screen sharing record and the click in multi-select mode never
    // reached the picker.
    EXPECT_EQ(picks, 2);
    EXPECT_EQ(desktop.opened.size(), 2);
    FMFriendPicking::install(nullptr);
    versionManage::sharedInstance()->setJitsiServer(QString());
}

// Runs the same click over an own and a received invitation, and compares the stored message
// afterwards, since a click that saves the whole message could easily overwrite its send state.
TEST_F(ChatRowClicksInWindow, AnInvitationClickMarksItReadKeepsItsSendStateAndOpensTheInvitation) {
    auto& room = rooms->addRoom("team", peer, {});
    rooms->invite(room.id, me);
    auto group = storeRoom(room.jid, room.id, "team", {me, peer});
    // The user's own invitation, still waiting for the server, and a received one.
    const auto pending = store({.type = 45, .content = "team", .mine = true, .conversation = room.jid, .group = true,
                                .objectId = room.jid, .fileName = room.id, .isSend = 0, .time = 1699999000.0});
    const auto received = store({.type = 45, .content = "team", .conversation = room.jid, .group = true,
                                 .objectId = room.jid, .fileName = room.id, .time = 1699999001.0});
    JXChatViewController* chat = open(group);

    for (const auto& m : {pending, received}) {
        SCOPED_TRACE(m->getIsMySend() ? "own" : "received");
        ASSERT_TRUE(click(chat, m->messageId));
        // Read back from storage, so the checks cover what was saved and not an object in memory.
        const auto stored = quibtest::storedMessage(room.jid, m->messageId);
        ASSERT_TRUE(stored);
        // The own invitation was stored with isRead 0, so for that one the click must have written
        // the 1.
        EXPECT_EQ(stored->isRead.toInt(), 1);
        EXPECT_EQ(stored->isSend.toInt(), m->isSend.toInt()) << "the send state is the transfer's, not the click's";
        ASSERT_TRUE(chat->groupInviteWindow());
        EXPECT_TRUE(chat->groupInviteWindow()->isVisible());
    }
    // The open list has to agree with storage: the pending row still shows send state 0.
    EXPECT_EQ(chat->viewModel()->history()->data(
                  chat->viewModel()->history()->index(quibtest::rowOfId(*chat->viewModel()->history(), pending->messageId)),
                  FMChatHistoryModel::SendStateRole).toInt(), 0);
    // The window asks the server about the invitation's group.
    ASSERT_TRUE(waitUntil([&] { return api.lastRequest("room/get").has_value(); }, 10000));
    // The server is asked by room id, not by the jid the chat is stored under.
    EXPECT_EQ(api.lastRequest("room/get")->param("roomId"), room.id);
    chat->groupInviteWindow()->close();
}

// Clicks the same request twice, answering no and then yes, and lastly asks for the key directly
// once the server does list the member.
TEST_F(ChatRowClicksInWindow, TheRoomKeyLeavesOnlyAfterAYesAndOnlyForAMemberTheServerLists) {
    // The member list passed to the server is empty while storeRoom names the peer locally; this
    // difference is what makes the server refuse.
    auto& room = rooms->addRoom("secret", me, {}, true);
    auto group = storeRoom(room.jid, room.id, "secret", {me, peer});
    // The requester is listed here but no longer by the server.
    const auto request = store({.type = 804, .content = "signature", .conversation = room.jid, .group = true,
                                .objectId = room.jid, .time = 1699999000.0});
    JXChatViewController* chat = open(group);

    // No: nothing is asked, nothing is sent.
    ASSERT_TRUE(click(chat, request->messageId));
    QMessageBox* box = chat->keyConfirmation();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    // The button is found by its exact text, so the label goes through the same localisation as
    // the alert. This one is "cancel", the one pressed later is "OK".
    ASSERT_TRUE(pressAlertButton(box, JXConstant::sharedInstance()->LocalizedWithStr("取消")));
    spin();
    // Checked after spin(), so that a request queued by the button press would have shown up.
    EXPECT_FALSE(api.lastRequest("room/getMemberRsaPublicKey").has_value());
    const auto stored = quibtest::storedMessage(room.jid, request->messageId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->isRead.toInt(), 1) << "the click marks the request read";

    // Yes: the requester's key is asked of the server, which refuses a non-member.
    ASSERT_TRUE(click(chat, request->messageId));
    ASSERT_TRUE(pressAlertButton(chat->keyConfirmation(), JXConstant::sharedInstance()->LocalizedWithStr("确定")));
    // A request already marked read can still be answered: the second click asks again, and yes
    // sends the query.
    ASSERT_TRUE(waitUntil([&] { return api.lastRequest("room/getMemberRsaPublicKey").has_value(); }, 10000));
    EXPECT_EQ(api.lastRequest("room/getMemberRsaPublicKey")->param("userId"), peer);
    // The refusal is the server's to tell: its reply handled, and what that set off.
    ASSERT_TRUE(quibtest::waitSettled());
    // An alert about the refusal is closed if there is one, but the test does not insist on it.
    if (QMessageBox* refusal = visibleAlert()) refusal->close();
    spin();
    // Means something only after the reply has been handled; checked earlier, the list would be
    // empty whatever the chat did.
    EXPECT_TRUE(sentByMe(805).isEmpty()) << "no key went out";

    // For a member the server does hand out the registered key.
    quibtest::TestRoomService::Member member;
    member.userId = peer;
    // room is a reference to the service's own entry, so the append changes the answer of the
    // isRoomMember callback set up in the fixture from no to yes.
    room.members.append(member);
    accounts->setMemberRsaPublicKey(peer, "registered-key");
    auto api2 = std::make_shared<FMGetGroupMemberRsaPublicKeyAPI>();
    api2->roomId = room.id;
    api2->userId = peer;
    QString key;
    // Leaves the key empty on a refusal, so the wait below ends just for a successful reply. It
    // writes to a local by reference, so the test has to wait here before it returns.
    api2->completion = [&](const FMAPIResult& r) {
        if (r.isSuccess()) key = r.data.toString();
    };
    api2->request()();
    ASSERT_TRUE(waitUntil([&] { return !key.isEmpty(); }, 10000));
    EXPECT_EQ(key, "registered-key");
}

// A group with one unread notice, stored and on the server.
class NoticeBanner : public ChatRowsFixture {
protected:
    // Points at the room held by the test service, so the tests can read what the server recorded,
    // such as readNotice.
    quibtest::TestRoomService::Room* room = nullptr;
    std::shared_ptr<FMUserModel> group;
    // Doubled to be wider than the banner: a text that fits would not scroll, and the offsets
    // expected below would stay 0.
    QString text = QString("今天下午三点在三楼会议室开会，请大家准时参加，带上各自的周报和下周计划。").repeated(2);

    // The base SetUp comes first because it creates the room service. One JSON object then feeds
    // both sides, so the stored notice and the server's have the same id and text.
    void SetUp() override {
        ChatRowsFixture::SetUp();
        room = &rooms->addRoom("team", me, {peer});
        const QJsonObject notice{{"id", "n-1"}, {"roomId", room->id}, {"text", text}, {"userId", me}};
        room->notices.append(notice);
        group = storeRoom(room->jid, room->id, "team", {me, peer});
        // The group is read back from storage, given its notice and written again before a test
        // opens the chat.
        auto stored = FDBModel::FDB_read<FMUserModel>(room->jid);
        stored->notices = QVariantList{notice.toVariantMap()};
        stored->setNotice(notice.toVariantMap());
        ASSERT_TRUE(stored->FDB_write());
    }
};

TEST_F(NoticeBanner, ShowsTheUnreadNoticeAndScrollsOnlyWhileShown) {
    JXChatViewController* chat = open(group);
    FMGroupNoticeScrollLabel* banner = chat->noticeBanner();
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->height(), 30);
    EXPECT_EQ(banner->text(), text);
    // The banner takes up room in the layout and does not cover the first messages.
    EXPECT_GT(chat->tableView()->geometry().top(), banner->geometry().bottom()) << "the messages start below it";

    // One second held, then a point at once and one per 0.05 s.
    clock->advance(0.99);
    EXPECT_EQ(banner->textOffset(), 0);
    clock->advance(0.01);
    EXPECT_EQ(banner->textOffset(), -1);
    clock->advance(0.05 * 9);
    // One step came at the full second and nine more in 0.45 s, so -10.
    EXPECT_EQ(banner->textOffset(), -10);

    // Hidden it runs nothing; shown again it starts over.
    banner->hideLabel();
    EXPECT_FALSE(banner->scroll()->isRunning());
    // Hiding also drops the progress made: the offset goes from -10 back to 0.
    EXPECT_EQ(banner->textOffset(), 0);
    banner->setNotice(banner->notice(), room->id);
    ASSERT_TRUE(banner->isVisible());
    clock->advance(0.99);
    // The full second of holding applies again, so nothing has moved after 0.99 s.
    EXPECT_EQ(banner->textOffset(), 0);
    clock->advance(0.01);
    EXPECT_EQ(banner->textOffset(), -1);

    // A one-to-one chat hands it nothing: it stays hidden with height 0.
    delete nav;
    // Cleared so that nothing later uses the deleted object; chat and banner are not touched after
    // this either.
    nav = nullptr;
    JXChatViewController* single = open(storeFriend(peer, "bob"));
    EXPECT_FALSE(single->noticeBanner()->isVisible());
    EXPECT_EQ(single->noticeBanner()->height(), 0);
}

// Goes through three cases in order, each starting from the state the last one left: a failed
// request, an acknowledged click on the text, and the close button.
TEST_F(NoticeBanner, ClickingTheTextMarksReadAndOpensTheNoticesAndCloseOnlyMarksRead) {
    JXChatViewController* chat = open(group);
    FMGroupNoticeScrollLabel* banner = chat->noticeBanner();
    ASSERT_TRUE(banner->isVisible());

    // Offline (the server fails the request): the banner hides, nothing opens.
    api.queueReply("room/notices/read", quibtest::CannedReply::raw("oops", "text/plain", 502));
    banner->clickContent();
    ASSERT_TRUE(waitUntil([&] { return !banner->isVisible(); }, 10000));
    spin();
    EXPECT_FALSE(chat->groupNoticeWindow());
    // The canned reply took the service's place, so the server side still has the notice as
    // unread.
    EXPECT_EQ(room->member(me)->readNotice, false);

    // Shown again by the next refresh; a click is acknowledged: read on the
    // server, the notices open, and the refreshed group hands no notice.
    banner->setNotice(FDBModel::FDB_read<FMUserModel>(room->jid)->noticeModel(), room->id);
    ASSERT_TRUE(banner->isVisible());
    // Drops the failed request, so that the count of 1 below belongs to this click alone.
    api.clearRequests();
    // A real mouse event this time, so the banner's own hit test between text and close button is
    // covered too.
    QTest::mouseClick(banner, Qt::LeftButton, {}, banner->contentRect().center());
    ASSERT_TRUE(waitUntil([&] { return chat->groupNoticeWindow() && chat->groupNoticeWindow()->isVisible(); }, 10000));
    EXPECT_EQ(api.requestsFor("room/notices/read").size(), 1);
    EXPECT_EQ(api.lastRequest("room/notices/read")->param("roomId"), room->id);
    EXPECT_TRUE(room->member(me)->readNotice);
    EXPECT_FALSE(banner->isVisible());
    // The stored group loses its notice once it has been refreshed, which happens some time after
    // the window opens.
    ASSERT_TRUE(waitUntil([&] { return !FDBModel::FDB_read<FMUserModel>(room->jid)->noticeModel(); }, 10000));
    spin();
    EXPECT_FALSE(banner->isVisible()) << "the refreshed group hands it nothing";
    chat->groupNoticeWindow()->close();

    // Close: read again on the server, hidden, the notices not opened again.
    banner->setNotice(FMModel::modelWithJSON<FMNoticeModel>(room->notices.first().toObject().toVariantMap()), room->id);
    ASSERT_TRUE(banner->isVisible());
    api.clearRequests();
    QTest::mouseClick(banner, Qt::LeftButton, {}, banner->closeRect().center());
    ASSERT_TRUE(waitUntil([&] { return api.lastRequest("room/notices/read").has_value(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !banner->isVisible(); }, 10000));
    spin();
    // The window object remains from the earlier click, where it was closed, so its visibility is
    // checked and not whether it exists.
    EXPECT_FALSE(chat->groupNoticeWindow()->isVisible());
}

TEST_F(NoticeBanner, TheSettingsPanelsNoticesRowOpensTheNoticesOfThisGroup) {
    JXChatViewController* chat = open(group);
    // The same signal shows the panel when it is hidden and hides it when it is shown.
    Q_EMIT chat->navigationItem()->rightTriggered();
    spin();
    FMChatSettingViewController* panel = FMChatSettingViewController::panelOf(chat->baseView());
    ASSERT_TRUE(panel);
    // Shown again, the panel still answers its notices row.
    for (int press = 0; press < 2; ++press) {
        std::optional<FMChatSettingCellModel> notices;
        // Polls because the rows may not be there at once. The matching cell is copied, so it does
        // not depend on the panel's list afterwards.
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& cell : panel->shownRows())
                if (cell.eventType == EventNotices) notices = cell;
            return notices.has_value();
        }, 10000)) << "the group's rows";
        panel->cellClickEvent(*notices, {});
        ASSERT_TRUE(waitUntil([&] { return chat->groupNoticeWindow() && chat->groupNoticeWindow()->isVisible(); }, 5000));
        chat->groupNoticeWindow()->close();
        clock->advance(0.6);
        // Two emissions, hide and show, leave the panel open for the next round. The clock is
        // moved on before each.
        Q_EMIT chat->navigationItem()->rightTriggered(); // hides
        clock->advance(0.6);
        Q_EMIT chat->navigationItem()->rightTriggered(); // shows again
        spin();
    }
    // Closing hides the window but keeps the object, so it is still there after both rounds.
    ASSERT_TRUE(chat->groupNoticeWindow());
    EXPECT_FALSE(chat->groupNoticeWindow()->isVisible());
}

// Needs no window, only a clock moved by hand. With an overflow of 100 the times run: 1.00 first
// step, 5.95 at -100, 6.00 hold at the end, 7.00 back to 0, 8.00 first step again.
TEST(NoticeScroll, MovesAPointPerStepHoldsAtBothEndsAndAFittingTextStaysStill) {
    auto clock = std::make_shared<quibtest::ManualClock>();
    FMNoticeScroll scroll(clock);
    double overflow = 100;
    // Asked through a callback that reads the local variable, so the test can change the overflow
    // later and keep the same scroller.
    scroll.overflow = [&] { return overflow; };
    scroll.start();
    clock->advance(1.0);
    EXPECT_EQ(scroll.offset(), -1) << "the first step comes at once";
    clock->advance(0.05 * 99);
    EXPECT_EQ(scroll.offset(), -100) << "100 points after 100 steps";
    clock->advance(0.05);
    // Another step would give -101, past the overflow of 100, so the offset stays and the hold of
    // a second begins.
    EXPECT_EQ(scroll.offset(), -100) << "the 101st step holds at the end";
    clock->advance(0.95);
    EXPECT_EQ(scroll.offset(), -100);
    clock->advance(0.05);
    EXPECT_EQ(scroll.offset(), 0) << "about a second later, back at the start";
    clock->advance(0.95);
    EXPECT_EQ(scroll.offset(), 0) << "and held there";
    clock->advance(0.05);
    EXPECT_EQ(scroll.offset(), -1) << "then scrolling again";

    // A text that fits: no steps, no timer once the hold is over.
    overflow = 0;
    // Starting again in the middle of a scroll puts the offset back to 0 and begins a new hold.
    scroll.start();
    clock->advance(1.0);
    EXPECT_EQ(scroll.offset(), 0);
    EXPECT_FALSE(scroll.isRunning());
    // Not running is not enough: a timer left behind would go on waking the application for a text
    // that never moves.
    EXPECT_EQ(clock->pending(), 0);

    // Hidden: nothing pending at all.
    overflow = 50;
    scroll.start();
    scroll.setVisible(false);
    EXPECT_FALSE(scroll.isRunning());
    EXPECT_EQ(clock->pending(), 0);
    // Becoming visible restarts the scroll by itself, without start(), and with the full second of
    // holding first.
    scroll.setVisible(true);
    clock->advance(1.0);
    EXPECT_EQ(scroll.offset(), -1);
}

} // namespace

namespace {

// The banner over a group chat (saved as a picture when QUIB_SCREENSHOT_DIR is set).
TEST_F(NoticeBanner, TheBannerAsTheUserSeesIt) {
    // The notice's row in the chat itself; its file name field holds the notice's id, the same
    // "n-1" the banner shows.
    store({.type = 905, .content = text, .conversation = room->jid, .group = true, .objectId = room->jid,
           .fileName = "n-1", .time = 1699990000.0});
    JXChatViewController* chat = open(group, QSize(700, 500));
    ASSERT_TRUE(chat->noticeBanner()->isVisible());
    clock->advance(1.0 + 0.05 * 40);
    spin();
    // One step when the hold ends and 40 more in the following two seconds: 41 points.
    EXPECT_EQ(chat->noticeBanner()->textOffset(), -41);
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    // Without the variable the test ends here, having checked the banner and its offset but
    // written no file.
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(window->grab().save(QDir(dir).filePath("chat-notice.png")));
}

} // namespace
