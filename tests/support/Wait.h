#pragma once

// Waiting in tests: the event loop runs until a condition holds, so a test
// waits for the effect it checks rather than for a fixed time.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace quibtest {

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

// Spins the event loop for `ms`: for checks that something does not happen.
inline void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace quibtest
