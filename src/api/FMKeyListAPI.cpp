/*
 * Stores the public keys that two requests fetch, then passes the outcome to the base class's
 * success handling.
 */
#include "api/FMKeyListAPI.h"

#include "encryption/JXMsgUtil.h"
#include "storage/FMUserModel.h"

void FMGetDHPublicKeyListAPI::apiDoSuccess(const QVariant& data) {
    if (data.typeId() == QMetaType::QVariantMap) JXMsgUtil::sharedManager()->didReceiveDHPublicKeyList(data.toMap());
    FMAPIRequest::apiDoSuccess(data);
}

void FMGetGroupMemberRsaPublicKeyAPI::apiDoSuccess(const QVariant& data) {
    // A null reply ends as a success with a null value and leaves the stored key untouched; a
    // reply without a text key goes on with an empty one.
    if (!data.isValid() || data.isNull()) {
        FMAPIRequest::apiDoSuccess(QVariant());
        return;
    }
    const QVariant value = data.toMap().value(QStringLiteral("rsaPublicKey"));
    const QString key = value.typeId() == QMetaType::QString ? value.toString() : QString("");
    if (auto row = FDBModel::FDB_read<FMUserModel>(userId)) {
        row->rsaMsgPublicKey = key;
        row->FDB_writeWithKeys({QStringLiteral("rsaMsgPublicKey")});
    }
    FMAPIRequest::apiDoSuccess(key);
}
