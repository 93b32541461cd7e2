#pragma once

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class JXTimerSource;

// The main thread's long work, cut into slices: a list read, the incoming
// records, the recent list's merge, the expiry pass. One queue of jobs; each
// turn of the main loop runs their slices, the oldest job first, within one
// budget of time on the process clock (JXTimerSource::shared()). A job with
// work left after its slice goes behind the others, so jobs share the turns,
// and the loop (the screens, the socket) turns between budgets however much
// work waits. Main thread only.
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

    class Job {
    public:
        // No further slice runs (safe from inside one).
        void cancel() { m_active = false; }
        bool isActive() const { return m_active; }

    private:
        friend class JXSliceScheduler;
        Slice m_slice;
        QPointer<const QObject> m_context;
        bool m_watched = false;
        bool m_active = true;
    };

    static JXSliceScheduler& shared();

    // Queues a job, skipped once `context` (when given) is gone: its slices
    // run on the coming turns, after the jobs queued before it.
    std::shared_ptr<Job> post(const QObject* context, Slice slice);
    // The same with its first slice now: within the turn under way, else in
    // a turn of its own.
    std::shared_ptr<Job> start(const QObject* context, Slice slice);

    // Jobs with work left.
    int pending() const;

private:
    JXSliceScheduler() = default;
    static Turn newTurn();
    static std::shared_ptr<Job> newJob(const QObject* context, Slice slice);
    // Runs one slice of `job`; true when it has work left.
    static bool runSlice(Job& job, const Turn& turn);
    void requestTurn();
    void runTurn();

    QList<std::shared_ptr<Job>> m_jobs;
    bool m_turnRequested = false;
    const Turn* m_turn = nullptr; // the turn under way
};
