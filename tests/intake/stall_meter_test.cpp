// The stall meter the window's tests bound: the main thread's own work and
// its waits count, the turns other processes take on its processor do not.

#include "support/StallMeter.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

// Runs the loop for `ms` of real time.
void turnFor(int ms) {
    QElapsedTimer t;
    t.start();
    quibtest::waitUntil([&] { return t.elapsed() >= ms; }, ms + 5000);
}

} // namespace

TEST(StallMeter, TheThreadsOwnWorkAndItsWaitsCountWhole) {
    struct Case {
        const char* what;
        std::function<void()> hold;
    };
    const std::vector<Case> cases = {
        {"its own work", [] {
             QElapsedTimer t;
             t.start();
             volatile quint64 n = 0;
             while (t.elapsed() < 300) ++n;
         }},
        {"a sleep", [] { QThread::msleep(300); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quibtest::StallMeter stalls;
        turnFor(30);
        c.hold();
        turnFor(30);
        EXPECT_GE(stalls.longest, 250);
    }
}

// A hundred busy threads share the main thread's one processor, as a build
// beside the suite would: the thread waits its turn long past the bound,
// which is no stall of its own.
TEST(StallMeter, OtherThreadsTurnsOnItsProcessorAreNoStall) {
    if (access("/proc/thread-self/schedstat", R_OK) != 0) GTEST_SKIP() << "the kernel tells no waits for a turn";
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &before)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<bool> spin{true};
    std::vector<std::thread> busy;
    for (int i = 0; i < 100; ++i)
        busy.emplace_back([&] {
            while (spin.load(std::memory_order_relaxed)) {
            }
        });
    quibtest::StallMeter stalls;
    QElapsedTimer since;
    qint64 rawLongest = 0;
    QTimer raw;
    raw.setInterval(5);
    QObject::connect(&raw, &QTimer::timeout, [&] { rawLongest = std::max(rawLongest, since.restart()); });
    since.start();
    raw.start();
    turnFor(600);
    raw.stop();
    spin = false;
    for (auto& t : busy) t.join();
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_GE(rawLongest, 100) << "the loop waited its turn long";
    EXPECT_LT(stalls.longest, quibtest::kLongestStallMs) << "the loop's gaps as the clock saw them: " << rawLongest
                                                         << " ms";
}
