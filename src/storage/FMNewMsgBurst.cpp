#include "storage/FMNewMsgBurst.h"

#include "foundation/FMChanges.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMDispatch.h"
#include "foundation/FMNotificationCenter.h"

#include <QElapsedTimer>
#include <cmath>

namespace {
qint64 monotonicMs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}
} // namespace

FMNewMsgBurst::FMNewMsgBurst() = default;

FMNewMsgBurst& FMNewMsgBurst::shared() {
    static FMNewMsgBurst instance;
    return instance;
}

void FMNewMsgBurst::setClock(Clock clock) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_clock = std::move(clock);
    stopLocked();
    m_unreloadMsgCount = 0;
}

qint64 FMNewMsgBurst::now() const {
    return m_clock.nowMs ? m_clock.nowMs() : monotonicMs();
}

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
    std::function<void(int, std::function<void()>)> after;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        stopLocked();
        m_startMs = now();
        m_running = true;
        ++m_unreloadMsgCount;
        after = m_clock.after;
    }
    auto check = [] { FMNewMsgBurst::shared().notifyNewMsg(); };
    if (after) after(kCheckDelayMs, check);
    else FMDispatch::mainAfter(kCheckDelayMs, check);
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
