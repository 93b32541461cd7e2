#include "security/FMCrypto.h"

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <QHash>
#include <limits>
#include <QMutex>
#include <string>

namespace FMCrypto {

namespace {

// Fetched algorithms are kept for the life of the process (fetching is
// costly; EVP_MD and EVP_CIPHER objects may be shared between threads), and
// handed back at exit just before the library's own clean-up: a reference
// still held then keeps the library's provider, and everything it loaded,
// alive past that clean-up.
template <typename T, T* (*Fetch)(OSSL_LIB_CTX*, const char*, const char*), void (*Free)(T*)>
class FetchCache {
public:
    // Initialising the library first registers its exit clean-up before this
    // object's destructor, so the destructor runs before it.
    FetchCache() { OPENSSL_init_crypto(0, nullptr); }
    ~FetchCache() {
        QMutexLocker guard(&m_lock);
        for (T* value : std::as_const(m_cache)) Free(value);
        m_cache.clear();
        m_closed = true;
    }
    const T* get(const char* name) {
        QMutexLocker guard(&m_lock);
        if (m_closed) return nullptr;
        auto it = m_cache.find(name);
        if (it == m_cache.end())
            it = m_cache.insert(name, Fetch(nullptr, name, nullptr));
        return it.value();
    }

private:
    QMutex m_lock;
    QHash<QByteArray, T*> m_cache;
    bool m_closed = false;
};

const EVP_MD* fetchMD(const char* name) {
    static FetchCache<EVP_MD, EVP_MD_fetch, EVP_MD_free> cache;
    return cache.get(name);
}

const EVP_CIPHER* fetchCipher(const char* name) {
    static FetchCache<EVP_CIPHER, EVP_CIPHER_fetch, EVP_CIPHER_free> cache;
    return cache.get(name);
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

} // namespace

QByteArray utf8UpToNul(const QByteArray& utf8) {
    const qsizetype nul = utf8.indexOf('\0');
    return nul < 0 ? utf8 : utf8.left(nul);
}

struct Digest::Ctx {
    EVP_MD_CTX* md = nullptr;
    ~Ctx() { EVP_MD_CTX_free(md); }
};

Digest::Digest(const char* name) : ctx_(std::make_unique<Ctx>()) {
    const EVP_MD* md = fetchMD(name);
    ctx_->md = EVP_MD_CTX_new();
    ok_ = md && ctx_->md && EVP_DigestInit_ex2(ctx_->md, md, nullptr) == 1;
}

Digest::~Digest() = default;

bool Digest::update(const void* data, size_t length) {
    if (ok_ && length > 0)
        ok_ = EVP_DigestUpdate(ctx_->md, data, length) == 1;
    return ok_;
}

QByteArray Digest::finish() {
    if (!ok_)
        return {};
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ok_ = false; // a context is finished once
    if (EVP_DigestFinal_ex(ctx_->md, out, &length) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

QByteArray digest(const char* name, const QByteArray& data) {
    Digest d(name);
    d.update(data.constData(), size_t(data.size()));
    return d.finish();
}

QByteArray cipher(const char* name, const QByteArray& key, const QByteArray& iv, const QByteArray& input,
                  bool encrypt, bool* ok) {
    if (ok)
        *ok = false;
    const EVP_CIPHER* c = fetchCipher(name);
    if (!c || key.size() != EVP_CIPHER_get_key_length(c))
        return {};
    const int ivLength = EVP_CIPHER_get_iv_length(c);
    if (ivLength > 0 && iv.size() != ivLength)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return {};
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = ivLength > 0 ? reinterpret_cast<const unsigned char*>(iv.constData()) : nullptr;
    if (EVP_CipherInit_ex2(ctx.get(), c, k, v, encrypt ? 1 : 0, nullptr) != 1)
        return {};
    EVP_CIPHER_CTX_set_padding(ctx.get(), 1);
    const int block = EVP_CIPHER_get_block_size(c);
    if (input.size() > std::numeric_limits<int>::max() - 2 * block)
        return {};
    QByteArray out(input.size() + block, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(input.constData()),
                         int(input.size())) != 1)
        return {};
    if (EVP_CipherFinal_ex(ctx.get(), o + written, &last) != 1)
        return {};
    out.truncate(written + last);
    if (ok)
        *ok = true;
    return out;
}

QByteArray fitKey(const QByteArray& key, int length) {
    QByteArray k = key.left(length);
    if (k.size() < length)
        k.append(QByteArray(length - k.size(), '\0'));
    return k;
}

QByteArray hmac(const char* digestName, const QByteArray& key, const QByteArray& data) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac)
        return {};
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    QByteArray out;
    std::string digest(digestName);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest.data(), 0),
        OSSL_PARAM_construct_end(),
    };
    // An empty key is a valid HMAC key; hand OpenSSL a non-null pointer.
    static const unsigned char kNoKey = 0;
    const auto* k = key.isEmpty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.constData());
    if (ctx && EVP_MAC_init(ctx, k, size_t(key.size()), params) == 1 &&
        EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) == 1) {
        unsigned char buf[EVP_MAX_MD_SIZE];
        size_t length = 0;
        if (EVP_MAC_final(ctx, buf, &length, sizeof buf) == 1)
            out = QByteArray(reinterpret_cast<const char*>(buf), qsizetype(length));
    }
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return out;
}

QByteArray encodeKey(EVP_PKEY* key, int selection, const char* format, const char* structure) {
    if (!key)
        return {};
    OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(key, selection, format, structure, nullptr);
    QByteArray out;
    unsigned char* data = nullptr;
    size_t length = 0;
    if (ctx && OSSL_ENCODER_CTX_get_num_encoders(ctx) > 0 && OSSL_ENCODER_to_data(ctx, &data, &length) == 1)
        out = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
    OPENSSL_free(data);
    OSSL_ENCODER_CTX_free(ctx);
    ERR_clear_error();
    return out;
}

EVP_PKEY* decodeKey(const QByteArray& bytes, const char* format, const char* keyType, int selection,
                    const char* structure) {
    if (bytes.isEmpty())
        return nullptr;
    EVP_PKEY* key = nullptr;
    OSSL_DECODER_CTX* ctx =
        OSSL_DECODER_CTX_new_for_pkey(&key, format, structure, keyType, selection, nullptr, nullptr);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    size_t length = size_t(bytes.size());
    const bool ok = ctx && OSSL_DECODER_CTX_get_num_decoders(ctx) > 0 && OSSL_DECODER_from_data(ctx, &data, &length) == 1;
    OSSL_DECODER_CTX_free(ctx);
    ERR_clear_error(); // the decoder tries several forms; failed tries leave errors
    if (!ok) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

bool hasPrivateKey(EVP_PKEY* key) {
    if (!key)
        return false;
    BIGNUM* bn = nullptr;
    const char* name = EVP_PKEY_is_a(key, "RSA") ? OSSL_PKEY_PARAM_RSA_D : OSSL_PKEY_PARAM_PRIV_KEY;
    const bool present = EVP_PKEY_get_bn_param(key, name, &bn) == 1 && bn;
    BN_clear_free(bn);
    return present;
}

} // namespace FMCrypto
