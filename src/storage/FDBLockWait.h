#pragma once

#include "foundation/JXSliceScheduler.h"
#include "storage/FDBActionJournal.h"
#include "storage/FDBDatabase.h"
#include "storage/FMKeptAction.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

// What a lock another process holds on the account's file stops (the
// connection never waits for it: no busy timeout) waits here until the file
// is free. One policy and one queue for every writer (the intake, the
// merges, the answers, the sends, the person's actions): a write comes
// behind every write that waits, in the order they came, so what the person
// chose is written before a record that arrived after it. A write the lock
// stopped kept nothing, and the queue is tried again on the session's clock
// every kRetrySeconds, once the file's write lock can be had (a probe, not
// the writes themselves). The person's actions outlive the session: they
// wait on disk too (FDBActionJournal) and the next opening of the account's
// store applies them before any other writer. The hold is told once while
// it lasts, in the words of what waits (FMReport::StoreBusy: at once when a
// person's write waits, else after kTellAfterSeconds), told again only when
// a later write changes those words, and taken down when the lock goes
// (FMReport::StoreFree). Main thread only.
class FDBLockWait {
public:
    static constexpr double kRetrySeconds = 0.25;
    static constexpr double kTellAfterSeconds = 5.0;

    enum class Outcome {
        Kept,   // committed
        Held,   // a lock another process holds stopped it, or writes stopped before it still wait: nothing of it was kept
        Failed, // the block refused, or the store failed for another cause (told by the store)
    };
    using Done = std::function<void(Outcome, FDBDatabase::Fault)>;

    // A write, and what becomes of it while the file is held.
    struct Write {
        // Its statements, as one transaction; true when they did what they meant.
        std::function<bool()> block;
        // Kept whole (the default): written once the file is free, in order;
        // `done` hears its end once, Kept or Failed, never Held.
        Done done;
        // A person's action kept whole: on disk until it is written (its
        // block, when empty, made from it), told at once when it waits.
        std::optional<FMKeptAction> action;
        // Another write a person made (a screen's row): told at once when it waits.
        bool person = false;
        // A slice of a job of `lane`: Held holds the lane until the next try,
        // and the slice, which kept nothing, runs again then from where it stood.
        std::shared_ptr<JXSliceScheduler::Lane> lane;
        // A writer with a queue of its own (the intake): Held, and `retry`
        // runs once, when the writes before it are written.
        std::function<void()> retry;
        // A writer of another account's session sharing the process (one
        // that stores nothing of its own, as a test's peer): in no order with
        // this account's writes, it never waits behind them.
        bool otherAccount = false;
    };

    explicit FDBLockWait(FDBDatabase& db);
    ~FDBLockWait();
    FDBLockWait(const FDBLockWait&) = delete;
    FDBLockWait& operator=(const FDBLockWait&) = delete;

    // The one entry point. Inside a level the calling thread holds, the write
    // is a level of that one, and its owner decides: a lock it meets is the
    // owner's (Held, nothing kept, `done` not told), and `done` hears Kept
    // once the owner's transaction has committed.
    Outcome write(Write w);
    Outcome write(std::function<bool()> block, Done done = {}) {
        return write(Write{std::move(block), std::move(done)});
    }

    // The kept writes that wait, tried now in order, before a write that
    // must come after them: true when none waits any more.
    bool writeWaiting();

    // The account's store was opened at `databasePath`: the person's actions
    // an earlier session left waiting are applied now, before anything else
    // is written (or wait at the head of the queue while the file is held).
    void opened(const QString& databasePath);
    // The store's connection was closed: the journal with it, until the next opening.
    void closed();
    // Whether the IM session is up. The read receipts those actions owe
    // leave while it is, in the order their marks were written: at once, or
    // once it is up again.
    void receiptsMayLeave(bool may);

private:
    struct Kept {
        std::function<bool()> block;
        Done done;
        quint64 journaled = 0; // its journal entry, 0 none
    };
    // `block` as one transaction, its end told apart (`fault`: what the
    // store met, None when it refused no write).
    Outcome attempt(const std::function<bool()>& block, FDBDatabase::Fault* fault = nullptr);
    // The one queue: the kept writes first, then the lanes and queues.
    void keep(Write w);
    // A write met the lock: the hold begins or goes on; `what` is what the
    // person waits for (none: only the store's own writes).
    enum What : int { Nothing = 0, Deletion = 1, Changes = 2 };
    void met(int what = Nothing);
    // The hold ended: its notice goes.
    void letGo();
    void arm();
    void retry();
    std::function<void(std::function<void()>)> owe();

    FDBDatabase& m_db;
    FDBActionJournal m_journal;
    QString m_journalFor;
    QList<Kept> m_writes;                      // in the order they came
    QList<std::function<void()>> m_waiters;    // lanes and queues, told once the kept writes are written
    QList<std::function<void()>> m_owed;       // receipts of actions applied from the journal
    std::shared_ptr<JXSliceScheduler::Lane> m_retryLane;
    std::shared_ptr<JXSliceScheduler::Job> m_retry; // the next try, on the session's clock
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    double m_since = -1; // the session clock's monotonic time the hold began; -1: none
    int m_waitsFor = Nothing; // what of the person's waits in this hold
    bool m_receiptsLeave = false; // the IM session is up: owed receipts leave at once
    bool m_draining = false;  // writeWaiting is writing the kept writes
    QString m_told;           // the words told of this hold (their subject); null: not told
};
