#pragma once

// Waiting in tests: the event loop runs until a condition holds, so a test
// waits for the effect it checks rather than for a fixed time.

#include "http/FMHTTPTransport.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <functional>

namespace quibtest {

// The bound of a wait for an event that comes unless the code hangs (a
// process or a web engine starting, a page failing): far beyond what a
// busy machine or a sanitizer build makes of it.
inline constexpr int kHangMs = 60000;

// Spins the event loop until `done` holds; false when `ms` pass first.
inline bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::usleep(200);
    }
    return true;
}

namespace detail {
// Counts every event the main thread delivers, to any object.
class Deliveries final : public QObject {
public:
    Deliveries() { QCoreApplication::instance()->installEventFilter(this); }
    ~Deliveries() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
    quint64 count = 0;
};
} // namespace detail

// A one-off timer of the toolkit's (QTimer::singleShot) due within `ms`:
// work the loop is about to run, as good as queued (a list's changes wait
// for the end of the screen's frame so).
inline bool timerDueWithin(int ms) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return false;
    for (QObject* child : dispatcher->children()) {
        if (qstrcmp(child->metaObject()->className(), "QSingleShotTimer") != 0) continue;
        for (const auto& timer : dispatcher->registeredTimers(child))
            if (dispatcher->remainingTime(timer.timerId) <= ms) return true;
    }
    return false;
}

// Runs the event loop until it is idle: two turns in a row deliver nothing
// (no posted call or event, no due timer, no ready socket, no deferred
// deletion), no one-off timer is about to fire and no work of the shared
// thread pool (decoding, the main thread's work handed off) is running or
// waiting, so whatever was queued, and whatever that queued in turn, has
// run. What another thread has still to post without the pool (a network
// answer) is not queued yet: wait for that by its own event first
// (waitSettled for the client's requests). False when `ms` pass first.
inline bool waitIdle(int ms = 5000) {
    detail::Deliveries delivered;
    QDeadlineTimer deadline(ms);
    for (int quiet = 0; quiet < 2;) {
        if (deadline.hasExpired()) return false;
        const quint64 before = delivered.count;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const bool busy = timerDueWithin(50) || QThreadPool::globalInstance()->activeThreadCount() > 0;
        quiet = delivered.count == before && !busy ? quiet + 1 : 0;
        if (busy) QThread::usleep(200);
    }
    return true;
}

// Waits until every request the client sent has had its reply handled, and
// the loop is idle after the last of them: what the replies set off has
// run (or been scheduled on a timer). False when `ms` pass first.
inline bool waitSettled(int ms = 10000) {
    QDeadlineTimer deadline(ms);
    for (;;) {
        // A reply is counted until it is destroyed, which its deferred deletion does.
        const auto ended = [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return FMHTTPTransport::requestsInFlight() == 0;
        };
        if (!waitUntil(ended, int(deadline.remainingTime()))) return false;
        if (!waitIdle(int(deadline.remainingTime()))) return false;
        if (FMHTTPTransport::requestsInFlight() == 0) return true;
    }
}

// The replies a network manager delivered, by address: for loads that are
// not counted among the client's requests (pictures, downloads), the event
// to wait for before checking what their answer did, or did not do. A
// reply is recorded as it finishes, before its own handler runs: wait for
// the loop to be idle after it.
class DeliveredReplies final : public QObject {
public:
    explicit DeliveredReplies(QNetworkAccessManager* network) {
        connect(network, &QNetworkAccessManager::finished, this,
                [this](QNetworkReply* reply) { m_paths << reply->url().path(); });
    }
    // Replies whose path ends with `path`.
    int count(const QString& path) const {
        int n = 0;
        for (const QString& p : m_paths) n += p.endsWith(path);
        return n;
    }

private:
    QStringList m_paths;
};

} // namespace quibtest
