/*
 * Builds the sealed requests for automatic login and registration and reads their replies. Each
 * operation draws a salt, collects its parameters, computes a MAC over their values, and encrypts
 * parameters and MAC together as one JSON text for JXServer to send. The key that sealed the
 * request also goes to reading(), which opens the reply with it before the caller's completion
 * runs. Automatic login uses a stored key, registration one derived from the client API key.
 */
#include "session/JXLoginServer.h"

#include "api/FMAPIRequest.h"
#include "encryption/FMEncryptionManager.h"
#include "foundation/FMBuildSettings.h"
#include "foundation/FMLog.h"
#include "foundation/FMString.h"
#include "foundation/FMUserDefault.h"
#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"
#include "http/FMRequestSigning.h"
#include "http/JXConnection.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "security/AESUtil.h"
#include "security/JXSecurityUtil.h"
#include "security/MD5Util.h"
#include "storage/JXUserObject.h"
#include "foundation/FMUserInterface.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

// These two only label the log line and the error in reading(); they are not passed to JXServer.
constexpr char kAutoLogin[] = "user/login/auto/v1";
constexpr char kRegister[] = "user/register/v1";

// Hands a handshake's outcome on: a success's "data" text decrypted under
// the key it was sent with; one that does not read is an error reply.
JXServer::Completion reading(const QString& action, const QByteArray& key, JXServer::Completion done) {
    // Key and completion are captured by value, because the operation's own variables are gone
    // once it has returned.
    return [action, key, done = std::move(done)](const FMAPIResult& result) {
        // Without a completion the reply is not read at all, so no alert appears either.
        if (!done) return;
        // A failed request is passed on unchanged; the alert below is only for a success whose
        // content cannot be read.
        if (!result.isSuccess()) return done(result);
        const QString data = FMRequestSigning::valueText(result.data.toMap().value("data"));
        if (const std::optional<QVariantMap> opened = JXLoginServer::readReplyData(data, key)) return done({*opened, {}});
        // A reply we cannot read is no login.
        qCWarning(lcSession) << "login reply of" << action << "could not be read";
        const QString message = JXConstant::sharedInstance()->LocalizedWithStr("JXServer_ErrorReturn");
        const QVariantMap reply{{"resultCode", 0}, {"resultMsg", message}};
        done({{}, FMError::server(action, 0, message, reply)});
        FMUI::get().showAlert(message);
    };
}

} // namespace

// --- Building blocks -------------------------------------------------------------

QVariantMap JXLoginServer::getAutoLoginParam() {
    const auto server = JXServer::sharedInstance();
    QVariantMap p{{"latitude", server->latitude},
                  {"longitude", server->longitude},
                  {"appId", FMBuildSettings::bundleIdentifier()},
                  {"xmppVersion", 1}};
    const QString area = FMRequestSigning::valueText(FMUserDefault::objectForKey("kLocationArea"));
    // The area goes along only when the cluster value is 1 and an area is stored. Left out, it is
    // missing from both the MAC text and the JSON, which keeps the two in agreement.
    if (versionManage::sharedInstance()->isOpenClusterValue() == 1 && !area.isEmpty()) p.insert("area", area);
    return p;
}

QString JXLoginServer::getParamStr(const QVariantMap& param) {
    QStringList keys = param.keys();
    // The order decides the MAC, so it must not change. Values are joined without keys or
    // separators: for b=2, C=3 and a=1 the result is "123", while the map's own case-sensitive
    // order would give "312".
    std::sort(keys.begin(), keys.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QString out;
    for (const QString& key : keys) out += FMRequestSigning::valueText(param.value(key));
    return out;
}

QString JXLoginServer::mac(const QString& text, const QByteArray& key) {
    // An HMAC-MD5 is 16 raw bytes, which become 24 characters of Base64 so that it can travel
    // inside JSON.
    return QString::fromLatin1(JXSecurityUtil::sharedManager()->getHMACMD5(text.toUtf8(), key).toBase64());
}

QString JXLoginServer::getDataString(const QVariantMap& param, const QString& mac, const QByteArray& key) {
    QJsonObject json;
    // Each value is sent as text, so xmppVersion 1 becomes "1". That is the same text
    // getParamStr() puts into the MAC; converting values differently in one of the two places
    // would make them disagree.
    for (auto it = param.begin(); it != param.end(); ++it)
        json.insert(it.key(), FMRequestSigning::valueText(it.value()));
    // Inserted last, so it would replace a parameter that was itself called "mac".
    json.insert("mac", mac);
    const QByteArray plain = QJsonDocument(json).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(AESUtil::encryptAESData(plain, key).toBase64());
}

std::optional<QVariantMap> JXLoginServer::readReplyData(const QString& data, const QByteArray& key) {
    const QByteArray sealed = FMString::fm_base64DataValue(data);
    if (!sealed.isEmpty() && !key.isEmpty()) {
        const QByteArray plain = AESUtil::decryptAESData(sealed, key);
        const QVariant v = FMString::fm_JSONValue(QString::fromUtf8(plain));
        if (v.typeId() == QMetaType::QVariantMap) return v.toMap();
    }
    const QVariant v = FMString::fm_JSONValue(data);
    if (v.typeId() == QMetaType::QVariantMap) return v.toMap();
    // JSON that is not an object, such as [1,2], ends here as well, and reading() turns the empty
    // result into an error.
    return std::nullopt;
}

// --- Operations ------------------------------------------------------------------

void JXLoginServer::autoLogin(JXServer::Completion done) {
    // Drawn once, because the salt inside the MAC text has to be the one sent beside the data.
    const QString salt = FMAPIRequest::getSalt();
    const QVariantMap param = getAutoLoginParam();
    const QString loginToken = JXSessionSecrets::value(JXSessionSecrets::kLoginToken);
    // The key is stored as Base64 text; the decoded bytes serve the MAC, the encryption and the
    // reply.
    const QByteArray loginKey = FMString::fm_base64DataValue(JXSessionSecrets::value(JXSessionSecrets::kLoginKey));
    const QString userId = FMRequestSigning::valueText(FMUserDefault::objectForKey("myUserId"));

    // The order is part of the MAC: with K, 7, T, parameter values 1 and salt S the text is
    // "K7T1S". The user id enters only here, as it is neither among the parameters nor handed to
    // autoLoginV1().
    const QString macText = FMBuildSettings::clientApiKey() + userId + loginToken + getParamStr(param) + salt;
    const QString m = mac(macText, loginKey);
    const QString data = getDataString(param, m, loginKey);

    JXServer::sharedInstance()->autoLoginV1(loginToken, salt, data, reading(kAutoLogin, loginKey, std::move(done)));
}

void JXLoginServer::registerUserV1(const std::shared_ptr<FMUserModel>& user, const QString& inviteCode, int workexp,
                                   int diploma, bool isSmsRegister, const QString& smsCode, const QString& password,
                                   JXServer::Completion done) {
    if (!user) return;
    const QString salt = FMAPIRequest::getSalt();
    const auto server = JXServer::sharedInstance();
    QVariantMap p;
    // Leaves out a value that is invalid, null or empty as text, so that it appears in neither the
    // MAC nor the JSON. Fields inserted directly further down are sent regardless: an empty
    // nickname is omitted, while an empty inviteCode goes out as "".
    const auto put = [&p](const char* key, const QVariant& v) {
        if (v.isValid() && v.typeId() != QMetaType::Nullptr && !FMRequestSigning::valueText(v).isEmpty())
            p.insert(QString::fromLatin1(key), v);
    };
    put("telephone", user->value("telephone"));
    put("password", FMEncryptionManager::encryptPassword(password));
    put("areaCode", user->value("areaCode"));
    put("userType", user->value("userType"));
    put("nickname", user->value("userNickname"));
    put("description", user->value("userDescription"));
    put("sex", user->value("sex"));
    for (const char* f : {"companyId", "countryId", "provinceId", "areaId", "model", "osVersion", "serialNumber",
                          "latitude", "longitude", "location"})
        put(f, user->value(f));
    const QDateTime birthday = user->value("birthday").toDateTime();
    // Whole seconds since the epoch, so midnight UTC on 2 January 1970 is 86400. An unset or
    // unreadable date is sent as 0.
    p.insert("birthday", birthday.isValid() ? birthday.toSecsSinceEpoch() : 0);
    const qint64 cityId = user->value("cityId").toLongLong();
    // A missing, unreadable or negative id is sent as 0: 12 stays 12, while -5 becomes 0.
    p.insert("cityId", cityId >= 1 ? cityId : 0);
    p.insert("w", workexp);
    p.insert("d", diploma);
    p.insert("xmppVersion", 1);
    p.insert("isSmsRegister", isSmsRegister ? 1 : 0);
    p.insert("inviteCode", inviteCode);
    p.insert("smsCode", smsCode);

    // The same key has to reach the MAC, the encryption and reading(), or the reply could not be
    // decrypted.
    const QByteArray key = MD5Util::getMD5DataWithString(FMBuildSettings::clientApiKey());
    // Shorter than the automatic login's text: API key, sorted values and salt, with no user id or
    // login token between them. All parameters must be in the map by now, since one added later
    // would be sent without being covered by the MAC.
    const QString m = mac(FMBuildSettings::clientApiKey() + getParamStr(p) + salt, key);
    server->registerUser(salt, getDataString(p, m, key), reading(kRegister, key, std::move(done)));
}
