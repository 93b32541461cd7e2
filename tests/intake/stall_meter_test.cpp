// The stall meter the window's tests bound: the main thread's own work and
// its waits count, the turns other processes take on its processor do not.

#include "support/StallMeter.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <ctime>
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
             // 300 ms on a processor, however long other processes keep it
             // waiting for one (that wait is not the thread's stall).
             timespec at{};
             const auto cpuMs = [&] {
                 clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
                 return qint64(at.tv_sec) * 1000 + at.tv_nsec / 1000000;
             };
             const qint64 from = cpuMs();
             volatile quint64 n = 0;
             while (cpuMs() - from < 300) n = n + 1;
         }},
        {"a wait for another thread", [] {
             // Blocked on a pipe until another thread has done 300 ms of
             // processor work of its own and writes to it.
             int ends[2];
             if (pipe(ends) != 0) return;
             std::thread worker([w = ends[1]] {
                 timespec at{};
                 const auto cpuMs = [&] {
                     clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
                     return qint64(at.tv_sec) * 1000 + at.tv_nsec / 1000000;
                 };
                 const qint64 from = cpuMs();
                 volatile quint64 n = 0;
                 while (cpuMs() - from < 300) n = n + 1;
                 const char done = 1;
                 (void)!write(w, &done, 1);
             });
             char got = 0;
             (void)!read(ends[0], &got, 1);
             worker.join();
             close(ends[0]);
             close(ends[1]);
         }},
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

constexpr char kStarvedChild[] = "QUIB_STALL_METER_CHILD";

// The child: its main thread shares one processor with a busy thread and
// yields it whenever that one wants it (the idle policy), so its loop waits
// long for its turns; says how long the loop's gaps were, as the clock saw
// them and as the meter counts them. Skipped unless the parent started it.
TEST(StallMeterChild, MeasuresWhileItsThreadWaitsForItsTurns) {
    if (!qEnvironmentVariableIsSet(kStarvedChild)) GTEST_SKIP() << "runs only as the child of the stall meter's test";
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<bool> spin{true};
    std::thread busy([&] {
        while (spin.load(std::memory_order_relaxed)) {
        }
    });
    sched_param idle{};
    ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle), 0);
    quibtest::StallMeter stalls;
    QElapsedTimer since;
    qint64 rawLongest = 0;
    int turns = 0;
    QTimer raw;
    raw.setInterval(5);
    QObject::connect(&raw, &QTimer::timeout, [&] {
        rawLongest = std::max(rawLongest, since.restart());
        ++turns;
    });
    since.start();
    raw.start();
    // Until the loop has had its turns, however long a loaded machine keeps
    // them from it (a fixed while could pass with none).
    quibtest::waitUntil([&] { return turns >= 40; }, quibtest::kHangMs / 2);
    raw.stop();
    spin = false;
    busy.join();
    std::printf("raw %lld held %lld\n", static_cast<long long>(rawLongest), static_cast<long long>(stalls.longest));
    std::fflush(stdout);
}

// A busy thread has the main thread's processor whenever it wants it, as a
// build beside the suite may: the loop waits for its turns, which is no
// stall of its own.
TEST(StallMeter, TheTurnsAnotherThreadTakesOnItsProcessorAreNoStall) {
    if (access("/proc/thread-self/schedstat", R_OK) != 0) GTEST_SKIP() << "the kernel tells no waits for a turn";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kStarvedChild, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=StallMeterChild.*"});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(quibtest::kHangMs));
    const QString said = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QRegularExpressionMatch m = QRegularExpression("raw (\\d+) held (\\d+)").match(said);
    ASSERT_TRUE(m.hasMatch()) << said.toStdString();
    const qint64 rawLongest = m.captured(1).toLongLong(), held = m.captured(2).toLongLong();
    // The kernel decides how long a turn takes to come: several times the
    // meter's own beat, its time none of the thread's.
    EXPECT_GE(rawLongest, 20) << "the loop waited for its turns";
    EXPECT_LT(held * 4, rawLongest) << "the loop's gaps as the clock saw them: " << rawLongest << " ms, held " << held;
}
