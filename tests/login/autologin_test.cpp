// The automatic login that ends a QR-code login: the MAC and the encrypted
// data as the test API server checks them, the decrypted reply on the
// manager's subject, plain-JSON replies, unreadable replies as failures, and
// each request read with its own keys.
#include "SignInFixture.h"

#include "foundation/FMUserDefault.h"
#include "foundation/FMBuildSettings.h"
#include "session/JXLoginServer.h"

using namespace logintest;

namespace {

struct LoginKeys {
    QString userId;
    QString loginToken;
    QString loginKey; // Base64
};

LoginKeys keysOf(const TestLoginService::Session& s) {
    return {s.userId, s.loginToken, QString::fromLatin1(s.loginKey.toBase64())};
}

} // namespace

TEST(AutoLoginParts, ParameterTextFollowsTheCaseInsensitiveKeyOrder) {
    const QVariantMap param{{"xmppVersion", 1}, {"longitude", 2.5}, {"latitude", 0}, {"area", "sz"}, {"appId", "app"}};
    EXPECT_EQ(JXLoginServer::getParamStr(param), "appsz02.51");
    const QVariantMap mixed{{"b", "2"}, {"A", "1"}, {"C", "3"}};
    EXPECT_EQ(JXLoginServer::getParamStr(mixed), "123");
    EXPECT_EQ(JXLoginServer::getParamStr({}), "");
}

TEST(AutoLoginParts, ReplyDataIsReadEncryptedOrAsPlainJSONOrNotAtAll) {
    const QByteArray key = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray json = R"({"userId":"42","access_token":"t"})";
    const QString sealed = QString::fromLatin1(TestLoginService::aesEncrypt(json, key).toBase64());
    const struct {
        const char* name;
        QString data;
        QByteArray key;
        bool readable;
    } cases[] = {
        {"encrypted", sealed, key, true},
        {"plain JSON", QString::fromLatin1(json), key, true},
        {"encrypted under another key", sealed, QByteArray(16, 'x'), false},
        {"garbage", "bm90IGpzb24=", key, false},
        {"empty", "", key, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = JXLoginServer::readReplyData(c.data, c.key);
        ASSERT_EQ(out.has_value(), c.readable);
        if (c.readable) EXPECT_EQ(out->value("userId").toString(), "42");
    }
}

class AutoLogin : public SignInTest {
protected:
    // A session as a confirmed QR-code login hands it over.
    LoginKeys phoneSession(const TestLoginService::Account& a) { return keysOf(service->issueSession(a.userId)); }

    void start(const LoginKeys& k) {
        FMUserDefault::setObject(k.userId, "myUserId");
        manager()->autoLoginWithUser(k.loginToken, k.loginKey);
    }
};

TEST_F(AutoLogin, ServerAcceptsTheMacAndDataAndTheDecryptedReplyArrives) {
    const auto& alice = addAccount(true);
    const LoginKeys k = phoneSession(alice);
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain JSON reply" : "encrypted reply");
        signInService->plainAutoLoginReply = plain;
        Heard<QVariant> login(manager()->loginSubject());
        Heard<FMError> failed(manager()->loginErrorSubject());
        ui.events.clear();
        start(k);
        ASSERT_TRUE(waitUntil([&] { return !login.values.isEmpty() || !failed.values.isEmpty(); }));
        EXPECT_TRUE(signInService->refusals().isEmpty()) << signInService->refusals().join(", ").toStdString();
        ASSERT_EQ(login.values.size(), 1);
        const QVariantMap reply = login.values.first().toMap();
        EXPECT_EQ(reply.value("access_token").toString(), service->sessions().last().token);
        EXPECT_EQ(reply.value("userId").toString(), alice.userId);
        const auto r = *server.lastRequest("user/login/auto/v1");
        EXPECT_EQ(r.param("loginToken"), k.loginToken);
        EXPECT_FALSE(r.hasParam("userId")) << "the user id travels only inside the MAC";
        const QJsonObject data = signInService->lastAutoLoginData();
        EXPECT_EQ(data.value("appId").toString(), FMBuildSettings::bundleIdentifier());
        EXPECT_EQ(data.value("xmppVersion").toString(), "1");
        EXPECT_EQ(data.value("latitude").toString(), "0");
        EXPECT_EQ(ui.events, (QStringList{"loading", "hide"}));
    }
    // The token and key were kept as session secrets, never as plain defaults.
    EXPECT_EQ(JXSessionSecrets::value(JXSessionSecrets::kLoginToken), k.loginToken);
    EXPECT_FALSE(QSettings().contains("myLoginKey"));
    EXPECT_FALSE(QSettings().contains("myLoginToken"));
}

// What the server refuses and what cannot be read: a failure with an alert,
// nothing on the login subject.
TEST_F(AutoLogin, RefusedOrUnreadableRepliesAreFailures) {
    const auto& alice = addAccount(true);
    const struct {
        const char* name;
        std::function<LoginKeys(LoginKeys)> keys;
        std::optional<CannedReply> reply;
    } cases[] = {
        {"wrong login key", [](LoginKeys k) { k.loginKey = QString::fromLatin1(QByteArray(16, 'k').toBase64()); return k; }, {}},
        {"unknown login token", [](LoginKeys k) { k.loginToken = "ltok-none"; return k; }, {}},
        {"wrong user id in the MAC", [](LoginKeys k) { k.userId = "1"; return k; }, {}},
        {"reply neither decrypts nor parses", [](LoginKeys k) { return k; },
         CannedReply::ok(QJsonObject{{"data", "bm90IGpzb24gYXQgYWxs"}})},
        {"reply without data", [](LoginKeys k) { return k; }, CannedReply::ok(QJsonObject{})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply) server.queueReply("user/login/auto/v1", *c.reply);
        Heard<QVariant> login(manager()->loginSubject());
        Heard<FMError> failed(manager()->loginErrorSubject());
        ui.events.clear();
        start(c.keys(phoneSession(alice)));
        ASSERT_TRUE(waitUntil([&] { return !login.values.isEmpty() || !failed.values.isEmpty(); }));
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_TRUE(login.values.isEmpty());
        EXPECT_EQ(failed.values.size(), 1);
        EXPECT_EQ(ui.shown().size(), 1) << "one alert: " << ui.events.join(" | ").toStdString();
        EXPECT_TRUE(ui.shown().value(0).startsWith("showAlert:"));
        EXPECT_EQ(ui.events.count("loading"), ui.events.count("hide"));
    }
}

// Two automatic logins in flight: each reply is read with the keys its own
// request was sent with.
TEST_F(AutoLogin, OverlappingRequestsReadTheirRepliesWithTheirOwnKeys) {
    const auto& alice = addAccount(true);
    const auto& bob = addAccount(true);
    const LoginKeys a = phoneSession(alice);
    const LoginKeys b = phoneSession(bob);
    Heard<QVariant> login(manager()->loginSubject());
    Heard<FMError> failed(manager()->loginErrorSubject());
    // Both go out before either reply is read: Alice's reply arrives after
    // Bob's request replaced whatever a shared state would hold.
    start(a);
    start(b);
    ASSERT_TRUE(waitUntil([&] { return login.values.size() + failed.values.size() == 2; }));
    EXPECT_TRUE(failed.values.isEmpty());
    QStringList users;
    for (const QVariant& v : login.values) users << v.toMap().value("userId").toString();
    users.sort();
    QStringList expected{alice.userId, bob.userId};
    expected.sort();
    EXPECT_EQ(users, expected);
}
