#pragma once

#include <QByteArray>
#include <QString>

struct evp_md_ctx_st;

// MD5 of a stream of chunks, fed as they arrive, so a download is hashed
// without reading the file again. OpenSSL's MD5 is markedly faster than a
// portable one: a download goes no faster than its digest.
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
