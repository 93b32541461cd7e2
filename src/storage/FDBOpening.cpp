#include "storage/FDBOpening.h"

#include "storage/FDBDatabase.h"

#include <QPointer>
#include <sqlite3.h>
#include <utility>

FDBOpening::FDBOpening(const QString& accountId, QObject* parent)
    : QObject(parent), m_accountId(accountId), m_path(FDBDatabase::fileForAccount(accountId)) {
    if (m_path.isEmpty()) {
        m_finished = true;
        QMetaObject::invokeMethod(this, &FDBOpening::finished, Qt::QueuedConnection);
        return;
    }
    m_thread = std::thread([this] {
        sqlite3* handle = FDBDatabase::openConnection(m_path);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_handle = handle;
            m_finished = true;
        }
        // Told on the main thread; dropped with this object if it goes first.
        QMetaObject::invokeMethod(this, &FDBOpening::finished, Qt::QueuedConnection);
    });
}

FDBOpening::~FDBOpening() {
    if (m_thread.joinable()) m_thread.join();
    if (m_handle) sqlite3_close_v2(m_handle);
}

bool FDBOpening::isFinished() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_finished;
}

sqlite3* FDBOpening::take() {
    if (m_thread.joinable()) m_thread.join();
    return std::exchange(m_handle, nullptr);
}
