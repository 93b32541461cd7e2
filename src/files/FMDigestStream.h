#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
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
// receives the bytes only hands them over: slices are shared with the
// worker (implicitly shared arrays), never copied. At most kMaxWaiting bytes
// wait to be hashed; a caller that finds no room stops reading and is
// notified when there is room again. All calls but `notify` are the
// owner's, from one thread.
class FMDigestWorker {
public:
    static constexpr qint64 kMaxWaiting = 8 * 1024 * 1024;

    // `notify` runs on the worker's thread when room is made after hasRoom()
    // said no, and once the result is ready; it should only post to the
    // owner's thread. It is never called after the destructor returns.
    explicit FMDigestWorker(std::function<void()> notify);
    // Stops after the slice being hashed (the rest is dropped) and joins.
    ~FMDigestWorker();
    FMDigestWorker(const FMDigestWorker&) = delete;
    FMDigestWorker& operator=(const FMDigestWorker&) = delete;

    bool hasRoom();
    void add(QByteArray slice);
    // No more slices: the result follows once every slice is hashed.
    void finish();
    // 32 lower-case hexadecimal characters once finished, empty before.
    QString result() const;

private:
    void work();

    std::function<void()> m_notify;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_slices;
    qint64 m_waiting = 0;
    bool m_ownerWaits = false;
    bool m_finishing = false;
    bool m_stop = false;
    QString m_result;
    FMDigestStream m_digest; // the worker's alone
    std::thread m_thread;    // last: started once the rest exists
};
