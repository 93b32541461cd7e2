#include "foundation/JXSliceScheduler.h"

#include "foundation/FMDispatch.h"
#include "foundation/JXTimerSource.h"

#include <algorithm>

JXSliceScheduler::Turn::Turn(std::shared_ptr<JXTimerSource> clock, double deadline)
    : m_clock(std::move(clock)), m_deadline(deadline) {}

bool JXSliceScheduler::Turn::spent() const { return m_clock->monotonic() >= m_deadline; }

JXSliceScheduler& JXSliceScheduler::shared() {
    static JXSliceScheduler scheduler;
    return scheduler;
}

JXSliceScheduler::Turn JXSliceScheduler::newTurn() {
    auto clock = JXTimerSource::shared();
    const double deadline = clock->monotonic() + kBudgetSeconds;
    return Turn(std::move(clock), deadline);
}

std::shared_ptr<JXSliceScheduler::Job> JXSliceScheduler::newJob(const QObject* context, Slice slice) {
    auto job = std::make_shared<Job>();
    job->m_slice = std::move(slice);
    job->m_context = context;
    job->m_watched = context != nullptr;
    return job;
}

std::shared_ptr<JXSliceScheduler::Job> JXSliceScheduler::post(const QObject* context, Slice slice) {
    auto job = newJob(context, std::move(slice));
    m_jobs.append(job);
    requestTurn();
    return job;
}

std::shared_ptr<JXSliceScheduler::Job> JXSliceScheduler::start(const QObject* context, Slice slice) {
    auto job = newJob(context, std::move(slice));
    bool more = false;
    if (m_turn) {
        more = runSlice(*job, *m_turn);
    } else {
        const Turn turn = newTurn();
        m_turn = &turn;
        more = runSlice(*job, turn);
        m_turn = nullptr;
    }
    if (more) {
        m_jobs.append(job);
        requestTurn();
    }
    return job;
}

int JXSliceScheduler::pending() const {
    return int(std::count_if(m_jobs.cbegin(), m_jobs.cend(), [](const auto& job) {
        return job->m_active && (!job->m_watched || job->m_context);
    }));
}

bool JXSliceScheduler::runSlice(Job& job, const Turn& turn) {
    if (job.m_active && job.m_watched && !job.m_context) job.m_active = false;
    if (!job.m_active) return false;
    const bool more = job.m_slice(turn);
    if (!more) job.m_active = false;
    return job.m_active;
}

void JXSliceScheduler::requestTurn() {
    if (m_turnRequested) return;
    m_turnRequested = true;
    FMDispatch::mainAsync([this] { runTurn(); });
}

void JXSliceScheduler::runTurn() {
    m_turnRequested = false;
    // A slice that turns the loop itself: the turn under way goes on.
    if (m_turn) return;
    const Turn turn = newTurn();
    m_turn = &turn;
    while (!m_jobs.isEmpty()) {
        const std::shared_ptr<Job> job = m_jobs.takeFirst();
        if (runSlice(*job, turn)) m_jobs.append(job);
        if (turn.spent()) break;
    }
    m_turn = nullptr;
    if (!m_jobs.isEmpty()) requestTurn();
}
