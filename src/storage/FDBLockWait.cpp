#include "storage/FDBLockWait.h"

#include "foundation/FMLog.h"
#include "foundation/FMReports.h"
#include "foundation/JXTimerSource.h"
#include "storage/FDBDatabase.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

FDBLockWait::FDBLockWait(FDBDatabase& db) : m_db(db) {}

FDBLockWait::~FDBLockWait() {
    *m_alive = false;
    if (m_retry) m_retry->cancel();
    // What waits goes with the session; the person's actions stay on disk.
    if (!m_told.isNull()) FMReports::send(FMReport::Kind::StoreFree);
}

FDBLockWait::Outcome FDBLockWait::attempt(const std::function<bool()>& block, FDBDatabase::Fault* fault) {
    if (fault) *fault = FDBDatabase::Fault::None;
    if (!block) return Outcome::Failed;
    const FDBDatabase::FaultWatch watch;
    // A write the lock refused inside a block that went on regardless
    // leaves nothing to commit of it: the level's fault decides.
    const bool kept = m_db.FDB_inTransaction(
        [&] { return block() && m_db.transactionFault() == FDBDatabase::Fault::None; });
    if (kept) {
        // A transaction that wrote nothing commits under the lock too: the
        // hold ends once the file's write lock can be had.
        if (m_writes.isEmpty() && (m_since >= 0 || !m_told.isNull()) && m_db.writeLockFree()) letGo();
        return Outcome::Kept;
    }
    if (fault) *fault = watch.fault();
    return watch.fault() == FDBDatabase::Fault::Busy ? Outcome::Held : Outcome::Failed;
}

FDBLockWait::Outcome FDBLockWait::write(Write w) {
    if (!w.block && w.action) w.block = w.action->write(owe());
    if (!w.block) return Outcome::Failed;
    auto fault = FDBDatabase::Fault::None;
    if (FDBDatabase::inTransactionHere()) {
        // The owner's level decides: a lock it meets is the owner's to keep.
        const Outcome outcome = attempt(w.block, &fault);
        if (outcome == Outcome::Kept && w.done)
            m_db.whenKept([done = std::move(w.done)] { done(Outcome::Kept, FDBDatabase::Fault::None); });
        else if (outcome == Outcome::Failed && w.done)
            w.done(outcome, fault);
        return outcome;
    }
    // Behind every write that waits: they go first, in the order they came.
    if (!w.otherAccount && !m_writes.isEmpty() && !writeWaiting()) {
        keep(std::move(w));
        return Outcome::Held;
    }
    const Outcome outcome = attempt(w.block, &fault);
    if (outcome != Outcome::Held) {
        if (w.done) w.done(outcome, fault);
        return outcome;
    }
    keep(std::move(w));
    return Outcome::Held;
}

void FDBLockWait::keep(Write w) {
    int what = Nothing;
    if (w.action) what = w.action->isDeletion() ? Deletion : Changes;
    else if (w.person) what = Changes;
    const bool whole = !w.lane && !w.retry;
    if (w.lane) {
        JXSliceScheduler::shared().hold(w.lane);
        m_waiters.append([weak = std::weak_ptr<JXSliceScheduler::Lane>(w.lane)] {
            if (const auto held = weak.lock()) JXSliceScheduler::shared().release(held);
        });
    } else if (w.retry) {
        m_waiters.append(std::move(w.retry));
    } else {
        // On disk before the person is told it is kept.
        const quint64 journaled = w.action ? m_journal.append(*w.action) : 0;
        m_writes.append({std::move(w.block), std::move(w.done), journaled});
    }
    // Behind writes being written now: written with them unless the lock comes back.
    if (m_draining && whole) return;
    met(what);
    arm();
}

void FDBLockWait::letGo() {
    m_since = -1;
    m_waitsFor = Nothing;
    if (!std::exchange(m_told, QString()).isNull()) FMReports::send(FMReport::Kind::StoreFree);
}

void FDBLockWait::met(int what) {
    const double now = JXTimerSource::shared()->monotonic();
    if (m_since < 0) {
        m_since = now;
        qCWarning(lcStorage) << "FDBDatabase: writes wait: another process holds the account's database";
    }
    m_waitsFor |= what;
    // At once for what the person chose; the store's own writes after a while.
    if (m_waitsFor == Nothing && now - m_since < kTellAfterSeconds) return;
    const QString subject = m_waitsFor == (Deletion | Changes) ? QStringLiteral("deletionAndChanges")
                            : m_waitsFor == Deletion            ? QStringLiteral("deletion")
                            : m_waitsFor == Changes             ? QStringLiteral("changes")
                                                                : QStringLiteral("messages");
    if (subject == m_told) return;
    m_told = subject;
    FMReports::send(FMReport::Kind::StoreBusy, subject);
}

void FDBLockWait::arm() {
    if (m_retry && m_retry->isActive()) return;
    if (!m_retryLane) m_retryLane = std::make_shared<JXSliceScheduler::Lane>();
    // A job of the session's: its end takes what waits along.
    m_retry = JXSliceScheduler::shared().startAfter(kRetrySeconds, m_retryLane, nullptr,
                                                    [this, alive = std::weak_ptr<bool>(m_alive)](const auto&) {
                                                        if (alive.lock()) retry();
                                                        return false;
                                                    });
}

bool FDBLockWait::writeWaiting() {
    // A write that comes while these are written (what their changes set
    // off) goes behind them, and this loop writes it too.
    if (m_draining) return false;
    const QScopedValueRollback<bool> draining(m_draining, true);
    // The first the lock still stops keeps its place and every one after it.
    bool wrote = false;
    while (!m_writes.isEmpty()) {
        auto fault = FDBDatabase::Fault::None;
        const std::function<bool()> block = m_writes.first().block;
        const Outcome outcome = attempt(block, &fault);
        if (outcome == Outcome::Held) {
            met();
            return false;
        }
        const Kept written = m_writes.takeFirst();
        wrote = true;
        m_journal.done(written.journaled);
        if (written.done) written.done(outcome, fault);
    }
    // What waited is written: the lock is gone.
    if (wrote && m_since >= 0) letGo();
    return true;
}

void FDBLockWait::retry() {
    m_retry.reset();
    // Nothing is run again while the file's write lock cannot be had.
    if (!m_db.writeLockFree()) {
        met();
        arm();
        return;
    }
    // The kept writes first, in order; while the lock still stops one, the
    // others wait with them.
    if (!writeWaiting()) {
        arm();
        return;
    }
    letGo();
    for (const auto& waiter : std::exchange(m_waiters, {})) waiter();
}

std::function<void(std::function<void()>)> FDBLockWait::owe() {
    return [this, alive = std::weak_ptr<bool>(m_alive)](std::function<void()> receipt) {
        if (!alive.lock() || !receipt) return;
        if (m_receiptsLeave) receipt();
        else m_owed.append(std::move(receipt));
    };
}

void FDBLockWait::opened(const QString& databasePath) {
    if (databasePath.isEmpty() || (m_journal.isOpen() && databasePath == m_journalFor)) return;
    m_journalFor = databasePath;
    QList<FDBActionJournal::Entry> entries = m_journal.open(databasePath);
    // Those still waiting in this session's queue keep their place there.
    entries.removeIf([&](const FDBActionJournal::Entry& e) {
        return std::any_of(m_writes.cbegin(), m_writes.cend(), [&](const Kept& k) { return k.journaled == e.seq; });
    });
    if (entries.isEmpty()) return;
    qCInfo(lcStorage) << "FDBDatabase: applying" << entries.size() << "actions an earlier session left waiting";
    // At the head of the queue, before any other writer of this session.
    QList<Kept> earlier;
    int what = Nothing;
    for (const FDBActionJournal::Entry& e : entries) {
        earlier.append({e.action.write(owe()), {}, e.seq});
        what |= e.action.isDeletion() ? Deletion : Changes;
    }
    m_writes = earlier + m_writes;
    if (writeWaiting()) return;
    met(what);
    arm();
}

void FDBLockWait::closed() {
    m_journal.close();
    m_receiptsLeave = false; // until the next session's IM is up
}

void FDBLockWait::receiptsMayLeave(bool may) {
    m_receiptsLeave = may;
    if (!may) return;
    for (const auto& receipt : std::exchange(m_owed, {})) receipt();
}
