#include "app/AppDelegate.h"

#include "contacts/FMNickManager.h"
#include "im/JXRoomRemind.h"
#include "im/JXXMPP.h"
#include "encryption/FMEncryptionManager.h"
#include "presentation/FMDetailPane.h"
#include "session/StoreServices.h"
#include "storage/FMDisplayNames.h"
#include "storage/FMMessageSender.h"
#include "storage/FMMessageStoreHooks.h"
#include "storage/FMOpenConversation.h"
#include "storage/FMRoomReminders.h"

#include <QCoreApplication>
#include <QTimer>

void AppDelegate::applicationDidFinishLaunching() {
    // Messages are encrypted and decrypted on their way to and from the wire.
    FMEncryptionManager::install();
    FMMessageStoreHooks::installForEncryption();
    // Key messages go out through the IM session.
    JXXMPP::install();
    // --- store services (until the composition file takes them) ---
    // Read receipts and forwarded copies go out through the IM session.
    FMSender::set(&storeMessageSender());
    // Names shown for people come from the contacts' display-name rules.
    FMNames::set(&FMNickManager::displayNames());
    // The open chat window hears of group control messages before they are stored.
    FMRoomRemind::set(&JXRoomRemind::reminders());
    // Messages of the conversation on screen do not count as unread.
    FMOpenChat::set(&FMDetailPane::shared());
    // --- end of store services ---
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}
