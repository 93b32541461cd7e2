// The main thread's slices: one budget per turn of the loop on the process
// clock, the jobs sharing the turns in the order they came.

#include "foundation/JXSliceScheduler.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

// A job of `units` units of work, each costing `cost` seconds of the clock;
// every unit writes the job's letter to `log`.
JXSliceScheduler::Slice units(quibtest::ManualClock& clock, QString& log, QChar letter, int units, double cost) {
    return [&clock, &log, letter, left = units, cost](const JXSliceScheduler::Turn& turn) mutable {
        do {
            log += letter;
            clock.setNow(clock.now() + cost);
        } while (--left > 0 && !turn.spent());
        return left > 0;
    };
}

// Turns the loop once per turn, a "|" after each, until no job is left.
void runTurns(QString& log) {
    for (int turn = 0; turn < 100 && JXSliceScheduler::shared().pending() > 0; ++turn) {
        QCoreApplication::processEvents();
        log += QLatin1Char('|');
    }
}

} // namespace

TEST(SliceScheduler, EachTurnSpendsOneBudgetOnTheJobsInTheOrderTheyCame) {
    ASSERT_LT(JXSliceScheduler::kBudgetSeconds, 0.02);
    ASSERT_GT(JXSliceScheduler::kBudgetSeconds, 0.01);
    struct Case {
        const char* name;
        double cost;     // of one unit
        QString slices;  // the units run, a "|" where the loop turned
    };
    const Case cases[] = {
        {"two units fill a budget: a job with work left goes behind the others", 0.010, "AA|BB|CC|AA|"},
        {"a unit beyond the budget: still one per slice", 0.020, "A|B|C|A|B|C|A|A|"},
        {"a clock that stands still: everything in one turn", 0.0, "AAAABBCC|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<quibtest::ManualClock>();
        JXTimerSource::Installed installed(clock);
        QString log;
        JXSliceScheduler::shared().post(nullptr, units(*clock, log, 'A', 4, c.cost));
        JXSliceScheduler::shared().post(nullptr, units(*clock, log, 'B', 2, c.cost));
        JXSliceScheduler::shared().post(nullptr, units(*clock, log, 'C', 2, c.cost));
        EXPECT_TRUE(log.isEmpty()) << "nothing on the turn that posts";
        runTurns(log);
        EXPECT_EQ(log, c.slices);
        EXPECT_EQ(clock->pending(), 0) << "no timer: the turns are the loop's";
    }
}

TEST(SliceScheduler, AStartedJobRunsItsFirstSliceAtOnceAndAGoneOneNoMore) {
    auto clock = std::make_shared<quibtest::ManualClock>();
    JXTimerSource::Installed installed(clock);
    QString log;
    auto context = std::make_unique<QObject>();
    JXSliceScheduler::shared().start(nullptr, units(*clock, log, 'A', 3, 0.020));
    EXPECT_EQ(log, "A") << "the first slice now";
    JXSliceScheduler::shared().post(context.get(), units(*clock, log, 'B', 3, 0.020));
    const auto cancelled = JXSliceScheduler::shared().post(nullptr, units(*clock, log, 'C', 3, 0.020));
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        log += QLatin1Char('|');
    }
    EXPECT_EQ(log, "AA|B|C|");
    // B's context goes and C is cancelled: only A's last slice is left.
    context.reset();
    cancelled->cancel();
    EXPECT_FALSE(cancelled->isActive());
    runTurns(log);
    EXPECT_EQ(log, "AA|B|C|A|");
}

// A lane held (what it writes waits for something outside the loop, held
// from inside its own slice) runs nothing, not even a job started on it,
// while the other lanes go on; its jobs stay pending, and once it is
// released they run in the order they came.
TEST(SliceScheduler, AHeldLaneRunsNothingTillReleasedAndThenItsJobsInTheirOrder) {
    auto clock = std::make_shared<quibtest::ManualClock>();
    JXTimerSource::Installed installed(clock);
    auto& scheduler = JXSliceScheduler::shared();
    const auto lane = std::make_shared<JXSliceScheduler::Lane>();
    QString log;
    bool heldOnce = false;
    scheduler.post(lane, nullptr, [&](const JXSliceScheduler::Turn&) {
        log += QLatin1Char('A');
        if (std::exchange(heldOnce, true)) return false;
        scheduler.hold(lane); // its work kept: it runs again once released
        return true;
    });
    scheduler.post(lane, nullptr, units(*clock, log, 'B', 2, 0.020));
    scheduler.post(nullptr, units(*clock, log, 'C', 3, 0.020));
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        log += QLatin1Char('|');
    }
    EXPECT_EQ(log, "AC|C|C|");
    EXPECT_EQ(scheduler.pending(), 2) << "the held lane's jobs wait";
    scheduler.start(lane, nullptr, units(*clock, log, 'D', 1, 0.0));
    QCoreApplication::processEvents();
    EXPECT_EQ(log, "AC|C|C|") << "nothing of a held lane starts";
    EXPECT_EQ(scheduler.pending(), 3);

    scheduler.release(lane);
    runTurns(log);
    EXPECT_EQ(log, "AC|C|C|AB|B|D|");
    EXPECT_EQ(scheduler.pending(), 0);
}
