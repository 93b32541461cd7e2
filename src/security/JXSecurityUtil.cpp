/*
 * Makes, converts and applies RSA keys through OpenSSL's EVP calls, with SHA-1 and HMAC-MD5 beside
 * them. A generated pair can go to getKeyBitsFromKey for its PKCS#1 bytes; those of a public key
 * then go through getKeyForJavaServer, whose Base64 getRSAKeyWithBase64Str can import again. The
 * encrypt, decrypt, sign and verify methods each build a context of their own, so calls share
 * nothing but OpenSSL's per-thread error queue.
 */
#include "security/JXSecurityUtil.h"
#include "foundation/FMLog.h"

#include "foundation/FMData.h"
#include "security/FMCrypto.h"

#include <QDebug>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

// As a unique_ptr deleter this frees the context on each early return of the methods below.
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The null test comes first, so callers need no check of their own. An EC key answers false.
bool isRSA(const JXKeyRef& key) { return key && EVP_PKEY_is_a(key.get(), "RSA"); }

// The OpenSSL error queue as one line for the console, and cleared.
QString lastError() {
    QString text;
    unsigned long e;
    // ERR_get_error removes the oldest entry on each call, so the loop ends with the queue empty
    // and the text in the order the errors arose.
    while ((e = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.isEmpty())
            text += "; ";
        text += QString::fromLatin1(buf);
    }
    return text;
}

// DER length octets, minimal form.
QByteArray derLength(qsizetype length) {
    // Below 128 the length is its own single octet. Otherwise the first octet is 0x80 plus the
    // count of length octets, which follow with the highest first: 300 (0x12c) gives 82 01 2c.
    if (length < 128)
        return QByteArray(1, char(length));
    QByteArray digits;
    for (qsizetype l = length; l > 0; l >>= 8)
        digits.prepend(char(l & 0xff));
    return QByteArray(1, char(0x80 + digits.size())) + digits;
}

} // namespace

std::shared_ptr<JXSecurityUtil> JXSecurityUtil::sharedManager() {
    // Built on the first call. The constructor is private, so std::make_shared could not reach it.
    static const std::shared_ptr<JXSecurityUtil> instance(new JXSecurityUtil);
    return instance;
}

JXKeyRef JXSecurityUtil::getRSAPrivateKey() const {
    // The call is variadic and reads the RSA size as a size_t; a bare int literal would be the
    // wrong type there.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(1024));
    if (!key)
        qCDebug(lcSecurity).noquote() << "RSA key generation failed:" << lastError();
    return JXKeyRef::adopt(key, true);
}

JXKeyRef JXSecurityUtil::getRSAPublicKeyWithPrivateKey(const JXKeyRef& privateKey) const {
    if (!isRSA(privateKey))
        return {};
    // Writing out the public part alone and reading it back gives a separate key object without
    // private parts, so the `false` passed to adopt holds.
    const QByteArray spki = FMCrypto::encodeKey(privateKey.get(), OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "DER",
                                                "SubjectPublicKeyInfo");
    return JXKeyRef::adopt(
        FMCrypto::decodeKey(spki, "DER", "RSA", OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "SubjectPublicKeyInfo"), false);
}

QByteArray JXSecurityUtil::getKeyBitsFromKey(const JXKeyRef& key) const {
    if (!isRSA(key))
        return {};
    // The reference's own flag picks the structure: RSAPrivateKey for a pair, RSAPublicKey
    // otherwise.
    const int selection = key.isPrivate() ? OSSL_KEYMGMT_SELECT_KEYPAIR : OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
    return FMCrypto::encodeKey(key.get(), selection, "DER", "type-specific");
}

JXKeyRef JXSecurityUtil::getRSAKeyWithBase64Str(const QString& base64, bool isPrivateKey) const {
    if (base64.isEmpty())
        return {};
    const QByteArray der = FMData::base64DecodedData(base64);
    const int selection = isPrivateKey ? OSSL_KEYMGMT_SELECT_KEYPAIR : OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
    // No structure is named, which is what lets one call take PKCS#1 as well as the PKCS#8 or
    // SubjectPublicKeyInfo form.
    EVP_PKEY* key = FMCrypto::decodeKey(der, "DER", "RSA", selection, nullptr);
    if (!key)
        return {};
    // The class must match: no public key where a private one was asked for,
    // and no private key material passed off as a public key.
    if (!EVP_PKEY_is_a(key, "RSA") || FMCrypto::hasPrivateKey(key) != isPrivateKey) {
        // No JXKeyRef owns the key yet, so it has to be freed by hand.
        EVP_PKEY_free(key);
        return {};
    }
    return JXKeyRef::adopt(key, isPrivateKey);
}

QString JXSecurityUtil::getKeyForJavaServer(const QByteArray& publicKeyBits) const {
    if (publicKeyBits.isEmpty())
        return {};
    // AlgorithmIdentifier { rsaEncryption (1.2.840.113549.1.1.1), NULL }
    static const unsigned char kAlgorithm[15] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                                 0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
    QByteArray bitString;
    // A BIT STRING starts with an octet counting its unused bits, here 0, hence the +1. For a
    // 1024-bit key with exponent 65537 the PKCS#1 bytes are 140, so the length is 141 (81 8d) and
    // the whole string 144 bytes.
    bitString.append(char(0x03)).append(derLength(publicKeyBits.size() + 1)).append(char(0x00)).append(publicKeyBits);
    QByteArray out;
    // The outer SEQUENCE covers both parts: 15 + 144 = 159 (81 9f), which with its 3 header bytes
    // makes 162. The table is passed with its size because it is not a NUL-terminated string.
    out.append(char(0x30))
        .append(derLength(qsizetype(sizeof kAlgorithm) + bitString.size()))
        .append(reinterpret_cast<const char*>(kAlgorithm), sizeof kAlgorithm)
        .append(bitString);
    return FMData::base64EncodedString(out);
}

QByteArray JXSecurityUtil::encryptMessageRSA(const QByteArray& data, const JXKeyRef& publicKey) const {
    if (!isRSA(publicKey))
        return {};
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, publicKey.get(), nullptr));
    size_t length = 0;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return {};
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    // With a null output this only reports the buffer size needed. Under a 1024-bit key that is
    // 128 bytes, with room for 117 bytes of plaintext (128 - 11).
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &length, in, size_t(data.size())) != 1)
        return {};
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in,
                         size_t(data.size())) != 1) {
        // Left in the queue, these errors would show up in the text of a later, unrelated
        // lastError().
        ERR_clear_error();
        return {};
    }
    out.truncate(qsizetype(length));
    return out;
}

QByteArray JXSecurityUtil::decryptMessageRSA(const QByteArray& data, const JXKeyRef& privateKey) const {
    if (!isRSA(privateKey) || !privateKey.isPrivate() || data.isEmpty())
        return {};
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey.get(), nullptr));
    size_t length = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return {};
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    // The size reported here is an upper bound, since the plaintext's length is known only once
    // the padding is removed.
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &length, in, size_t(data.size())) != 1) {
        ERR_clear_error();
        return {};
    }
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in,
                         size_t(data.size())) != 1) {
        ERR_clear_error();
        return {};
    }
    // Cuts the buffer to what was really written: a 5-byte message under a 1024-bit key leaves 5
    // of 128 bytes.
    out.truncate(qsizetype(length));
    return out;
}

QByteArray JXSecurityUtil::sha1(const QString& string) const {
    return FMCrypto::digest("SHA1", FMCrypto::utf8UpToNul(string.toUtf8()));
}

bool JXSecurityUtil::verifyRSA(const QString& string, const QString& signature, const JXKeyRef& publicKey) const {
    // Only "no key" stops here; a key of another type fails at the RSA padding call below.
    if (!publicKey) {
        qCDebug(lcSecurity).noquote() << QString::fromUtf8("添加公钥失败");
        return false;
    }
    const QByteArray sig = FMData::base64DecodedData(signature);
    if (sig.isEmpty())
        return false;
    const QByteArray message = FMCrypto::utf8UpToNul(string.toUtf8());
    MdCtx ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr; // owned by ctx
    if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), &pctx, "SHA1", nullptr, nullptr, publicKey.get(), nullptr) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) {
        qCDebug(lcSecurity).noquote() << "RSA verify setup failed:" << lastError();
        return false;
    }
    // The result is 1 for a match, 0 for a mismatch and may be negative on other errors, so it
    // must be compared with 1 and not used as a truth value.
    const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()),
                                    size_t(sig.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                                    size_t(message.size()));
    ERR_clear_error();
    qCDebug(lcSecurity).noquote() << (rc == 1 ? "VERIFY: success." : "VERIFY: failure, again...");
    return rc == 1;
}

QString JXSecurityUtil::getSignWithRSA(const QString& string, const JXKeyRef& privateKey) const {
    if (!isRSA(privateKey) || !privateKey.isPrivate())
        return {};
    // Must cut the text as verifyRSA does, or a text with a NUL inside would not verify. Both see
    // "ab" followed by NUL and "cd" as "ab".
    const QByteArray message = FMCrypto::utf8UpToNul(string.toUtf8());
    MdCtx ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr; // owned by ctx
    if (!ctx || EVP_DigestSignInit_ex(ctx.get(), &pctx, "SHA1", nullptr, nullptr, privateKey.get(), nullptr) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
        return {};
    const auto* in = reinterpret_cast<const unsigned char*>(message.constData());
    size_t length = 0;
    // Asks for the length only; the text is signed by the second call on the same context.
    if (EVP_DigestSign(ctx.get(), nullptr, &length, in, size_t(message.size())) != 1)
        return {};
    QByteArray sig(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &length, in,
                       size_t(message.size())) != 1) {
        ERR_clear_error();
        return {};
    }
    sig.truncate(qsizetype(length));
    return FMData::base64EncodedString(sig);
}

QByteArray JXSecurityUtil::getHMACMD5(const QByteArray& data, const QByteArray& key) const {
    // The key goes first here but second in this method's own parameters. Both are QByteArray, so
    // a swap would compile and give another digest.
    return FMCrypto::hmac("MD5", key, data);
}
