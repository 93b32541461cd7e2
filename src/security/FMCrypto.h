#pragma once

#include <QByteArray>
#include <memory>

#include <openssl/types.h>

// Thin wrappers over the OpenSSL 3 EVP interfaces shared by the cipher, digest
// and key helpers. Internal to the security code.
namespace FMCrypto {

// One-shot digest ("MD5", "SHA1", "SHA256"); empty on failure.
QByteArray digest(const char* name, const QByteArray& data);
// The bytes of a UTF-8 text up to, not including, its first zero byte.
QByteArray utf8UpToNul(const QByteArray& utf8);

// A running digest fed in pieces.
class Digest {
public:
    explicit Digest(const char* name);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    bool isValid() const { return ok_; }
    bool update(const void* data, size_t length);
    QByteArray finish(); // empty on failure
private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
    bool ok_ = false;
};

// Block cipher with PKCS#7 padding ("AES-128-CBC", "AES-128-ECB",
// "DES-EDE3-CBC"). The key and IV must have the cipher's exact lengths (IV
// ignored for ECB). Sets *ok and answers empty data on failure.
QByteArray cipher(const char* name, const QByteArray& key, const QByteArray& iv, const QByteArray& input,
                  bool encrypt, bool* ok = nullptr);

// The first `length` bytes of key, zero-filled when shorter.
QByteArray fitKey(const QByteArray& key, int length);

// HMAC under the named digest; empty on failure.
QByteArray hmac(const char* digestName, const QByteArray& key, const QByteArray& data);

// Key (de)serialisation through OSSL_ENCODER / OSSL_DECODER. selection is an
// OSSL_KEYMGMT_SELECT_* mask; format "DER" or "PEM"; structure e.g.
// "type-specific", "SubjectPublicKeyInfo" or nullptr for any.
QByteArray encodeKey(EVP_PKEY* key, int selection, const char* format, const char* structure);
// A new key the caller owns, or nullptr.
EVP_PKEY* decodeKey(const QByteArray& bytes, const char* format, const char* keyType, int selection,
                    const char* structure);
// Whether the key holds its private half.
bool hasPrivateKey(EVP_PKEY* key);

} // namespace FMCrypto
