#pragma once

#include <QPointer>

#include <functional>
#include <memory>

class QObject;

// The one clock of the process: the wall time, a monotonic time and run-loop
// timers. Every layer asks it (the process's installed source, or one handed
// to an object such as the IM session), so tests swap in a clock they move by
// hand instead of waiting.
class JXTimerSource {
public:
    class Timer {
    public:
        virtual ~Timer() = default;
        // Stops the timer; its action is not run again. Safe from inside it.
        virtual void invalidate() = 0;
        virtual bool isValid() const = 0;
    };

    virtual ~JXTimerSource() = default;

    // Seconds since 1970.
    virtual double now() const = 0;
    // Seconds from an arbitrary start that never go back (the wall clock may);
    // a clock moved by hand answers its own time.
    virtual double monotonic() const { return now(); }
    // Runs `action` on the main thread after `seconds`, once or every
    // `seconds`. The source keeps the timer alive until it has fired (once)
    // or is invalidated; the handle is only needed to stop it.
    virtual std::shared_ptr<Timer> schedule(double seconds, bool repeats, std::function<void()> action) = 0;

    // Once after `seconds`, skipped when `context` is gone by then.
    std::shared_ptr<Timer> after(double seconds, const QObject* context, std::function<void()> action);

    // Wall clock, steady clock and QTimer on the main loop.
    static std::shared_ptr<JXTimerSource> systemSource();

    // The process's clock: the installed source, else the system's. Any
    // thread; installing is for the start of a process or a test.
    static std::shared_ptr<JXTimerSource> shared();
    static void install(std::shared_ptr<JXTimerSource> source); // null: the system's

    // Installs a source for its lifetime and puts the previous one back.
    class Installed {
    public:
        explicit Installed(std::shared_ptr<JXTimerSource> source);
        ~Installed();
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;

    private:
        std::shared_ptr<JXTimerSource> m_previous;
    };
};
