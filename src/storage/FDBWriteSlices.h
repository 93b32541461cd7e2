#pragma once

#include "foundation/JXSliceScheduler.h"

#include <QList>
#include <QPointer>

#include <memory>

// The account's writes that take more than a turn - the recent list's merge
// and the incoming records - in one queue that the account's database owns
// (FDBDatabase::writeSlices): a job's slices run one after another until it
// ends, then the next job's, so two jobs never interleave; the main loop
// turns between slices (JXSliceScheduler). Main thread.
class FDBWriteSlices : public std::enable_shared_from_this<FDBWriteSlices> {
public:
    using Slice = JXSliceScheduler::Slice;

    // Queues `job` after the jobs queued before it, dropped once `context`
    // (when given) is gone: its slices run until one answers false. With
    // nothing queued its first slice runs now.
    void add(const QObject* context, Slice job);
    // No job of another than `context` is queued or under way: work of
    // `context`'s may run now without coming between another's slices.
    bool isFreeFor(const QObject* context) const;

private:
    struct Job {
        Slice slice;
        QPointer<const QObject> context;
        bool watched = false;
    };
    // The queue's slices until the turn is spent (one only when `once`).
    bool runSlices(const JXSliceScheduler::Turn& turn, bool once);

    QList<std::shared_ptr<Job>> m_jobs; // the first is under way
    bool m_running = false;
};
