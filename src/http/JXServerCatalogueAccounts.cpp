// The facade's operations for the configuration, login and registration, the
// own profile, friends, the blacklist and friend tags.
#include "http/JXServer.h"
#include "foundation/FMNumber.h"
#include "storage/FMAccountProfile.h"

#include "foundation/FMBuildSettings.h"
#include "foundation/TimeUtil.h"
#include "storage/JXUserObject.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// Key under which the session token travels as an ordinary post parameter. Each operation that
// lists it calls accessToken() while building its parameters, so a request carries the token held
// at that moment, and a later setAccessToken() does not alter the parameters already set.
const char kAccessToken[] = "access_token";

// Whole seconds of a stored date; nothing for a missing one.
QVariant wholeSeconds(const QVariant& seconds) {
    // An invalid variant is how "no value" is passed on: the parameter is then left out instead of
    // being sent as 0, which would read as a real date in 1970.
    if (!seconds.isValid() || seconds.isNull()) return {};
    const double d = seconds.toDouble();
    // Casting NaN or infinity to an integer is undefined behaviour, so both count as a missing
    // date.
    if (!std::isfinite(d)) return {};
    // Cuts toward zero: 1700000000.9 becomes 1700000000 and -1.5 becomes -1.
    return QVariant(static_cast<qint64>(std::trunc(d)));
}

// Read on each call, so it reflects whatever version the application has set by then.
QString appVersion() { return QCoreApplication::applicationVersion(); }

} // namespace

// Common path of the operations below. `params` is an initializer_list, a view of a temporary
// array that lives only until the calling statement ends, so it is read here in full and must not
// be kept for later. `param` is handed to addCall apart from the post values.
std::shared_ptr<JXConnection> JXServer::send(const QString& action, Params params, Call call,
                                             const QString& param) {
    auto request = addCall(action, param, std::move(call));
    // Nothing was created, so nothing starts and send() itself does not run the completion. The
    // null result lets a caller tell this from a started request, as logOutToView does.
    if (!request) return nullptr;
    // Post values are set in the order written at the call, and all of them before go(), since a
    // value added after the start could miss the request.
    for (const auto& [key, value] : params) request->setPostValue(value, QString::fromLatin1(key));
    request->go();
    return request;
}

// Configuration and version ---------------------------------------------------------

void JXServer::updateVersion(Call call) {
    send("version/config/get/last", {{"clientType", 3}, {"clientVersion", appVersion()}}, std::move(call));
}

// Login and registration -------------------------------------------------------------

void JXServer::authGetLoginCodeWithAreaCode(const QString& areaCode, const QString& account, const QString& salt,
                                            const QString& deviceId, const QString& mac, Call call) {
    // `salt` and `mac` are sent as received. Nothing is computed here, so the caller must have
    // derived them from the same values it passes.
    send("auth/getLoginCode",
         {{"areaCode", areaCode}, {"salt", salt}, {"account", account}, {"deviceId", deviceId}, {"mac", mac}}, std::move(call));
}

void JXServer::authkeysGetLoginPrivateKeyWithUserId(const QString& userId, const QString& salt, const QString& mac,
                                                    Call call) {
    send("authkeys/getLoginPrivateKey", {{"userId", userId}, {"salt", salt}, {"mac", mac}}, std::move(call));
}

void JXServer::authkeysUploadLoginKeyWithUserId(const QString& userId, const QString& salt, const QString& privateKey,
                                                const QString& publicKey, const QString& mac,
                                                Call call) {
    // Both keys go out exactly as given; any wrapping of the private key has to happen before this
    // call.
    send("authkeys/uploadLoginKey",
         {{"userId", userId}, {"salt", salt}, {"privateKey", privateKey}, {"publicKey", publicKey}, {"mac", mac}},
         std::move(call));
}

// `data` is passed through as one ready-made string. The device id is the fixed text "mac", not a
// value read from the machine.
void JXServer::loginV1(const QString& userId, const QString& salt, const QString& data, Call call) {
    send("user/login/v1", {{"userId", userId}, {"salt", salt}, {"data", data}, {"deviceId", QStringLiteral("mac")}},
         std::move(call));
}

// Identifies the login by the token argument instead of a user id. The parameter hides the
// loginToken() accessor, so the stored token is used only if the caller passes it in.
void JXServer::autoLoginV1(const QString& loginToken, const QString& salt, const QString& data,
                           Call call) {
    send("user/login/auto/v1", {{"loginToken", loginToken}, {"salt", salt}, {"data", data}}, std::move(call));
}

void JXServer::registerUser(const QString& salt, const QString& data, Call call) {
    send("user/register/v1", {{"salt", salt}, {"data", data}, {"deviceId", QStringLiteral("mac")}}, std::move(call));
}

void JXServer::login(const User& user, Call call) {
    // A null user ends the call silently: the completion is dropped without being run, so a caller
    // waiting on it must check the user first.
    if (!user) return;
    // Writes into the caller's shared object, so the "86" remains on the user after the request
    // and is seen by everyone holding it.
    if (user->areaCode.isEmpty()) user->areaCode = QStringLiteral("86");
    // Telephone and password are hashed while the parameters are built; the user object keeps its
    // plain values.
    send("user/login",
         {{"telephone", getMD5String(user->telephone)},
          {"areaCode", user->areaCode},
          {"password", getMD5String(user->password)},
          {"grant_type", QStringLiteral("client_credentials")},
          {"model", user->model},
          {"osVersion", user->osVersion},
          {"location", user->location},
          {"appId", FMBuildSettings::bundleIdentifier()},
          {"xmppVersion", 1}},
         std::move(call));
}

// Unlike login(), this fills in no default area code: an empty one stays empty. A missing birthday
// yields no parameter, while a missing company is sent as 0.
void JXServer::registerUser(const User& user, int workexp, int diploma, Call call) {
    if (!user) return;
    // The phone number goes unhashed here, unlike the login.
    send("user/register",
         {{"telephone", user->telephone},
          {"password", getMD5String(user->password)},
          {"areaCode", user->areaCode},
          {"userType", user->userType()},
          {"nickname", user->userNickname()},
          {"description", user->userDescription},
          {"birthday", wholeSeconds(user->birthday())},
          {"sex", user->sexValue()},
          {"companyId", user->companyId.isValid() ? FMNumber::fm_numberObject(user->companyId) : QVariant(0)},
          {"countryId", FMNumber::fm_numberObject(user->countryId)},
          {"provinceId", FMNumber::fm_numberObject(user->provinceId)},
          {"cityId", FMNumber::fm_numberObject(user->cityId)},
          {"areaId", FMNumber::fm_numberObject(user->areaId)},
          {"model", user->model},
          {"osVersion", user->osVersion},
          {"serialNumber", user->serialNumber},
          {"latitude", FMNumber::fm_numberObject(user->latitude)},
          {"longitude", FMNumber::fm_numberObject(user->longitude)},
          {"location", user->location},
          {"w", workexp},
          {"d", diploma},
          {"xmppVersion", 1}},
         std::move(call));
}

void JXServer::logOutToView(Call call) {
    // The handle is kept in a local for the whole function because `me` is only a reference into
    // the object it holds.
    const auto profile = FMAccountProfile::current();
    const auto& me = *profile;
    // The telephone is hashed as in login(). The profile's values are copied into the parameters
    // here, so clearing the profile after this call does not affect them.
    const auto request = send("user/logout",
                              {{kAccessToken, accessToken()},
                               {"telephone", getMD5String(me.telephone)},
                               {"areaCode", me.areaCode},
                               {"userId", me.userId},
                               {"model", me.model},
                               {"osVersion", me.osVersion},
                               {"serialNumber", me.serialNumber},
                               {"latitude", FMNumber::fm_numberObject(me.latitude)},
                               {"longitude", FMNumber::fm_numberObject(me.longitude)},
                               {"location", me.location},
                               {"appId", FMBuildSettings::bundleIdentifier()},
                               {"deviceKey", QStringLiteral("mac")}},
                              std::move(call));
    // Recorded as soon as the request has started, without waiting for the reply, so a logout that
    // later fails still moves the offline time. If no request was created, the earlier time stays.
    if (request) setLastOfflineTime(TimeUtil::now());
}

void JXServer::getQRCodeKeyToView(Call call) { send("getQRCodeKey", {}, std::move(call)); }

// Asks once per call. There is no repeat here, so a caller waiting for the scan has to call again
// with the same key.
void JXServer::checkQRCodeResult(const QString& qrCodeKey, Call call) {
    send("qrCodeLoginCheck", {{"qrCodeKey", qrCodeKey}}, std::move(call));
}

// Own profile and settings ------------------------------------------------------------

void JXServer::getUser(const QString& userId, Call call) {
    // Only a null string is stopped. An empty but non-null one, such as QString(""), passes this
    // test and is sent.
    if (userId.isNull()) return;
    send("user/get", {{kAccessToken, accessToken()}, {"userId", userId}}, std::move(call));
}

// Sends the listed fields as they stand on the object, not just what changed, so the object should
// be filled with the current profile before one field is edited. Telephone, password and area code
// are not part of this request.
void JXServer::updateUser(const User& user, Call call) {
    if (!user) return;
    send("user/update",
         {{"userType", user->userType()},
          {"nickname", user->userNickname()},
          {"description", user->userDescription},
          {"birthday", wholeSeconds(user->birthday())},
          {"sex", user->sexValue()},
          {"countryId", FMNumber::fm_numberObject(user->countryId)},
          {"provinceId", FMNumber::fm_numberObject(user->provinceId)},
          {"cityId", FMNumber::fm_numberObject(user->cityId)},
          {"areaId", FMNumber::fm_numberObject(user->areaId)},
          {kAccessToken, accessToken()}},
         std::move(call));
}

// Has no check on the id, unlike getUser(): the request goes out whatever is passed.
void JXServer::getFriendSettings(const QString& userId, Call call) {
    send("user/settings", {{"userId", userId}, {kAccessToken, accessToken()}}, std::move(call));
}

// The settings are variants so that one can be changed alone: an invalid variant leaves its
// parameter out. Passing 0 is different, as that is a value and is sent.
void JXServer::changeFriendSetting(const QVariant& friendsVerify, const QVariant& allowAtt, const QVariant& allowGreet,
                                   Call call) {
    send("user/settings/update",
         {{kAccessToken, accessToken()},
          {"friendsVerify", friendsVerify},
          {"allowAtt", allowAtt},
          {"allowGreet", allowGreet}},
         std::move(call));
}

void JXServer::nearbyUser(const SearchData* search, bool nearOnly, double lat, double lng, int page,
                          Call call) {
    QVariant nickname, minAge, maxAge, sex, latitudeValue, longitudeValue;
    // Without criteria these variants stay invalid and their parameters are left out, which makes
    // the search unrestricted by name, age and sex.
    if (search) {
        // A null name becomes an invalid variant and is omitted; an empty, non-null name is still
        // handed over as a value.
        nickname = search->name.isNull() ? QVariant() : QVariant(search->name);
        minAge = search->minAge;
        maxAge = search->maxAge;
        // -1 leaves `sex` invalid and so out of the request, while 0 is an ordinary value and is
        // sent.
        if (search->sex != -1) sex = search->sex;
    }
    // When nearOnly is false both coordinates are left out, even if the caller supplied them.
    if (nearOnly) {
        // Without a position of its own the search uses the facade's.
        const bool given = lat != 0 && lng != 0;
        // The pair is taken from one source, never mixed. A zero in either counts as no position:
        // lat 0 with lng 30 uses the facade's latitude and longitude together.
        latitudeValue = given ? lat : latitude;
        longitudeValue = given ? lng : longitude;
    }
    send("nearby/user",
         {{"pageIndex", page},
          {"pageSize", 12},
          {"nickname", nickname},
          {"minAge", minAge},
          {"maxAge", maxAge},
          {"sex", sex},
          {"longitude", longitudeValue},
          {"latitude", latitudeValue},
          {kAccessToken, accessToken()}},
         std::move(call));
}

// Friends, remarks and blacklist -------------------------------------------------------

void JXServer::listAttention(int page, const QString& userId, Call call) {
    // The page number goes through unchanged, with a fixed page size of 12; the caller must count
    // pages the way the server does.
    send("friends/attention/list",
         {{"pageIndex", page}, {"pageSize", 12}, {"userId", userId}, {kAccessToken, accessToken()}}, std::move(call));
}

void JXServer::addAttention(const QString& userId, Call call) {
    if (userId.isNull()) return;
    send("friends/attention/add", {{"toUserId", userId}, {kAccessToken, accessToken()}}, std::move(call));
}

void JXServer::updateFriend(const QString& userId, const QString& remarkName, const QString& desString,
                            Call call) {
    // Guards the id alone. An empty remark or description does not stop the call.
    if (userId.isNull()) return;
    send("friends/remark",
         {{"toUserId", userId}, {"remarkName", remarkName}, {"describe", desString}, {kAccessToken, accessToken()}},
         std::move(call));
}

void JXServer::updateFriend(const QString& userId, const QString& remarkPhone, Call call) {
    // Stricter than the overload above: null and empty strings both stop it, for the id and the
    // phone remark alike. An empty remark therefore sends nothing and completes nothing, so this
    // call cannot be used to clear one.
    if (userId.isEmpty() || remarkPhone.isEmpty()) return;
    send("friends/modify/phoneRemark",
         {{kAccessToken, accessToken()}, {"toUserId", userId}, {"phoneRemark", remarkPhone}}, std::move(call));
}

void JXServer::updateFriendOfflineNoPushMsgUserId(const QString& userId, const QString& toUserId,
                                                  int offlineNoPushMsg, qint64 type, Call call) {
    send("friends/update/OfflineNoPushMsg",
         {{kAccessToken, accessToken()},
          {"userId", userId},
          {"toUserId", toUserId},
          {"offlineNoPushMsg", offlineNoPushMsg},
          {"type", type}},
         std::move(call));
}

// Uses the same action as listBlacklist(), but posts the page and size as parameters, lets the
// caller choose the size and adds a user id.
void JXServer::getBlackListToUserId(const QString& userId, int pageIndex, int pageSize, Call call) {
    send("friends/blacklist",
         {{kAccessToken, accessToken()}, {"pageIndex", pageIndex}, {"pageSize", pageSize}, {"toUserId", userId}},
         std::move(call));
}

// Passes the query text through send()'s last argument; page 0 gives "?pageIndex=0&pageSize=12".
// Only the token is posted.
void JXServer::listBlacklist(int page, Call call) {
    // Page and size travel in the address.
    send("friends/blacklist", {{kAccessToken, accessToken()}}, std::move(call),
         QStringLiteral("?pageIndex=%1&pageSize=%2").arg(page).arg(12));
}

void JXServer::addBlacklist(const QString& userId, Call call) {
    // As in the other null checks, the call is dropped here without its completion being run.
    if (userId.isNull()) return;
    send("friends/blacklist/add", {{"toUserId", userId}, {kAccessToken, accessToken()}}, std::move(call));
}

void JXServer::delBlacklist(const QString& userId, Call call) {
    if (userId.isNull()) return;
    send("friends/blacklist/delete", {{"toUserId", userId}, {kAccessToken, accessToken()}}, std::move(call));
}

// Friend tags (the server's friend groups) ------------------------------------------------

void JXServer::friendTagAdd(const QString& tagName, Call call) {
    send("friendGroup/add", {{kAccessToken, accessToken()}, {"groupName", tagName}}, std::move(call));
}

// A tag is a "group" in the parameters: the tag id goes as "groupId" and its name as "groupName".
void JXServer::friendTagUpdate(const QString& tagId, const QString& tagName, Call call) {
    send("friendGroup/update", {{kAccessToken, accessToken()}, {"groupId", tagId}, {"groupName", tagName}}, std::move(call));
}

void JXServer::friendTagDelete(const QString& tagId, Call call) {
    send("friendGroup/delete", {{kAccessToken, accessToken()}, {"groupId", tagId}}, std::move(call));
}

// Edits membership from the tag's side: one tag with a list of users. The list arrives as a single
// string already joined by the caller and is not checked or split here.
void JXServer::friendTagUpdateTagUserList(const QString& tagId, const QString& userIdListStr,
                                          Call call) {
    send("friendGroup/updateGroupUserList",
         {{kAccessToken, accessToken()}, {"groupId", tagId}, {"userIdListStr", userIdListStr}}, std::move(call));
}

// The reverse of friendTagUpdateTagUserList(): one friend with the ids of several tags, again as
// one prepared string, and under "groupIdStr" instead of "groupId".
void JXServer::friendTagUpdateFriendToUserId(const QString& toUserId, const QString& tagIdStr,
                                             Call call) {
    send("friendGroup/updateFriend", {{kAccessToken, accessToken()}, {"toUserId", toUserId}, {"groupIdStr", tagIdStr}},
         std::move(call));
}
