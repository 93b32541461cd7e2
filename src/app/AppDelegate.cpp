#include "app/AppDelegate.h"

#include "app/AppWiring.h"
#include "app/FMMainStatusItem.h"
#include "app/FMMainWindow.h"
#include "foundation/FMLog.h"
#include "foundation/FMReachability.h"
#include "foundation/FMUserInterface.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "im/JXXMPP.h"
#include "security/JXKeyChainStore.h"
#include "session/FMAccountSession.h"
#include "session/FMLoginManager.h"
#include "session/FMSignInHandOver.h"
#include "storage/FDBAccountFolder.h"
#include "storage/FDBOpening.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/login/FMLoginViewController.h"
#include "ui/main/JXMainViewController.h"
#include "presentation/FMAlternativeLayout.h"
#include "ui/altlayout/FMLeftMenuMainViewController.h"
#include "foundation/JXTimerSource.h"
#include "foundation/FMDispatch.h"

#include <QCoreApplication>
#include <QSettings>

#include <sqlite3.h>
#include <utility>

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent),
      m_handOver(std::make_unique<FMSignInHandOver>(
          [this](const QString& userId, std::unique_ptr<FDBOpening> opening) {
              userDidSignIn(userId, std::move(opening));
          },
          [this](const QString&) { signInRefused(); })) {}

AppDelegate::~AppDelegate() {
    endSession();
    // Nothing asked of the keychain stays behind.
    JXKeyChainStore::releaseWorker();
    if (m_window && FMKit::mainWindow() == m_window) FMKit::setMainWindow(nullptr);
    delete m_window.data();
    delete m_statusItem.data();
}

bool AppDelegate::configureSQLite() {
    // Once SQLite has started, its mode can no longer change: then it is
    // serialized only if it was built so (Debian's is).
    const bool serialized = sqlite3_config(SQLITE_CONFIG_SERIALIZED) == SQLITE_OK || sqlite3_threadsafe() == 1;
    // Its file calls are replaced while no other thread can be in them.
    FDBAccountFolder::steer();
    return serialized;
}

void AppDelegate::applicationDidFinishLaunching() {
    if (m_launched) return;
    m_launched = true;
    // Before any database is opened: the account database is shared by
    // every thread through one connection.
    if (!configureSQLite()) qCWarning(lcApp) << "SQLite is not in serialized mode";
    m_launchSteps << QStringLiteral("sqlite");

    if (!AppWiring::userInterface()) AppWiring::install();
    m_launchSteps << QStringLiteral("wiring");

    // The keychain's worker (its module, libraries and D-Bus connection)
    // starts once the window has been painted; what the launch asks of it
    // waits for it, in order.
    JXKeyChainStore::holdWorker();
    JXTimerSource::shared()->after(kKeychainHoldLimitMs / 1000.0, this, [] { JXKeyChainStore::releaseWorker(); });

    // The one main window; sheets and overlays go on it.
    m_window = new FMMainWindow;
    connect(m_window, &FMMainWindow::firstPainted, this, [] { JXKeyChainStore::releaseWorker(); });
    FMKit::setMainWindow(m_window);
    connect(m_window, &FMMainWindow::quitRequested, QCoreApplication::instance(), &QCoreApplication::quit,
            Qt::QueuedConnection);
    // On screen first, so its frame is known when it is centred.
    m_window->show();
    m_window->setMinimumSize(kLoginWidth, kLoginHeight);
    m_window->setSizeInScreenCenter(QSize(kLoginWidth, kLoginHeight));
    m_launchSteps << QStringLiteral("window");

    // The status item: the unread count, and a click brings the window back.
    m_statusItem = new FMMainStatusItem;
    QPointer<AppDelegate> self(this);
    m_statusItem->didClickAction = [self] {
        if (self) self->applicationShouldHandleReopen(false);
    };
    connect(m_statusItem, &FMMainStatusItem::quitRequested, QCoreApplication::instance(), &QCoreApplication::quit,
            Qt::QueuedConnection);
    m_statusItem->show();
    m_launchSteps << QStringLiteral("status item");

    // The network watch, for the life of the delegate.
    FMReachability::startMonitoring(this, [this](qint64 status) { networkStatusChange(status); });
    m_launchSteps << QStringLiteral("network watch");

    // A launch starts signed out: the saved session token is not reused.
    JXSessionSecrets::remove(QString::fromLatin1(JXSessionSecrets::kToken));
    QSettings().remove(QString::fromLatin1(JXSessionSecrets::kToken));
    // The other secrets come from the keychain off the main thread, so the
    // window never waits for it.
    JXSessionSecrets::preload(this, [] { qCDebug(lcApp) << "session secrets loaded"; });
    // A password kept by an older build goes: the typed password is kept
    // nowhere. The device serial a registration sends is read now, off the
    // main thread, so the registration never waits for the keychain.
    JXSessionSecrets::remove(QString::fromLatin1(JXSessionSecrets::kPassword));
    JXKeyChainStore::preloadDeviceSerial();
    m_launchSteps << QStringLiteral("token cleared");

    // Whatever ends the application ends the account's session first.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &AppDelegate::endSession);

    pushLoginViewController();
    m_launchSteps << QStringLiteral("login stack");
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows && m_window) m_window->bringToFront();
    return true;
}

FMViewController* AppDelegate::makeLoginRoot() {
    auto* login = new FMLoginViewController;
    connect(login, &FMLoginViewController::accountKnown, this, &AppDelegate::prepareAccount);
    // Any road to a sign-in (password, QR code, registration) ends here.
    connect(login, &FMLoginViewController::signedIn, this, &AppDelegate::signInFinished);
    return login;
}

void AppDelegate::pushLoginViewController() {
    if (!m_window) return;
    m_window->setMinimumSize(kLoginWidth, kLoginHeight);
    m_window->setSizeInScreenCenter(QSize(kLoginWidth, kLoginHeight));
    auto* navigation = new FMNavigationController(makeLoginRoot());
    m_loginNav = navigation;
    // The main screen's stack goes with it.
    m_window->setContentController(navigation);
    m_mainNav = nullptr;
    QPointer<AppDelegate> self(this);
    FMDispatch::mainAsync(this, [self, navigation = QPointer<FMNavigationController>(navigation)] {
        if (self && navigation && self->m_loginNav == navigation) Q_EMIT self->loginWindowShown();
    });
}

void AppDelegate::pushMainViewController() {
    if (!m_window) return;
    m_window->setMinimumSize(kMainWidth, kMainHeight);
    m_window->setSizeInScreenCenter(QSize(kMainWidth, kMainHeight));
    // The main screen starts the IM session once friends and groups are in.
    FMViewController* main = nullptr;
    if (FMAlternativeLayout::isOn()) {
        // The user chose the alternative layout in the settings.
        auto* leftMenu = new FMLeftMenuMainViewController;
        m_fmMainVC = leftMenu;
        main = leftMenu;
    } else {
        auto* classic = new JXMainViewController;
        m_mainVC = classic;
        main = classic;
    }
    main->setSession(m_session.get());
    auto* navigation = new FMNavigationController(main);
    // Every screen of the main stack is handed the account's session.
    navigation->setSession(m_session.get());
    m_mainNav = navigation;
    m_window->setContentController(navigation);
    m_loginNav = nullptr;
}

void AppDelegate::userDidSignIn(const QString& userId) { userDidSignIn(userId, nullptr); }

void AppDelegate::userDidSignIn(const QString& userId, std::unique_ptr<FDBOpening> opening) {
    if (userId.isEmpty()) return;
    startSession(userId, std::move(opening));
    pushMainViewController();
}

void AppDelegate::prepareAccount(const QString& userId) {
    if (userId.isEmpty() || m_session) return;
    m_handOver->accountKnown(userId);
}

void AppDelegate::signInFinished(const QString& userId) {
    if (userId.isEmpty()) return;
    m_handOver->signInEnded(userId);
}

void AppDelegate::signInRefused() {
    qCWarning(lcApp) << "the account's database could not be opened; the sign-in ends";
    // Signed in over HTTP, but no session follows: undone, and a fresh
    // login screen for another try.
    FMLoginManager::sharedManager()->abandonSignIn();
    pushLoginViewController();
    FMUI::get().showAlert(FMKit::localized(QStringLiteral("本机上此账号的数据无法打开，请检查其数据文件夹后重新登录")));
}

void AppDelegate::logout() {
    endSession();
    // Signed out over HTTP too: the next sign-in starts from nothing.
    JXSessionSecrets::remove(QString::fromLatin1(JXSessionSecrets::kToken));
    JXServer::sharedInstance()->destroyInstance();
    pushLoginViewController();
}

void AppDelegate::networkStatusChange(qint64 status) {
    const std::shared_ptr<JXXMPP> im = JXXMPP::sharedInstance();
    if (!im) return;
    if (status == FMReachability::StatusNotReachable) {
        // Logged out (a connection still being set up given up too), no
        // reconnect timer left armed, no reconnect.
        im->networkStatusChange(status);
        return;
    }
    // Only an account signed in over HTTP has an IM session to start.
    const auto server = JXServer::sharedInstance();
    if (server && server->isLogin) im->login();
}

FMAccountSession* AppDelegate::startSession(const QString& userId) { return startSession(userId, nullptr); }

FMAccountSession* AppDelegate::startSession(const QString& userId, std::unique_ptr<FDBOpening> opening) {
    endSession();
    m_session = std::make_unique<FMAccountSession>(userId);
    // What was opened for another account is of no use.
    if (opening && opening->accountId() == userId) m_session->setDatabaseOpening(std::move(opening));
    // The status item shows the account's unread badge.
    if (m_statusItem)
        connect(m_session.get(), &FMAccountSession::unreadBadgeChanged, m_statusItem.data(),
                &FMMainStatusItem::setUnreadString);
    AppWiring::attachSession(*m_session);
    m_session->start();
    return m_session.get();
}

void AppDelegate::endSession() {
    if (!m_session) return;
    m_session->end();
    m_session.reset();
}
