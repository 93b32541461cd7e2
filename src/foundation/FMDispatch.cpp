/*
 * Posts work to the main thread, an object's thread, the shared timer or the global thread pool.
 * Empty functions are dropped silently, as is work for the main thread while no application object
 * exists.
 */
#include "foundation/FMDispatch.h"

#include "foundation/JXTimerSource.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace FMDispatch {

void mainAsync(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void mainAsync(const QObject* context, std::function<void()> fn) {
    if (!context || !fn) return;
    QMetaObject::invokeMethod(const_cast<QObject*>(context), std::move(fn), Qt::QueuedConnection);
}

void mainAfter(int ms, std::function<void()> fn) {
    if (!QCoreApplication::instance() || !fn) return;
    JXTimerSource::shared()->schedule(ms / 1000.0, false, std::move(fn));
}

void background(std::function<void()> fn) {
    if (!fn) return;
    QThreadPool::globalInstance()->start(std::move(fn));
}

bool isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application this is false on every thread, so release() then leaves the value to
    // be destroyed by its caller.
    return app && QThread::currentThread() == app->thread();
}

} // namespace FMDispatch
