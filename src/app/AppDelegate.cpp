#include "app/AppDelegate.h"

#include "contacts/FMNickManager.h"
#include "im/JXRoomRemind.h"
#include "im/JXXMPP.h"
#include "encryption/FMEncryptionManager.h"
#include "storage/FMMessageStoreHooks.h"

#include <QCoreApplication>
#include <QTimer>

void AppDelegate::applicationDidFinishLaunching() {
    // Messages are encrypted and decrypted on their way to and from the wire.
    FMEncryptionManager::install();
    FMMessageStoreHooks::installForEncryption();
    // Key messages and read receipts go out through the IM session.
    JXXMPP::install();
    // Names shown for people come from the contacts' display-name rules.
    FMNickManager::install();
    // The open chat window hears of group control messages before they are stored.
    JXRoomRemind::install();
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}
