#pragma once

#include "api/FMAPIRequest.h"

// "auth/getLoginCode": the first request of the password login. It proves
// knowledge of the password with a MAC and answers the account's user id and,
// when the account has a login key pair, the login code encrypted under its
// public key.
class FMEncryptGetLoginCodeAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMEncryptGetLoginCodeAPI)
public:
    QString areaCode;  // without "+"
    QString telephone; // sent as "account"
    QString password;  // in clear: only keys the MAC
    QString salt;      // the one salt of the handshake
    QString mac;

    // Base64 HMAC-MD5 of API key + areaCode + telephone + salt under the
    // password digest.
    QString getMacParams() const;

    QString apiUrl() const override { return QStringLiteral("auth/getLoginCode"); }
    QVariantMap apiParams() const override;
};
