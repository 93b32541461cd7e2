#pragma once

#include "security/JXKeyRef.h"

#include <QByteArray>
#include <QString>
#include <memory>

// RSA primitives of the end-to-end scheme and the keyed digest HMAC-MD5 used
// by every MAC of the system. One shared instance; no state.
//
// Key forms: private keys travel as Base64 of the PKCS#1 RSAPrivateKey DER,
// public keys as Base64 of the X.509 SubjectPublicKeyInfo DER (162 bytes for
// a 1024-bit key). Failures answer no key, empty data or false.
class JXSecurityUtil {
public:
    static std::shared_ptr<JXSecurityUtil> sharedManager();

    // A new 1024-bit RSA key pair (its private key); no key on failure.
    JXKeyRef getRSAPrivateKey() const;
    // The public half of a key pair.
    JXKeyRef getRSAPublicKeyWithPrivateKey(const JXKeyRef& privateKey) const;
    // The key's PKCS#1 DER (RSAPrivateKey or RSAPublicKey); empty on failure.
    QByteArray getKeyBitsFromKey(const JXKeyRef& key) const;
    // Imports an RSA key from Base64 (characters outside the alphabet are
    // ignored): a private key as PKCS#1 (or PKCS#8) DER, a public key as X.509
    // SubjectPublicKeyInfo (or PKCS#1) DER.
    JXKeyRef getRSAKeyWithBase64Str(const QString& base64, bool isPrivateKey) const;
    // The X.509 SubjectPublicKeyInfo wrapping of PKCS#1 RSAPublicKey bytes, as
    // plain Base64; empty for empty input.
    QString getKeyForJavaServer(const QByteArray& publicKeyBits) const;

    // PKCS#1 v1.5 encryption (128 bytes under a 1024-bit key; the plaintext
    // may hold at most the key size minus 11 bytes) and its inverse.
    QByteArray encryptMessageRSA(const QByteArray& data, const JXKeyRef& publicKey) const;
    QByteArray decryptMessageRSA(const QByteArray& data, const JXKeyRef& privateKey) const;

    // SHA-1 of the text's UTF-8 bytes up to the first NUL: 20 bytes.
    QByteArray sha1(const QString& string) const;
    // True when the Base64 signature is a PKCS#1 v1.5 SHA-1 signature of the
    // text (UTF-8 up to the first NUL) under the public key. Logs the outcome.
    bool verifyRSA(const QString& string, const QString& signature, const JXKeyRef& publicKey) const;
    // The matching signature, as plain Base64; empty without a private key.
    QString getSignWithRSA(const QString& string, const JXKeyRef& privateKey) const;

    // HMAC-MD5 (RFC 2104) of the data under the key: 16 bytes.
    QByteArray getHMACMD5(const QByteArray& data, const QByteArray& key) const;

private:
    JXSecurityUtil() = default;
};
