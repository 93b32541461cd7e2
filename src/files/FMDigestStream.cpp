#include "files/FMDigestStream.h"

#include <QFile>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

FMDigestStream::FMDigestStream() : m_ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_ctx, EVP_md5(), nullptr); }

FMDigestStream::~FMDigestStream() { EVP_MD_CTX_free(m_ctx); }

void FMDigestStream::add(const QByteArray& chunk) { add(chunk.constData(), chunk.size()); }

void FMDigestStream::add(const char* data, qint64 size) {
    if (size > 0) EVP_DigestUpdate(m_ctx, data, size_t(size));
}

QString FMDigestStream::result() const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* copy = EVP_MD_CTX_new(); // the stream may go on after a result
    EVP_MD_CTX_copy_ex(copy, m_ctx);
    EVP_DigestFinal_ex(copy, digest, &length);
    EVP_MD_CTX_free(copy);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

FMDigestWorker::FMDigestWorker(std::function<void()> notify, const QString& prefixPath, qint64 prefixSize)
    : m_notify(std::move(notify)), m_prefixPath(prefixPath), m_prefixSize(prefixSize),
      // Not zeroed: pages are touched only as bytes arrive.
      m_ring(new char[kMaxWaiting]), m_thread([this] { work(); }) {}

FMDigestWorker::~FMDigestWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

char* FMDigestWorker::room(qint64& size) {
    std::lock_guard lock(m_mutex);
    const qint64 at = m_committed % kMaxWaiting;
    size = std::min(kMaxWaiting - at, kMaxWaiting - (m_committed - m_hashed));
    if (size > 0) return m_ring.get() + at;
    m_ownerWaits = true;
    return nullptr;
}

void FMDigestWorker::commit(qint64 size) {
    if (size <= 0) return;
    {
        std::lock_guard lock(m_mutex);
        m_committed += size;
    }
    m_wake.notify_one();
}

void FMDigestWorker::finish() {
    {
        std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_one();
}

std::optional<QString> FMDigestWorker::result() const {
    std::lock_guard lock(m_mutex);
    return m_result;
}

bool FMDigestWorker::hashPrefix() {
    // Plain descriptors: no Qt object on a thread Qt did not start.
    const int fd = ::open(QFile::encodeName(m_prefixPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    constexpr qint64 kPiece = 1024 * 1024;
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    bool whole = true;
    for (qint64 left = m_prefixSize; left > 0;) {
        {
            std::lock_guard lock(m_mutex);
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

void FMDigestWorker::work() {
    const bool prefixRead = m_prefixSize <= 0 || hashPrefix();
    // Pieces of at most this much: room comes back to the owner steadily.
    constexpr qint64 kPiece = 512 * 1024;
    for (;;) {
        qint64 from = 0;
        qint64 size = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_finishing || m_committed > m_hashed; });
            if (m_stop) return;
            if (m_committed == m_hashed) {
                m_result = prefixRead ? m_digest.result() : QString();
                break;
            }
            from = m_hashed % kMaxWaiting;
            size = std::min({m_committed - m_hashed, kMaxWaiting - from, kPiece});
        }
        m_digest.add(m_ring.get() + from, size);
        bool room = false;
        {
            std::lock_guard lock(m_mutex);
            m_hashed += size;
            // Half empty before the owner reads again: fewer wake-ups.
            if (m_ownerWaits && m_committed - m_hashed <= kMaxWaiting / 2) {
                m_ownerWaits = false;
                room = true;
            }
        }
        if (room && m_notify) m_notify();
    }
    if (m_notify) m_notify();
}
