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

FMMessageExpiry::FMMessageExpiry() = default;

void FMMessageExpiry::start(int intervalMs) {
    stop();
    m_intervalMs = intervalMs > 0 ? intervalMs : kDefaultIntervalMs;
    m_timer = JXTimerSource::shared()->schedule(m_intervalMs / 1000.0, true, [this] { sweep(); });
    sweep();
}

void FMMessageExpiry::stop() {
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
}

QStringList FMMessageExpiry::sweep() {
    if (!FDBDatabase::shared()->db()) return {}; // nobody signed in yet
    const QStringList keys = FDBServer::removeAllExpiredMsg();
    auto hub = FMNotification::sharedInstance();
    for (const QString& key : keys) FMStoreChanges::historyChanged(key);
    return keys;
}
