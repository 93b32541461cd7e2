#pragma once

#include "api/FMAPIRequest.h"

// "authkeys/getDHMsgKeyList": the whole history of a friend's DH public keys.
// A reply replaces the stored history and retries the friend's messages that
// failed verification with every key of it (JXMsgUtil::didReceiveDHPublicKeyList);
// an error or failure leaves history and held messages as they were.
class FMGetDHPublicKeyListAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMGetDHPublicKeyListAPI)
    Q_PROPERTY(QString userId MEMBER userId)
public:
    QString userId;

    QString apiUrl() const override { return QStringLiteral("authkeys/getDHMsgKeyList"); }
    bool apiIsCanRequest() const override { return !userId.isEmpty(); }
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "room/getMemberRsaPublicKey": one group member's RSA public key, which
// checks that member's key request. The key is stored on the member's row of
// table "friend" when there is one; the completion gets the key text (empty when
// the reply has none).
class FMGetGroupMemberRsaPublicKeyAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMGetGroupMemberRsaPublicKeyAPI)
    Q_PROPERTY(QString roomId MEMBER roomId)
    Q_PROPERTY(QString userId MEMBER userId)
public:
    QString roomId;
    QString userId;

    QString apiUrl() const override { return QStringLiteral("room/getMemberRsaPublicKey"); }
    bool apiIsCanRequest() const override { return !roomId.isEmpty() && !userId.isEmpty(); }
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};
