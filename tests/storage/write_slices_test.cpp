// The account's write lane: a job's slices run one after another to its
// end before the next job's (the recent list's merge and the friend list's
// never interleave), while other work of the main thread shares the turns
// with them.

#include "storage/FDBDatabase.h"

#include "foundation/JXSliceScheduler.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Turns the loop once per turn, a "|" after each, until no job is left.
void runTurns(QString& log) {
    for (int turn = 0; turn < 100 && JXSliceScheduler::shared().pending() > 0; ++turn) {
        QCoreApplication::processEvents();
        log += QLatin1Char('|');
    }
}

} // namespace

TEST(WriteSlices, AJobsSlicesRunToItsEndBeforeTheNextJobs) {
    auto clock = std::make_shared<quibtest::ManualClock>();
    JXTimerSource::Installed installed(clock);
    QString log;
    // `slices` slices of one unit each that fills the turn.
    const auto job = [&](QChar letter, int slices) {
        return [&log, &clock, letter, left = slices](const JXSliceScheduler::Turn&) mutable {
            log += letter;
            clock->setNow(clock->now() + 0.020);
            return --left > 0;
        };
    };
    struct Case {
        const char* name;
        bool intakeGoes;   // the second job's owner goes before its turn
        QString slices;    // M: the merge, I: the next write job, L: the list's read; "|" a turn
    };
    const Case cases[] = {
        {"the next write job waits for the merge's end; the list reads between", false, "M" "M|L|M|L|I|I|"},
        {"a job whose owner is gone is dropped", true, "M" "M|L|M|L|"},
    };
    auto& scheduler = JXSliceScheduler::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The database's lane, as each account database has its own.
        const auto lane = FDBDatabase::shared()->writeLane();
        ASSERT_TRUE(lane);
        QObject merge;
        auto intake = std::make_unique<QObject>();
        const auto merging = scheduler.start(lane, &merge, job('M', 3));
        EXPECT_EQ(log, "M") << "nothing else queued: the first slice at once";
        EXPECT_TRUE(merging->isActive());
        EXPECT_EQ(lane->pending(), 1) << "the merge's job alone";
        const auto records = scheduler.start(lane, intake.get(), job('I', 2));
        scheduler.post(nullptr, job('L', 2));
        EXPECT_EQ(log, "M") << "the others wait their turn";
        EXPECT_FALSE(scheduler.runNow(records)) << "the merge comes first";
        EXPECT_EQ(lane->pending(), 2);
        if (c.intakeGoes) intake.reset();
        runTurns(log);
        EXPECT_EQ(log, c.slices);
        EXPECT_EQ(lane->pending(), 0);
    }
}
