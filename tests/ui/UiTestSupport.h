#pragma once

// Shared pieces of the toolkit's tests: a clock moved by hand (installed as
// the toolkit's clock for one test), a main window, and turning the loop.
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMKit.h"

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }

namespace ui_test {

// Timers fire only when the test moves the clock, each at its due time.
class ManualClock final : public JXTimerSource {
public:
    double now() const override { return m_now; }

    std::shared_ptr<Timer> schedule(double seconds, bool repeats, std::function<void()> action) override {
        auto handle = std::make_shared<Handle>();
        m_entries.push_back({m_now + std::max(0.0, seconds), seconds, repeats, std::move(action), handle, m_seq++});
        return handle;
    }

    // Moves the clock by `seconds`, firing every timer due on the way; queued
    // main-thread work runs before and after each timer.
    void advance(double seconds) {
        const double target = m_now + seconds;
        QCoreApplication::processEvents();
        for (;;) {
            std::erase_if(m_entries, [](const Entry& e) { return !e.handle->valid; });
            auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
                return a.due < b.due || (a.due == b.due && a.seq < b.seq);
            });
            // Sums of decimal steps are not exact: a hair's difference is the same time.
            if (next == m_entries.end() || next->due > target + 1e-9) break;
            m_now = std::max(m_now, next->due);
            auto action = next->action;
            if (next->repeats && next->interval > 0) next->due += next->interval;
            else next->handle->valid = false;
            action();
            QCoreApplication::processEvents();
        }
        m_now = std::max(m_now, target);
    }

    // Timers still scheduled.
    int pending() const {
        return int(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.handle->valid; }));
    }

private:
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
    double m_now = 1000.0;
    quint64 m_seq = 0;
    std::vector<Entry> m_entries;
};

// The toolkit's clock and main window for one test; both put back after.
struct KitFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FMKit::ScopedClock clockGuard{clock};
    std::unique_ptr<QWidget> window = [] {
        auto w = std::make_unique<QWidget>();
        w->resize(400, 500);
        w->show();
        return w;
    }();
    FMKit::ScopedMainWindow windowGuard{window.get()};

    ~KitFixture() {
        spin();
        // A test that leaves the loading overlay requested ends it, as a click would.
        if (FMHUD::loadingCount() > 0) FMHUD::shared()->hideHUD();
    }

    // Runs queued main-thread work (posted calls, deferred deletes).
    static void spin() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

} // namespace ui_test
