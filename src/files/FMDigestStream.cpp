#include "files/FMDigestStream.h"

#include <openssl/evp.h>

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

FMDigestWorker::FMDigestWorker(std::function<void()> notify)
    : m_notify(std::move(notify)), m_thread([this] { work(); }) {}

FMDigestWorker::~FMDigestWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

bool FMDigestWorker::hasRoom() {
    std::lock_guard lock(m_mutex);
    if (m_waiting < kMaxWaiting) return true;
    m_ownerWaits = true;
    return false;
}

void FMDigestWorker::add(QByteArray slice) {
    if (slice.isEmpty()) return;
    {
        std::lock_guard lock(m_mutex);
        m_waiting += slice.size();
        m_slices.push_back(std::move(slice));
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

QString FMDigestWorker::result() const {
    std::lock_guard lock(m_mutex);
    return m_result;
}

void FMDigestWorker::work() {
    for (;;) {
        QByteArray slice;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_finishing || !m_slices.empty(); });
            if (m_stop) return;
            if (m_slices.empty()) {
                m_result = m_digest.result();
                break;
            }
            slice = std::move(m_slices.front());
            m_slices.pop_front();
        }
        m_digest.add(slice);
        bool room = false;
        {
            std::lock_guard lock(m_mutex);
            m_waiting -= slice.size();
            // Half empty before the owner reads again: fewer wake-ups.
            if (m_ownerWaits && m_waiting <= kMaxWaiting / 2) {
                m_ownerWaits = false;
                room = true;
            }
        }
        if (room && m_notify) m_notify();
    }
    if (m_notify) m_notify();
}
