#pragma once

#include "api/FMAPIRequest.h"

// "authkeys/getLoginPrivateKey": fetches the account's login private key,
// wrapped under the password's MD5 bytes, and decrypts the login code with
// it. Its success hands on the login code (bytes), or nothing when the key
// or the code does not decrypt.
class FMEncryptGetLoginPrivateKeyAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMEncryptGetLoginPrivateKeyAPI)
public:
    QString userId;
    QString salt;
    QString password;  // in clear: unwraps the key and keys the MAC
    QString loginCode; // Base64 of the RSA-encrypted code; held, not sent

    QString apiUrl() const override { return QStringLiteral("authkeys/getLoginPrivateKey"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;

    // The login code from the Base64 wrapped private key; empty when it
    // cannot be had.
    static QByteArray decryptLoginCode(const QString& wrappedPrivateKey, const QString& password,
                                       const QString& loginCode);
};
