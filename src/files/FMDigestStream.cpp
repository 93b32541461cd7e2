/*
 * Wraps an OpenSSL MD5 context that chunks update in turn, and reads the digest from a copy of it.
 */
#include "files/FMDigestStream.h"

#include <openssl/evp.h>

FMDigestStream::FMDigestStream() : m_ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_ctx, EVP_md5(), nullptr); }

FMDigestStream::~FMDigestStream() { EVP_MD_CTX_free(m_ctx); }

void FMDigestStream::add(const QByteArray& chunk) { add(chunk.constData(), chunk.size()); }

void FMDigestStream::add(const char* data, qint64 size) {
    // A negative size would turn into a huge size_t, so only positive ones pass.
    if (size > 0) EVP_DigestUpdate(m_ctx, data, size_t(size));
}

QString FMDigestStream::result() const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* copy = EVP_MD_CTX_new(); // the stream may go on after a result
    EVP_MD_CTX_copy_ex(copy, m_ctx);
    EVP_DigestFinal_ex(copy, digest, &length);
    EVP_MD_CTX_free(copy);
    // 16 digest bytes become 32 characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}
