#include "app/AppDelegate.h"

#include "security/FMEncryptionManager.h"

#include <QCoreApplication>
#include <QTimer>

void AppDelegate::applicationDidFinishLaunching() {
    // Messages are encrypted and decrypted on their way to and from the wire.
    FMEncryptionManager::install();
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}
