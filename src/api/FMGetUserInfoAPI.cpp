#include "api/FMGetUserInfoAPI.h"

#include "api/FMLoginRecord.h"
#include "contacts/FMNickManager.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "storage/FMStoreWrites.h"
#include "foundation/FMChanges.h"
#include "foundation/FMNotification.h"
#include "foundation/FMIdentity.h"
#include "http/JXServer.h"
#include "storage/FMAccountProfile.h"
#include "encryption/FMEncryptionManager.h"

#include <QCoreApplication>

void FMGetUserInfoAPI::apiRequest() {
    // The reply answers for the row as it stands now.
    m_askedAt = FMStoreWrites::askMark();
    m_profile.reset();
    FMAPIRequest::apiRequest();
}

FMAPIRequest::AnswerWrites FMGetUserInfoAPI::apiAnswerWrites() const {
    return userId.isEmpty() || userId != FMAccount::get().userId() ? AnswerWrites::StoredThenEnds : AnswerWrites::Nothing;
}

void FMGetUserInfoAPI::apiDoSuccess(const QVariant& data) {
    FMNickManager::setNeedUpdateNick(userId);
    if (data.typeId() == QMetaType::QVariantMap && !data.toMap().isEmpty()) {
        if (!userId.isEmpty() && userId == FMAccount::get().userId()) {
            applyOwnProfile(data.toMap());
            // The caller hears of success once the message keys are in; the
            // keychain answers off the main thread.
            const auto self = weak_from_this().lock();
            if (!self) {
                FMEncryptionManager::saveEncryptionKey(data.toMap(), QCoreApplication::instance(), {});
                FMAPIRequest::apiDoSuccess(data);
                return;
            }
            FMEncryptionManager::saveEncryptionKey(data.toMap(), QCoreApplication::instance(),
                                                   [self, data] { self->FMAPIRequest::apiDoSuccess(data); });
            return;
        }
        applyOtherProfile(data.toMap());
    }
    FMAPIRequest::apiDoSuccess(data);
}

void FMGetUserInfoAPI::applyOwnProfile(const QVariantMap& profile) {
    // The account's secrets stay out of the records.
    QVariantMap copy = profile;
    copy.remove(QStringLiteral("password"));
    copy.remove(QStringLiteral("userKey"));
    FMStoreWrites::storeOwnProfile(FMAccount::get().userId(), [&] {
        FMLoginRecords::get().fillLoginModel(copy, apiUrl());
        FMAccountProfile::current()->yy_modelSetWithDictionary(copy);
        JXServer::sharedInstance()->saveDefaultSetting();
    });
}

void FMGetUserInfoAPI::applyOtherProfile(const QVariantMap& profile) {
    // The profile's "description" is the user's own words. Where the reply
    // carries the friendship, the signed-in user's note about them is its
    // "describe" alone (empty without one), never those words.
    QVariantMap fields = profile;
    const QVariant own = profile.value(QStringLiteral("description"));
    const QVariant friendship = profile.value(QStringLiteral("friends"));
    if (friendship.typeId() == QMetaType::QVariantMap) {
        const QVariant note = friendship.toMap().value(QStringLiteral("describe"));
        fields.insert(QStringLiteral("describe"),
                      note.typeId() == QMetaType::QString ? note.toString() : QString(QLatin1String("")));
    }
    auto record = FDBModel::FDB_read<FMUserModel>(userId);
    if (record) record->yy_modelSetWithDictionary(fields, apiUrl());
    else record = FMBaseModel::yy_modelWithDictionary<FMUserModel>(fields, apiUrl());
    record->ownDescription = own.typeId() == QMetaType::QString ? own.toString() : QString();
    // Only the requested user's own row: a reply naming someone else must
    // not overwrite that other row.
    FMStoreWrites::storeFetchedProfile(record, !record->userId.isEmpty() && record->userId == userId, m_askedAt);
    m_profile = record;
}
