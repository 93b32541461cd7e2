#include "storage/FMMessageExpiry.h"

#include "foundation/FMDispatch.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FMStoreChanges.h"

#include <QElapsedTimer>

FMMessageExpiry& FMMessageExpiry::shared() {
    static FMMessageExpiry instance;
    return instance;
}

FMMessageExpiry::FMMessageExpiry() = default;

void FMMessageExpiry::start(int intervalMs) {
    stop();
    m_intervalMs = intervalMs > 0 ? intervalMs : kDefaultIntervalMs;
    m_timer = JXTimerSource::shared()->schedule(m_intervalMs / 1000.0, true, [this] { beginPass(); });
    const quint64 generation = m_generation;
    FMDispatch::mainAsync([this, generation] {
        if (generation == m_generation) beginPass();
    });
}

void FMMessageExpiry::stop() {
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    m_left.clear();
    ++m_generation; // slices and passes already queued do nothing
}

void FMMessageExpiry::beginPass() {
    if (!m_left.isEmpty()) return; // the last pass is still under way
    if (!FDBDatabase::shared()->db()) return; // nobody signed in yet
    m_left = FDBServer::expiringTables();
    runSlice();
}

void FMMessageExpiry::runSlice() {
    QElapsedTimer spent;
    spent.start();
    while (!m_left.isEmpty()) {
        QString key;
        if (FDBServer::removeExpiredFromTable(m_left.takeFirst(), &key)) FMStoreChanges::historyChanged(key);
        if (spent.elapsed() >= kSliceMs) break;
    }
    if (m_left.isEmpty()) return;
    const quint64 generation = m_generation;
    FMDispatch::mainAsync([this, generation] {
        if (generation == m_generation) runSlice();
    });
}

QStringList FMMessageExpiry::sweep() {
    if (!FDBDatabase::shared()->db()) return {}; // nobody signed in yet
    const QStringList keys = FDBServer::removeAllExpiredMsg();
    for (const QString& key : keys) FMStoreChanges::historyChanged(key);
    return keys;
}
