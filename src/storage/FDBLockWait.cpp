#include "storage/FDBLockWait.h"

#include "foundation/FMLog.h"
#include "foundation/FMReports.h"
#include "foundation/JXTimerSource.h"
#include "storage/FDBDatabase.h"

#include <utility>

FDBLockWait::FDBLockWait(FDBDatabase& db) : m_db(db) {}

FDBLockWait::~FDBLockWait() {
    *m_alive = false;
    if (m_retry) m_retry->cancel();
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
        letGo();
        return Outcome::Kept;
    }
    if (fault) *fault = watch.fault();
    return watch.fault() == FDBDatabase::Fault::Busy ? Outcome::Held : Outcome::Failed;
}

void FDBLockWait::write(std::function<bool()> block, Done done) {
    if (!block) return;
    auto fault = FDBDatabase::Fault::None;
    // Inside a level of the caller's the write is that level's, and so is a lock it meets.
    if (FDBDatabase::inTransactionHere()) {
        const Outcome outcome = attempt(block, &fault);
        if (done) done(outcome, fault);
        return;
    }
    // Behind the writes that wait: they are written in the order they came.
    if (m_writes.isEmpty()) {
        const Outcome outcome = attempt(block, &fault);
        if (outcome != Outcome::Held) {
            if (done) done(outcome, fault);
            return;
        }
        met();
    }
    m_writes.append({std::move(block), std::move(done)});
    arm();
}

FDBLockWait::Outcome FDBLockWait::writeSlice(const std::shared_ptr<JXSliceScheduler::Lane>& lane,
                                             const std::function<bool()>& block) {
    const Outcome outcome = attempt(block);
    if (outcome != Outcome::Held || !lane) return outcome;
    JXSliceScheduler::shared().hold(lane);
    m_waiters.append([weak = std::weak_ptr<JXSliceScheduler::Lane>(lane)] {
        if (const auto held = weak.lock()) JXSliceScheduler::shared().release(held);
    });
    met();
    arm();
    return outcome;
}

void FDBLockWait::retryWhenFree(std::function<void()> retry) {
    if (retry) m_waiters.append(std::move(retry));
    met();
    arm();
}

void FDBLockWait::letGo() {
    m_since = -1;
    m_told = false;
}

void FDBLockWait::met() {
    const double now = JXTimerSource::shared()->monotonic();
    if (m_since < 0) {
        m_since = now;
        qCWarning(lcStorage) << "FDBDatabase: another process has locked the account's database; its writes wait";
    }
    if (!m_told && now - m_since >= kTellAfterSeconds) {
        m_told = true;
        FMReports::send(FMReport::Kind::StoreBusy);
    }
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
    // The first the lock still stops keeps its place and every one after it.
    while (!m_writes.isEmpty()) {
        auto fault = FDBDatabase::Fault::None;
        const Outcome outcome = attempt(m_writes.first().block, &fault);
        if (outcome == Outcome::Held) {
            met();
            return false;
        }
        const Kept written = m_writes.takeFirst();
        if (written.done) written.done(outcome, fault);
    }
    return true;
}

void FDBLockWait::retry() {
    m_retry.reset();
    // The kept writes first, in order; while the lock still stops one, the
    // others wait with them.
    if (!writeWaiting()) {
        arm();
        return;
    }
    for (const auto& waiter : std::exchange(m_waiters, {})) waiter();
}
