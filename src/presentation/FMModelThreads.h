#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

// The change hub calls on the posting thread; a model changes only on its own.
namespace FMModelThreads {

// Runs `work` now when on `target`'s thread, else queued there (dropped if
// `target` is gone by then).
template <class F>
void run(QObject* target, F work) {
    if (QThread::currentThread() == target->thread()) {
        work();
        return;
    }
    QPointer<QObject> guard(target);
    QMetaObject::invokeMethod(
        target, [guard, work] { if (guard) work(); }, Qt::QueuedConnection);
}

} // namespace FMModelThreads
