#include "storage/FMNewMsgBurst.h"

#include "foundation/FMChanges.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMNotificationCenter.h"

#include <cmath>

FMNewMsgBurst::FMNewMsgBurst() = default;

FMNewMsgBurst& FMNewMsgBurst::shared() {
    static FMNewMsgBurst instance;
    return instance;
}

void FMNewMsgBurst::setClock(std::shared_ptr<JXTimerSource> clock) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_clock = std::move(clock);
    stopLocked();
    m_unreloadMsgCount = 0;
}

std::shared_ptr<JXTimerSource> FMNewMsgBurst::source() const { return m_clock ? m_clock : JXTimerSource::shared(); }

qint64 FMNewMsgBurst::now() const { return std::llround(source()->monotonic() * 1000.0); }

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

void FMNewMsgBurst::messageAnnounced() {
    std::shared_ptr<JXTimerSource> clock;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        stopLocked();
        m_startMs = now();
        m_running = true;
        ++m_unreloadMsgCount;
        clock = source();
    }
    clock->schedule(kCheckDelayMs / 1000.0, false, [] { FMNewMsgBurst::shared().notifyNewMsg(); });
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

void FMNewMsgBurst::notifyNewMsg() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const float quiet = m_base + ticksLocked();
        if (!(quiet > kQuietSeconds || m_unreloadMsgCount >= kReloadCount)) return;
        m_unreloadMsgCount = 0;
        stopLocked();
    }
    FMNotificationCenter::defaultCenter().postNotificationName(FMNotificationNames::xmppAllMsgNotifaction);
    FMChangeHub::postConversation(QString(), FMConversationUpdate::Reloaded);
}
