// The application shell: start-up order, the window's sizes, closing and
// reopening, the status item, relaunching, the network watch.
#include "ShellFixture.h"

#include "app/FMMainStatusItem.h"
#include "app/FMMainWindow.h"
#include "app/FMWidgetsUserInterface.h"
#include "foundation/FMUserInterface.h"
#include "session/FMAccountSession.h"
#include "storage/FMUnReadManager.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMNavigationController.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QSystemTrayIcon>
#include <QScreen>

#include <sqlite3.h>

using namespace shelltest;

namespace {

// The available geometry leaves out areas the desktop reserves, such as panels, so this can differ
// from the centre of the whole screen. A widget without a screen is measured against the primary
// one.
QPoint screenCentre(const QWidget* w) {
    const QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return s->availableGeometry().center();
}

// Checks that the size is also the minimum and that the window, frame included, is centred. The
// distance is |x| + |y|, which leaves room for rounding: off by (1, 1) gives 2 and passes, off by
// (2, 1) gives 3 and fails.
void expectWindow(const FMMainWindow* w, int width, int height) {
    EXPECT_EQ(w->size(), QSize(width, height));
    EXPECT_EQ(w->minimumSize(), QSize(width, height));
    const QPoint off = w->frameGeometry().center() - screenCentre(w);
    EXPECT_LE(off.manhattanLength(), 2) << "centred on its screen: off by " << off.x() << "," << off.y();
}

} // namespace

TEST_F(ShellTest, StartUpRunsInOrderAndShowsTheLoginStackAt400x500Centred) {
    // Leftovers of an earlier run are planted before the launch: a session token in the secrets,
    // the same key in the plain settings, and a login token that must survive.
    JXSessionSecrets::setValue(JXSessionSecrets::kToken, "token-of-the-last-run");
    JXSessionSecrets::setValue(JXSessionSecrets::kLoginToken, "kept");
    QSettings().setValue(JXSessionSecrets::kToken, "older-plain-token");
    bool loginShown = false;
    app = std::make_unique<AppDelegate>();
    // Connected between construction and launch, so the signal is caught whether it is emitted
    // during the launch call or later from the event loop.
    QObject::connect(app.get(), &AppDelegate::loginWindowShown, [&] { loginShown = true; });
    app->applicationDidFinishLaunching();

    // The whole list is compared, so a missing, additional or swapped step fails. The order
    // matters to a maintainer adding a step: SQLite is set up before the wiring, and the old token
    // is cleared before the login stack appears.
    EXPECT_EQ(app->launchSteps(), (QStringList{"sqlite", "wiring", "window", "status item", "network watch",
                                               "token cleared", "login stack"}));
    EXPECT_EQ(sqlite3_threadsafe(), 1) << "SQLite serialized";
    // Asked once more after the launch has done its own "sqlite" step; a repeated call must still
    // report success.
    EXPECT_TRUE(AppDelegate::configureSQLite());
    EXPECT_EQ(JXSessionSecrets::value(JXSessionSecrets::kToken), QString());
    // The copy in the plain settings has to go as well, not just the one in the secrets.
    EXPECT_FALSE(QSettings().contains(JXSessionSecrets::kToken));
    EXPECT_EQ(JXSessionSecrets::value(JXSessionSecrets::kLoginToken), "kept") << "only the session token goes";

    FMMainWindow* w = app->window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    expectWindow(w, 400, 500);
    EXPECT_EQ(FMKit::mainWindow(), w) << "sheets and overlays go on the main window";
    EXPECT_TRUE(AppWiring::userInterface()) << "the composition is installed";
    EXPECT_EQ(&FMUI::get(), AppWiring::userInterface());

    ASSERT_TRUE(waitUntil([&] { return loginShown; }));
    ASSERT_TRUE(app->loginNavigation());
    EXPECT_EQ(w->contentController(), app->loginNavigation());
    EXPECT_TRUE(waitUntil([&] { return app->loginNavigation()->topViewController() != nullptr; }));
    EXPECT_EQ(app->loginNavigation()->view()->geometry(), w->rect()) << "the stack fills the window";
    EXPECT_FALSE(app->mainNavigation());

    // A second launch call changes nothing.
    app->applicationDidFinishLaunching();
    // Still the seven steps listed above; a launch that ran again would have added to them.
    EXPECT_EQ(app->launchSteps().size(), 7);
}

TEST_F(ShellTest, TheWindowSwitchesBetweenLoginAndMainWithTheirSizesAndReleasesTheOther) {
    launch();
    FMMainWindow* w = app->window();
    QPointer<FMNavigationController> login = app->loginNavigation();
    ASSERT_TRUE(login);

    // One switch and what must hold after it. mainShown also tells which stack is expected to
    // appear and which to go.
    struct Step {
        const char* name;
        std::function<void()> run;
        int width, height;
        bool mainShown;
    };
    const std::vector<Step> steps{
        {"main", [&] { app->pushMainViewController(); }, 1000, 700, true},
        {"login again", [&] { app->pushLoginViewController(); }, 400, 500, false},
        {"main again", [&] { app->pushMainViewController(); }, 1000, 700, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Taken before the switch, while the accessor still returns the stack about to be
        // replaced. The QPointer turns null when that object is destroyed, which is how its
        // release is seen.
        QPointer<FMNavigationController> before = s.mainShown ? app->loginNavigation() : app->mainNavigation();
        s.run();
        expectWindow(w, s.width, s.height);
        FMNavigationController* shown = s.mainShown ? app->mainNavigation() : app->loginNavigation();
        ASSERT_TRUE(shown);
        EXPECT_EQ(w->contentController(), shown);
        // The accessor must be null at once, even though the old stack itself may live on until
        // its deferred deletion.
        EXPECT_FALSE(s.mainShown ? app->loginNavigation() : app->mainNavigation());
        EXPECT_TRUE(waitUntil([&] {
            // Objects given to deleteLater can outlast ordinary event processing in a nested loop,
            // so their deferred deletions are delivered explicitly on each poll.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return before.isNull();
        })) << "the other screen is released";
        EXPECT_TRUE(waitUntil([&] { return shown->topViewController() != nullptr; }));
        // The window cannot be made smaller than the screen's minimum.
        w->resize(300, 300);
        // Qt holds a resize to the minimum size: asked for 300x300, the main window stays at
        // 1000x700 and the login window at 400x500.
        EXPECT_EQ(w->size(), QSize(s.width, s.height));
    }
}

TEST_F(ShellTest, ClosingMinimisesOrLeavesFullScreenAndReopeningRaises) {
    launch();
    FMMainWindow* w = app->window();
    struct Case {
        const char* name;
        Qt::WindowStates before;
        bool minimisedAfter;
        bool fullScreenAfter;
    };
    // One close does one thing: a normal window is minimised, while a full-screen window just
    // leaves full screen and is not minimised as well.
    const Case cases[] = {
        {"normal window", Qt::WindowNoState, true, false},
        {"full screen", Qt::WindowFullScreen, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->setWindowState(c.before);
        w->show();
        // Window state changes can arrive as events, so they are processed before closing and
        // again before the state is read.
        QCoreApplication::processEvents();
        // close() returns false when the window's close event is ignored, which is what keeps the
        // window and its screen alive.
        EXPECT_FALSE(w->close()) << "the window refuses to close";
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->isMinimized(), c.minimisedAfter);
        EXPECT_EQ(w->isFullScreen(), c.fullScreenAfter);
        EXPECT_TRUE(app->loginNavigation()) << "the screen stays";

        // The application is asked to come back with no window visible.
        EXPECT_TRUE(app->applicationShouldHandleReopen(false));
        QCoreApplication::processEvents();
        EXPECT_FALSE(w->isMinimized());
        EXPECT_TRUE(w->isVisible());
    }
    // With a visible window nothing changes.
    w->setWindowState(Qt::WindowMinimized);
    // The argument says whether a window is visible. With true the call must leave the window as
    // it is, so it stays minimised, unlike the false case in the loop.
    EXPECT_TRUE(app->applicationShouldHandleReopen(true));
    EXPECT_TRUE(w->isMinimized());
}

// Quitting closes every window first and gives up when one refuses: the main
// window must not stand in the way of Quit or of a relaunch.
TEST_F(ShellTest, TheWindowDoesNotRefuseTheApplicationsQuit) {
    launch();
    FMMainWindow* w = app->window();
    ASSERT_TRUE(w->isVisible());
    // A Quit event reaches the window through the application object, unlike the direct close()
    // that the previous test sees refused. sendEvent delivers at once and does not take ownership,
    // so the event can live on the stack.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isVisible()) << "closed for the quit";
}

TEST_F(ShellTest, TheStatusItemDrawsTheUnreadCountAndAClickBringsTheWindowBack) {
    launch();
    FMMainStatusItem* item = app->statusItem();
    ASSERT_TRUE(item);
    // The icon drawn for an empty text is the baseline that the later icons are compared with.
    const QImage plain = FMMainStatusItem::drawIcon(QString());
    EXPECT_EQ(item->unreadString(), QString());
    EXPECT_EQ(item->iconImage(), plain);

    struct Case {
        qint64 count;
        const char* text;
    };
    // Zero and negative counts show nothing, 99 is the last number written out, and from 100 on
    // the text stays "99+".
    const Case cases[] = {{0, ""}, {-3, ""}, {1, "1"}, {42, "42"}, {99, "99"}, {100, "99+"}, {123456, "99+"}};
    QHash<QString, QImage> drawn;
    // The signed-in account's unread counter writes the item's text.
    FMAccountSession* session = app->startSession(shelltest::uniqueUserId());
    // The counter belongs to the account's session, so a session is started directly, without a
    // login, to get one.
    ASSERT_TRUE(session && session->unread());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        session->unread()->setupAppdelegationBadge(c.count);
        EXPECT_EQ(item->unreadString(), QString::fromUtf8(c.text));
        EXPECT_EQ(item->iconImage(), FMMainStatusItem::drawIcon(c.text));
        // The icon equals the baseline exactly when the text is empty: for 42 both sides are
        // false, for -3 both are true.
        EXPECT_EQ(item->iconImage() == plain, QString::fromUtf8(c.text).isEmpty()) << "the count is in the icon";
        EXPECT_EQ(item->trayIcon()->toolTip(), item->toolTip());
        EXPECT_EQ(item->toolTip().contains(c.text), true);
        // Keyed by text, so 0 and -3 share one entry, as do 100 and 123456.
        drawn.insert(c.text, item->iconImage());
    }
    // Different texts must give different pictures, so the icon carries the count itself and not
    // just a mark that something is unread.
    EXPECT_NE(drawn.value("1"), drawn.value("42"));
    EXPECT_NE(drawn.value("99"), drawn.value("99+"));

    app->window()->showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(app->window()->isMinimized());
    // Emitting the tray icon's own signal stands in for the click, so the test does not depend on
    // the desktop having a tray.
    Q_EMIT item->trayIcon()->activated(QSystemTrayIcon::Trigger);
    QCoreApplication::processEvents();
    EXPECT_FALSE(app->window()->isMinimized());
    EXPECT_TRUE(app->window()->isVisible());

    // The delegate gone, the counter writes nowhere.
    app.reset();
    // There is nothing to compare here: the status item went with the delegate, and the call
    // passes by returning without touching it.
    FMUnReadManager::sharedInstance()->setupAppdelegationBadge(5);
}

TEST_F(ShellTest, RelaunchStartsThisProgramAgainThenQuitsAndAlertsAreRealSheets) {
    launch();
    // The starter and quitter can be replaced on the concrete class only, hence the cast from the
    // installed interface.
    auto* ui = dynamic_cast<FMWidgetsUserInterface*>(AppWiring::userInterface());
    ASSERT_TRUE(ui);
    QStringList started;
    int quits = 0;
    // Replaces the real start, so no process is launched and the call is recorded instead.
    // Returning true reports that the program started.
    ui->setStarter([&](const QString& program, const QStringList& arguments) {
        started << program << arguments;
        return true;
    });
    // Counts the quits instead of ending the test program.
    ui->setQuitter([&] { ++quits; });

    FMUI::get().relaunch();
    // The first argument is the name the program was called by, so mid(1) drops it and the full
    // path takes its place. Run with one option "-x", the list is the path followed by "-x".
    EXPECT_EQ(started, QStringList{QCoreApplication::applicationFilePath()} + QCoreApplication::arguments().mid(1));
    EXPECT_EQ(quits, 1);

    // An alert that ends the login: the sheet first, the relaunch on dismissal.
    started.clear();
    // The markup in the text is deliberate: it must appear as typed, which the plain text format
    // below ensures.
    FMUI::get().alertAndRelaunch("登录已过期 <b>x</b>");
    QCoreApplication::processEvents();
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
    ASSERT_TRUE(box) << "a real sheet is shown";
    EXPECT_EQ(box->parentWidget(), app->window()) << "on the main window";
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // The message may be placed in the box's main or its informative text; either will do.
    EXPECT_TRUE(box->text().contains("登录已过期 <b>x</b>") || box->informativeText().contains("登录已过期 <b>x</b>"));
    EXPECT_TRUE(started.isEmpty()) << "not before the alert is closed";
    box->buttons().first()->click();
    QCoreApplication::processEvents();
    // Closing the sheet triggers the relaunch, which starts the program and raises the quit count
    // from 1 to 2.
    EXPECT_EQ(started.value(0), QCoreApplication::applicationFilePath());
    EXPECT_EQ(quits, 2);

    // An empty text shows nothing; the overlay shows its text.
    FMUI::get().showAlert(QString());
    QCoreApplication::processEvents();
    // The dismissed alert's box may still exist, so the check is that no box is visible, not that
    // there is none.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w)) EXPECT_FALSE(b->isVisible());
    FMUI::get().hudShowError("没有网络");
    EXPECT_TRUE(waitUntil([&] { return ui->overlayText() == "没有网络"; }));
}

// --- Network watch ------------------------------------------------------------------

TEST_F(ShellServerTest, TheNetworkWatchStopsTheIMSessionWhenTheNetworkGoesAndStartsItOnlyAfterAnHTTPLogin) {
    const auto& alice = addAccount();
    launch();

    // Before any HTTP login there is nothing to start, whatever the status.
    app->startSession(alice.userId);
    const std::shared_ptr<JXXMPP> session = app->session()->im();
    // Three statuses that count as a network being there, as the steps further down show by coming
    // online on each of them.
    for (qint64 status : {FMReachability::StatusViaWiFi, FMReachability::StatusUnknown, FMReachability::StatusViaWWAN}) {
        FMReachability::sharedInstance()->reachabilityDidChange(status);
        // A login would show at once (connecting) and what it queued would run.
        ASSERT_TRUE(quibtest::waitIdle()) << status;
        // -1 is the state without a login or an attempt at one; the server's count of connections
        // confirms it from the other side.
        EXPECT_EQ(session->isLogined(), -1) << status;
        EXPECT_EQ(im.connectionCount(), 0) << status;
    }
    // The session started by hand is ended first, so that the sign-in below brings its own. Its IM
    // object is fetched anew afterwards.
    app->endSession();

    ASSERT_TRUE(httpLogin(alice));
    app->userDidSignIn(alice.userId);
    ASSERT_TRUE(app->session());
    const std::shared_ptr<JXXMPP> online = app->session()->im();
    ASSERT_TRUE(waitUntil([&] { return online->isLogined() == 1 && im.isOnline(alice.userId); }, 10000))
        << "signed in with the network up: the IM session starts";

    struct Step {
        qint64 status;
        bool online;
    };
    // Each loss is followed by a different kind of return, so every status that should restart the
    // session does so from a stopped one. Unknown counts as a network.
    const Step steps[] = {
        {FMReachability::StatusNotReachable, false}, {FMReachability::StatusViaWiFi, true},
        {FMReachability::StatusNotReachable, false}, {FMReachability::StatusUnknown, true},
        {FMReachability::StatusNotReachable, false}, {FMReachability::StatusViaWWAN, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.status);
        FMReachability::sharedInstance()->reachabilityDidChange(s.status);
        if (s.online) {
            EXPECT_TRUE(waitUntil([&] { return online->isLogined() == 1 && im.isOnline(alice.userId); }, 10000));
        } else {
            // Read without waiting: the client must have stopped by the time the status call
            // returns. The server notices later and is polled.
            EXPECT_EQ(online->isLogined(), -1);
            // Both the reconnect flag and its timer must be off, or the session could try to come
            // back by itself while there is no network.
            EXPECT_FALSE(online->isReconnect());
            EXPECT_FALSE(online->hasReconnectTimer());
            EXPECT_TRUE(waitUntil([&] { return !im.isOnline(alice.userId); }));
            // And it stays down: nothing it left queued brings it back.
            ASSERT_TRUE(quibtest::waitIdle());
            EXPECT_EQ(online->isLogined(), -1);
            EXPECT_FALSE(online->hasReconnectTimer());
        }
    }
}

TEST_F(ShellServerTest, LosingTheNetworkWhileTheIMSessionIsStillConnectingGivesTheConnectionUp) {
    const auto& alice = addAccount();
    launch();
    ASSERT_TRUE(httpLogin(alice));
    quibtest::TestIMServer::AuthScript withheld;
    withheld.withhold = true;
    // Scripted before the sign-in, so that the account's first authentication already meets the
    // withheld answer.
    im.scriptAuth(alice.userId, {withheld});
    app->userDidSignIn(alice.userId);
    const std::shared_ptr<JXXMPP> session = app->session()->im();
    // Once the server has counted the authentication, the connection is open and the client is
    // waiting for the reply: state 0, between -1 (stopped) and 1 (logged in).
    ASSERT_TRUE(waitUntil([&] { return im.authCount(alice.userId) == 1; }, 10000));
    ASSERT_EQ(session->isLogined(), 0) << "the answer is withheld";

    FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusNotReachable);
    EXPECT_FALSE(session->isReconnect());
    EXPECT_FALSE(session->hasReconnectTimer());
    // openConnections counts those open now and must fall to 0, while connectionCount below counts
    // those made so far and must stay at 1. A retry would raise it to 2.
    EXPECT_TRUE(waitUntil([&] { return im.openConnections() == 0; })) << "the connection is closed";
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_FALSE(session->hasReconnectTimer());
    EXPECT_EQ(im.connectionCount(), 1) << "and not opened again";
}
