#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// MD5 of a stream of chunks, computed on a thread of its own while the
// chunks keep arriving, so hashing a download does not slow it down. Chunks
// are shared, not copied; at most a few MiB wait at any time (add() waits
// beyond that), so memory stays flat whatever the speeds.
class FMDigestStream {
public:
    FMDigestStream();
    ~FMDigestStream();
    FMDigestStream(const FMDigestStream&) = delete;
    FMDigestStream& operator=(const FMDigestStream&) = delete;

    void add(const QByteArray& chunk);
    // Waits for the chunks still queued; 32 lower-case hexadecimal characters.
    QString result();

private:
    void work();

    static constexpr qint64 kMaxQueued = 8 * 1024 * 1024;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_queue;
    qint64 m_queued = 0;
    bool m_busy = false;
    bool m_stop = false;
    QCryptographicHash m_hash{QCryptographicHash::Md5};
    std::thread m_thread;
};
