#pragma once

#include "foundation/JXSliceScheduler.h"
#include "storage/FDBDatabase.h"

#include <QList>

#include <functional>
#include <memory>

// What a lock another process holds on the account's file stops (the
// connection never waits for it: no busy timeout) waits here until the file
// is free, in this session, and is written then, once. One policy for every
// writer: a write the lock stopped kept nothing, and is tried again on the
// session's clock every kRetrySeconds, after the writes it stopped before; a
// hold that lasts kTellAfterSeconds is told once (FMReport::StoreBusy), for
// the whole store, however many writers wait. The account session's end
// drops what waits (the retry is a job of the session's). Main thread only.
//
// Three kinds of writer wait here: a write of its own (a person's delete,
// an answer of the service), kept whole and written in order; a slice of a
// job of a lane (the merges, the expiry pass), whose lane is held until the
// retry; and a queue of its own (the IM intake), told when to try again.
class FDBLockWait {
public:
    static constexpr double kRetrySeconds = 0.25;
    static constexpr double kTellAfterSeconds = 5.0;

    enum class Outcome {
        Kept,   // committed
        Held,   // a lock another process holds stopped it: nothing of it was kept
        Failed, // the block refused, or the store failed for another cause (told by the store)
    };

    explicit FDBLockWait(FDBDatabase& db);
    ~FDBLockWait();
    FDBLockWait(const FDBLockWait&) = delete;
    FDBLockWait& operator=(const FDBLockWait&) = delete;

    // `block` as one transaction now, or, when the lock stops it (or writes
    // stopped before still wait), once the file is free. `done` hears its
    // end once: Kept, or Failed with what the store met; never Held.
    using Done = std::function<void(Outcome, FDBDatabase::Fault)>;
    void write(std::function<bool()> block, Done done = {});

    // A slice of a job of `lane`: `block` as one transaction. Held: the lane
    // runs nothing more until the retry, and the slice, which kept nothing,
    // answers that work is left (it runs again then, from where it stood).
    Outcome writeSlice(const std::shared_ptr<JXSliceScheduler::Lane>& lane, const std::function<bool()>& block);

    // A writer with a queue of its own met the lock: `retry` runs once, when
    // the next try is due.
    void retryWhenFree(std::function<void()> retry);
    // A write that waited went through: a later lock is a hold of its own.
    void letGo();
    // The writes kept whole that wait, tried now in order, before a write
    // that must come after them: true when none waits any more (the lanes
    // and queues still hear at the retry due).
    bool writeWaiting();

private:
    struct Kept {
        std::function<bool()> block;
        Done done;
    };
    // `block` as one transaction, its end told apart (`fault`: what the
    // store met, None when it refused no write). Inside a level the calling
    // thread holds it is a level of that one, whose owner decides.
    Outcome attempt(const std::function<bool()>& block, FDBDatabase::Fault* fault = nullptr);
    // A write met the lock: the hold begins or goes on; one that lasts is told.
    void met();
    void arm();
    void retry();

    FDBDatabase& m_db;
    QList<Kept> m_writes;                      // in the order they came
    QList<std::function<void()>> m_waiters;    // lanes and queues, told at the retry
    std::shared_ptr<JXSliceScheduler::Lane> m_retryLane;
    std::shared_ptr<JXSliceScheduler::Job> m_retry; // the next try, on the session's clock
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    double m_since = -1; // the session clock's monotonic time the hold began; -1: none
    bool m_told = false;
};
