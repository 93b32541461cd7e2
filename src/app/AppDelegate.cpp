#include "app/AppDelegate.h"

#include "im/JXXMPP.h"
#include "security/FMEncryptionManager.h"
#include "storage/FMMessageStoreHooks.h"

#include <QCoreApplication>
#include <QTimer>

void AppDelegate::applicationDidFinishLaunching() {
    // Messages are encrypted and decrypted on their way to and from the wire.
    FMEncryptionManager::install();
    FMMessageStoreHooks::installForEncryption();
    // Key messages and read receipts go out through the IM session.
    JXXMPP::install();
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}
