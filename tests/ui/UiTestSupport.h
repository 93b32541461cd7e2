#pragma once

// Shared pieces of the toolkit's tests: a clock moved by hand (installed as
// the toolkit's clock for one test), a main window, and turning the loop.
#include "support/ManualClock.h"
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

// Timers fire only when the test moves the clock, each at its due time;
// queued main-thread work runs before and after each timer.
class ManualClock final : public quibtest::ManualClock {
public:
    ManualClock() : quibtest::ManualClock(1000.0, Loop::Process) {}
};

// The toolkit's clock and main window for one test; both put back after.
struct KitFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    JXTimerSource::Installed clockGuard{clock};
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
