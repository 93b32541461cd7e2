#pragma once

#include "api/FMAPIRequest.h"

#include <optional>

class FMUserModel;

// The registration block: the fields as JSON with their MAC, AES-encrypted
// and Base64, both keyed by the MD5 bytes of the client API key, and the
// server's reply "data" read back the same way.
namespace FMRegisterBlock {
// D plus "mac" (Base64 HMAC-MD5 of client API key + values in
// case-insensitive key order + salt), encrypted; empty when encryption failed.
QString seal(const QVariantMap& fields, const QString& salt);
// Base64 -> AES -> UTF-8 -> JSON; nothing when any step fails.
std::optional<QVariant> open(const QVariant& data);
// The block's fields as the server reads them (for checks): nothing when it
// does not decrypt.
std::optional<QVariantMap> openFields(const QString& data);
} // namespace FMRegisterBlock

// "user/register/v1": creates an account and signs it in. Sends "salt",
// "data" (the sealed block of areaCode, telephone, smsCode, the password
// digest and, with end-to-end encryption on, new key pairs with the private
// halves wrapped under the password) and "deviceId" = "mac".
// A reply whose result does not decrypt is a failure, not a login: it ends in
// an error after the common handling, and leaves no session.
class FMRegisterAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMRegisterAPI)
public:
    QString areaCode;
    QString telephone;
    QString smsCode;
    QString password; // in clear: only its digest and key leave the client

    QString apiUrl() const override { return QStringLiteral("user/register/v1"); }
    // Makes new key pairs (end-to-end on) and a new salt at each call.
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    // The session it opens is kept outside the account's store.
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::Nothing; }
    void apiDoError(const QVariant& reply) override;

    // The fields of the block before its MAC (makes key pairs when end-to-end is on).
    QVariantMap blockFields() const;

    // New DH and RSA pairs on the shared key holder, as the fields the service
    // keeps: public halves, private halves wrapped under the password.
    static QVariantMap newKeyFields(const QString& password);
};

// "user/password/reset/v1" with end-to-end encryption on (new key pairs
// wrapped under the new password, the device serial), else
// "user/password/reset" with four plain fields.
class FMForgetPasswordAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMForgetPasswordAPI)
public:
    QString areaCode; // without "+"
    QString telephone;
    QString randcode; // the SMS code
    QString password; // the new password in clear: sent as its digest

    QString apiUrl() const override;
    QVariantMap apiParams() const override;
};

// "user/setHideChatPassword": the password that reveals hidden chats, sent
// as typed in the form field "password". Only a salted digest of it is kept:
// the signed-in user's `hideChatPassword` holds it, and the search that
// reveals hidden chats compares what was typed against it (FMHiddenChats).
class FMSetHideChatPasswordAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMSetHideChatPasswordAPI)
public:
    QString password; // as typed

    QString apiUrl() const override { return QStringLiteral("user/setHideChatPassword"); }
    bool apiIsCanRequest() const override { return !password.isEmpty(); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
};
