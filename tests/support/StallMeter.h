#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace quibtest {

// The longest stall the main thread may have while work of the account goes
// on. An instrumented build runs several times slower; its bound still lies
// far below the stalls it catches (seconds of real time).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kLongestStallMs = 2000;
#else
inline constexpr int kLongestStallMs = 100;
#endif

// The longest the main thread's loop went without turning: a timer of the
// toolkit that cannot fire while the thread is held. The time the thread
// was ready but another process had the processor (a build beside the
// suite) is not the thread's stall and is left out, as the kernel counts
// it; a thread held by its own work, a sleep or a wait still counts whole.
struct StallMeter {
    QTimer timer;
    QElapsedTimer since;
    qint64 longest = 0;
    StallMeter() : m_schedstat(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        reset();
        timer.start();
    }
    ~StallMeter() {
        if (m_schedstat >= 0) ::close(m_schedstat);
    }
    StallMeter(const StallMeter&) = delete;
    StallMeter& operator=(const StallMeter&) = delete;
    void reset() {
        since.restart();
        m_waited = waitedNs();
        longest = 0;
    }

private:
    void tick() {
        const qint64 gap = since.nsecsElapsed();
        since.restart();
        const qint64 waited = waitedNs();
        const qint64 held = gap - std::clamp<qint64>(waited - m_waited, 0, gap);
        m_waited = waited;
        longest = std::max(longest, held / 1000000);
    }
    // Nanoseconds the main thread has waited, ready, for a processor (the
    // second field of its schedstat); 0 where the kernel does not say.
    qint64 waitedNs() const {
        if (m_schedstat < 0) return 0;
        char text[128];
        const ssize_t n = ::pread(m_schedstat, text, sizeof text - 1, 0);
        if (n <= 0) return 0;
        text[n] = '\0';
        char* end = nullptr;
        std::strtoll(text, &end, 10);
        return std::strtoll(end, nullptr, 10);
    }

    int m_schedstat;
    qint64 m_waited = 0;
};

} // namespace quibtest
