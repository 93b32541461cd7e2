// The facade's login state: applying a login reply, the signed-in user's
// profile, and the saved session.
#include "http/JXServer.h"

#include "storage/FMAccountProfile.h"
#include "storage/JXUserObject.h"
#include "foundation/FMDate.h"
#include "foundation/FMNumber.h"
#include "foundation/FMUserDefault.h"
#include "http/FMRequestSigning.h"
#include "http/JXSessionSecrets.h"
#include "security/MD5Util.h"
#include "storage/FMHiddenChats.h"

#include <QMetaProperty>

#include <cmath>

namespace {

// Writes the value into the field, converted to the field's type; a missing
// value (or one that does not convert) empties the field.
void setOrEmpty(FMModel& model, const char* field, const QVariant& value) {
    if (value.isValid() && value.typeId() != QMetaType::Nullptr && model.setValue(field, value)) return;
    const QMetaObject* mo = model.modelMetaObject();
    const int i = mo->indexOfProperty(field);
    if (i >= 0) model.setValue(field, QVariant(mo->property(i).metaType()));
}

QVariant wholeNumber(const QVariant& v) {
    const double d = v.toDouble();
    return std::isfinite(d) ? QVariant(static_cast<qint64>(std::trunc(d))) : QVariant(qint64(0));
}

QString text(const FMModel& model, const char* field) { return FMRequestSigning::valueText(model.value(field)); }

} // namespace

void JXServer::doLoginOK(const QVariantMap& dict, const std::shared_ptr<FMUserModel>& user) {
    const std::shared_ptr<FMUserModel> myself = FMAccountProfile::current();
    QVariantMap reply = dict;
    if (reply.contains("phone") && reply.contains("telephone")) reply.remove("telephone");
    reply.remove("password");

    isLogin = true;
    if (user) {
        // The secrets are no properties of the record: copied as members.
        myself->password = user->password;
        for (const char* field : {"telephone", "userId", "companyId", "userNickname", "areaCode"})
            setOrEmpty(*myself, field, user->value(field));
        myself->hideChatPassword = user->hideChatPassword;
    }
    doSaveUser(reply);
    if (reply.contains("access_token")) setAccessToken(FMRequestSigning::valueText(reply.value("access_token")));
    if (reply.contains("loginToken")) m_loginToken = FMRequestSigning::valueText(reply.value("loginToken"));
    if (reply.contains("loginKey")) m_loginKey = FMRequestSigning::valueText(reply.value("loginKey"));
    if (reply.contains("httpKey")) m_signing.setHttpKey(FMRequestSigning::valueText(reply.value("httpKey")));
    // Requests of this login are signed for the user it signed in.
    m_signing.setUserId(text(*myself, "userId"));
    saveDefaultSetting();
    fileCachePath();
}

void JXServer::doSaveUser(const QVariantMap& dict) {
    const std::shared_ptr<FMUserModel> myself = FMAccountProfile::current();
    const QVariant userId = dict.value("userId");
    if (FMRequestSigning::isNumber(userId) || userId.typeId() == QMetaType::QString)
        myself->setValue("userId", FMRequestSigning::valueText(userId));
    if (dict.contains("nickname")) setOrEmpty(*myself, "userNickname", dict.value("nickname"));
    if (dict.contains("companyId")) setOrEmpty(*myself, "companyId", dict.value("companyId"));
    if (dict.contains("telephone")) setOrEmpty(*myself, "telephone", dict.value("telephone"));
    if (dict.contains("areaCode")) setOrEmpty(*myself, "areaCode", dict.value("areaCode"));
    if (dict.contains("login")) {
        const QString key = QStringLiteral("lastOfflineTime_%1").arg(text(*myself, "userId"));
        const qint64 stored = FMUserDefault::objectForKey(key).toLongLong();
        m_lastOfflineTime = stored > 0 ? static_cast<double>(stored)
                                       : wholeNumber(dict.value("login").toMap().value("offlineTime")).toDouble();
    }
    if (dict.contains("friendCount")) setOrEmpty(*myself, "friendCount", dict.value("friendCount"));
    for (const char* field : {"countryId", "provinceId", "cityId", "areaId", "level", "vip", "userType", "status",
                              "attCount", "fansCount", "sex", "isupdate", "account"})
        setOrEmpty(*myself, field, dict.value(field));
    setOrEmpty(*myself, "userDescription", dict.value("description"));
    myself->setValue("birthday",
                     FMDate::fm_dateWithTimeIntervalSince1970(wholeNumber(dict.value("birthday")).toDouble()));
    myself->setValue("timeCreate",
                     FMDate::fm_dateWithTimeIntervalSince1970(wholeNumber(dict.value("createTime")).toDouble()));
    if (dict.contains("settings")) {
        const double len = dict.value("settings").toMap().value("chatSyncTimeLen").toDouble();
        myself->setValue("chatSyncTimeLen",
                         QVariant::fromValue<quint64>(std::isfinite(len) && len > 0 ? static_cast<quint64>(len) : 0));
    }
    // The service holds the password as typed; this device holds only its salted digest.
    if (dict.contains("hideChatPassword"))
        myself->hideChatPassword =
            FMHiddenChats::keptDigest(FMRequestSigning::valueText(dict.value("hideChatPassword")),
                                      JXSessionSecrets::value(JXSessionSecrets::kHideChatPassword));
}

// Secrets (tokens, keys) go to the keychain; the rest to the user defaults.
// An empty value removes its key. The typed password is written nowhere: it
// lives in the account's record for this process only.
void JXServer::saveDefaultSetting() {
    const std::shared_ptr<FMUserModel> myself = FMAccountProfile::current();
    const auto setDefault = [](const QString& key, const QVariant& value) {
        if (!value.isValid() || FMRequestSigning::valueText(value).isEmpty()) FMUserDefault::removeObjectForKey(key);
        else FMUserDefault::setObject(value, key);
    };
    JXSessionSecrets::setValue(JXSessionSecrets::kToken, accessToken());
    if (!m_loginToken.isEmpty()) JXSessionSecrets::setValue(JXSessionSecrets::kLoginToken, m_loginToken);
    if (!m_loginKey.isEmpty()) JXSessionSecrets::setValue(JXSessionSecrets::kLoginKey, m_loginKey);
    if (!m_signing.httpKey().isEmpty()) JXSessionSecrets::setValue(JXSessionSecrets::kHttpKey, m_signing.httpKey());
    setDefault("myUserLoginName", text(*myself, "telephone"));
    setDefault("myUserId", text(*myself, "userId"));
    // Kept as the number the account record once held.
    setDefault("companyId", FMNumber::fm_numberObject(myself->value("companyId")));
    setDefault("myUserNickname", text(*myself, "userNickname"));
    // Only a salted digest of the hidden-chat password is kept.
    JXSessionSecrets::setValue(JXSessionSecrets::kHideChatPassword, FMHiddenChats::keptDigest(myself->hideChatPassword,
                                                       JXSessionSecrets::value(JXSessionSecrets::kHideChatPassword)));
}

void JXServer::readDefaultSetting() {
    const std::shared_ptr<FMUserModel> myself = FMAccountProfile::current();
    setOrEmpty(*myself, "telephone", FMUserDefault::objectForKey("myUserLoginName"));
    setOrEmpty(*myself, "userId", FMUserDefault::objectForKey("myUserId"));
    setOrEmpty(*myself, "companyId", FMUserDefault::objectForKey("companyId"));
    setAccessToken(JXSessionSecrets::value(JXSessionSecrets::kToken));
    setOrEmpty(*myself, "userNickname", FMUserDefault::objectForKey("myUserNickname"));
}

QString JXServer::getMD5String(const QString& text) {
    if (text.isNull()) return {};
    // Always hashed: a 32-character password is a password, not a digest.
    return MD5Util::getMD5StringWithString(text);
}
