#include "storage/FDBOpening.h"

#include "foundation/FMDispatch.h"
#include "storage/FDBDatabase.h"

#include <QCoreApplication>
#include <QPointer>
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <utility>

// What the opening's thread and its owner share: the owner may go while the
// thread still works, and nothing of the owner is touched off the main thread.
struct FDBOpening::Work {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;   // the owner went first: the thread closes what it opened
    sqlite3* handle = nullptr;
    QPointer<FDBOpening> owner; // read and cleared on the main thread only
};

FDBOpening::FDBOpening(const QString& accountId, QObject* parent)
    : QObject(parent), m_accountId(accountId), m_path(FDBDatabase::fileForAccount(accountId)),
      m_work(std::make_shared<Work>()) {
    m_work->owner = this;
    if (m_path.isEmpty()) {
        m_work->finished = true;
        QMetaObject::invokeMethod(this, &FDBOpening::finished, Qt::QueuedConnection);
        return;
    }
    FMDispatch::background([work = m_work, path = m_path] {
        sqlite3* handle = FDBDatabase::openConnection(path);
        {
            std::lock_guard<std::mutex> lock(work->lock);
            if (work->abandoned && handle) FDBDatabase::closeConnection(std::exchange(handle, nullptr));
            work->handle = handle;
            work->finished = true;
        }
        work->done.notify_all();
        // Told on the main thread, where an owner that went is seen gone.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [work] {
                if (FDBOpening* owner = work->owner.data()) Q_EMIT owner->finished();
            }, Qt::QueuedConnection);
    });
}

FDBOpening::~FDBOpening() {
    std::lock_guard<std::mutex> lock(m_work->lock);
    if (!m_work->finished) {
        m_work->abandoned = true;
        return;
    }
    if (m_work->handle) FDBDatabase::closeConnection(std::exchange(m_work->handle, nullptr));
}

bool FDBOpening::isFinished() const {
    std::lock_guard<std::mutex> lock(m_work->lock);
    return m_work->finished;
}

bool FDBOpening::isOpen() const {
    std::lock_guard<std::mutex> lock(m_work->lock);
    return m_work->finished && m_work->handle;
}

sqlite3* FDBOpening::take() {
    std::unique_lock<std::mutex> lock(m_work->lock);
    m_work->done.wait(lock, [this] { return m_work->finished; });
    return std::exchange(m_work->handle, nullptr);
}
