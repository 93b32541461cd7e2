// The one clock: the process clock is the installed one (the previous comes
// back when a guard ends), the wall time, the main queue's delays and the
// time texts all follow it; the system's clock fires timers on the main
// thread whichever thread asks, skips work whose context is gone and its
// monotonic time never goes back.

#include "foundation/FMDispatch.h"
#include "foundation/JXTimerSource.h"
#include "foundation/TimeUtil.h"
#include "support/ManualClock.h"
#include "support/Wait.h"

#include <QDateTime>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

TEST(ProcessClock, TheInstalledClockIsEveryonesAndThePreviousComesBack) {
    const auto system = JXTimerSource::systemSource();
    EXPECT_EQ(JXTimerSource::shared(), system);
    auto outer = std::make_shared<quibtest::ManualClock>(1700000000.0);
    auto inner = std::make_shared<quibtest::ManualClock>(1800000000.0);
    {
        JXTimerSource::Installed a(outer);
        EXPECT_EQ(JXTimerSource::shared(), outer);
        EXPECT_EQ(TimeUtil::now(), 1700000000.0);
        {
            JXTimerSource::Installed b(inner);
            EXPECT_EQ(TimeUtil::now(), 1800000000.0);
        }
        EXPECT_EQ(JXTimerSource::shared(), outer);
    }
    EXPECT_EQ(JXTimerSource::shared(), system);
    JXTimerSource::install(inner);
    EXPECT_EQ(JXTimerSource::shared(), inner);
    JXTimerSource::install(nullptr);
    EXPECT_EQ(JXTimerSource::shared(), system);
}

// FMDispatch::mainAfter waits for the process clock, not for the wall time.
TEST(ProcessClock, TheMainQueuesDelaysRunOnTheProcessClock) {
    auto clock = std::make_shared<quibtest::ManualClock>(1700000000.0, quibtest::ManualClock::Loop::Process);
    JXTimerSource::Installed installed(clock);
    QList<int> ran;
    const struct {
        int ms;
        int id;
    } cases[] = {{300, 3}, {0, 0}, {100, 1}};
    for (const auto& c : cases) FMDispatch::mainAfter(c.ms, [&ran, id = c.id] { ran << id; });
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_TRUE(ran.isEmpty()) << "nothing runs before the clock moves";
    clock->advance(0.0);
    EXPECT_EQ(ran, QList<int>{0});
    clock->advance(0.29);
    EXPECT_EQ(ran, (QList<int>{0, 1}));
    clock->advance(0.01);
    EXPECT_EQ(ran, (QList<int>{0, 1, 3}));
    EXPECT_EQ(clock->pending(), 0);
}

// Work handed to `after` with a context is dropped once the context is gone,
// whichever clock runs it.
TEST(ProcessClock, DelayedWorkOfAGoneContextIsSkipped) {
    auto clock = std::make_shared<quibtest::ManualClock>();
    int kept = 0, dropped = 0;
    QObject stays;
    auto* goes = new QObject;
    clock->after(1.0, &stays, [&] { ++kept; });
    clock->after(1.0, goes, [&] { ++dropped; });
    clock->after(1.0, nullptr, [&] { ++kept; });
    delete goes;
    clock->advance(1.0);
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(dropped, 0);

    auto* gone = new QObject;
    bool ranSystem = false, ranGone = false;
    JXTimerSource::systemSource()->after(0, gone, [&] { ranGone = true; });
    JXTimerSource::systemSource()->after(0, &stays, [&] { ranSystem = true; });
    delete gone;
    ASSERT_TRUE(quibtest::waitUntil([&] { return ranSystem; }));
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_FALSE(ranGone);
}

// A timer asked for on a background thread fires on the main thread; one
// stopped before it fires never runs.
TEST(SystemClock, TimersFireOnTheMainThreadWhicheverThreadAsks) {
    const auto system = JXTimerSource::systemSource();
    std::atomic<bool> ran{false}, stoppedRan{false};
    std::atomic<QThread*> firedOn{nullptr};
    std::thread worker([&] {
        system->schedule(0.001, false, [&] {
            firedOn = QThread::currentThread();
            ran = true;
        });
        system->schedule(0.001, false, [&] { stoppedRan = true; })->invalidate();
    });
    worker.join();
    ASSERT_TRUE(quibtest::waitUntil([&] { return ran.load(); }));
    EXPECT_EQ(firedOn.load(), QCoreApplication::instance()->thread());
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_FALSE(stoppedRan.load());
}

// A delayed call still waiting when the application ends is the
// application's: it goes with the application's objects, what it holds let
// go and never run, instead of outliving the application.
TEST(SystemClock, ADelayedCallStillWaitingGoesWithTheApplication) {
    QCoreApplication* app = QCoreApplication::instance();
    const QList<QTimer*> before = app->findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    bool ran = false;
    FMDispatch::mainAfter(3600 * 1000, [held = std::move(held), &ran] { ran = true; });
    ASSERT_FALSE(watch.expired());
    QList<QTimer*> added;
    for (QTimer* t : app->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        if (!before.contains(t)) added << t;
    ASSERT_EQ(added.size(), 1) << "the waiting call is the application's";
    qDeleteAll(added); // as the application's end deletes its children
    EXPECT_TRUE(watch.expired());
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_FALSE(ran);
}

TEST(SystemClock, TheMonotonicTimeNeverGoesBackAndTheWallTimeIsNow) {
    const auto system = JXTimerSource::systemSource();
    double last = system->monotonic();
    for (int i = 0; i < 1000; ++i) {
        const double t = system->monotonic();
        ASSERT_GE(t, last);
        last = t;
    }
    // It moves on.
    EXPECT_TRUE(quibtest::waitUntil([&] { return system->monotonic() > last; }));
    const double wall = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    EXPECT_NEAR(system->now(), wall, 5.0);
}
