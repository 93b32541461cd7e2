#include "storage/FMMessageExpiry.h"

#include "foundation/FMChanges.h"
#include "foundation/FMNotification.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FMStoreChanges.h"

FMMessageExpiry& FMMessageExpiry::shared() {
    static FMMessageExpiry instance;
    return instance;
}

FMMessageExpiry::FMMessageExpiry() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { sweep(); });
}

void FMMessageExpiry::start(int intervalMs) {
    m_timer.start(intervalMs > 0 ? intervalMs : kDefaultIntervalMs);
    sweep();
}

void FMMessageExpiry::stop() {
    m_timer.stop();
}

QStringList FMMessageExpiry::sweep() {
    if (!FDBDatabase::shared()->db()) return {}; // nobody signed in yet
    const QStringList keys = FDBServer::removeAllExpiredMsg();
    auto hub = FMNotification::sharedInstance();
    for (const QString& key : keys) FMStoreChanges::historyChanged(key);
    return keys;
}
