#include "files/FMDigestStream.h"

FMDigestStream::FMDigestStream() : m_thread([this] { work(); }) {}

FMDigestStream::~FMDigestStream() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void FMDigestStream::add(const QByteArray& chunk) {
    if (chunk.isEmpty()) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queued < kMaxQueued; });
    m_queue.push_back(chunk);
    m_queued += chunk.size();
    lock.unlock();
    m_changed.notify_all();
}

QString FMDigestStream::result() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    return QString::fromLatin1(m_hash.result().toHex());
}

void FMDigestStream::work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty()) return; // stopping with nothing left
        QByteArray chunk = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        m_hash.addData(chunk);
        lock.lock();
        m_queued -= chunk.size();
        m_busy = false;
        m_changed.notify_all();
    }
}
