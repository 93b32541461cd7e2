#pragma once

#include "foundation/JXTimerSource.h"

#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace quibtest {

// A clock moved by hand: timers fire only when the test moves it, each at
// its own due time, in order, with the clock set to that time. Its monotonic
// time is its wall time. With `Loop::Process`, queued main-thread work runs
// before and after each timer.
class ManualClock : public JXTimerSource {
public:
    enum class Loop { Leave, Process };
    explicit ManualClock(double start = 1700000000.0, Loop loop = Loop::Leave) : m_now(start), m_loop(loop) {}

    double now() const override { return m_now; }
    // Sets the time without firing anything.
    void setNow(double seconds) { m_now = seconds; }

    std::shared_ptr<Timer> schedule(double seconds, bool repeats, std::function<void()> action) override {
        auto handle = std::make_shared<Handle>();
        m_entries.push_back({m_now + std::max(0.0, seconds), seconds, repeats, std::move(action), handle, m_seq++});
        return handle;
    }

    // Moves the clock by `seconds`, firing every timer due on the way.
    void advance(double seconds) {
        const double target = m_now + seconds;
        spin();
        for (;;) {
            std::erase_if(m_entries, [](const Entry& e) { return !e.handle->valid; });
            auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
                return a.due < b.due || (a.due == b.due && a.seq < b.seq);
            });
            // Sums of decimal steps are not exact: a hair's difference is the same time.
            if (next == m_entries.end() || next->due > target + 1e-9) break;
            m_now = std::max(m_now, next->due);
            auto action = next->action;
            if (next->repeats && next->interval > 0)
                next->due += next->interval;
            else
                next->handle->valid = false;
            action();
            spin();
        }
        m_now = std::max(m_now, target);
    }

    // Timers still scheduled.
    int pending() const {
        return int(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.handle->valid; }));
    }
    // Drops every scheduled timer.
    void cancelAll() {
        for (Entry& e : m_entries) e.handle->valid = false;
        m_entries.clear();
    }

private:
    void spin() const {
        if (m_loop == Loop::Process) QCoreApplication::processEvents();
    }
    struct Handle final : Timer {
        bool valid = true;
        void invalidate() override { valid = false; }
        bool isValid() const override { return valid; }
    };
    struct Entry {
        double due;
        double interval;
        bool repeats;
        std::function<void()> action;
        std::shared_ptr<Handle> handle;
        quint64 seq;
    };
    double m_now;
    Loop m_loop;
    quint64 m_seq = 0;
    std::vector<Entry> m_entries;
};

// The wall time a test names, read from `now` on every call; the monotonic
// time and the timers stay the system's.
class WallTimeClock final : public JXTimerSource {
public:
    explicit WallTimeClock(std::function<double()> now) : m_now(std::move(now)) {}
    double now() const override { return m_now(); }
    double monotonic() const override { return systemSource()->monotonic(); }
    std::shared_ptr<Timer> schedule(double seconds, bool repeats, std::function<void()> action) override {
        return systemSource()->schedule(seconds, repeats, std::move(action));
    }

private:
    std::function<double()> m_now;
};

// Installs a wall time for the process (null: the system's clock again).
inline void setWallTime(std::function<double()> now) {
    JXTimerSource::install(now ? std::make_shared<WallTimeClock>(std::move(now)) : nullptr);
}

} // namespace quibtest
