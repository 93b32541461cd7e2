/*
 * Compares the calling thread with the one the Qt application object belongs to, and on a mismatch
 * logs the function's name before qFatal ends the process.
 */
#include "foundation/FMThread.h"

#include "foundation/FMLog.h"

#include <QCoreApplication>
#include <QThread>

bool FMThread::isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void FMThread::assertMainThread(const char* function) {
    if (isMainThread()) return;
    qCCritical(lcFoundation) << function << "called off the main thread";
    qFatal("main-thread object used from another thread: %s", function);
}
