/*
 * Plays the account side of the API server: accounts, the login handshake, sessions, profiles and
 * privacy switches. getLoginCode checks an HMAC made with the password digest and hands out a
 * random code encrypted with the account's public key; getLoginPrivateKey returns the wrapped
 * private key that opens it; login decrypts its data with the code and issues a session. An
 * account without a key pair goes through uploadLoginKey first and then asks for a code again.
 * m_pending ties these steps together by user id and salt. Sessions are kept here and registered
 * with the TestApiServer, and state() and restoreState() carry accounts, profiles and sessions
 * over a restart.
 */
#include "api/TestLoginService.h"

#include "foundation/FMBuildSettings.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace quibtest {

namespace {

// The switches "user/settings" answers and "user/settings/update" takes, one at a time.
const QStringList kPrivacyKeys{"isTyping",          "friendsVerify", "phoneSearch",    "nameSearch",
                               "beInvitedJoinRoom", "hiding",        "multipleDevices"};

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Gives the 16 raw bytes, which is just the key length aes() needs; callers that want text convert
// to hex themselves.
QByteArray md5(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5); }

// The bound is exclusive, so each byte ranges from 0 to 255.
QByteArray randomBytes(int n) {
    QByteArray out(n, '\0');
    for (char& c : out) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return out;
}

// AES-128 in CBC mode with the library's default block padding and the IV of the build settings.
// With a fixed IV, equal input and key give equal output, which passwordDigest() depends on. An
// empty result stands for a key that is too short or a failed cipher call; of a longer key only
// the first 16 bytes are used.
QByteArray aes(const QByteArray& input, const QByteArray& key, bool encrypt) {
    if (key.size() < 16) return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding adds up to one block of 16 bytes, so 32 spare bytes are enough for both writing
    // calls.
    QByteArray out(input.size() + 32, '\0');
    int n1 = 0, n2 = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    // The final call writes after the n1 bytes of the update. When decrypting, it also checks the
    // padding, which is how a wrong key usually shows.
    const bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k, FMBuildSettings::kAESIV, encrypt ? 1 : 0) == 1 &&
                    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                                     reinterpret_cast<const unsigned char*>(input.constData()), int(input.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return {};
    // Cuts the spare room off: 20 bytes encrypt to n1 = 16 plus n2 = 16, so 32 remain.
    out.resize(n1 + n2);
    return out;
}

PKey publicKeyFromSpki(const QByteArray& der) {
    // The decoder moves the pointer it is given, so it gets a copy. Malformed input gives a null
    // key, which callers have to test.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return PKey(d2i_PUBKEY(nullptr, &p, long(der.size())), EVP_PKEY_free);
}

PKey privateKeyFromPkcs1(const QByteArray& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    // On success the decoder leaves p just behind the structure it read, and the check below
    // relies on that. The returned key belongs to this function until the PKey takes it over.
    EVP_PKEY* key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, long(der.size()));
    // The whole input must be the one structure.
    if (key && p != reinterpret_cast<const unsigned char*>(der.constData()) + der.size()) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    return PKey(key, EVP_PKEY_free);
}

// Returns an empty array on any failure, a null key included, since no context can then be made.
// The padding holds random bytes, so the same code encrypts differently each time.
QByteArray rsaEncrypt(EVP_PKEY* key, const QByteArray& plain) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t len = 0;
    QByteArray out;
    // The first encrypt call has no output buffer and only asks for the size, 128 bytes for a
    // 1024-bit key. The second call writes and sets len to the real length.
    if (ctx && EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_encrypt(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                         size_t(plain.size())) == 1) {
        out.resize(qsizetype(len));
        if (EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                             reinterpret_cast<const unsigned char*>(plain.constData()), size_t(plain.size())) == 1)
            out.resize(qsizetype(len));
        else
            out.clear();
    }
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// The text form a value has in a signed string: 1.0 becomes "1", true becomes "1", and a fraction
// is cut off. Null, arrays and objects add nothing.
QString text(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(static_cast<qint64>(v.toDouble()));
    if (v.isBool()) return v.toBool() ? "1" : "0";
    return {};
}

// Values in case-insensitive key order, no separators.
QString sortedValues(const QJsonObject& o) {
    QStringList keys = o.keys();
    // Keys that differ only in case are ordered by a second, case-sensitive comparison, so the
    // result is the same every time. {"b": 1, "A": "x"} gives "x1".
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    QString out;
    for (const QString& k : keys) out += text(o.value(k));
    return out;
}

} // namespace

// The MD5 of the password is both key and plaintext. Its 16 bytes encrypt to 32 because of the
// padding block, and the MD5 of those is given as 32 lowercase hex digits. The handshake uses that
// hex text, not the bytes behind it, as the HMAC key.
QString TestLoginService::passwordDigest(const QString& password) {
    const QByteArray key = md5(password.toUtf8());
    return QString::fromLatin1(md5(aes(key, key, true)).toHex());
}

// A failure comes back as an empty array, the same as a successful decryption of an empty text, so
// a caller that must tell them apart needs its own check.
QByteArray TestLoginService::aesEncrypt(const QByteArray& data, const QByteArray& key) { return aes(data, key, true); }
QByteArray TestLoginService::aesDecrypt(const QByteArray& data, const QByteArray& key) { return aes(data, key, false); }

// HMAC-MD5 over the UTF-8 text; its 16 bytes make 24 base64 characters.
QString TestLoginService::hmacBase64(const QString& text, const QByteArray& key) {
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text.toUtf8(), key, QCryptographicHash::Md5).toBase64());
}

TestLoginService::TestLoginService(TestApiServer& server) : m_server(server) {
    // The handshake runs before any session: its requests are not signed.
    for (const char* action : {"auth/getLoginCode", "authkeys/getLoginPrivateKey", "authkeys/uploadLoginKey",
                               "user/login/v1"})
        m_server.setAllowUnsigned(action, true);
    // The handlers keep `this`, so the service must live as long as the server may call them. The
    // three user actions outside the unsigned list above test the signature verdict themselves.
    m_server.setHandler("auth/getLoginCode", [this](const RecordedRequest& r) { return getLoginCode(r); });
    m_server.setHandler("authkeys/getLoginPrivateKey", [this](const RecordedRequest& r) { return getLoginPrivateKey(r); });
    m_server.setHandler("authkeys/uploadLoginKey", [this](const RecordedRequest& r) { return uploadLoginKey(r); });
    m_server.setHandler("user/login/v1", [this](const RecordedRequest& r) { return login(r); });
    m_server.setHandler("user/get", [this](const RecordedRequest& r) { return getUser(r); });
    m_server.setHandler("user/settings/update", [this](const RecordedRequest& r) { return updateSettings(r); });
    m_server.setHandler("user/settings", [this](const RecordedRequest& r) { return getSettings(r); });
    // Gives the service accounts their profiles from the start; a later call with another language
    // replaces the entries that have the same ids.
    nameServiceAccounts(SeedLanguage::English);
}

void TestLoginService::nameServiceAccounts(SeedLanguage language) {
    // The service's own accounts have profiles like any user (no sex).
    for (const ServiceAccount& a : serviceAccounts(language))
        m_profiles.insert(a.id, QJsonObject{{"userId", a.id.toLongLong()},
                                            {"nickname", a.name},
                                            {"description", a.description},
                                            {"account", a.id},
                                            {"userType", 6},
                                            {"sex", -1}});
}

// An account with the same user id is replaced. The returned reference is to the stored account,
// not to the local one, so the caller can set further fields in place. Without a key pair, the
// first login has to upload one.
TestLoginService::Account& TestLoginService::addAccount(const QString& areaCode, const QString& telephone,
                                                        const QString& password, const QString& userId,
                                                        bool withLoginKeyPair) {
    Account a;
    a.areaCode = areaCode;
    a.telephone = telephone;
    a.password = password;
    a.userId = userId;
    a.nickname = "nick-" + userId;
    if (withLoginKeyPair) {
        // The size matches the 1024 bits that uploadLoginKey() demands.
        PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(1024)), EVP_PKEY_free);
        // A null pointer makes the encoder allocate the buffer itself, which then has to be
        // released with OPENSSL_free.
        unsigned char* der = nullptr;
        int n = i2d_PUBKEY(key.get(), &der);
        a.loginPublicKey = QByteArray(reinterpret_cast<const char*>(der), n);
        OPENSSL_free(der);
        // Without this reset the next call would write to the buffer just freed instead of
        // allocating a new one.
        der = nullptr;
        n = i2d_PrivateKey(key.get(), &der); // PKCS#1 for RSA
        const QByteArray pkcs1(reinterpret_cast<const char*>(der), n);
        OPENSSL_free(der);
        // Wrapped under the raw MD5 of the password, not under its digest; uploadLoginKey()
        // unwraps with the same key.
        a.wrappedLoginPrivateKey = QString::fromLatin1(aes(pkcs1, md5(password.toUtf8()), true).toBase64());
    }
    m_accounts.insert(userId, a);
    return m_accounts[userId];
}

// The password is kept beside the digest because the digest alone cannot unwrap a private key.
// Member names must match those addAccountsFromJson() reads, or a field is lost over a restart.
QJsonArray TestLoginService::accountsJson() const {
    QJsonArray out;
    for (const Account& a : m_accounts)
        out.append(QJsonObject{{"areaCode", a.areaCode},
                               {"telephone", a.telephone},
                               {"password", a.password},
                               {"userId", a.userId},
                               {"nickname", a.nickname},
                               {"numericUserId", a.numericUserId},
                               {"loginPublicKey", QString::fromLatin1(a.loginPublicKey.toBase64())},
                               {"wrappedLoginPrivateKey", a.wrappedLoginPrivateKey},
                               {"profile", a.profile},
                               {"settings", a.settings},
                               {"digest", a.digest},
                               {"hideChatPassword", a.hideChatPassword}});
    return out;
}

// Missing members become empty or false. An account may come with a digest and no password:
// digestOf() then uses the digest, and uploadLoginKey() skips the checks that need the password.
void TestLoginService::addAccountsFromJson(const QJsonArray& accounts) {
    for (const QJsonValue& v : accounts) {
        const QJsonObject o = v.toObject();
        Account a;
        a.areaCode = o.value("areaCode").toString();
        a.telephone = o.value("telephone").toString();
        a.password = o.value("password").toString();
        a.userId = o.value("userId").toString();
        a.nickname = o.value("nickname").toString();
        a.numericUserId = o.value("numericUserId").toBool();
        a.loginPublicKey = QByteArray::fromBase64(o.value("loginPublicKey").toString().toLatin1());
        a.wrappedLoginPrivateKey = o.value("wrappedLoginPrivateKey").toString();
        a.profile = o.value("profile").toObject();
        a.settings = o.value("settings").toObject();
        a.digest = o.value("digest").toString();
        a.hideChatPassword = o.value("hideChatPassword").toString();
        // Both are needed to find an account, by id or by phone, so a record without either is
        // left out while the rest still load.
        if (a.userId.isEmpty() || a.telephone.isEmpty()) continue;
        m_accounts.insert(a.userId, a);
    }
}

// Points at the stored account, so writes through it last; null for an unknown id.
TestLoginService::Account* TestLoginService::account(const QString& userId) {
    auto it = m_accounts.find(userId);
    return it == m_accounts.end() ? nullptr : &*it;
}

// The area code must match as well, since the same number may exist under two codes.
TestLoginService::Account* TestLoginService::accountByPhone(const QString& areaCode, const QString& telephone) {
    for (auto& a : m_accounts)
        if (a.areaCode == areaCode && a.telephone == telephone) return &a;
    return nullptr;
}

void TestLoginService::setProfile(const QString& userId, const QJsonObject& profile) { m_profiles.insert(userId, profile); }

// New sessions are appended, so the walk from the back finds the user's latest one; earlier
// sessions stay in the list.
std::optional<TestLoginService::Session> TestLoginService::sessionOf(const QString& userId) const {
    for (auto it = m_sessions.crbegin(); it != m_sessions.crend(); ++it)
        if (it->userId == userId) return *it;
    return std::nullopt;
}

// The client sees only the code and the message, while the exact reason goes to the refusal list,
// as in "user/login/v1: login mac". Several refusals share one code, so the list is what tells
// them apart.
CannedReply TestLoginService::refuse(const QString& action, int code, const QString& message, const QString& reason) {
    m_refusals << action + ": " + reason;
    return CannedReply::error(code, message);
}

// The salt is a time in milliseconds and may differ from the server's clock by 300000 either way.
// Text that is no number fails.
bool TestLoginService::saltFresh(const QString& salt) const {
    bool ok = false;
    const qint64 ms = salt.toLongLong(&ok);
    return ok && std::llabs(ms - m_server.nowMs()) <= 5 * 60 * 1000;
}

TestLoginService::Account* TestLoginService::accountFor(const RecordedRequest& r) { return account(r.param("userId")); }

// Some accounts give their id as a number, others as text: "10000" becomes 10000 or stays a
// string. Replies about an account take the id from here so that both forms occur consistently.
QJsonValue TestLoginService::idValue(const Account& a) const {
    if (a.numericUserId) return QJsonValue(a.userId.toDouble());
    return a.userId;
}

CannedReply TestLoginService::getLoginCode(const RecordedRequest& r) {
    const QString action = r.action;
    for (const char* key : {"salt", "deviceId", "mac", "areaCode", "account"})
        if (!r.hasParam(key)) return refuse(action, kBadRequest, "参数错误", QString("missing ") + key);
    if (r.param("deviceId") != "mac") return refuse(action, kBadRequest, "参数错误", "deviceId");
    if (!saltFresh(r.param("salt"))) return refuse(action, kBadRequest, "参数错误", "salt");
    Account* a = nullptr;
    for (auto& candidate : m_accounts)
        if (candidate.areaCode == r.param("areaCode") && candidate.telephone == r.param("account")) a = &candidate;
    if (!a) return refuse(action, kUnknownAccount, "帐号不存在", "unknown account");
    // The order of the parts is fixed by what the client signs: API key, area code, telephone,
    // salt. Only someone with the password or its digest can produce the value.
    const QString expected = hmacBase64(m_server.apiKey() + a->areaCode + a->telephone + r.param("salt"),
                                        digestOf(*a).toUtf8());
    if (r.param("mac") != expected) return refuse(action, kWrongPassword, "密码错误", "mac");

    QJsonObject data{{"userId", idValue(*a)}};
    // Without a public key there is nothing to encrypt a code with. The pending entry goes too, so
    // login() refuses until a later call hands out a real code.
    if (a->loginPublicKey.isEmpty()) {
        data.insert("code", "");
        m_pending.remove(a->userId);
    } else {
        // 16 bytes, because the code is later the AES key for login data in both directions.
        const QByteArray code = randomBytes(16);
        PKey key = publicKeyFromSpki(a->loginPublicKey);
        data.insert("code", QString::fromLatin1(rsaEncrypt(key.get(), code).toBase64()));
        // One entry per user: asking again replaces the former code. The salt is kept because the
        // next steps must repeat it.
        m_pending.insert(a->userId, {code, r.param("salt")});
    }
    return CannedReply::ok(data);
}

CannedReply TestLoginService::getLoginPrivateKey(const RecordedRequest& r) {
    const QString action = r.action;
    Account* a = accountFor(r);
    if (!a) return refuse(action, kUnknownAccount, "帐号不存在", "unknown user id");
    const QString expected = hmacBase64(m_server.apiKey() + a->userId + r.param("salt"),
                                        digestOf(*a).toUtf8());
    if (r.param("mac") != expected) return refuse(action, kWrongPassword, "密码错误", "mac");
    // The entry is read but not used up, so the key can be fetched again until login() takes the
    // code. The salt's age was checked when the code was handed out.
    const auto pending = m_pending.constFind(a->userId);
    if (pending == m_pending.constEnd() || pending->salt != r.param("salt"))
        return refuse(action, kBadRequest, "参数错误", "salt of another handshake");
    return CannedReply::ok(QJsonObject{{"privateKey", a->wrappedLoginPrivateKey}});
}

CannedReply TestLoginService::uploadLoginKey(const RecordedRequest& r) {
    const QString action = r.action;
    Account* a = accountFor(r);
    if (!a) return refuse(action, kUnknownAccount, "帐号不存在", "unknown user id");
    const QString privateText = r.param("privateKey");
    const QString publicText = r.param("publicKey");
    // Both key texts are part of the signed string exactly as sent, in base64, so changing either
    // one breaks the mac.
    const QString expected = hmacBase64(m_server.apiKey() + a->userId + privateText + publicText + r.param("salt"),
                                        digestOf(*a).toUtf8());
    if (r.param("mac") != expected) return refuse(action, kWrongPassword, "密码错误", "mac");
    if (!saltFresh(r.param("salt"))) return refuse(action, kBadRequest, "参数错误", "salt");
    const QByteArray spki = QByteArray::fromBase64(publicText.toLatin1());
    PKey pub = publicKeyFromSpki(spki);
    // Without the password (only its digest) the wrapped half cannot be checked here.
    PKey priv = a->password.isEmpty() ? PKey(nullptr, EVP_PKEY_free)
                                      : privateKeyFromPkcs1(aes(QByteArray::fromBase64(privateText.toLatin1()),
                                                                md5(a->password.toUtf8()), false));
    // EVP_PKEY_eq gives 1 only for a match, so any other result refuses. A private half wrapped
    // under another password normally does not decrypt or parse, leaves priv null and is refused
    // here as well.
    if (!pub || EVP_PKEY_get_bits(pub.get()) != 1024 ||
        (!a->password.isEmpty() && (!priv || EVP_PKEY_eq(pub.get(), priv.get()) != 1)))
        return refuse(action, kBadRequest, "参数错误", "key pair");
    // Stored after all checks, so a refused upload leaves the former pair as it was. No code is
    // made here: the client calls getLoginCode() again, which now encrypts with this key.
    a->loginPublicKey = spki;
    a->wrappedLoginPrivateKey = privateText;
    return CannedReply::ok();
}

CannedReply TestLoginService::login(const RecordedRequest& r) {
    const QString action = r.action;
    Account* a = accountFor(r);
    if (!a) return refuse(action, kUnknownAccount, "帐号不存在", "unknown user id");
    if (r.param("deviceId") != "mac") return refuse(action, kBadRequest, "参数错误", "deviceId");
    const auto pendingIt = m_pending.constFind(a->userId);
    if (pendingIt == m_pending.constEnd()) return refuse(action, kBadRequest, "参数错误", "no login code");
    // A copy, because the removal below invalidates the iterator. Removing before the remaining
    // checks means a failed attempt uses up the code too.
    const Pending pending = *pendingIt;
    m_pending.remove(a->userId); // one login per code
    if (pending.salt != r.param("salt")) return refuse(action, kBadRequest, "参数错误", "salt of another handshake");

    // The code serves as the AES key, so data that decrypts to a JSON object shows that the client
    // opened the code with its private key.
    const QByteArray plain = aes(QByteArray::fromBase64(r.param("data").toLatin1()), pending.code, false);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(plain, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(action, kBadRequest, "参数错误", "data does not decrypt");
    QJsonObject data = doc.object();
    // Sorted so the comparison does not depend on order; a field too many is refused just like a
    // missing one.
    QStringList keys = data.keys();
    keys.sort();
    if (keys != QStringList{"account", "appId", "areaCode", "loginType", "mac", "xmppVersion"})
        return refuse(action, kBadRequest, "参数错误", "fields " + keys.join(","));
    // Taken out of the object first, because the mac covers the other values and not itself.
    const QString mac = data.take("mac").toString();
    // The values are joined in key order: account, appId, areaCode, loginType, xmppVersion. With
    // telephone 555, appId "app" and area code 86 that is "555app8601". The code is the key here,
    // and the password digest is part of the text.
    const QString expected = hmacBase64(m_server.apiKey() + a->userId + sortedValues(data) + pending.salt +
                                            digestOf(*a),
                                        pending.code);
    if (mac != expected) return refuse(action, kBadRequest, "参数错误", "login mac");
    // QJsonValue compares type as well as value, so "1" as a string is refused where the number 1
    // is expected.
    if (data.value("account").toString() != a->telephone || data.value("areaCode").toString() != a->areaCode ||
        data.value("appId").toString().isEmpty() || data.value("xmppVersion") != QJsonValue(1) ||
        data.value("loginType") != QJsonValue(0))
        return refuse(action, kBadRequest, "参数错误", "field values");
    // Kept only once all checks have passed, and without the mac, which was taken out above.
    m_lastLoginData = data;

    const Session s = issueSession(a->userId);

    QJsonObject result{
        {"userId", idValue(*a)},
        {"access_token", s.token},
        {"httpKey", QString::fromLatin1(s.httpKey.toBase64())},
        {"loginToken", s.loginToken},
        {"loginKey", QString::fromLatin1(s.loginKey.toBase64())},
        {"nickname", a->nickname},
        {"telephone", a->telephone},
        {"areaCode", a->areaCode},
        {"password", digestOf(*a)},
    };
    // An account that never was online has no offline time.
    const qint64 offlineMs = lastOffline ? lastOffline(a->userId) : m_server.nowMs() - 60 * 1000;
    // The time goes out in seconds. Without the hook it is one minute ago; with zero or less from
    // the hook, "login" is still there but empty.
    result.insert("login", offlineMs > 0 ? QJsonObject{{"offlineTime", double(offlineMs / 1000)}} : QJsonObject{});
    if (!a->hideChatPassword.isEmpty()) result.insert("hideChatPassword", a->hideChatPassword);
    // The reply is encrypted with the same code, as it carries the session's keys; the local copy
    // is needed since the pending entry is gone.
    const QByteArray cipher = aes(QJsonDocument(result).toJson(QJsonDocument::Compact), pending.code, true);
    return CannedReply::ok(QJsonObject{{"data", QString::fromLatin1(cipher.toBase64())}});
}

// A stored digest wins over the password, so changing the password of an account that has one does
// not change what the handshake accepts.
QString TestLoginService::digestOf(const Account& a) {
    return a.digest.isEmpty() ? passwordDigest(a.password) : a.digest;
}

TestLoginService::Session TestLoginService::issueSession(const QString& userId) {
    Session s;
    s.userId = userId;
    // The counter goes up here and is reused for the login token below, so both end in the same
    // number: tok-7-3 and ltok-7-3.
    s.token = QString("tok-%1-%2").arg(userId).arg(++m_sessionCounter);
    s.httpKey = randomBytes(16);
    s.loginToken = QString("ltok-%1-%2").arg(userId).arg(m_sessionCounter);
    s.loginKey = randomBytes(16);
    m_sessions.append(s);
    // Registered before the hook runs, so the hook gets a session the server has already been told
    // of.
    m_server.addSession(s.token, s.userId, s.httpKey);
    if (sessionIssued) sessionIssued(s);
    return s;
}

QJsonObject TestLoginService::publicProfile(const Account& a) const {
    QJsonObject p{{"userId", idValue(a)}, {"nickname", a.nickname}, {"telephone", a.telephone},
                  {"areaCode", a.areaCode}, {"settings", settingsOf(a)}};
    // The profile's own members go in last and replace the defaults, so a "nickname" there hides
    // the account's field.
    for (auto it = a.profile.begin(); it != a.profile.end(); ++it) p.insert(it.key(), it.value());
    return p;
}

CannedReply TestLoginService::getUser(const RecordedRequest& r) {
    const QString action = r.action;
    // Both are needed: a valid signature alone does not say that the request named a session.
    if (r.verdict != SignatureVerdict::Valid || !r.hasParam("access_token"))
        return refuse(action, 1030101, "access_token expired", "no session");
    const QString asked = r.param("userId");
    if (const Account* a = account(asked)) {
        QJsonObject p = publicProfile(*a);
        // The account's own view carries its secrets as well.
        const auto session = sessionOf(asked);
        // Own view means the token of the account's latest session; a request with an earlier
        // token gets the view others get.
        if (session && session->token == r.param("access_token")) {
            p.insert("password", digestOf(*a));
            p.insert("userKey", "uk-" + a->userId);
            if (!a->hideChatPassword.isEmpty()) p.insert("hideChatPassword", a->hideChatPassword);
        } else {
            // The profile may hold these private keys, and publicProfile() copies it whole, so
            // they are taken out for others.
            for (const char* secret : {"dhMsgPrivateKey", "rsaMsgPrivateKey"}) p.remove(secret);
        }
        // Runs last, so the hook sees the finished object and its changes reach the reply.
        if (decorateProfile) decorateProfile(r, p);
        return CannedReply::ok(p);
    }
    // Accounts are looked up first, so a profile under an account's id is not used. These profiles
    // go out as they were set.
    if (m_profiles.contains(asked)) {
        QJsonObject p = m_profiles.value(asked);
        if (decorateProfile) decorateProfile(r, p);
        return CannedReply::ok(p);
    }
    return refuse(action, 1010103, "用户不存在", "unknown user");
}

CannedReply TestLoginService::updateSettings(const RecordedRequest& r) {
    const QString action = r.action;
    if (r.verdict != SignatureVerdict::Valid || !r.hasParam("access_token"))
        return refuse(action, 1030101, "access_token expired", "no session");
    QString userId;
    // Goes through the whole list, so an earlier session of the account works here too. No match
    // leaves the id empty and the account null.
    for (const Session& s : m_sessions)
        if (s.token == r.param("access_token")) userId = s.userId;
    Account* a = account(userId);
    if (!a) return refuse(action, kUnknownAccount, "帐号不存在", "no account");
    QStringList fields;
    // Other parameters, such as the token, are ignored. The same switch given twice counts as two
    // fields and is refused.
    for (const auto& p : r.params)
        if (kPrivacyKeys.contains(p.first)) fields << p.first;
    if (fields.size() != 1) return refuse(action, kBadRequest, "参数错误", "fields " + fields.join(","));
    const QString value = r.param(fields.first());
    if (value != "0" && value != "1") return refuse(action, kBadRequest, "参数错误", "value " + value);
    // Stored as a number, because privacySwitch() reads text as 0.
    a->settings.insert(fields.first(), value.toInt());
    return CannedReply::ok();
}

CannedReply TestLoginService::getSettings(const RecordedRequest& r) {
    const QString action = r.action;
    if (r.verdict != SignatureVerdict::Valid || !r.hasParam("access_token"))
        return refuse(action, 1030101, "access_token expired", "no session");
    QString userId;
    for (const Session& s : m_sessions)
        if (s.token == r.param("access_token")) userId = s.userId;
    Account* a = account(userId);
    if (!a) return refuse(action, kUnknownAccount, "帐号不存在", "no account");
    // Only the account's own settings.
    if (r.hasParam("userId") && r.param("userId") != userId)
        return refuse(action, kBadRequest, "参数错误", "settings of another account");
    QJsonObject data;
    const QJsonObject settings = settingsOf(*a);
    // settingsOf() fills in the defaults, so the reply has each switch even if the account never
    // set one.
    for (const QString& key : kPrivacyKeys) data.insert(key, settings.value(key).toInt());
    return CannedReply::ok(data);
}

// --- privacy switches ------------------------------------------------------------------

int TestLoginService::privacySwitch(const QString& userId, const QString& key) const {
    // An unknown user reads as 0 for every switch, "friendsVerify" included; the default of 1 is
    // for existing accounts.
    const auto it = m_accounts.constFind(userId);
    if (it == m_accounts.constEnd()) return 0;
    const QJsonValue set = it->settings.value(key);
    // Any non-zero whole number counts as on, and a value that is no number as off. Null is
    // treated like a missing one.
    if (!set.isUndefined() && !set.isNull()) return set.toInt() ? 1 : 0;
    // A new account asks to approve friend requests, nothing else.
    return key == QLatin1String("friendsVerify") ? 1 : 0;
}

// An unknown user is ignored without a sign to the caller.
void TestLoginService::setPrivacySwitch(const QString& userId, const QString& key, bool on) {
    if (Account* a = account(userId)) a->settings.insert(key, on ? 1 : 0);
}

QJsonObject TestLoginService::settingsOf(const Account& a) const {
    // Starts from a copy, so settings outside the switch list are kept as stored, while the
    // switches are set to 0 or 1.
    QJsonObject out = a.settings;
    for (const QString& key : kPrivacyKeys) out.insert(key, privacySwitch(a.userId, key));
    return out;
}

// --- kept state ---------------------------------------------------------------

QJsonObject TestLoginService::state() const {
    QJsonArray sessions;
    for (const Session& s : m_sessions) {
        // A session signed out of is not honoured after a restart either.
        if (m_server.sessionUserId(s.token).isEmpty()) continue;
        sessions.append(QJsonObject{{"userId", s.userId},
                                    {"token", s.token},
                                    {"httpKey", QString::fromLatin1(s.httpKey.toBase64())},
                                    {"loginToken", s.loginToken},
                                    {"loginKey", QString::fromLatin1(s.loginKey.toBase64())}});
    }
    QJsonObject profiles;
    for (auto it = m_profiles.begin(); it != m_profiles.end(); ++it) profiles.insert(it.key(), it.value());
    // Pending codes are not part of the state: a handshake interrupted by a restart has to begin
    // again with getLoginCode().
    return QJsonObject{{"accounts", accountsJson()},
                       {"profiles", profiles},
                       {"sessions", sessions},
                       {"sessionCounter", m_sessionCounter}};
}

void TestLoginService::restoreState(const QJsonObject& state) {
    // Adds to what is there: an account or profile with the same id is replaced, others stay. The
    // kept profiles thus win over the service accounts' names set by the constructor.
    addAccountsFromJson(state.value("accounts").toArray());
    const QJsonObject profiles = state.value("profiles").toObject();
    for (auto it = profiles.begin(); it != profiles.end(); ++it) m_profiles.insert(it.key(), it.value().toObject());
    // New tokens never repeat a kept one.
    m_sessionCounter = std::max(m_sessionCounter, state.value("sessionCounter").toInt());
    for (const QJsonValue& v : state.value("sessions").toArray()) {
        const QJsonObject o = v.toObject();
        Session s;
        s.userId = o.value("userId").toString();
        s.token = o.value("token").toString();
        s.httpKey = QByteArray::fromBase64(o.value("httpKey").toString().toLatin1());
        s.loginToken = o.value("loginToken").toString();
        s.loginKey = QByteArray::fromBase64(o.value("loginKey").toString().toLatin1());
        // A session cannot be registered without these three; a missing login token or login key
        // does not stop it.
        if (s.userId.isEmpty() || s.token.isEmpty() || s.httpKey.isEmpty()) continue;
        // The saved order is kept, which leaves each user's latest session last, as sessionOf()
        // needs. The steps repeat those of issueSession(), so the hook runs for restored sessions
        // too.
        m_sessions.append(s);
        m_server.addSession(s.token, s.userId, s.httpKey);
        if (sessionIssued) sessionIssued(s);
    }
}

} // namespace quibtest
