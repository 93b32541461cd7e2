/*
 * Runs queued write jobs in order, slice by slice, over the turns of the shared scheduler. add()
 * starts a run only when the queue is idle; runSlices() keeps a job at the front until its slice
 * returns false, and reports whether jobs remain. The scheduled callback holds a weak reference,
 * so it does not keep the queue alive.
 */
#include "storage/FDBWriteSlices.h"

#include <algorithm>
#include <utility>

void FDBWriteSlices::add(const QObject* context, Slice job) {
    auto entry = std::make_shared<Job>();
    entry->slice = std::move(job);
    entry->context = context;
    // Tells a job given no context, which stays queued, from one whose context has since gone,
    // which is dropped.
    entry->watched = context != nullptr;
    const bool idle = m_jobs.isEmpty();
    m_jobs.append(entry);
    // A queue under way takes it in its turn; an idle one runs its first
    // slice now, the rest on the next turns.
    if (!idle || m_running) return;
    JXSliceScheduler::shared().start(nullptr, [weak = weak_from_this(), first = true](const auto& turn) mutable {
        const auto self = weak.lock();
        return self && self->runSlices(turn, std::exchange(first, false));
    });
}

bool FDBWriteSlices::isFreeFor(const QObject* context) const {
    return std::all_of(m_jobs.cbegin(), m_jobs.cend(), [context](const auto& job) {
        return job->context == context || (job->watched && !job->context);
    });
}

bool FDBWriteSlices::runSlices(const JXSliceScheduler::Turn& turn, bool once) {
    m_running = true;
    const auto gone = [](const auto& job) { return job->watched && !job->context; };
    for (m_jobs.removeIf(gone); !m_jobs.isEmpty(); m_jobs.removeIf(gone)) {
        const std::shared_ptr<Job> job = m_jobs.first();
        if (!job->slice(turn)) m_jobs.removeFirst();
        if (once || turn.spent()) break;
    }
    m_jobs.removeIf(gone);
    m_running = false;
    return !m_jobs.isEmpty();
}
