#pragma once

#include "api/FMAPIRequest.h"

// "authkeys/uploadLoginKey": gives an account without a login key pair a new
// RSA-1024 pair. The server keeps the public key and the private key wrapped
// under the password's MD5 bytes; every run makes a new pair.
class FMEncryptUploadLoginPublicPrivateKeyAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMEncryptUploadLoginPublicPrivateKeyAPI)
public:
    QString userId;
    QString salt;
    QString password; // in clear: wraps the key and keys the MAC

    QString apiUrl() const override { return QStringLiteral("authkeys/uploadLoginKey"); }
    // Makes the pair: "publicKey" (X.509 SubjectPublicKeyInfo, Base64),
    // "privateKey" (wrapped PKCS#1, Base64) and their "mac".
    QVariantMap apiParams() const override;
};
