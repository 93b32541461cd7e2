#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct evp_md_ctx_st;

// MD5 of a stream of chunks, fed as they arrive, so a download is hashed
// without reading the file again. OpenSSL's MD5 is markedly faster than a
// portable one, which matters for the main thread.
//
// In the background mode the chunks (shared, not copied) are hashed on a
// thread of the stream's own while the caller goes on receiving and writing;
// add() waits only when several megabytes are still unhashed, and result()
// waits for what was added.
class FMDigestStream {
public:
    enum class Mode { Inline, Background };
    explicit FMDigestStream(Mode mode = Mode::Inline);
    ~FMDigestStream();
    FMDigestStream(const FMDigestStream&) = delete;
    FMDigestStream& operator=(const FMDigestStream&) = delete;

    void add(const QByteArray& chunk);
    // 32 lower-case hexadecimal characters of everything added so far.
    QString result() const;

private:
    struct Worker;
    evp_md_ctx_st* m_ctx = nullptr;
    std::unique_ptr<Worker> m_worker; // the background mode's thread
};
