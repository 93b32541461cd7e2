#pragma once

#include "files/FMDigestStream.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Where a download's bytes go: the thread that receives them only copies
// them into the sink's ring (room / commit); a writer thread appends them to
// the file and a digest thread hashes them, each at its own pace, so the
// transfer runs at the pace of the slower of the two rather than of both in
// turn. The ring is kMaxWaiting bytes, allocated once; an owner that finds no
// room stops reading and is notified once half of it is free again. The
// digest first covers the `onDisk` bytes the file already holds (a continued
// download), read back from the file. All calls but `notify` are the owner's,
// from one thread.
class FMDownloadSink {
public:
    static constexpr qint64 kMaxWaiting = 8 * 1024 * 1024;

    // `fd` stays open and the owner's for the sink's life; writes append.
    // `notify` runs on one of the sink's threads when room is made after
    // room() found none, when a write fails and once the result is ready; it
    // should only post to the owner's thread. It is never called after the
    // destructor returns.
    FMDownloadSink(int fd, const QString& path, qint64 onDisk, std::function<void()> notify);
    // Writes every committed byte (the file holds all that was received),
    // stops hashing and joins both threads.
    ~FMDownloadSink();
    FMDownloadSink(const FMDownloadSink&) = delete;
    FMDownloadSink& operator=(const FMDownloadSink&) = delete;

    // Where the next bytes go and how many fit there; null when the ring is
    // full.
    char* room(qint64& size);
    // The first `size` bytes of the last room() hold the next bytes.
    void commit(qint64 size);
    // No more bytes: the result follows once every byte is written and hashed.
    void finish();
    // A write failed; the file holds the bytes before it.
    bool failed() const;
    // Once finished and every byte is on disk: the file's MD5 (32 lower-case
    // hexadecimal characters), or empty when the part already on disk could
    // not be read whole. Nothing before, nor after a failed write.
    std::optional<QString> result() const;

private:
    void writeAll();
    void hashAll();
    bool hashOnDisk();
    // After a consumer moved on (lock held): whether the owner waits for room
    // that is now there.
    bool roomForOwner();
    bool resultReady() const { return m_writerDone && m_md5.has_value() && !m_failed; }

    const int m_fd;
    const QString m_path;
    const qint64 m_onDisk;
    std::function<void()> m_notify;
    std::unique_ptr<char[]> m_ring;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // Byte counts since the start; the ring holds [min(written, hashed), committed).
    qint64 m_committed = 0;
    qint64 m_written = 0;
    qint64 m_hashed = 0;
    bool m_ownerWaits = false;
    bool m_finishing = false;
    bool m_stop = false;
    bool m_failed = false;
    bool m_writerDone = false;
    std::optional<QString> m_md5;
    FMDigestStream m_digest; // the digest thread's alone
    std::thread m_writer;    // last: started once the rest exists
    std::thread m_hasher;
};
