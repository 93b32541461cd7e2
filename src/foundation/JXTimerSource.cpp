#include "foundation/JXTimerSource.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// The timers of this thread whose timeout is being delivered right now (a
// nested event loop can stack them): those may not be deleted at once.
thread_local QList<const QTimer*> t_delivering;

class QtTimer final : public JXTimerSource::Timer, public std::enable_shared_from_this<QtTimer> {
public:
    QtTimer(bool repeats, std::function<void()> action) : m_repeats(repeats), m_action(std::move(action)) {}

    ~QtTimer() override {
        if (m_timer) {
            m_timer->stop();
            // One whose signal is being delivered right now, or that belongs to
            // another thread, goes through that thread's loop; any other goes
            // at once, so none waits for a loop that may never run again.
            if (m_timer->thread() == QThread::currentThread() && !t_delivering.contains(m_timer))
                delete m_timer;
            else
                m_timer->deleteLater();
        }
    }

    void start(double seconds) {
        // Started on the application's thread (schedule), the timer is the
        // application's child: a call still pending when the application ends
        // goes with it instead of outliving it.
        QCoreApplication* app = QCoreApplication::instance();
        m_timer = app && app->thread() == QThread::currentThread() ? new QTimer(app) : new QTimer();
        if (app && !m_timer->parent()) m_timer->moveToThread(app->thread());
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!m_repeats);
        const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 2.0e9) : 0.0;
        m_timer->setInterval(int(std::llround(ms)));
        std::weak_ptr<QtTimer> weak = shared_from_this();
        const QTimer* timer = m_timer;
        // Deleted by its parent: the action is never run, and what kept the
        // call alive until it fired lets go.
        QObject::connect(m_timer, &QObject::destroyed, [weak] {
            if (auto self = weak.lock()) self->timerGone();
        });
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [weak, timer] {
            t_delivering.append(timer);
            if (auto self = weak.lock()) self->fire();   // the last owner may end with `self`
            t_delivering.removeLast();
        });
        m_self = shared_from_this();   // kept alive by the source until done
        m_timer->start();
    }

    void invalidate() override {
        m_valid = false;
        if (m_timer) m_timer->stop();
        m_self.reset();
    }
    bool isValid() const override { return m_valid; }

private:
    void timerGone() {
        m_timer = nullptr;
        m_valid = false;
        m_self.reset();
    }

    void fire() {
        if (!m_valid) return;
        auto keep = shared_from_this();
        if (!m_repeats) invalidate();
        auto action = m_action;
        if (action) action();
    }

    bool m_repeats;
    std::atomic<bool> m_valid{true};
    std::function<void()> m_action;
    QTimer* m_timer = nullptr;
    std::shared_ptr<QtTimer> m_self;
};

class SystemSource final : public JXTimerSource {
public:
    SystemSource() { m_started.start(); }
    double now() const override { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }
    double monotonic() const override { return double(m_started.nsecsElapsed()) / 1e9; }
    std::shared_ptr<Timer> schedule(double seconds, bool repeats, std::function<void()> action) override {
        auto t = std::make_shared<QtTimer>(repeats, std::move(action));
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread()) {
            t->start(seconds);
            return t;
        }
        // A timer is started on the thread it fires on.
        QMetaObject::invokeMethod(
            app, [t, seconds] {
                if (t->isValid()) t->start(seconds);
            },
            Qt::QueuedConnection);
        return t;
    }

private:
    QElapsedTimer m_started;
};

// The installed process clock (null: the system's).
struct InstalledSlot {
    std::mutex mutex;
    std::shared_ptr<JXTimerSource> source;
};

InstalledSlot& installed() {
    static InstalledSlot slot;
    return slot;
}

std::shared_ptr<JXTimerSource> exchangeInstalled(std::shared_ptr<JXTimerSource> source) {
    std::lock_guard<std::mutex> lock(installed().mutex);
    std::swap(installed().source, source);
    return source;
}

} // namespace

std::shared_ptr<JXTimerSource> JXTimerSource::systemSource() {
    static const std::shared_ptr<JXTimerSource> source = std::make_shared<SystemSource>();
    return source;
}

std::shared_ptr<JXTimerSource> JXTimerSource::shared() {
    {
        std::lock_guard<std::mutex> lock(installed().mutex);
        if (installed().source) return installed().source;
    }
    return systemSource();
}

void JXTimerSource::install(std::shared_ptr<JXTimerSource> source) { exchangeInstalled(std::move(source)); }

JXTimerSource::Installed::Installed(std::shared_ptr<JXTimerSource> source)
    : m_previous(exchangeInstalled(std::move(source))) {}

JXTimerSource::Installed::~Installed() { exchangeInstalled(std::move(m_previous)); }

std::shared_ptr<JXTimerSource::Timer> JXTimerSource::after(double seconds, const QObject* context,
                                                          std::function<void()> action) {
    return schedule(seconds, false, [guard = QPointer<const QObject>(context), watched = context != nullptr,
                                     action = std::move(action)] {
        if (watched && !guard) return;
        action();
    });
}
