#pragma once

#include <functional>
#include <memory>

// Clock and run-loop timers of the IM session. The session asks this source
// for the time and for every timer (back-off, ping, receipts, resends, the
// delayed login), so tests can swap in a clock they move by hand.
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
    // Runs `action` on the main thread after `seconds`, once or every
    // `seconds`. The source keeps the timer alive until it has fired (once)
    // or is invalidated; the handle is only needed to stop it.
    virtual std::shared_ptr<Timer> schedule(double seconds, bool repeats, std::function<void()> action) = 0;

    // Wall clock and QTimer on the main loop: the product's source.
    static std::shared_ptr<JXTimerSource> systemSource();
};
