/*
 * Gathers announcements of new messages into fewer conversation-list reloads. messageAnnounced
 * notes the conversations, restarts the quiet clock and queues a check; the timer leads to
 * checksDue, which removes the due entries and lets notifyNewMsg decide whether to post. The
 * shared state is guarded by m_lock, and the functions ending in Locked expect the caller to hold
 * it. Notifications go out after the lock is released, because the mutex is not recursive and a
 * receiver may call back into this object.
 */
#include "storage/FMNewMsgBurst.h"

#include "foundation/FMAfterCommit.h"
#include "foundation/FMChanges.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMNotificationCenter.h"

#include <algorithm>
#include <utility>
#include <cmath>

FMNewMsgBurst::FMNewMsgBurst() = default;

FMNewMsgBurst& FMNewMsgBurst::shared() {
    static FMNewMsgBurst instance;
    return instance;
}

void FMNewMsgBurst::setClock(std::shared_ptr<JXTimerSource> clock) {
    std::shared_ptr<JXTimerSource::Timer> timer;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_clock = std::move(clock);
        stopLocked();
        m_unreloadMsgCount = 0;
        m_touched.clear();
        m_touchedAll = false;
        // The checks asked for on the other clock are dropped with its timer.
        m_checks.clear();
        // A callback of the old timer may already be on its way; it carries the former number and
        // returns without touching the new queue.
        ++m_generation;
        // Moving the timer out leaves m_timer null, so the next armLocked sets one on the new
        // clock.
        timer = std::move(m_timer);
    }
    if (timer) timer->invalidate();
}

// Reads m_clock, so this and now() are called with m_lock held.
std::shared_ptr<JXTimerSource> FMNewMsgBurst::source() const { return m_clock ? m_clock : JXTimerSource::shared(); }

qint64 FMNewMsgBurst::now() const { return std::llround(source()->monotonic() * 1000.0); }

// Quarters begin at one: 0 to 249 ms read 0.25, 250 ms reads 0.5 and 500 ms reads 0.75, the first
// step above kQuietSeconds. A clock that went back counts as no time passed.
float FMNewMsgBurst::ticksLocked() const {
    if (!m_running) return 0;
    const qint64 elapsed = std::max<qint64>(0, now() - m_startMs);
    // the first tick comes at once
    return float(elapsed / kTickMs + 1) * 0.25f;
}

void FMNewMsgBurst::stopLocked() {
    m_running = false;
    m_base = 0;
}

void FMNewMsgBurst::messageAnnounced(const QString& conversationId, const QString& alsoShownIn) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Once the whole list has to be re-read, single ids add nothing and are no longer collected.
    if (conversationId.isEmpty()) m_touchedAll = true;
    else if (!m_touchedAll) {
        m_touched.insert(conversationId);
        if (!alsoShownIn.isEmpty()) m_touched.insert(alsoShownIn);
    }
    stopLocked();
    m_startMs = now();
    m_running = true;
    ++m_unreloadMsgCount;
    const qint64 due = m_startMs + kCheckDelayMs;
    if (m_checks.empty() || due > m_checks.back())
        m_checks.push_back(due);
    else if (due < m_checks.back()) // the clock went back: keep the queue in order
        m_checks.insert(std::upper_bound(m_checks.begin(), m_checks.end(), due), due);
    armLocked();
}

int FMNewMsgBurst::pendingChecks() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_checks.size());
}

void FMNewMsgBurst::armLocked() {
    if (m_checks.empty()) return;
    const qint64 due = m_checks.front();
    // A timer set for the same time or earlier will do: when it fires, checksDue arms the next one
    // for whatever still waits.
    if (m_timer && m_timer->isValid() && m_timerDue <= due) return;
    if (m_timer) m_timer->invalidate();
    m_timerDue = due;
    const quint64 generation = m_generation;
    // An overdue check gets a delay of zero instead of a negative one.
    m_timer = source()->schedule(double(std::max<qint64>(0, due - now())) / 1000.0, false, [generation] {
        FMNewMsgBurst& burst = FMNewMsgBurst::shared();
        {
            std::lock_guard<std::mutex> lock(burst.m_lock);
            if (generation != burst.m_generation) return;
        }
        burst.checksDue();
    });
}

void FMNewMsgBurst::checksDue() {
    bool check = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The fired timer is dropped before armLocked runs, which could otherwise take it for one
        // still waiting and set no new one.
        m_timer.reset();
        const qint64 at = now();
        while (!m_checks.empty() && m_checks.front() <= at) {
            m_checks.pop_front();
            check = true;
        }
        // If the timer fired early, nothing was removed above, and this sets another for the time
        // left.
        armLocked();
    }
    // Several checks due together find the same state: after the first,
    // the count is zero and the clock stopped, so the others do nothing.
    if (check) notifyNewMsg();
}

bool FMNewMsgBurst::msgTimer() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running;
}

float FMNewMsgBurst::lastMsgTime() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_base + ticksLocked();
}

void FMNewMsgBurst::setLastMsgTime(float value) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Stores the difference, so a read now returns value and later ticks add to it. Setting 0 when
    // the ticks stand at 0.5 stores -0.5, and the next tick reads 0.25.
    m_base = value - ticksLocked();
}

qint64 FMNewMsgBurst::unreloadMsgCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_unreloadMsgCount;
}

void FMNewMsgBurst::setUnreloadMsgCount(qint64 value) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_unreloadMsgCount = value;
}

void FMNewMsgBurst::batchStored() {
    FMAfterCommit::run(
        [] { FMNotificationCenter::defaultCenter().postNotificationName(FMNotificationNames::xmppAllMsgNotifaction); });
}

void FMNewMsgBurst::notifyNewMsg() {
    QSet<QString> touched;
    bool all = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const float quiet = m_base + ticksLocked();
        // With messages 100 ms apart, the check 750 ms after the first finds a quiet time of 0.25
        // and returns while fewer than 51 are waiting. Count and ids stay for a later check; the
        // one queued by the last message reads 1.0 and posts.
        if (!(quiet > kQuietSeconds || m_unreloadMsgCount >= kReloadCount)) return;
        m_unreloadMsgCount = 0;
        stopLocked();
        touched = std::exchange(m_touched, {});
        // With no id recorded, for instance when the count was set from outside, the whole list is
        // reloaded, as there is no single row to name.
        all = std::exchange(m_touchedAll, false) || touched.isEmpty();
    }
    FMNotificationCenter::defaultCenter().postNotificationName(FMNotificationNames::xmppAllMsgNotifaction);
    // The list re-reads the rows of the conversations the burst announced
    // (a sign-in's backlog reloads every 51 messages: a read of all of
    // thousands of rows each time held the list back for seconds).
    if (all) {
        FMChangeHub::postConversation(QString(), FMConversationUpdate::Reloaded);
        return;
    }
    for (const QString& id : std::as_const(touched)) FMChangeHub::postConversation(id, FMConversationUpdate::Changed);
}
