#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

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
// toolkit that cannot fire while the thread is held.
struct StallMeter {
    QTimer timer;
    QElapsedTimer since;
    qint64 longest = 0;
    StallMeter() {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { longest = std::max(longest, since.restart()); });
        reset();
        timer.start();
    }
    void reset() {
        since.restart();
        longest = 0;
    }
};

} // namespace quibtest
