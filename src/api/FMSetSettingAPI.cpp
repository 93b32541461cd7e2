/*
 * Switches one account setting on the server, then copies the accepted value into the local
 * profile and has it stored. One name, looked up from setType, serves both as request field and as
 * profile property.
 */
#include "api/FMSetSettingAPI.h"

#include "storage/JXUserObject.h"
#include "foundation/FMIdentity.h"
#include "storage/FMStoreWrites.h"
#include "http/JXServer.h"
#include "storage/FMAccountProfile.h"

#include <array>

QString FMSetSettingAPI::getSetTypeKey() const {
    // The order must match SetType, whose value is the index: 2 gives "phoneSearch".
    static const std::array<const char*, 7> keys{"isTyping",          "friendsVerify", "phoneSearch",    "nameSearch",
                                                 "beInvitedJoinRoom", "hiding",        "multipleDevices"};
    // setType is unsigned, so this one comparison covers every number outside the table.
    return setType < keys.size() ? QString::fromLatin1(keys[setType]) : QString();
}

QVariantMap FMSetSettingAPI::apiParams() const {
    const QString key = getSetTypeKey();
    if (key.isEmpty()) return {};
    return {{key, isOpen ? 1 : 0}};
}

void FMSetSettingAPI::apiDoSuccess(const QVariant& data) {
    const QString key = getSetTypeKey();
    if (!key.isEmpty()) FMAccountProfile::current()->setValue(key.toLatin1().constData(), isOpen);
    // The account's record changed: announced as the account's own contact change.
    FMStoreWrites::storeOwnProfile(FMAccount::get().userId());
    FMAPIRequest::apiDoSuccess(data);
}
