/*
 * Splits long work into slices on the main loop, so that many jobs share a limited time per turn.
 * A job joins the end of its lane and only the front job of a lane runs, which keeps a lane's jobs
 * in order. Each turn goes round the listed lanes one slice at a time until the budget is spent,
 * then asks for another turn. Starting a job runs its first slice at once, if it is at the front,
 * out of the same budget. Nothing is locked, so all calls belong on the thread that runs the
 * turns.
 */
#include "foundation/JXSliceScheduler.h"

#include "foundation/FMAccountScope.h"
#include "foundation/FMDispatch.h"

#include <QObject>

#include <algorithm>

JXSliceScheduler::Turn::Turn(std::shared_ptr<JXTimerSource> clock, double deadline)
    : m_clock(std::move(clock)), m_deadline(deadline) {}

// A slice has to ask this itself and return in time, as the scheduler cannot interrupt it.
bool JXSliceScheduler::Turn::spent() const { return m_clock->monotonic() >= m_deadline; }

JXSliceScheduler::Job::~Job() { QObject::disconnect(m_contextWatch); }

// The job stays in its lane's list; front() or runSlice() removes it later.
void JXSliceScheduler::Job::cancel() {
    if (!m_active) return;
    // Cleared first, so a second cancel() reached from the steps below returns at once.
    m_active = false;
    QObject::disconnect(m_contextWatch);
    if (m_wait) m_wait->invalidate();
    m_wait.reset();
    // A slice under way lets go of itself once it returns.
    if (!m_running) m_slice = nullptr;
}

// Cancelled jobs can linger in the list, so its size would count too many.
int JXSliceScheduler::Lane::pending() const {
    return int(std::count_if(m_jobs.cbegin(), m_jobs.cend(), [](const auto& job) { return job->m_active; }));
}

JXSliceScheduler& JXSliceScheduler::shared() {
    static JXSliceScheduler scheduler;
    return scheduler;
}

JXSliceScheduler::JXSliceScheduler() {
    FMAccountScope::onWorkEnded([this](quint64 session) { endSession(session); });
}

std::shared_ptr<JXSliceScheduler::Job> JXSliceScheduler::newJob(const std::shared_ptr<Lane>& lane,
                                                                const QObject* context, Slice slice) {
    auto job = std::make_shared<Job>();
    job->m_lane = lane;
    job->m_session = FMAccountScope::current();
    // No session, no work of one; none either once its work has ended.
    if (!FMAccountScope::takesWork()) {
        // The caller still gets a job, already inactive, and never null; it is not queued and its
        // slice is not kept.
        job->m_active = false;
        return job;
    }
    job->m_slice = std::move(slice);
    // The weak pointer keeps the connection from holding the job for as long as the context lives.
    if (context)
        job->m_contextWatch = QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr<Job>(job)] {
            if (const auto gone = weak.lock()) gone->cancel();
        });
    return job;
}

void JXSliceScheduler::enter(const std::shared_ptr<Job>& job) {
    const auto lane = job->m_lane.lock();
    // A job does not own its lane. When the lane went away before a delayed job came due, the job
    // is cancelled.
    if (!lane) {
        job->cancel();
        return;
    }
    lane->m_jobs.append(job);
    list(lane);
}

void JXSliceScheduler::list(const std::shared_ptr<Lane>& lane) {
    // A held lane is left out here; release() lists it again if work is left.
    if (lane->m_held) return;
    // The flag keeps a lane from standing twice in m_lanes, which would give it two slices a
    // round.
    if (!lane->m_listed) {
        lane->m_listed = true;
        m_lanes.append(lane);
    }
    requestTurn();
}

std::shared_ptr<JXSliceScheduler::Job> JXSliceScheduler::post(const QObject* context, Slice slice) {
    // A lane of its own means the job waits behind no other job; being listed keeps that lane
    // alive.
    return post(std::make_shared<Lane>(), context, std::move(slice));
}

std::shared_ptr<JXSliceScheduler::Job> JXSliceScheduler::start(const QObject* context, Slice slice) {
    return start(std::make_shared<Lane>(), context, std::move(slice));
}

std::shared_ptr<JXSliceScheduler::Job> JXSliceScheduler::post(const std::shared_ptr<Lane>& lane,
                                                             const QObject* context, Slice slice) {
    auto job = newJob(lane, context, std::move(slice));
    if (job->m_active) enter(job);
    return job;
}

std::shared_ptr<JXSliceScheduler::Job> JXSliceScheduler::start(const std::shared_ptr<Lane>& lane,
                                                              const QObject* context, Slice slice) {
    auto job = post(lane, context, std::move(slice));
    // Queued first, so that jobs already in the lane stay ahead: then this runs nothing and the
    // job waits its turn.
    runNow(job);
    return job;
}

std::shared_ptr<JXSliceScheduler::Job> JXSliceScheduler::startAfter(double seconds, const std::shared_ptr<Lane>& lane,
                                                                   const QObject* context, Slice slice) {
    auto job = newJob(lane, context, std::move(slice));
    if (!job->m_active) return job;
    m_waiting.append(job);
    // m_waiting owns the job until it is due, while the timer holds it only weakly.
    job->m_wait = JXTimerSource::shared()->schedule(seconds, false, [this, weak = std::weak_ptr<Job>(job)] {
        const auto due = weak.lock();
        if (!due) return;
        m_waiting.removeOne(due);
        due->m_wait.reset();
        if (!due->m_active) return;
        enter(due);
        runNow(due);
    });
    return job;
}

bool JXSliceScheduler::runNow(const std::shared_ptr<Job>& job) {
    const auto lane = job ? job->m_lane.lock() : nullptr;
    // A lane that is already running is refused, so a slice starting a job on its own lane does
    // not nest; that job waits in the queue.
    if (!lane || !job->m_active || lane->m_running || lane->m_held || front(*lane) != job) return false;
    runSlice(lane, budget());
    // The rest (and a budget opened here) on the scheduler's next turn.
    requestTurn();
    return true;
}

bool JXSliceScheduler::runWithinBudget(const std::shared_ptr<Job>& job) {
    if (budget().spent()) {
        // What this turn of the loop had to spend is spent; the job waits.
        requestTurn();
        return false;
    }
    return runNow(job);
}

void JXSliceScheduler::hold(const std::shared_ptr<Lane>& lane) {
    // A flag and not a count: after two holds, one release sets the lane going. A slice under way
    // is not stopped.
    if (!lane || std::exchange(lane->m_held, true)) return;
    // The coming turn takes it off the listed lanes.
    m_held.append(lane);
}

void JXSliceScheduler::release(const std::shared_ptr<Lane>& lane) {
    if (!lane || !std::exchange(lane->m_held, false)) return;
    m_held.removeOne(lane);
    if (front(*lane)) list(lane);
}

// A lane held during this turn can still be listed and so stands in both lists. With 2 jobs in it
// the answer is 2, not 4.
int JXSliceScheduler::pending() const {
    int jobs = int(std::count_if(m_waiting.cbegin(), m_waiting.cend(), [](const auto& job) { return job->m_active; }));
    for (const auto& lane : m_lanes) jobs += lane->pending();
    for (const auto& lane : m_held)
        if (!lane->m_listed) jobs += lane->pending();
    return jobs;
}

std::shared_ptr<JXSliceScheduler::Job> JXSliceScheduler::front(Lane& lane) {
    while (!lane.m_jobs.isEmpty() && !lane.m_jobs.first()->m_active) lane.m_jobs.removeFirst();
    return lane.m_jobs.isEmpty() ? nullptr : lane.m_jobs.first();
}

bool JXSliceScheduler::runSlice(const std::shared_ptr<Lane>& lane, const Turn& turn) {
    // This copy keeps the job alive while its slice runs, whatever the slice does to the lane.
    const std::shared_ptr<Job> job = front(*lane);
    if (!job) return false;
    lane->m_running = true;
    job->m_running = true;
    // A count, because a slice may start a job on another lane and so run a slice inside its own.
    ++m_running;
    const bool more = job->m_slice(turn);
    --m_running;
    job->m_running = false;
    lane->m_running = false;
    if (!more || !job->m_active) {
        // Reached when the work is done or was cancelled during the slice. Only now, with the
        // slice returned, may its function be destroyed.
        job->m_active = false;
        QObject::disconnect(job->m_contextWatch);
        job->m_slice = nullptr;
        lane->m_jobs.removeOne(job);
    }
    return front(*lane) != nullptr;
}

// Starts and the following turn share one deadline: if the first call comes at 10.0 seconds, a
// start at 10.002 still gets the deadline counted from 10.0.
JXSliceScheduler::Turn JXSliceScheduler::budget() {
    auto clock = JXTimerSource::shared();
    // A budget is of one clock: one installed since is a new start.
    if (!m_budgetOpen || m_budgetClock.lock() != clock) {
        m_budgetOpen = true;
        m_budgetClock = clock;
        m_deadline = clock->monotonic() + kBudgetSeconds;
    }
    return Turn(std::move(clock), m_deadline);
}

void JXSliceScheduler::requestTurn() {
    if (m_turnRequested) return;
    m_turnRequested = true;
    FMDispatch::mainAsync([this] { runTurn(); });
}

void JXSliceScheduler::runTurn() {
    // Cleared before any slice runs, so that work posted by a slice can ask for the next turn.
    m_turnRequested = false;
    // A slice that turns the loop itself: the turn under way goes on.
    if (m_running > 0) return;
    m_lanes.removeIf([](const std::shared_ptr<Lane>& lane) {
        if (front(*lane) && !lane->m_held) return false;
        lane->m_listed = false;
        return true;
    });
    if (!m_lanes.isEmpty()) {
        // The budget a start of this turn of the loop opened, else a new
        // one; a slice at least, whatever is left of it.
        const Turn turn = budget();
        while (!m_lanes.isEmpty()) {
            // Held by a copy, since taking the lane off the list may drop its last other
            // reference.
            const std::shared_ptr<Lane> lane = m_lanes.first();
            if (lane->m_held) { // held by a slice of another lane
                m_lanes.removeOne(lane);
                lane->m_listed = false;
                continue;
            }
            // The lane stays marked as listed during its slice, so a job posted to it from inside
            // does not add it again.
            const bool more = runSlice(lane, turn);
            // Behind the others, or out.
            m_lanes.removeOne(lane);
            if (more && !lane->m_held) m_lanes.append(lane);
            else lane->m_listed = false;
            if (turn.spent()) break;
        }
    }
    // The next turn of the loop spends a budget of its own.
    m_budgetOpen = false;
    if (!m_lanes.isEmpty()) requestTurn();
}

void JXSliceScheduler::endSession(quint64 session) {
    if (session == 0) return;
    // For a job whose slice is running this only marks it; runSlice() clears it away when the
    // slice returns.
    const auto cancel = [session](const std::shared_ptr<Job>& job) {
        if (job->m_session == session) job->cancel();
    };
    // Copies: what a cancelled slice held goes now, and may post.
    auto lanes = m_lanes;
    for (const auto& lane : std::as_const(m_held))
        if (!lanes.contains(lane)) lanes << lane;
    for (const auto& lane : lanes) {
        const auto jobs = lane->m_jobs;
        for (const auto& job : jobs) cancel(job);
    }
    const auto waiting = m_waiting;
    for (const auto& job : waiting) cancel(job);
    // Their timers were invalidated by cancel() and will not take them out, so it is done here.
    m_waiting.removeIf([](const auto& job) { return !job->m_active; });
    // A lane held with nothing left to run is let go.
    m_held.removeIf([](const std::shared_ptr<Lane>& lane) {
        if (front(*lane)) return false;
        lane->m_held = false;
        return true;
    });
}
