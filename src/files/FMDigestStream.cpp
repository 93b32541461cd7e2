#include "files/FMDigestStream.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <openssl/evp.h>

namespace {
// Unhashed bytes the background mode lets pile up before add() waits.
constexpr qsizetype kMaxQueuedBytes = 8 * 1024 * 1024;
} // namespace

struct FMDigestStream::Worker {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<QByteArray> queue;
    // Hashed chunks go back to the adding thread to be freed there: a large
    // chunk freed on this thread is unmapped from under the other one, which
    // costs every core running the process a flush.
    std::deque<QByteArray> hashed;
    qsizetype queuedBytes = 0;
    bool hashing = false; // a chunk taken from the queue is being hashed
    bool stopping = false;
    std::thread thread;

    explicit Worker(EVP_MD_CTX* ctx) : thread([this, ctx] { run(ctx); }) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }

    void run(EVP_MD_CTX* ctx) {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return stopping || !queue.empty(); });
            if (stopping) return; // what is still queued is of no use any more
            QByteArray chunk = std::move(queue.front());
            queue.pop_front();
            hashing = true;
            guard.unlock();
            EVP_DigestUpdate(ctx, chunk.constData(), size_t(chunk.size()));
            guard.lock();
            hashing = false;
            queuedBytes -= chunk.size();
            hashed.push_back(std::move(chunk));
            changed.notify_all();
        }
    }

    void add(const QByteArray& chunk) {
        std::deque<QByteArray> done;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [this] { return queuedBytes < kMaxQueuedBytes; });
            queue.push_back(chunk);
            queuedBytes += chunk.size();
            done.swap(hashed);
        }
        changed.notify_all();
    } // `done` freed here, on the adding thread

    // Returns with everything added hashed (the context is then the caller's
    // to read until the next add).
    void drain() {
        std::deque<QByteArray> done;
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return queue.empty() && !hashing; });
        done.swap(hashed);
    }
};

FMDigestStream::FMDigestStream(Mode mode) : m_ctx(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(m_ctx, EVP_md5(), nullptr);
    if (mode == Mode::Background) m_worker = std::make_unique<Worker>(m_ctx);
}

FMDigestStream::~FMDigestStream() {
    m_worker.reset(); // joins before the context goes
    EVP_MD_CTX_free(m_ctx);
}

void FMDigestStream::add(const QByteArray& chunk) {
    if (chunk.isEmpty()) return;
    if (m_worker) m_worker->add(chunk);
    else EVP_DigestUpdate(m_ctx, chunk.constData(), size_t(chunk.size()));
}

QString FMDigestStream::result() const {
    if (m_worker) m_worker->drain();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* copy = EVP_MD_CTX_new(); // the stream may go on after a result
    EVP_MD_CTX_copy_ex(copy, m_ctx);
    EVP_DigestFinal_ex(copy, digest, &length);
    EVP_MD_CTX_free(copy);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}
