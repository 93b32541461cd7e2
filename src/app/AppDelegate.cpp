#include "app/AppDelegate.h"

#include "security/FMEncryptionManager.h"
#include "storage/FMMessageStoreHooks.h"

#include <QCoreApplication>
#include <QTimer>

void AppDelegate::applicationDidFinishLaunching() {
    // Messages are encrypted and decrypted on their way to and from the wire.
    FMEncryptionManager::install();
    FMMessageStoreHooks::installForEncryption();
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}
