#include "app/AppDelegate.h"

#include "app/AppWiring.h"
#include "foundation/FMLog.h"
#include "http/JXSessionSecrets.h"
#include "session/FMAccountSession.h"

#include <QCoreApplication>
#include <QTimer>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::~AppDelegate() { endSession(); }

void AppDelegate::applicationDidFinishLaunching() {
    AppWiring::install();
    // A launch starts signed out: the saved session token is not reused.
    JXSessionSecrets::remove(QString::fromLatin1(JXSessionSecrets::kToken));
    // The other secrets come from the keychain off the main thread, so the
    // window never waits for it.
    JXSessionSecrets::preload(this, [] { qCDebug(lcApp) << "session secrets loaded"; });
    // Whatever ends the application ends the account's session first.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &AppDelegate::endSession);
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}

FMAccountSession* AppDelegate::startSession(const QString& userId) {
    endSession();
    m_session = std::make_unique<FMAccountSession>(userId);
    m_session->start();
    return m_session.get();
}

void AppDelegate::endSession() {
    if (!m_session) return;
    m_session->end();
    m_session.reset();
}
