// The account's write queue: a job's slices run one after another to its
// end before the next job's (the recent list's merge and the incoming
// records never interleave), while other work of the main thread shares the
// turns with them.

#include "storage/FDBWriteSlices.h"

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
        bool intakeGoes;   // the intake's owner goes before its turn
        QString slices;    // M: the merge, I: the incoming records, L: the list's read; "|" a turn
    };
    const Case cases[] = {
        {"the records wait for the merge's end; the list reads between", false, "M" "M|L|M|L|I|I|"},
        {"a job whose owner is gone is dropped", true, "M" "M|L|M|L|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const auto queue = std::make_shared<FDBWriteSlices>();
        QObject merge;
        auto intake = std::make_unique<QObject>();
        queue->add(&merge, job('M', 3));
        EXPECT_EQ(log, "M") << "nothing else queued: the first slice at once";
        EXPECT_TRUE(queue->isFreeFor(&merge));
        EXPECT_FALSE(queue->isFreeFor(intake.get()));
        queue->add(intake.get(), job('I', 2));
        JXSliceScheduler::shared().post(nullptr, job('L', 2));
        EXPECT_EQ(log, "M") << "the others wait their turn";
        if (c.intakeGoes) intake.reset();
        runTurns(log);
        EXPECT_EQ(log, c.slices);
        EXPECT_TRUE(queue->isFreeFor(nullptr));
    }
}
