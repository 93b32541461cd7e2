/*
 * Moves received bytes through one ring to two consumer threads, one writing the file and one
 * computing its MD5. The owner fills the ring with room and commit; each consumer advances its own
 * count, and space is free again only once both have passed it. One mutex guards the counts and
 * flags, while file and digest work runs outside it. Whichever thread completes the result last
 * notifies the owner.
 */
#include "files/FMDownloadSink.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A short write continues with the rest and an interrupted one is retried; any other error, or a
// write of nothing, fails.
bool writeFully(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

FMDownloadSink::FMDownloadSink(int fd, const QString& path, qint64 onDisk, std::function<void()> notify)
    : m_fd(fd), m_path(path), m_onDisk(onDisk), m_notify(std::move(notify)),
      // Not zeroed: pages are touched only as bytes arrive.
      m_ring(new char[kMaxWaiting]), m_writer([this] { writeAll(); }), m_hasher([this] { hashAll(); }) {}

FMDownloadSink::~FMDownloadSink() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // Both threads may be asleep on the same condition, so all are woken, then joined before the
    // ring goes.
    m_wake.notify_all();
    m_writer.join();
    m_hasher.join();
}

char* FMDownloadSink::room(qint64& size) {
    std::lock_guard lock(m_mutex);
    const qint64 at = m_committed % kMaxWaiting;
    const qint64 used = m_committed - std::min(m_written, m_hashed);
    // The free stretch ends at the ring's end or at the slower consumer's position. With 10 MiB
    // committed, 9 written and 7 hashed, the offset is 2 MiB and 3 are in use, so min(6, 5) = 5
    // MiB are offered.
    size = std::min(kMaxWaiting - at, kMaxWaiting - used);
    if (size > 0) return m_ring.get() + at;
    m_ownerWaits = true;
    return nullptr;
}

void FMDownloadSink::commit(qint64 size) {
    if (size <= 0) return;
    {
        std::lock_guard lock(m_mutex);
        m_committed += size;
    }
    m_wake.notify_all();
}

void FMDownloadSink::finish() {
    {
        std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_all();
}

bool FMDownloadSink::failed() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
}

std::optional<QString> FMDownloadSink::result() const {
    std::lock_guard lock(m_mutex);
    if (!resultReady()) return std::nullopt;
    return m_md5;
}

bool FMDownloadSink::roomForOwner() {
    // Half empty before the owner reads again: fewer wake-ups.
    if (!m_ownerWaits || m_committed - std::min(m_written, m_hashed) > kMaxWaiting / 2) return false;
    // Cleared so that each failed room() brings one notification, not one per piece.
    m_ownerWaits = false;
    return true;
}

void FMDownloadSink::writeAll() {
    constexpr qint64 kPiece = 1024 * 1024;
    bool tell = false;
    for (;;) {
        qint64 from = 0;
        qint64 size = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_finishing || m_committed > m_written; });
            // A stop still writes what was committed: the file holds every
            // byte the owner counted.
            if (m_committed == m_written) {
                m_writerDone = true;
                tell = !m_stop && resultReady();
                break;
            }
            from = m_written % kMaxWaiting;
            // One piece never wraps: it stops at the ring's end and the next pass starts at offset
            // 0.
            size = std::min({m_committed - m_written, kMaxWaiting - from, kPiece});
        }
        // Done without the lock: the owner cannot reuse these bytes until m_written moves past
        // them.
        const bool wrote = writeFully(m_fd, m_ring.get() + from, size);
        {
            std::lock_guard lock(m_mutex);
            if (!wrote) {
                m_failed = true;
                m_writerDone = true;
                tell = !m_stop;
                break;
            }
            m_written += size;
            tell = roomForOwner();
        }
        if (tell && m_notify) m_notify();
    }
    if (tell && m_notify) m_notify();
}

bool FMDownloadSink::hashOnDisk() {
    // Plain descriptors: no Qt object on a thread Qt did not start.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    constexpr qint64 kPiece = 1024 * 1024;
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    bool whole = true;
    // Reads just the bytes present at the start, since the writer may already be appending behind
    // them.
    for (qint64 left = m_onDisk; left > 0;) {
        {
            std::lock_guard lock(m_mutex);
            // Checked before each piece, so a stop need not wait for a large file to be read.
            if (m_stop) {
                whole = false;
                break;
            }
        }
        const ssize_t got = ::read(fd, buffer.get(), size_t(std::min(left, kPiece)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            whole = false;
            break;
        }
        m_digest.add(buffer.get(), got);
        left -= got;
    }
    ::close(fd);
    return whole;
}

void FMDownloadSink::hashAll() {
    // The earlier bytes must enter the digest before the ring's. If they cannot be read, the ring
    // is still drained, so the owner keeps getting room, and the result is an empty string.
    const bool whole = m_onDisk <= 0 || hashOnDisk();
    // Pieces of at most this much: room comes back to the owner steadily.
    constexpr qint64 kPiece = 512 * 1024;
    bool tell = false;
    for (;;) {
        qint64 from = 0;
        qint64 size = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_finishing || m_committed > m_hashed; });
            // Unlike the writer, hashing leaves at once on a stop, with bytes still waiting.
            if (m_stop) return;
            if (m_committed == m_hashed) {
                m_md5 = whole ? m_digest.result() : QString();
                tell = resultReady();
                break;
            }
            from = m_hashed % kMaxWaiting;
            size = std::min({m_committed - m_hashed, kMaxWaiting - from, kPiece});
        }
        m_digest.add(m_ring.get() + from, size);
        {
            std::lock_guard lock(m_mutex);
            m_hashed += size;
            tell = roomForOwner();
        }
        if (tell && m_notify) m_notify();
    }
    // Called after the lock is released, so the callback may take it again through result().
    if (tell && m_notify) m_notify();
}
