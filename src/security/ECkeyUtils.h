#pragma once

#include "security/JXKeyRef.h"

#include <QString>
#include <memory>

// The texts of one secp256k1 key pair: PEM forms and their bare forms (the
// Base64 body of the PEM without header, footer and line feeds). Generation
// fills the first four; the peer fields and shareKey are never set.
struct ECkeyPairs {
    QString privatePem;
    QString privateKey;
    QString publicPem;
    QString publicKey;
    QString peerPublicPem;
    QString peerPublicKey;
    QString shareKey;
};

// secp256k1 work: key generation, PEM writing and reading, the ECDH secret,
// and the conversion between PEM and bare Base64. Keys are written in the
// named-curve form with uncompressed points: private keys as SEC 1
// "EC PRIVATE KEY" PEM, public keys as SubjectPublicKeyInfo "PUBLIC KEY" PEM.
class ECkeyUtils {
public:
    static constexpr int kCurveSecp256k1 = 714;

    // The record, created on first access.
    std::shared_ptr<ECkeyPairs> eckeyPairs();
    // A new secp256k1 key, its PEM and bare forms stored in eckeyPairs().
    void generatekeyPairs();
    // A fresh key on the named curve (an OpenSSL curve number); no key on
    // failure.
    JXKeyRef createNewKeyWithCurve(int curve) const;
    // 0: the private key (SEC 1, unencrypted), 1: the public key; empty on
    // failure.
    QString getPem(const JXKeyRef& key, int voidType) const;

    static JXKeyRef publicKeyFromPEM(const QString& pem);
    static JXKeyRef privateKeyFromPEM(const QString& pem);
    // ECDH: the x-coordinate of the shared point, `length` bytes (0: the
    // curve's size, 32 for secp256k1; at most that size), without a key
    // derivation, as plain Base64 (44 characters for 32 bytes). Null when a
    // key cannot be read or the computation fails.
    static QString getShareKeyFromPeerPubPem(const QString& peerPublicPem, const QString& privatePem, int length);
    // The bare form of a PEM; null when its header or footer (private: "EC
    // PRIVATE KEY", public: "PUBLIC KEY") is missing.
    static QString getKeyFromPemKey(const QString& pem, bool isPrivate);
    // The PEM rebuilt from a bare key: header, 64-character lines, footer (no
    // line feed after it). Null for an empty key.
    static QString getPemKeyFromKey(const QString& key, bool isPrivate);

private:
    std::shared_ptr<ECkeyPairs> eckeyPairs_;
};
