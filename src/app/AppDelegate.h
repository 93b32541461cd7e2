#pragma once

#include "app/FMMainStatusItem.h"
#include "app/FMMainWindow.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/main/JXMainViewController.h"
#include "ui/altlayout/FMLeftMenuMainViewController.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class FMAccountSession;
class FDBOpening;
class FMSignInHandOver;


// The application's start-up and its one main window: the window shows the
// login stack at 400 x 500 until a sign-in, then the main screen at
// 1000 x 700; the status item brings it to the front; the network watch
// takes the IM session down when the network goes and back up when it
// returns after an HTTP login. A sign-in starts the account's session,
// logging out ends it and shows the login stack again.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // The start-up: SQLite serialized, the composition, the window, the
    // status item, the network watch, the saved session token cleared, the
    // login stack.
    void applicationDidFinishLaunching();
    // What start-up did, in order (names of the steps).
    QStringList launchSteps() const { return m_launchSteps; }

    // Puts SQLite into serialized threading mode; answers whether it is in
    // that mode (also when SQLite was already started in it).
    static bool configureSQLite();

    // The application was asked to come back (status item, a second launch
    // request): a hidden or minimised window is brought to the front.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    FMMainWindow* window() const { return m_window; }
    FMMainStatusItem* statusItem() const { return m_statusItem; }

    // Fills the window with the login stack (400 x 500, centred, that
    // minimum) and releases the main screen.
    void pushLoginViewController();
    // Fills the window with the main screen (1000 x 700, centred, that
    // minimum) and releases the login stack.
    void pushMainViewController();
    FMNavigationController* loginNavigation() const { return m_loginNav; }
    FMNavigationController* mainNavigation() const { return m_mainNav; }
    // The main screen while it is shown.
    JXMainViewController* mainVC() const { return m_mainVC; }
    // The left-menu main screen instead, while the alternative layout is on.
    FMLeftMenuMainViewController* fmMainVC() const { return m_fmMainVC; }

    // A sign-in succeeded (the HTTP login is done): the account's session
    // (taking over `opening`, the account's database opened meanwhile, when
    // there is one), then the main screen, which starts the IM session after
    // loading the friends and groups.
    void userDidSignIn(const QString& userId);
    void userDidSignIn(const QString& userId, std::unique_ptr<FDBOpening> opening);
    // The login screen knows the account while its sign-in is still under
    // way: its database starts opening off the main thread, for the session.
    void prepareAccount(const QString& userId);
    // The login screen's sign-in ended: userDidSignIn once the account's
    // database is open (the window keeps serving meanwhile); when it cannot
    // be opened the sign-in is undone and the user told, on a fresh login
    // screen.
    void signInFinished(const QString& userId);
    // Ends the account's session and shows the login stack again.
    void logout();

    // The network watch's handler (status as FMReachability reports it).
    void networkStatusChange(qint64 status);

    // After a login: the account's session (ending one still running),
    // taking over `opening` when it is of this account.
    FMAccountSession* startSession(const QString& userId);
    FMAccountSession* startSession(const QString& userId, std::unique_ptr<FDBOpening> opening);
    // Logout or relaunch: the session's services end in reverse order.
    void endSession();
    FMAccountSession* session() const { return m_session.get(); }

    static constexpr int kLoginWidth = 400;
    static constexpr int kLoginHeight = 500;
    static constexpr int kMainWidth = 1000;
    static constexpr int kMainHeight = 700;
    // The keychain's worker starts at the latest this long after the launch,
    // painted or not.
    static constexpr int kKeychainHoldLimitMs = 2000;

Q_SIGNALS:
    // The login stack's root screen is on screen (launch and logout).
    void loginWindowShown();

private:
    FMViewController* makeLoginRoot();
    void signInRefused();

    std::unique_ptr<FMAccountSession> m_session;
    const std::unique_ptr<FMSignInHandOver> m_handOver;
    QPointer<FMMainWindow> m_window;
    QPointer<FMMainStatusItem> m_statusItem;
    QPointer<FMNavigationController> m_loginNav;
    QPointer<FMNavigationController> m_mainNav;
    QPointer<JXMainViewController> m_mainVC;
    QPointer<FMLeftMenuMainViewController> m_fmMainVC;
    QStringList m_launchSteps;
    bool m_launched = false;
};
