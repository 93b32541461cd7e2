/*
 * Answers the account actions of the test API server. The constructor registers one handler per
 * action; a handler checks the recorded request step by step and either leaves through refuse(),
 * which logs the reason, or changes the account held by the login service and replies.
 * Registration also opens and seals a block with blockKey(). The message keys and hidden-chat
 * passwords kept here are what state() saves and restoreState() puts back.
 */
#include "api/TestAccountService.h"

#include "state/StateJson.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace quibtest {

namespace {

// Numbers lose their fraction (1.9 gives "1"). Null, missing, array and object values give an
// empty string, so they add nothing to the text a MAC is made of.
QString text(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(static_cast<qint64>(v.toDouble()));
    if (v.isBool()) return v.toBool() ? "1" : "0";
    return {};
}

// Values in case-insensitive key order, no separators.
QString sortedValues(const QJsonObject& o) {
    // The order has to match the one the sender used for its MAC: {"b": 2, "A": "x"} gives "x2".
    QStringList keys = o.keys();
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    QString out;
    for (const QString& k : keys) out += text(o.value(k));
    return out;
}

// Upper-case hex digits do not match. The pattern is static, so it is compiled once.
bool isDigest(const QString& s) {
    static const QRegularExpression hex("^[0-9a-f]{32}$");
    return hex.match(s).hasMatch();
}

// What every request carries besides its own fields.
const QStringList kCommonFields{"language", "clientVersion", "access_token", "secret"};

// Both users sort their lists after adding these names, so the order here does not matter to the
// comparisons.
const QStringList kKeyFields{"dhPrivateKey", "dhPublicKey", "rsaPrivateKey", "rsaPublicKey"};

} // namespace

TestAccountService::TestAccountService(TestApiServer& server, TestLoginService& accounts)
    : m_server(server), m_accounts(accounts) {
    // Registration and reset come before any session.
    for (const char* action : {"user/register/v1", "user/password/reset", "user/password/reset/v1"})
        m_server.setAllowUnsigned(action, true);
    // The handlers capture this and are not unregistered here, so this object has to live as long
    // as the server may call them.
    m_server.setHandler("user/register/v1", [this](const RecordedRequest& r) { return registerUser(r); });
    m_server.setHandler("user/password/reset", [this](const RecordedRequest& r) { return resetPassword(r, false); });
    m_server.setHandler("user/password/reset/v1", [this](const RecordedRequest& r) { return resetPassword(r, true); });
    m_server.setHandler("user/setHideChatPassword", [this](const RecordedRequest& r) { return setHideChatPassword(r); });
    m_server.setHandler("authkeys/getDHMsgKeyList", [this](const RecordedRequest& r) { return dhKeyList(r); });
    m_server.setHandler("room/getMemberRsaPublicKey", [this](const RecordedRequest& r) { return memberRsaKey(r); });
}

// Serves as the AES key of the block and as the HMAC key of its "mac".
QByteArray TestAccountService::blockKey() const {
    return QCryptographicHash::hash(m_server.apiKey().toUtf8(), QCryptographicHash::Md5);
}

QString TestAccountService::seal(const QJsonObject& object) const {
    return QString::fromLatin1(
        TestLoginService::aesEncrypt(QJsonDocument(object).toJson(QJsonDocument::Compact), blockKey()).toBase64());
}

void TestAccountService::setSmsCode(const QString& areaCode, const QString& telephone, const QString& code) {
    m_smsCodes.insert(areaCode + ":" + telephone, code);
}

QString TestAccountService::smsCodeFor(const QString& areaCode, const QString& telephone) const {
    return m_smsCodes.value(areaCode + ":" + telephone, QString::fromLatin1(kDefaultSmsCode));
}

CannedReply TestAccountService::refuse(const QString& action, int code, const QString& message, const QString& reason,
                                       bool sealed) {
    // The reason goes only into the log for the test to read; the client gets the code and the
    // message.
    m_refusals << action + ": " + reason;
    CannedReply reply = CannedReply::error(code, message);
    // The registration explains itself inside its sealed "data" as well.
    if (sealed) reply.data = seal(QJsonObject{{"resultCode", code}, {"resultMsg", message}});
    return reply;
}

TestLoginService::Account* TestAccountService::accountByPhone(const QString& areaCode, const QString& telephone) {
    return m_accounts.accountByPhone(areaCode, telephone);
}

// An empty result means there is no session: the verdict is not Valid, or the token belongs to
// none of the login service's sessions. The token parameter is used before the header.
QString TestAccountService::sessionUser(const RecordedRequest& r) const {
    if (r.verdict != SignatureVerdict::Valid) return {};
    const QString token = r.param("access_token").isEmpty() ? r.header("access_token") : r.param("access_token");
    for (const auto& s : m_accounts.sessions())
        if (s.token == token) return s.userId;
    return {};
}

void TestAccountService::storeKeys(TestLoginService::Account& a, const QJsonObject& fields) {
    a.profile.insert("dhMsgPublicKey", fields.value("dhPublicKey"));
    a.profile.insert("dhMsgPrivateKey", fields.value("dhPrivateKey"));
    a.profile.insert("rsaMsgPublicKey", fields.value("rsaPublicKey"));
    a.profile.insert("rsaMsgPrivateKey", fields.value("rsaPrivateKey"));
    // value() returns a copy, so the extended list has to be inserted again. Older keys stay in
    // the history with the newest last, while the profile above holds just the current pair.
    QJsonArray history = m_dhHistory.value(a.userId);
    history.append(QJsonObject{{"key", fields.value("dhPublicKey")}, {"time", double(m_server.nowMs())}});
    m_dhHistory.insert(a.userId, history);
}

// The checks run from the outer fields to the block's content, and the account is created only
// after the last of them, so a refused registration leaves no account behind.
CannedReply TestAccountService::registerUser(const RecordedRequest& r) {
    const QString action = r.action;
    QStringList sent;
    // A field sent twice is listed twice and so fails the comparison below. The salt is required
    // here because the block's MAC covers it.
    for (const auto& p : r.params)
        if (!kCommonFields.contains(p.first)) sent << p.first;
    sent.sort();
    if (sent != QStringList{"data", "deviceId", "salt"}) return refuse(action, kBadRequest, "参数错误", "fields " + sent.join(","), true);
    if (r.param("deviceId") != "mac") return refuse(action, kBadRequest, "参数错误", "deviceId", true);

    // There is no separate decryption error: bytes that do not decrypt to a JSON object are caught
    // by the parse check below.
    const QByteArray plain = TestLoginService::aesDecrypt(QByteArray::fromBase64(r.param("data").toLatin1()), blockKey());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(plain, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(action, kBadRequest, "参数错误", "data does not decrypt", true);
    QJsonObject block = doc.object();
    QStringList keys = block.keys();
    keys.sort();
    // A name and a sex the form may add; the account has none it was not given.
    const QStringList optional{"nickname", "sex"};
    // The optional names are taken out before comparing, so areaCode, mac, nickname, password,
    // smsCode, telephone shrinks to the five plain keys and passes. Both sides must be sorted,
    // since the lists are compared item by item.
    QStringList required = keys;
    for (const QString& k : optional) required.removeAll(k);
    const QStringList plainKeys{"areaCode", "mac", "password", "smsCode", "telephone"};
    QStringList withKeys = plainKeys + kKeyFields;
    withKeys.sort();
    if (required != plainKeys && required != withKeys)
        return refuse(action, kBadRequest, "参数错误", "fields " + keys.join(","), true);
    // take() removes "mac" from the block before sortedValues() runs, as a MAC cannot cover
    // itself. The optional fields are still in the block, so they are covered too.
    const QString mac = block.take("mac").toString();
    if (mac != TestLoginService::hmacBase64(m_server.apiKey() + sortedValues(block) + r.param("salt"), blockKey()))
        return refuse(action, kBadRequest, "参数错误", "mac", true);
    const QString areaCode = block.value("areaCode").toString();
    const QString telephone = block.value("telephone").toString();
    const QString digest = block.value("password").toString();
    if (!isDigest(digest)) return refuse(action, kBadRequest, "参数错误", "password is no digest", true);
    if (block.value("smsCode").toString() != smsCodeFor(areaCode, telephone))
        return refuse(action, kWrongSmsCode, "验证码错误", "sms code", true);
    if (accountByPhone(areaCode, telephone)) return refuse(action, kPhoneTaken, "手机号已注册", "phone taken", true);

    // An id from setNextUserId() serves one registration and is dropped if it is already taken.
    // Otherwise process id 1234567 with counter 1 gives 700000000 + 34567 * 100 + 1 = 703456701,
    // and the counter moves on while an id is in use.
    QString userId = m_nextUserId;
    m_nextUserId.clear();
    // Never an id an account (kept from an earlier run) already has.
    while (userId.isEmpty() || m_accounts.account(userId))
        userId = QString::number(700000000LL + qint64(QCoreApplication::applicationPid() % 100000) * 100 + ++m_counter);
    auto& a = m_accounts.addAccount(areaCode, telephone, QString(), userId, false);
    a.digest = digest;
    a.numericUserId = true;
    // A name of nothing but spaces counts as not given.
    const QString nickname = block.value("nickname").toString().trimmed();
    a.nickname = nickname.isEmpty() ? telephone : nickname;
    bool sexGiven = false;
    // text() lets the sex come as the number 1 or the string "1". A missing value becomes an empty
    // string, toInt() fails on it, and -1 is stored.
    const int sex = text(block.value("sex")).toInt(&sexGiven);
    a.profile.insert("sex", sexGiven ? sex : -1); // -1: none
    if (required == withKeys) storeKeys(a, block);
    // Set only once a registration is accepted, and without "mac", which was taken out above.
    m_lastRegistration = block;
    m_lastUserId = userId;

    const auto session = m_accounts.issueSession(userId);
    // The user id goes out as a JSON number, so an id given to setNextUserId() has to be numeric.
    // The two binary keys travel as Base64 text.
    const QJsonObject result{
        {"userId", userId.toDouble()},
        {"access_token", session.token},
        {"httpKey", QString::fromLatin1(session.httpKey.toBase64())},
        {"loginToken", session.loginToken},
        {"loginKey", QString::fromLatin1(session.loginKey.toBase64())},
        {"nickname", a.nickname},
        {"telephone", telephone},
        {"areaCode", areaCode},
    };
    return CannedReply::ok(QJsonObject{{"data", seal(result)}});
}

CannedReply TestAccountService::resetPassword(const RecordedRequest& r, bool withKeys) {
    const QString action = r.action;
    QStringList sent;
    // Unlike in registration, the salt is left out of the comparison: this action is allowed
    // unsigned, so a salt may or may not be there.
    for (const auto& p : r.params)
        if (!kCommonFields.contains(p.first) && p.first != "salt") sent << p.first;
    sent.sort();
    QStringList expected{"areaCode", "newPassword", "randcode", "telephone"};
    // "serial" has to be present but is not stored.
    if (withKeys) expected << kKeyFields << "serial";
    expected.sort();
    if (sent != expected) return refuse(action, kBadRequest, "参数错误", "fields " + sent.join(","));
    if (!isDigest(r.param("newPassword"))) return refuse(action, kBadRequest, "参数错误", "password is no digest");
    const QString areaCode = r.param("areaCode");
    const QString telephone = r.param("telephone");
    if (r.param("randcode") != smsCodeFor(areaCode, telephone))
        return refuse(action, kWrongSmsCode, "验证码错误", "sms code");
    auto* a = accountByPhone(areaCode, telephone);
    if (!a) return refuse(action, kUnknownPhone, "帐号不存在", "unknown phone");
    // The server keeps only the new digest; the login key pair was wrapped
    // under the old password and goes with it.
    a->digest = r.param("newPassword");
    a->password.clear();
    a->loginPublicKey.clear();
    a->wrappedLoginPrivateKey.clear();
    if (withKeys) {
        // The parameters are named like the registration block's fields, so storeKeys() can serve
        // both.
        QJsonObject fields;
        for (const QString& k : kKeyFields) fields.insert(k, r.param(k));
        storeKeys(*a, fields);
    }
    return CannedReply::ok();
}

CannedReply TestAccountService::setHideChatPassword(const RecordedRequest& r) {
    const QString action = r.action;
    const QString userId = sessionUser(r);
    // The same code and message the API server gives for an unknown token.
    if (userId.isEmpty()) return refuse(action, 1030101, "access_token expired", "no session");
    const QString password = r.param("password");
    if (password.isEmpty()) return refuse(action, kBadRequest, "参数错误", "no password");
    // Kept in two places: this map is what state() saves and hideChatPassword() returns, and the
    // account carries its own copy.
    m_hideChat.insert(userId, password);
    if (auto* a = m_accounts.account(userId)) a->hideChatPassword = password;
    return CannedReply::ok();
}

CannedReply TestAccountService::dhKeyList(const RecordedRequest& r) {
    const QString action = r.action;
    if (sessionUser(r).isEmpty()) return refuse(action, 1030101, "access_token expired", "no session");
    const QString userId = r.param("userId");
    if (userId.isEmpty()) return refuse(action, kBadRequest, "参数错误", "userId");
    // A numeric id goes as a number, as the service sends ids.
    bool numeric = false;
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53. A user without
    // history gets an empty list and not a refusal.
    const qint64 n = userId.toLongLong(&numeric);
    const QJsonValue id = numeric ? QJsonValue(double(n)) : QJsonValue(userId);
    return CannedReply::ok(QJsonObject{{"userId", id}, {"publicKeyList", m_dhHistory.value(userId)}});
}

CannedReply TestAccountService::memberRsaKey(const RecordedRequest& r) {
    const QString action = r.action;
    if (sessionUser(r).isEmpty()) return refuse(action, 1030101, "access_token expired", "no session");
    const QString userId = r.param("userId");
    if (r.param("roomId").isEmpty() || userId.isEmpty()) return refuse(action, kBadRequest, "参数错误", "ids");
    // Without an isRoomMember function no membership is checked. With one, both the asking user
    // and the user asked about must be in the room.
    if (isRoomMember && (!isRoomMember(r.param("roomId"), sessionUser(r)) || !isRoomMember(r.param("roomId"), userId)))
        return refuse(action, kNotRoomMember, "不是群成员", "not a member");
    // A key set by the test wins over the one in the account's profile. If neither exists, the
    // reply is still a success, with an empty key.
    QString key = m_rsaKeys.value(userId);
    if (key.isEmpty())
        if (const auto* a = m_accounts.account(userId)) key = a->profile.value("rsaMsgPublicKey").toString();
    return CannedReply::ok(QJsonObject{{"rsaPublicKey", key}});
}

// --- kept state ---------------------------------------------------------------

QJsonObject TestAccountService::state() const {
    // SMS codes, refusals and the id counter are not saved. The counter starts again at 0, which
    // is why registerUser() looks for ids already in use.
    QJsonObject dh;
    for (auto it = m_dhHistory.begin(); it != m_dhHistory.end(); ++it) dh.insert(it.key(), it.value());
    return QJsonObject{{"dhHistory", dh},
                       {"rsaKeys", statejson::textMap(m_rsaKeys)},
                       {"hideChat", statejson::textMap(m_hideChat)}};
}

// Merges into what is there: an entry with the same user id is replaced, others stay. The accounts
// themselves are not touched.
void TestAccountService::restoreState(const QJsonObject& state) {
    const QJsonObject dh = state.value("dhHistory").toObject();
    for (auto it = dh.begin(); it != dh.end(); ++it) m_dhHistory.insert(it.key(), it.value().toArray());
    m_rsaKeys.insert(statejson::textHash(state.value("rsaKeys")));
    m_hideChat.insert(statejson::textHash(state.value("hideChat")));
}

} // namespace quibtest
