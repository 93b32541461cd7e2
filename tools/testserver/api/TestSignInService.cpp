/*
 * Answers the sign-in requests that need no password, plus logout, from state held in memory. The
 * constructor binds each action to a method or lambda; accounts and sessions come from the
 * TestLoginService. A QR key goes from Waiting through Scanned to Confirmed, and the check that
 * finds it confirmed issues the session and spends the key. An SMS code has to be sent before it
 * can be verified. Refusals made through refuse() also leave a reason in a list that a test can
 * read.
 */
#include "api/TestSignInService.h"

#include "api/TestAccountService.h"

#include <QDebug>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>

namespace quibtest {

namespace {

// Joins the values without separators: {"b":"2","A":"1","mac":"x"} without "mac" gives "12". A
// value that is not a string adds nothing, so callers must check the types first.
QString sortedValues(const QJsonObject& o, const QStringList& except) {
    QStringList keys = o.keys();
    // keys() puts capitals ahead of small letters ("B" before "a"); the MAC needs them ordered
    // without regard to case ("a" before "B").
    std::sort(keys.begin(), keys.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QString out;
    for (const QString& k : keys)
        if (!except.contains(k)) out += o.value(k).toString();
    return out;
}

} // namespace

// The handlers capture this, so the service must live as long as the server may call them. Logout
// is left out of the unsigned actions because its handler demands a valid signature.
TestSignInService::TestSignInService(TestApiServer& server, TestLoginService& accounts,
                                     TestAccountService* registrations)
    : m_server(server), m_accounts(accounts), m_registrations(registrations) {
    // All of them come before any session exists.
    for (const char* action : {"user/login/auto/v1", "getQRCodeKey", "qrCodeLoginCheck", "basic/randcode/sendSms",
                               "verify/smsCode", "test/qrCodeScan", "test/qrCodeConfirm"})
        m_server.setAllowUnsigned(action, true);
    m_server.setHandler("user/login/auto/v1", [this](const RecordedRequest& r) { return autoLogin(r); });
    m_server.setHandler("getQRCodeKey", [this](const RecordedRequest& r) { return qrCodeKey(r); });
    m_server.setHandler("qrCodeLoginCheck", [this](const RecordedRequest& r) { return qrCodeCheck(r); });
    m_server.setHandler("basic/randcode/sendSms", [this](const RecordedRequest& r) { return sendSms(r); });
    m_server.setHandler("verify/smsCode", [this](const RecordedRequest& r) { return verifySms(r); });
    // Logout: the session ends.
    m_server.setHandler("user/logout", [this](const RecordedRequest& r) {
        // The signature alone is not enough: the token must still belong to a user. A refused
        // logout ends no session.
        if (r.verdict != SignatureVerdict::Valid || m_server.sessionUserId(r.param("access_token")).isEmpty())
            return refuse(r.action, kBadRequest, "参数错误", "logout without a session");
        m_loggedOut << r.param("access_token");
        m_server.removeSession(r.param("access_token"));
        return CannedReply::ok();
    });
    m_server.setHandler("test/qrCodeScan", [this](const RecordedRequest& r) {
        // A key that was already scanned, confirmed or expired gets this same error, since
        // scanning only works from Waiting.
        return scanQRCodeKey(r.param("qrCodeKey")) ? CannedReply::ok() : CannedReply::error(kBadRequest, "unknown key");
    });
    m_server.setHandler("test/qrCodeConfirm", [this](const RecordedRequest& r) {
        return confirmQRCodeKey(r.param("qrCodeKey"), r.param("userId")) ? CannedReply::ok()
                                                                            : CannedReply::error(kBadRequest, "unknown key or account");
    });
}

CannedReply TestSignInService::refuse(const QString& action, int code, const QString& message, const QString& reason) {
    // The reason stays on the server, for example "user/logout: logout without a session"; the
    // client gets just the code and message.
    m_refusals << action + ": " + reason;
    return CannedReply::error(code, message);
}

// --- Automatic login ----------------------------------------------------------------

CannedReply TestSignInService::autoLogin(const RecordedRequest& r) {
    const QString action = r.action;
    const QString loginToken = r.param("loginToken");
    // Holds a copy, so the old session's key stays at hand when issueSession() adds a new one
    // below. An empty token matches no session.
    std::optional<TestLoginService::Session> session;
    for (const auto& s : m_accounts.sessions())
        if (!loginToken.isEmpty() && s.loginToken == loginToken) session = s;
    if (!session) return refuse(action, kBadRequest, "登录已过期", "unknown login token");
    bool ok = false;
    const qint64 salt = r.param("salt").toLongLong(&ok);
    // The salt is the client's clock in milliseconds and may be off by 300000 either way: at
    // 1000000 the server takes 700000 to 1300000.
    if (!ok || std::llabs(salt - m_server.nowMs()) > 5 * 60 * 1000) return refuse(action, kBadRequest, "参数错误", "salt");

    const QByteArray plain = TestLoginService::aesDecrypt(QByteArray::fromBase64(r.param("data").toLatin1()),
                                                          session->loginKey);
    const QJsonObject data = QJsonDocument::fromJson(plain).object();
    // A wrong key, bad Base64 or broken JSON all end up here, because parsing then gives an empty
    // object.
    if (data.isEmpty()) return refuse(action, kBadRequest, "参数错误", "data does not decrypt");
    // sortedValues() would turn a number into an empty text, and the MAC would then not cover it.
    for (auto it = data.begin(); it != data.end(); ++it)
        if (!it.value().isString()) return refuse(action, kBadRequest, "参数错误", "value not sent as text: " + it.key());
    // Field order counts and nothing separates the parts. With appId "a", latitude "1", longitude
    // "2" and xmppVersion "1" the middle part is "a121".
    const QString text = m_server.apiKey() + session->userId + loginToken + sortedValues(data, {"mac"}) + r.param("salt");
    if (data.value("mac").toString() != TestLoginService::hmacBase64(text, session->loginKey))
        return refuse(action, kBadRequest, "参数错误", "mac");
    // The coordinates must be present but may be empty; appId may not.
    if (data.value("appId").toString().isEmpty() || data.value("xmppVersion").toString() != "1" ||
        !data.contains("latitude") || !data.contains("longitude"))
        return refuse(action, kBadRequest, "参数错误", "field values");
    // Stored after the last check, so a refused attempt leaves the data of the previous accepted
    // one.
    m_lastAutoLogin = data;

    const auto s = m_accounts.issueSession(session->userId);
    const TestLoginService::Account* a = m_accounts.account(session->userId);
    const QJsonObject result{
        {"userId", s.userId},
        {"access_token", s.token},
        {"httpKey", QString::fromLatin1(s.httpKey.toBase64())},
        {"loginToken", s.loginToken},
        {"loginKey", QString::fromLatin1(s.loginKey.toBase64())},
        {"nickname", a ? a->nickname : QString()},
        {"telephone", a ? a->telephone : QString()},
        {"areaCode", a ? a->areaCode : QString()},
    };
    const QByteArray json = QJsonDocument(result).toJson(QJsonDocument::Compact);
    if (plainAutoLoginReply) return CannedReply::ok(QJsonObject{{"data", QString::fromUtf8(json)}});
    // Encrypted under the old session's key, as the client learns the new loginKey only from this
    // reply.
    const QByteArray cipher = TestLoginService::aesEncrypt(json, session->loginKey);
    return CannedReply::ok(QJsonObject{{"data", QString::fromLatin1(cipher.toBase64())}});
}

// --- QR-code login -----------------------------------------------------------------------

QString TestSignInService::newQRCodeKey() {
    // The counter keeps keys distinct within this object; the random part is padded to eight hex
    // digits, as in "qr-1-0000beef".
    const QString key = QString("qr-%1-%2").arg(++m_counter).arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
    m_qr.insert(key, QRKey{});
    m_qrOrder << key;
    return key;
}

bool TestSignInService::scanQRCodeKey(const QString& key) {
    auto it = m_qr.find(key);
    if (it == m_qr.end() || it->state != QRState::Waiting) return false;
    it->state = QRState::Scanned;
    return true;
}

bool TestSignInService::confirmQRCodeKey(const QString& key, const QString& userId) {
    auto it = m_qr.find(key);
    // A key may be confirmed without a scan, and confirming again before the check replaces the
    // user.
    if (it == m_qr.end() || it->state == QRState::Expired || !m_accounts.account(userId)) return false;
    it->state = QRState::Confirmed;
    it->userId = userId;
    return true;
}

void TestSignInService::expireQRCodeKey(const QString& key) {
    auto it = m_qr.find(key);
    // The entry is marked, not removed, so qrCodeKeys() still lists it. An unknown key is ignored.
    if (it != m_qr.end()) it->state = QRState::Expired;
}

CannedReply TestSignInService::qrCodeKey(const RecordedRequest&) { return CannedReply::ok(newQRCodeKey()); }

CannedReply TestSignInService::qrCodeCheck(const RecordedRequest& r) {
    auto it = m_qr.find(r.param("qrCodeKey"));
    if (it == m_qr.end() || it->state == QRState::Expired) return CannedReply::error(kQRExpired, "二维码已过期");
    // Waiting and scanned are reported as error codes, and the state does not change, so the
    // client can keep asking.
    if (it->state == QRState::Waiting) return CannedReply::error(kQRWaiting, "等待扫码");
    if (it->state == QRState::Scanned) return CannedReply::error(kQRScanned, "已扫码");
    // Confirmed: the key is used up; the phone's session becomes the desktop's.
    const QString userId = it->userId;
    // The next check of this key answers kQRExpired, so the login data is handed out once.
    it->state = QRState::Expired;
    const auto s = m_accounts.issueSession(userId);
    const QJsonObject login{{"userId", userId},
                            {"loginToken", s.loginToken},
                            {"loginKey", QString::fromLatin1(s.loginKey.toBase64())},
                            {"httpKey", QString::fromLatin1(s.httpKey.toBase64())}};
    if (confirmAsError) {
        // The reply carries an error code, yet its raw body holds the full login data with the
        // token beside it.
        CannedReply reply = CannedReply::error(kQRConfirmedAsError, "已确认");
        QJsonObject body{{"resultCode", kQRConfirmedAsError}, {"resultMsg", "已确认"}, {"data", login},
                         {"QRCodeToken", s.token}, {"currentTime", double(m_server.nowMs())}};
        reply.rawBody = QJsonDocument(body).toJson(QJsonDocument::Compact);
        return reply;
    }
    return CannedReply::ok(QJsonObject{{"data", login}, {"QRCodeToken", s.token}});
}

// --- SMS codes ------------------------------------------------------------------------------

QString TestSignInService::smsCode(const QString& areaCode, const QString& telephone) const {
    // Gives an empty string when no code was sent to this phone; verifySms() relies on that.
    return m_sms.value(areaCode + ":" + telephone);
}

CannedReply TestSignInService::sendSms(const RecordedRequest& r) {
    const QString action = r.action;
    const QString areaCode = r.param("areaCode");
    const QString telephone = r.param("telephone");
    if (areaCode.isEmpty() || telephone.isEmpty()) return refuse(action, kBadRequest, "参数错误", "no phone");
    bool ok = false;
    const qint64 salt = r.param("salt").toLongLong(&ok);
    if (!ok || std::llabs(salt - m_server.nowMs()) > 5 * 60 * 1000) return refuse(action, kBadRequest, "参数错误", "salt");
    const QString verification = r.param("captchaVerification");
    // A captchaCheck that is set decides alone, even about an empty verification.
    const bool solved = captchaCheck ? captchaCheck(verification) : !verification.isEmpty();
    if (!solved) return refuse(action, kBadRequest, "请先完成验证", "captcha");
    // bounded() gives 0 to 899999, so the code runs from 100000 to 999999 and has six digits
    // without a leading zero.
    const QString code = QString::number(100000 + QRandomGenerator::global()->bounded(900000));
    // A new code replaces the earlier one for the same phone.
    m_sms.insert(areaCode + ":" + telephone, code);
    if (m_registrations) m_registrations->setSmsCode(areaCode, telephone, code);
    qInfo().noquote() << "test server: SMS code for +" + areaCode << telephone << "is" << code;
    return CannedReply::ok();
}

CannedReply TestSignInService::verifySms(const RecordedRequest& r) {
    const QString areaCode = r.param("areaCode");
    const QString telephone = r.param("telephone");
    QString code;
    // The last name present wins: with smsCode "1" and code "2" the value checked is "2".
    for (const char* key : {"smsCode", "randcode", "code"})
        if (r.hasParam(key)) code = r.param(key);
    const QString sent = smsCode(areaCode, telephone);
    // Without the isEmpty() test, a request with no code would match a phone that was never sent
    // one. A match leaves the code in place.
    if (sent.isEmpty() || code != sent) return refuse(r.action, kBadSmsCode, "验证码错误", "sms code");
    return CannedReply::ok();
}

} // namespace quibtest
