// The main screen's start-up against the test servers: the order of its
// requests, the IM login 1.0 s after the group list (and after a failed
// version check, once), the online dot, the version offer and the badge.
#include "MainWindowFixture.h"

#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "im/JXXMPP.h"
#include "presentation/FMConversationListActions.h"
#include "presentation/FMContactsList.h"
#include "presentation/FMMainScreenModel.h"
#include "storage/FDBServer.h"
#include "storage/JXUserObject.h"
#include "support/ManualClock.h"
#include "ui/contacts/FMContactsPages.h"

#include <QDateTime>

using namespace mainwindowtest;

namespace {

// Gives the position of the first request with this action, or -1 when none was made. Callers have
// to rule out the -1 before an ordering check, because it compares as earlier than every real
// position.
int indexOf(const QList<quibtest::RecordedRequest>& requests, const QString& action) {
    for (int i = 0; i < requests.size(); ++i)
        if (requests.at(i).action == action) return i;
    return -1;
}

} // namespace

// Both logins are scheduled while the hand-moved clock stands still, so the test can stop just
// short of the second, look at the server, and then step over it. The later part takes the same
// session offline and online again.
TEST_F(MainWindowTest, StartUpRunsInOrderAndLogsInOneSecondAfterTheGroupList) {
    const auto& alice = addAccount();
    auto clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                         quibtest::ManualClock::Loop::Process);
    // The clock has to be in place before the sign-in, which leads to the scheduling of both
    // logins; from here their second passes only through advance().
    JXTimerSource::Installed installed(clock);
    ASSERT_TRUE(signIn(alice));
    FMMainScreenModel* screen = main()->screenModel();
    // No version reply here: the failed check schedules a login too.
    ASSERT_TRUE(waitUntil([&] { return screen->steps().count("im login") == 2; }, 10000));
    EXPECT_EQ(screen->steps().mid(0, 3), (QStringList{"system rows", "version check", "friends"}));
    // The failed version check may schedule its login before the groups are asked for, so only the
    // last of the two logins is held to come after them.
    EXPECT_LT(screen->steps().indexOf("groups"), screen->steps().lastIndexOf("im login"));

    const auto requests = api.requests();
    const int version = indexOf(requests, "version/config/get/last");
    const int friendList = indexOf(requests, "friends/attention/list");
    const int groups = indexOf(requests, "room/list/his");
    // Both first requests leave together (two HTTP stacks: the server may see
    // them in either order); the groups wait for the friends' reply.
    ASSERT_GE(version, 0);
    // Without this check a missing friends request would pass the next comparison, as -1 is less
    // than any position. A missing groups request needs no check of its own: its -1 fails that
    // comparison.
    ASSERT_GE(friendList, 0);
    EXPECT_LT(friendList, groups);
    EXPECT_EQ(requests.at(friendList).param("pageSize"), "10000");
    for (const char* id : {"10000", "LOCAL_10005", "LOCAL_10001"}) {
        // The row is only a key for the lookup: the user id is the one field filled in.
        FMUserModel row;
        row.userId = QString::fromLatin1(id);
        EXPECT_TRUE(JXUserObject::sharedInstance()->haveTheUser(row)) << id << ": the fixed rows exist";
    }

    // Nothing reaches the IM server before the second is up.
    const std::shared_ptr<JXXMPP> session = app->session()->im();
    // Going idle first gives a login sent too early the time to reach the server, so the zero
    // counted next means something.
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(im.authCount(alice.userId), 0);
    EXPECT_FALSE(main()->showsOnline());
    clock->advance(0.9);
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(im.authCount(alice.userId), 0);
    // 0.9 and 0.1 make up the full second since the logins were scheduled; the clock has not moved
    // otherwise.
    clock->advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return session->isLogined() == 1; }, 10000));
    EXPECT_EQ(im.authCount(alice.userId), 1) << "two scheduled logins, one connection";
    EXPECT_EQ(im.connectionCount(), 1);
    EXPECT_TRUE(main()->showsOnline()) << "the dot follows the authentication";

    // After the authentication: the last-chat list is asked for.
    EXPECT_TRUE(waitUntil([&] { return api.lastRequest("tigase/getLastChatList").has_value(); }));

    // The status menu's "离线" logs out and the dot goes grey; "在线" logs in again.
    main()->screenModel()->goOffline();
    EXPECT_FALSE(main()->showsOnline());
    // isLogined() has three values in these tests: 1 once authenticated, 0 while connecting, -1
    // after a logout.
    EXPECT_EQ(session->isLogined(), -1);
    EXPECT_FALSE(session->isReconnect()) << "no reconnect after going offline";
    main()->screenModel()->goOnline();
    EXPECT_TRUE(waitUntil([&] { return main()->showsOnline(); }, 10000));
    // Drops the timers still pending while this clock is installed; `installed` goes at the end of
    // the body, before the fixture's TearDown.
    clock->cancelAll();
}

TEST_F(MainWindowTest, ALoginWhileConnectingIsANoOp) {
    const auto& alice = addAccount();
    ASSERT_TRUE(signInOnline(alice));
    const std::shared_ptr<JXXMPP> session = app->session()->im();
    session->logout();
    // Counting starts after the sign-in and the logout, so the announcement of the first login is
    // not included.
    int announced = 0;
    const auto watch = FMNotificationCenter::defaultCenter().addObserver(
        FMNotificationNames::xmppLoginNotifaction, [&](const FMNotificationInfo&) { ++announced; });
    const int before = im.connectionCount();
    session->login();
    // The two calls below test the connecting state only if the session is in it, so this stops
    // the test otherwise. The test does not wait between the calls, which keeps the attempt
    // unfinished.
    ASSERT_EQ(session->isLogined(), 0);
    session->login();
    session->login();
    EXPECT_EQ(announced, 1) << "one attempt, announced once";
    ASSERT_TRUE(waitUntil([&] { return session->isLogined() == 1; }, 10000));
    EXPECT_EQ(im.connectionCount(), before + 1);
}

TEST(MainScreenVersionTest, OffersOnlyANewerServerVersion) {
    struct Case {
        const char* running;
        const char* server;
        bool offered;
    };
    // Versions compare part by part as numbers: 1.10 is newer than 1.9, though as text it sorts
    // lower. A missing part counts as zero, so 2.0 equals 2.0.0, and an empty server version is
    // never offered.
    const Case cases[] = {
        {"2.0.9", "2.1", true}, {"2.0.0", "2.0", false}, {"2.0.9", "", false},
        {"1.9", "1.10", true},  {"2.1", "2.0.9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FMMainScreenModel::offersUpdate(c.running, c.server), c.offered) << c.running << " vs " << c.server;
}

TEST_F(MainWindowTest, ANewerServerVersionIsOfferedAndAFailedCheckStillLogsIn) {
    const auto& alice = addAccount();
    const QString version = QCoreApplication::applicationVersion();
    // The application version is global to the process, so the old value is kept and put back at
    // the end for the tests that follow. It is set before the sign-in because the check runs
    // during start-up.
    QCoreApplication::setApplicationVersion("2.0.9");
    api.setReply("version/config/get/last", quibtest::CannedReply::ok(QJsonObject{{"versionNo", "2.1"}}));
    ASSERT_TRUE(signInOnline(alice));
    EXPECT_EQ(main()->screenModel()->offeredVersion(), "2.1");
    // With no reply set, the failed check adds a second login, as the start-up test shows; a
    // successful check adds none.
    EXPECT_EQ(main()->screenModel()->steps().count("im login"), 1) << "only the group list scheduled it";
    QCoreApplication::setApplicationVersion(version);
}

TEST_F(MainWindowTest, TheMessagesBadgeShowsTheUnreadTotal) {
    const auto pair = aliceWithBobsMessage("badge-1");
    ASSERT_TRUE(pair);
    const auto& bob = pair->bob;
    FMMainScreenModel* screen = main()->screenModel();
    EXPECT_TRUE(waitUntil([&] { return screen->msgNewNum() == "1"; }));
    EXPECT_EQ(main()->tabButton(JXMainViewController::MessagesTab)->badgeCount(), 1);

    // The text and the badge number part ways above 99: 150 reads "99+" while the badge count is
    // 99. Zero gives an empty text. Each count differs from the one before it, starting from the
    // single unread message, so the wait cannot succeed on the previous text.
    const struct {
        qint64 unread;
        const char* text;
        qint64 shown;
    } cases[] = {{0, "", 0}, {5, "5", 5}, {150, "99+", 99}};
    for (const auto& c : cases) {
        // The count is written to the database and the screen model picks it up afterwards, hence
        // the wait. The badge and the status item are then read without waiting, so they must have
        // changed along with the text.
        FDBServer::setUnReadMsgs(bob.userId, c.unread);
        EXPECT_TRUE(waitUntil([&] { return screen->msgNewNum() == c.text; })) << c.unread;
        EXPECT_EQ(main()->tabButton(JXMainViewController::MessagesTab)->badgeCount(), c.shown);
        EXPECT_EQ(app->statusItem()->unreadString(), c.text) << "the status item shows the same";
    }
}

TEST_F(MainWindowTest, TheContactsAndGroupsTabsShowTheirListsAndOpenPagesInTheDetailPane) {
    const auto pair = aliceWithBobsMessage("tabs-1");
    ASSERT_TRUE(pair);
    main()->tabButton(JXMainViewController::ContactsTab)->click();
    // The pane changes on the next turn.
    FMFriendListViewController* contacts = nullptr;
    // The cast gives null until the contacts screen is the one shown, so the assignment inside the
    // condition both waits for the screen and keeps it.
    ASSERT_TRUE(waitUntil([&] { return (contacts = qobject_cast<FMFriendListViewController*>(main()->otherTabScreen())); }));
    contacts->view();
    ASSERT_TRUE(waitUntil([&] { return contacts->model()->isListedFriend(pair->bob.userId); }, 10000));
    // The requests row opens its page as the detail pane's root.
    contacts->openRow(QStringLiteral("LOCAL_10001"));
    // The pane must be seen filled here, or finding it empty after the next tab change would prove
    // nothing.
    EXPECT_TRUE(waitUntil([&] { return !main()->detailsNavigationController()->childViewControllers().isEmpty(); }));

    main()->tabButton(JXMainViewController::GroupsTab)->click();
    EXPECT_TRUE(waitUntil([&] { return qobject_cast<FMGroupListViewController*>(main()->otherTabScreen()) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return main()->detailsNavigationController()->childViewControllers().isEmpty(); }))
        << "a tab change empties the pane";
    main()->tabButton(JXMainViewController::MessagesTab)->click();
    EXPECT_GE(rowOf(pair->bob.userId), 0);
}
