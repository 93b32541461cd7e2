#pragma once

#include "foundation/JXTimerSource.h"

#include <QList>
#include <QMetaObject>
#include <QtGlobal>

#include <functional>
#include <memory>

class QObject;

// The main thread's long work, cut into slices: a list read, the incoming
// records, the merges of the recent list and of the friend list, the expiry
// pass.
//
// Each turn of the main loop spends one budget of time on the process clock
// (JXTimerSource::shared()) on slices, whoever runs them: the scheduler's own
// turn, or a job started (start, runNow) by other work of that turn of the
// loop. A budget a start opens outside the scheduler's turn is the one its
// next turn spends too, so the slices of a turn of the loop stay within one
// budget however many jobs start in it; a turn runs one slice at least.
//
// Jobs run in lanes. A lane is serial: its jobs run in the order they came,
// a job to its end before the next one's first slice, so two jobs of a lane
// never interleave (the account's long writes share the database's lane,
// FDBDatabase::writeLane). A job given no lane has one of its own (the
// incoming records' queue). The lanes share the turns, a slice at a time,
// the oldest first; a lane with work left goes behind the others, and the
// loop (the screens, the socket) turns between budgets however much work
// waits.
//
// A job ends when its slice answers that no work is left, or when it is
// cancelled. Cancelling is Job::cancel, whoever asks: the job's owner, the
// destruction of the context it was given, or the end of the account session
// it was made in (FMAccountScope: every job belongs to the session live when
// it was made, and one made while none is live is cancelled from the start).
// Main thread only.
class JXSliceScheduler {
public:
    // What one turn spends on slices.
    static constexpr double kBudgetSeconds = 0.015;

    // The turn a slice runs in.
    class Turn {
    public:
        // The turn's budget is used up: the slice stops after the unit of
        // work under way. A slice does at least one unit whatever this says.
        bool spent() const;

    private:
        friend class JXSliceScheduler;
        Turn(std::shared_ptr<JXTimerSource> clock, double deadline);
        std::shared_ptr<JXTimerSource> m_clock;
        double m_deadline;
    };

    // One slice of a job: works until the turn is spent; answers whether
    // work is left.
    using Slice = std::function<bool(const Turn& turn)>;

    class Lane;

    class Job {
    public:
        ~Job();
        // No further slice runs (safe from inside one); what the slice holds
        // goes once none of it is running.
        void cancel();
        bool isActive() const { return m_active; }

    private:
        friend class JXSliceScheduler;
        Slice m_slice;
        std::weak_ptr<Lane> m_lane;
        quint64 m_session = 0; // FMAccountScope's number when it was made
        QMetaObject::Connection m_contextWatch;
        std::shared_ptr<JXTimerSource::Timer> m_wait; // startAfter's, until due
        bool m_active = true;
        bool m_running = false;
    };

    // A serial lane: jobs one after another, each to its end.
    class Lane {
    public:
        // Jobs of the lane not yet ended.
        int pending() const;

    private:
        friend class JXSliceScheduler;
        QList<std::shared_ptr<Job>> m_jobs; // the first is under way
        bool m_listed = false;  // among the lanes with work
        bool m_running = false; // one of its slices is running
        bool m_held = false;    // see hold
    };

    static JXSliceScheduler& shared();

    // Queues a job in a lane of its own (cancelled when `context`, if
    // given, is destroyed): its slices run on the coming turns.
    std::shared_ptr<Job> post(const QObject* context, Slice slice);
    // The same with its first slice now, within the budget of this turn.
    std::shared_ptr<Job> start(const QObject* context, Slice slice);
    // Queues a job in `lane`, after the jobs queued there before it.
    std::shared_ptr<Job> post(const std::shared_ptr<Lane>& lane, const QObject* context, Slice slice);
    // The same, with its first slice now when nothing of the lane comes
    // before it (else in its turn).
    std::shared_ptr<Job> start(const std::shared_ptr<Lane>& lane, const QObject* context, Slice slice);
    // start() after `seconds` of the process clock; the job is the session's
    // from now on (cancelling it ends the wait).
    std::shared_ptr<Job> startAfter(double seconds, const std::shared_ptr<Lane>& lane, const QObject* context,
                                    Slice slice);
    // A slice of `job` now, within the budget of this turn, when nothing of
    // its lane comes before it and none of the lane's slices is running;
    // answers whether it ran.
    bool runNow(const std::shared_ptr<Job>& job);
    // The same, only while this turn's budget is not spent (a hand-over of
    // work that may as well wait for the coming turns).
    bool runWithinBudget(const std::shared_ptr<Job>& job);

    // A held lane runs no slice until it is released: its jobs wait, in
    // their order, for what lies outside the loop (the store's file, held by
    // another process). Safe from inside one of its slices, which then
    // answers that work is left; jobs still join it meanwhile.
    void hold(const std::shared_ptr<Lane>& lane);
    void release(const std::shared_ptr<Lane>& lane);

    // Jobs not yet ended.
    int pending() const;

private:
    JXSliceScheduler();
    std::shared_ptr<Job> newJob(const std::shared_ptr<Lane>& lane, const QObject* context, Slice slice);
    void enter(const std::shared_ptr<Job>& job);
    // The first job of the lane still to run (ended ones dropped).
    static std::shared_ptr<Job> front(Lane& lane);
    // Runs one slice of the lane's first job; true when the lane has work left.
    bool runSlice(const std::shared_ptr<Lane>& lane, const Turn& turn);
    // The budget of this turn of the loop (opened when none is).
    Turn budget();
    void list(const std::shared_ptr<Lane>& lane);
    void requestTurn();
    void runTurn();
    void endSession(quint64 session);

    QList<std::shared_ptr<Lane>> m_lanes;  // lanes with work, in turn order
    QList<std::shared_ptr<Job>> m_waiting; // startAfter's jobs until due
    QList<std::shared_ptr<Lane>> m_held;   // lanes held, until released
    bool m_turnRequested = false;
    bool m_budgetOpen = false;
    std::weak_ptr<JXTimerSource> m_budgetClock;
    double m_deadline = 0;
    int m_running = 0; // slices under way (nested when one starts another)
};
