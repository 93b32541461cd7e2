// The password login handshake against the test account server.
#include "LoginFixture.h"

#include "api/FMEncryptGetLoginPrivateKeyAPI.h"
#include "foundation/FMBuildSettings.h"
#include "storage/FMAccountProfile.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace logintest;

namespace {

QString digestKeyed(const QString& text, const QString& password) {
    return TestLoginService::hmacBase64(text, TestLoginService::passwordDigest(password).toUtf8());
}

// Every field of every request the server saw, as one text.
QString everythingSent(const quibtest::TestApiServer& server) {
    QString all;
    for (const auto& r : server.requests()) {
        all += QString::fromUtf8(r.body);
        for (const auto& p : r.params) all += p.first + "=" + p.second + "&";
    }
    return all;
}

} // namespace

class Handshake : public LoginTest {};

TEST_F(Handshake, AccountWithLoginKeyPairSignsInWithOneSaltAndItsMacs) {
    const auto& a = addAccount(true);
    const auto out = login(a);
    ASSERT_EQ(out->log, QStringList{"success"}) << ui.events.join(" | ").toStdString()
                                                << service->refusals().join(" | ").toStdString();
    EXPECT_EQ(actions(), (QStringList{"auth/getLoginCode", "authkeys/getLoginPrivateKey", "user/login/v1", "user/get"}));

    const auto code = *server.lastRequest("auth/getLoginCode");
    const auto key = *server.lastRequest("authkeys/getLoginPrivateKey");
    const auto login = *server.lastRequest("user/login/v1");
    const QString salt = code.param("salt");
    EXPECT_EQ(key.param("salt"), salt);
    EXPECT_EQ(login.param("salt"), salt);
    EXPECT_EQ(code.param("deviceId"), "mac");
    EXPECT_EQ(login.param("deviceId"), "mac");
    EXPECT_EQ(code.param("account"), a.telephone);
    EXPECT_EQ(code.param("areaCode"), "86");
    // The MACs are keyed by the 32 hex characters of the password digest.
    const QString apiKey = FMBuildSettings::clientApiKey();
    EXPECT_EQ(code.param("mac"), digestKeyed(apiKey + "86" + a.telephone + salt, a.password));
    EXPECT_EQ(key.param("mac"), digestKeyed(apiKey + a.userId + salt, a.password));
    EXPECT_EQ(key.param("userId"), a.userId);
    EXPECT_EQ(login.param("userId"), a.userId);
    // Exactly the listed fields besides the common ones; the handshake is not
    // signed by the session scheme.
    for (const auto& [r, expected] :
         {std::pair{code, QStringList{"account", "areaCode", "deviceId", "mac", "salt"}},
          std::pair{key, QStringList{"mac", "salt", "userId"}},
          std::pair{login, QStringList{"data", "deviceId", "salt", "userId"}}}) {
        QStringList keys;
        for (const auto& p : r.params)
            if (p.first != "clientVersion" && p.first != "language") keys << p.first;
        keys.sort();
        EXPECT_EQ(keys, expected) << r.action.toStdString();
    }

    // The server read the login data under the code it issued.
    const QJsonObject data = service->lastLoginData();
    EXPECT_EQ(data.value("appId").toString(), FMBuildSettings::bundleIdentifier());
    EXPECT_EQ(data.value("xmppVersion"), QJsonValue(1));
    EXPECT_EQ(data.value("loginType"), QJsonValue(0));

    // The password itself is in no request.
    EXPECT_FALSE(everythingSent(server).contains(a.password));

    // The session: in memory, in the keychain and defaults; "user/get" was
    // signed with it.
    const auto session = service->sessionOf(a.userId);
    ASSERT_TRUE(session);
    const auto s = JXServer::sharedInstance();
    EXPECT_TRUE(s->isLogin);
    EXPECT_EQ(s->accessToken(), session->token);
    EXPECT_EQ(QByteArray::fromBase64(s->httpKey.value().toLatin1()), session->httpKey);
    EXPECT_EQ(s->loginToken(), session->loginToken);
    EXPECT_EQ(FMAccountProfile::current()->userId, a.userId);
    EXPECT_EQ(FMAccountProfile::current()->telephone, a.telephone);
    EXPECT_EQ(FMAccountProfile::current()->password, a.password) << "the reply's password digest never replaces the typed one";
    EXPECT_EQ(QSettings().value("myUserId").toString(), a.userId);
    if (haveKeyring()) JXSessionSecrets::forgetCache(); // read back from the keychain
    EXPECT_EQ(JXSessionSecrets::value(JXSessionSecrets::kToken), session->token);
    EXPECT_EQ(server.lastRequest("user/get")->verdict, quibtest::SignatureVerdict::Valid);
    EXPECT_EQ(server.lastRequest("user/get")->param("userId"), a.userId);

    // The caller hears of it only after "user/get", with the encrypted dictionary.
    EXPECT_EQ(out->requestsAtSuccess, 4);
    ASSERT_EQ(out->data.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(out->data.toMap().keys(), QStringList{"data"});
    EXPECT_FALSE(out->data.toMap().value("data").toString().contains(session->token));
}

TEST_F(Handshake, AccountWithoutKeyPairUploadsOneAndAsksForTheCodeAgain) {
    auto& a = addAccount(false);
    const auto out = login(a);
    ASSERT_EQ(out->log, QStringList{"success"}) << service->refusals().join(" | ").toStdString();
    EXPECT_EQ(actions(), (QStringList{"auth/getLoginCode", "authkeys/uploadLoginKey", "auth/getLoginCode",
                                      "authkeys/getLoginPrivateKey", "user/login/v1", "user/get"}));

    // The repeated code request is the first one again, MAC included.
    const auto codes = server.requestsFor("auth/getLoginCode");
    ASSERT_EQ(codes.size(), 2);
    EXPECT_EQ(codes[0].params, codes[1].params);
    const auto upload = *server.lastRequest("authkeys/uploadLoginKey");
    const QString salt = codes[0].param("salt");
    EXPECT_EQ(upload.param("salt"), salt);
    EXPECT_EQ(upload.param("userId"), a.userId);
    EXPECT_EQ(upload.param("mac"), digestKeyed(FMBuildSettings::clientApiKey() + a.userId +
                                                   upload.param("privateKey") + upload.param("publicKey") + salt,
                                               a.password));
    // A 1024-bit key as SubjectPublicKeyInfo: 162 bytes.
    EXPECT_EQ(QByteArray::fromBase64(upload.param("publicKey").toLatin1()).size(), 162);
    EXPECT_FALSE(a.loginPublicKey.isEmpty()) << "the server accepted the pair";

    // The next login of the account (after a relaunch, which clears the
    // session token) takes the short road with the uploaded pair.
    JXSessionSecrets::remove(JXSessionSecrets::kToken);
    JXServer::sharedInstance()->destroyInstance();
    server.clearRequests();
    ASSERT_EQ(login(a)->log, QStringList{"success"});
    EXPECT_EQ(actions(), (QStringList{"auth/getLoginCode", "authkeys/getLoginPrivateKey", "user/login/v1", "user/get"}));
}

TEST_F(Handshake, NumericUserIdIsReadAsItsDecimalText) {
    auto& a = addAccount(true);
    a.numericUserId = true;
    ASSERT_EQ(login(a)->log, QStringList{"success"}) << service->refusals().join(" | ").toStdString();
    EXPECT_EQ(server.lastRequest("authkeys/getLoginPrivateKey")->param("userId"), a.userId);
    EXPECT_EQ(server.lastRequest("user/login/v1")->param("userId"), a.userId);
    EXPECT_EQ(FMAccountProfile::current()->userId, a.userId);
    EXPECT_EQ(QSettings().value("myUserId").toString(), a.userId);
}

TEST_F(Handshake, AFailedProfileRequestDoesNotStopTheLogin) {
    const auto& a = addAccount(true);
    server.queueReply("user/get", CannedReply::raw("down", "text/plain", 503));
    ASSERT_EQ(login(a)->log, QStringList{"success"});
    EXPECT_TRUE(JXServer::sharedInstance()->isLogin);
    EXPECT_EQ(JXServer::sharedInstance()->accessToken(), service->sessionOf(a.userId)->token);
    // The profile that did not come is told, without stopping the login.
    EXPECT_EQ(ui.shown(), QStringList{"hudError:" + tr("请求失败，请稍后重试")});
    ui.events.clear();

    JXSessionSecrets::remove(JXSessionSecrets::kToken);
    JXServer::sharedInstance()->destroyInstance();
    server.queueReply("user/get", CannedReply::error(1000001, "服务器繁忙"));
    ASSERT_EQ(login(a)->log, QStringList{"success"});
    EXPECT_EQ(ui.shown(), QStringList{"alert:服务器繁忙"});
}

// Refusals of the server: each ends with its text, the login's error or
// failure callback and nothing of a session.
TEST_F(Handshake, RefusedLoginsLeaveNoSession) {
    struct Case {
        const char* name;
        std::function<void(TestLoginService::Account&)> arrange;
        QString password; // empty: the right one
        QString telephone; // empty: the account's
        QString shown;    // what the user sees
        QString heard;    // "error" or "failed"
    };
    const QString requestFailed = "hudError:" + tr("请求失败，请稍后重试");
    const std::vector<Case> cases{
        {"wrong password", {}, "wrong-pass", {}, "alert:" + tr("密码错误"), "error"},
        {"unknown account", {}, {}, "13000000000", "alert:" + tr("帐号不存在"), "error"},
        {"server error code",
         [this](auto&) { server.queueReply("auth/getLoginCode", CannedReply::error(1000001, "服务器繁忙")); },
         {}, {}, "alert:服务器繁忙", "error"},
        {"server error on the private key",
         [this](auto&) { server.queueReply("authkeys/getLoginPrivateKey", CannedReply::error(1000001, "服务器繁忙")); },
         {}, {}, "alert:服务器繁忙", "error"},
        {"server error on the login",
         [this](auto&) { server.queueReply("user/login/v1", CannedReply::error(1000001, "服务器繁忙")); },
         {}, {}, "alert:服务器繁忙", "error"},
        {"body that is no JSON",
         [this](auto&) { server.queueReply("auth/getLoginCode", CannedReply::raw("<html>oops</html>")); },
         {}, {}, requestFailed, "error"},
        {"HTTP 500", [this](auto&) { server.queueReply("user/login/v1", CannedReply::raw("down", "text/plain", 500)); },
         {}, {}, requestFailed, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JXServer::sharedInstance()->destroyInstance();
        QSettings().clear();
        server.clearRequests();
        ui.events.clear();
        auto& a = addAccount(true);
        if (c.arrange) c.arrange(a);
        const auto out = startLogin(a.areaCode, c.telephone.isEmpty() ? a.telephone : c.telephone,
                                    c.password.isEmpty() ? a.password : c.password);
        ASSERT_TRUE(waitUntil([&] { return out->done(); }, 20000));
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(out->log, QStringList{c.heard});
        EXPECT_EQ(ui.shown(), c.shown.isEmpty() ? QStringList{} : QStringList{c.shown});
        expectNoSession();
    }
}

// Replies the handshake cannot go on with: the login fails with the common
// "request failed" text instead of reporting a login that holds no session.
TEST_F(Handshake, UnusableRepliesFailTheLogin) {
    struct Case {
        const char* name;
        std::function<void(TestLoginService::Account&)> arrange;
        QStringList expectedActions;
    };
    const QStringList toLogin{"auth/getLoginCode", "authkeys/getLoginPrivateKey", "user/login/v1"};
    const std::vector<Case> cases{
        {"login reply that does not decrypt",
         [this](auto&) {
             server.queueReply("user/login/v1", CannedReply::ok(QJsonObject{{"data", "bm90IGVuY3J5cHRlZCBhdCBhbGw="}}));
         },
         toLogin},
        {"login reply without a dictionary",
         [this](auto&) { server.queueReply("user/login/v1", CannedReply::ok(QJsonArray{1, 2})); }, toLogin},
        {"private-key reply without a key",
         [this](auto&) { server.queueReply("authkeys/getLoginPrivateKey", CannedReply::ok(QJsonObject{})); },
         {"auth/getLoginCode", "authkeys/getLoginPrivateKey"}},
        {"private key that does not decrypt the code",
         [](auto& a) { a.wrappedLoginPrivateKey = "AAAA" + a.wrappedLoginPrivateKey.mid(4); },
         {"auth/getLoginCode", "authkeys/getLoginPrivateKey"}},
        {"code reply without a dictionary",
         [this](auto&) { server.queueReply("auth/getLoginCode", CannedReply::ok("code")); }, {"auth/getLoginCode"}},
        {"server that keeps answering without a code",
         [this](auto& a) {
             for (int i = 0; i < 3; ++i)
                 server.queueReply("auth/getLoginCode", CannedReply::ok(QJsonObject{{"userId", a.userId}, {"code", ""}}));
         },
         {"auth/getLoginCode", "authkeys/uploadLoginKey", "auth/getLoginCode"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JXServer::sharedInstance()->destroyInstance();
        QSettings().clear();
        server.clearRequests();
        ui.events.clear();
        auto& a = addAccount(true);
        c.arrange(a);
        const auto out = login(a);
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(out->log, QStringList{"error"});
        EXPECT_EQ(ui.shown(), QStringList{"hudError:" + tr("请求失败，请稍后重试")});
        EXPECT_EQ(actions(), c.expectedActions);
        expectNoSession();
    }
}

// The login data: six keys, the MAC over the values in case-insensitive key
// order (account, appId, areaCode, loginType, xmppVersion), keyed by the raw code.
TEST(LoginData, MacCoversTheValuesInKeyOrderUnderTheRawCode) {
    FMLoginAPI api;
    api.areaCode = "86";
    api.telephone = "13800000001";
    api.password = "pw";
    api.userId = "10000123";
    api.salt = "1700000000000";
    api.loginCodeData = QByteArray::fromHex("00112233445566778899aabbccddeeff0102");
    const QByteArray plain = TestLoginService::aesDecrypt(QByteArray::fromBase64(api.getDataParam(false).toLatin1()),
                                                          api.loginCodeData);
    const QJsonObject d = QJsonDocument::fromJson(plain).object();
    QStringList keys = d.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"account", "appId", "areaCode", "loginType", "mac", "xmppVersion"}));
    const QString text = FMBuildSettings::clientApiKey() + "10000123" + "13800000001" +
                         FMBuildSettings::bundleIdentifier() + "86" + "0" + "1" + "1700000000000" +
                         TestLoginService::passwordDigest("pw");
    EXPECT_EQ(d.value("mac").toString(), TestLoginService::hmacBase64(text, api.loginCodeData));
}

// The local servers keep their accounts in a file between runs: an account
// written out and read back by a new server signs in there with its password,
// a registered one (only its digest known) and its uploaded login key included.
TEST_F(Handshake, AccountsKeptAsJsonSignInOnTheNextServer) {
    auto& plain = addAccount(true);
    auto& registered = addAccount(false, "reg-pass-9");
    registered.digest = TestLoginService::passwordDigest(registered.password);
    const QString registeredPassword = registered.password;
    registered.password.clear(); // the server knows only the digest
    const auto first = startLogin(registered.areaCode, registered.telephone, registeredPassword);
    ASSERT_TRUE(waitUntil([&] { return first->done(); }, 20000));
    ASSERT_EQ(first->log, QStringList{"success"}) << "the login key is uploaded here";
    const QJsonArray kept = service->accountsJson();

    quibtest::TestApiServer next;
    ASSERT_TRUE(next.start());
    TestLoginService nextService(next);
    nextService.addAccountsFromJson(kept);
    versionManage::sharedInstance()->didReceive(QVariantMap{{"apiUrl", next.apiBaseUrl()}});
    for (const auto& [phone, password] : {std::pair{plain.telephone, plain.password},
                                          std::pair{registered.telephone, registeredPassword}}) {
        SCOPED_TRACE(phone.toStdString());
        // A new client: no session of the first server.
        for (const QString& key : JXSessionSecrets::keys()) JXSessionSecrets::remove(key);
        JXServer::sharedInstance()->destroyInstance();
        const auto out = startLogin("86", phone, password);
        ASSERT_TRUE(waitUntil([&] { return out->done(); }, 20000));
        QStringList seen;
        for (const auto& r : next.requests()) seen << r.action + ":" + quibtest::verdictName(r.verdict);
        EXPECT_EQ(out->log, QStringList{"success"}) << nextService.refusals().join(" | ").toStdString() << " / "
                                                    << seen.join(",").toStdString() << " / "
                                                    << ui.events.join(" | ").toStdString();
        EXPECT_TRUE(next.requestsFor("authkeys/uploadLoginKey").isEmpty()) << "the kept login key is used";
    }
    versionManage::sharedInstance()->didReceive(QVariantMap{{"apiUrl", server.apiBaseUrl()}});
}
