#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>

struct evp_md_ctx_st;

// MD5 of a stream of chunks, fed as they arrive, so a download is hashed
// without reading the file again. OpenSSL's MD5 is markedly faster than a
// portable one, which matters for the main thread.
class FMDigestStream {
public:
    FMDigestStream();
    ~FMDigestStream();
    FMDigestStream(const FMDigestStream&) = delete;
    FMDigestStream& operator=(const FMDigestStream&) = delete;

    void add(const QByteArray& chunk);
    void add(const char* data, qint64 size);
    // 32 lower-case hexadecimal characters of everything added so far.
    QString result() const;

private:
    evp_md_ctx_st* m_ctx = nullptr;
};

// The same digest computed on a thread of its own, so the thread that
// receives the bytes only moves them: it reads them straight into the
// worker's ring (room / commit), writes them from there and the worker
// hashes them in place. The ring is kMaxWaiting bytes, allocated once, so
// nothing is allocated or freed per slice; an owner that finds no room
// stops reading and is notified when the worker has freed half of it. A
// worker may first hash the first `prefixSize` bytes of a file already on
// disk (a continued download), reading them itself. All calls but `notify`
// are the owner's, from one thread.
class FMDigestWorker {
public:
    static constexpr qint64 kMaxWaiting = 8 * 1024 * 1024;

    // `notify` runs on the worker's thread when room is made after room()
    // found none, and once the result is ready; it should only post to the
    // owner's thread. It is never called after the destructor returns.
    explicit FMDigestWorker(std::function<void()> notify, const QString& prefixPath = QString(),
                            qint64 prefixSize = 0);
    // Stops after the piece being hashed (the rest is dropped) and joins.
    ~FMDigestWorker();
    FMDigestWorker(const FMDigestWorker&) = delete;
    FMDigestWorker& operator=(const FMDigestWorker&) = delete;

    // Where the next bytes go and how many fit there; null when the ring is
    // full (the owner is notified once there is room).
    char* room(qint64& size);
    // The first `size` bytes of the last room() hold the next bytes.
    void commit(qint64 size);
    // No more bytes: the result follows once every byte is hashed.
    void finish();
    // Once finished: 32 lower-case hexadecimal characters, or empty when
    // the file's first part could not be read whole. Nothing before.
    std::optional<QString> result() const;

private:
    void work();
    bool hashPrefix();

    std::function<void()> m_notify;
    const QString m_prefixPath;
    const qint64 m_prefixSize;
    std::unique_ptr<char[]> m_ring;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    qint64 m_committed = 0; // bytes ever committed; the ring holds [m_hashed, m_committed)
    qint64 m_hashed = 0;
    bool m_ownerWaits = false;
    bool m_finishing = false;
    bool m_stop = false;
    std::optional<QString> m_result;
    FMDigestStream m_digest; // the worker's alone
    std::thread m_thread;    // last: started once the rest exists
};
