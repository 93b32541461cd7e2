#include "api/FMGetUserInfoAPI.h"

#include "api/FMAPIHooks.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "foundation/FMChanges.h"
#include "foundation/FMNotification.h"
#include "foundation/FMUserDefault.h"
#include "http/JXServer.h"
#include "encryption/FMEncryptionManager.h"

void FMGetUserInfoAPI::apiDoSuccess(const QVariant& data) {
    FMAPIHooks::callSetNeedUpdateNick(userId);
    if (data.typeId() == QMetaType::QVariantMap && !data.toMap().isEmpty()) {
        const QString myUserId = FMUserDefault::objectForKey(QStringLiteral("myUserId")).toString();
        if (!userId.isEmpty() && userId == myUserId) applyOwnProfile(data.toMap());
        else applyOtherProfile(data.toMap());
    }
    FMAPIRequest::apiDoSuccess(data);
}

void FMGetUserInfoAPI::applyOwnProfile(const QVariantMap& profile) {
    FMEncryptionManager::saveEncryptionKey(profile);
    // The account's secrets stay out of the records.
    QVariantMap copy = profile;
    copy.remove(QStringLiteral("password"));
    copy.remove(QStringLiteral("userKey"));
    FMAPIHooks::callFillLoginModel(copy, apiUrl());
    const auto server = JXServer::sharedInstance();
    server->myself->yy_modelSetWithDictionary(copy);
    server->saveDefaultSetting();
    FMNotification::sharedInstance()->userInfoDidChangeSubject().sendNext(
        FMUserDefault::objectForKey(QStringLiteral("myUserId")).toString());
    FMChangeHub::postContact(FMUserDefault::objectForKey(QStringLiteral("myUserId")).toString(), FMContactUpdate::Changed);
}

void FMGetUserInfoAPI::applyOtherProfile(const QVariantMap& profile) {
    auto record = FDBModel::FDB_read<FMUserModel>(userId);
    if (record) record->yy_modelSetWithDictionary(profile, apiUrl());
    else record = FMBaseModel::yy_modelWithDictionary<FMUserModel>(profile, apiUrl());
    // Only the requested user's own row: a reply naming someone else must
    // not overwrite that other row.
    if (!record->userId.isEmpty() && record->userId == userId) record->FDB_update();
    FMNotification::sharedInstance()->userInfoDidChangeSubject().sendNext(QVariant::fromValue(record));
    FMChangeHub::postContact(record->userId, FMContactUpdate::Changed);
}
