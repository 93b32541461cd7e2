// The application as it launches, against the test servers: the launch's own
// composition, a password login over HTTP, the account's session and IM
// session, the main window; logout back to the login window. Nothing of the
// test's own is installed.
#include "ShellFixture.h"

#include "app/FMMainWindow.h"
#include "foundation/FMIdentity.h"
#include "presentation/FMMainScreenModel.h"
#include "session/FMAccountSession.h"
#include "session/FMServiceCheck.h"
#include "support/ManualClock.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"
#include "ui/login/FMLoginView.h"
#include "ui/login/FMLoginViewController.h"

#include <QDateTime>
#include <QPushButton>
#include <QTest>

using namespace shelltest;

// Two accounts sign in one after the other in the same launched application, so the second pass
// starts from whatever the first logout left behind. The login form is bypassed here: httpLogin
// followed by userDidSignIn is the path under test.
TEST_F(ShellServerTest, ASignInShowsTheMainWindowWithTheAccountOnlineAndLogoutReturnsToTheLoginWindow) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    launch();
    FMMainWindow* w = app->window();
    ASSERT_TRUE(waitUntil([&] { return app->loginNavigation() && app->loginNavigation()->topViewController(); }));
    EXPECT_EQ(FMServiceCheck::unconnected(), QStringList()) << "the launch connects what the core needs";

    for (const auto* account : {&alice, &bob}) {
        SCOPED_TRACE(account->userId);
        // The HTTP login has to come before userDidSignIn, because the IM session awaited below
        // starts on the strength of it.
        ASSERT_TRUE(httpLogin(*account));
        app->userDidSignIn(account->userId);

        // Sizes and stacks are read without waiting: the switch must be complete when
        // userDidSignIn returns. The top screen inside the new stack may come later, so that one
        // is waited for.
        EXPECT_EQ(w->size(), QSize(1000, 700));
        EXPECT_EQ(w->minimumSize(), QSize(1000, 700));
        EXPECT_FALSE(app->loginNavigation());
        ASSERT_TRUE(app->mainNavigation());
        EXPECT_EQ(w->contentController(), app->mainNavigation()) << "the window shows the main screens";
        EXPECT_TRUE(waitUntil([&] { return app->mainNavigation()->topViewController() != nullptr; }));

        ASSERT_TRUE(app->session());
        EXPECT_TRUE(app->session()->isActive());
        EXPECT_EQ(app->mainNavigation()->topViewController()->session(), app->session())
            << "the main screens are handed the account's session";
        EXPECT_EQ(FMAccount::get().userId(), account->userId);
        EXPECT_TRUE(FMMessageExpiry::shared().isActive()) << "the expiry timer runs after the login";
        EXPECT_EQ(FMServiceCheck::unconnected(), QStringList());
        const std::shared_ptr<JXXMPP> session = app->session()->im();
        // Both ends must agree: the client reports 1 (logged in) and the test server lists the
        // account as online.
        ASSERT_TRUE(waitUntil([&] { return session->isLogined() == 1 && im.isOnline(account->userId); }, 10000))
            << "the IM session starts after the HTTP login";

        // The client's own state must be gone as soon as logout returns. The server learns of it
        // over the connection, so its view is polled.
        app->logout();
        EXPECT_FALSE(app->session());
        EXPECT_FALSE(FMMessageExpiry::shared().isActive());
        EXPECT_TRUE(waitUntil([&] { return !im.isOnline(account->userId); }));
        EXPECT_EQ(w->size(), QSize(400, 500));
        EXPECT_EQ(w->minimumSize(), QSize(400, 500));
        EXPECT_FALSE(app->mainNavigation());
        ASSERT_TRUE(app->loginNavigation());
        EXPECT_TRUE(waitUntil([&] { return app->loginNavigation()->topViewController() != nullptr; }));
        EXPECT_FALSE(JXServer::sharedInstance()->isLogin) << "signed out over HTTP too";
        EXPECT_EQ(JXSessionSecrets::value(JXSessionSecrets::kToken), QString());
    }
}

TEST_F(ShellServerTest, ASignInWithoutNetworkStartsTheIMSessionWhenTheNetworkComesBack) {
    const auto& alice = addAccount();
    launch();
    ASSERT_TRUE(httpLogin(alice));
    // The clock starts at the present time in seconds and then moves when the test advances it.
    auto clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                         quibtest::ManualClock::Loop::Process);
    // Installed before userDidSignIn so that the start-up's delayed login is timed by this clock.
    // The network is reported down before the sign-in too, so the login comes due while there is
    // none.
    JXTimerSource::Installed installed(clock);
    FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusNotReachable);
    app->userDidSignIn(alice.userId);
    const std::shared_ptr<JXXMPP> session = app->session()->im();
    // The start-up's login comes due, without a network.
    ASSERT_TRUE(waitUntil([&] {
        // The main controller or its model may not exist yet while this polls, so both are checked
        // before the steps are read. Advancing before "im login" is listed could pass the delay by
        // before the login was scheduled.
        const JXMainViewController* main = app->mainVC();
        return main && main->screenModel() && main->screenModel()->steps().contains("im login");
    }, 10000));
    clock->advance(FMMainScreenModel::kLoginDelay);
    // Lets anything the due login queued run first, so that -1 and no connections mean that
    // nothing was tried, not that it is still to come.
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(session->isLogined(), -1);
    EXPECT_EQ(im.connectionCount(), 0);

    // The status change alone has to bring the session up; userDidSignIn is not called again.
    FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
    EXPECT_TRUE(waitUntil([&] {
        // Real waiting does not move the manual clock, so each poll adds a tenth of a second for
        // timers that the connection may depend on.
        clock->advance(0.1);
        return session->isLogined() == 1 && im.isOnline(alice.userId);
    }, 10000));
    // Drops the timers still pending before the clock and its installation go out of scope.
    clock->cancelAll();
}

// What a user does: types into the login screen's form and presses the button.
TEST_F(ShellServerTest, SigningInThroughTheLoginScreenShowsTheMainWindowWithTheAccountOnline) {
    const auto& alice = addAccount();
    launch();
    ASSERT_TRUE(waitUntil([&] { return app->loginNavigation() && app->loginNavigation()->topViewController(); }));
    auto* login = qobject_cast<FMLoginViewController*>(app->loginNavigation()->topViewController());
    ASSERT_TRUE(login) << "the login screen is the stack's root";
    FMLoginView* form = login->mainView();
    QTest::keyClicks(form->accountField, alice.telephone);
    // The keys go to the text field inside the password control, which is the widget that takes
    // the typing.
    QTest::keyClicks(form->passwordField->secureTextField(), alice.password);
    QTest::mouseClick(form->confirmButton, Qt::LeftButton);

    // The click only begins the sign-in; the HTTP exchange runs while this waits, hence the long
    // limit.
    ASSERT_TRUE(waitUntil([&] { return app->mainNavigation() != nullptr; }, 20000)) << "the main window follows";
    EXPECT_EQ(app->window()->size(), QSize(1000, 700));
    ASSERT_TRUE(app->session());
    EXPECT_EQ(app->session()->userId(), alice.userId);
    const std::shared_ptr<JXXMPP> session = app->session()->im();
    EXPECT_TRUE(waitUntil([&] { return session->isLogined() == 1 && im.isOnline(alice.userId); }, 10000));
}
