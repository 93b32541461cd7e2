#include "storage/FMMessageExpiry.h"

#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"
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
    m_timer = JXTimerSource::shared()->schedule(m_intervalMs / 1000.0, true, [this] { beginPass(); });
    beginPass();
}

void FMMessageExpiry::stop() {
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    // A pass under way goes no further.
    if (m_pass) m_pass->cancel();
    m_pass.reset();
    m_left.clear();
}

void FMMessageExpiry::beginPass() {
    if (m_pass && m_pass->isActive()) return; // the last pass is still under way
    m_left.clear(); // what a pass ended early left
    m_pass = JXSliceScheduler::shared().post(FDBDatabase::shared()->writeLane(), nullptr,
                                             [this](const JXSliceScheduler::Turn& turn) { return runSlice(turn); });
}

bool FMMessageExpiry::runSlice(const JXSliceScheduler::Turn& turn) {
    if (m_left.isEmpty()) {
        if (!FDBDatabase::shared()->db()) return false; // nobody signed in yet
        m_left = FDBServer::expiringTables();
    }
    const auto db = FDBDatabase::shared();
    while (!m_left.isEmpty()) {
        QString key;
        bool removed = false;
        // A table's removal in one transaction. One a lock another process
        // holds stops keeps its place: the lane waits for the file, and the
        // pass goes on from it then.
        if (FDBServer::holdsExpired(m_left.first())) {
            const auto outcome = db->lockWait().write({.block = [&] {
                removed = FDBServer::removeExpiredFromTable(m_left.first(), &key);
                return true;
            }, .lane = db->writeLane()});
            if (outcome == FDBLockWait::Outcome::Held) return true;
            removed = removed && outcome == FDBLockWait::Outcome::Kept;
        }
        m_left.removeFirst();
        if (removed) FMStoreChanges::historyChanged(key);
        if (turn.spent()) break;
    }
    return !m_left.isEmpty();
}

QStringList FMMessageExpiry::sweep() {
    if (!FDBDatabase::shared()->db()) return {}; // nobody signed in yet
    const QStringList keys = FDBServer::removeAllExpiredMsg();
    for (const QString& key : keys) FMStoreChanges::historyChanged(key);
    return keys;
}
