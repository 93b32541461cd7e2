// Registration, password resets and the hidden-chat password against the
// test API server, whose account service opens and checks what arrives with
// its own crypto.
#include "CatalogueFixture.h"
#include "support/EndpointOutcome.h"

#include "api/FMRegisterAPI.h"
#include "encryption/FMEncryptionManager.h"
#include "foundation/JXConstant.h"
#include "http/FMRequestSigning.h"
#include "http/JXSessionSecrets.h"
#include "storage/FMHiddenChats.h"
#include "storage/FMAccountProfile.h"
#include "storage/FMUserModel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSettings>

#include <openssl/evp.h>
#include <openssl/x509.h>

using namespace catalogue_test;

namespace {

// Whether a wrapped private key unwraps under the password's MD5 bytes to
// the private half of the public key (X.509 Base64).
bool unwrapsToPairOf(const QString& wrapped, const QString& password, const QString& publicKeyBase64, bool rsa) {
    // The key is the raw MD5 of the password, not its hex text, and the wrapped key travels as
    // Base64. An empty plaintext counts as a failed unwrap, so a wrong password gives false here
    // and does not reach the key parser.
    const QByteArray der = TestLoginService::aesDecrypt(QByteArray::fromBase64(wrapped.toLatin1()),
                                                        httptest::md5(password));
    if (der.isEmpty()) return false;
    // The d2i functions move the pointer they are given past the bytes they read, so they get a
    // local copy. der has to outlive the parsing because p points into it.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    EVP_PKEY* priv = rsa ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, long(der.size()))
                         : d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, long(der.size()));
    const QByteArray spki = QByteArray::fromBase64(publicKeyBase64.toLatin1());
    const auto* q = reinterpret_cast<const unsigned char*>(spki.constData());
    EVP_PKEY* pub = d2i_PUBKEY(nullptr, &q, long(spki.size()));
    // EVP_PKEY_eq answers 1 for equal keys and 0 or a negative number otherwise, so the result is
    // compared with 1 and not taken as a truth value. Null keys are ruled out first.
    const bool same = priv && pub && EVP_PKEY_eq(pub, priv) == 1;
    // EVP_PKEY_free accepts null, so one pair of calls also serves the case where only one half
    // could be parsed.
    EVP_PKEY_free(priv);
    EVP_PKEY_free(pub);
    return same;
}

} // namespace

// The helpers run the request and pump events until its completion has been heard, so a test can
// read the server's log and the account's state straight after they return.
class Registration : public CatalogueTest {
protected:
    // Sets the hidden-chat password through its endpoint; whether it succeeded.
    bool setHideChatPassword(const QString& password) {
        // A refusal leaves done false, so the wait then runs to its time limit and the helper
        // returns false. Success ends the wait at once.
        auto api = std::make_shared<FMSetHideChatPasswordAPI>();
        api->password = password;
        bool done = false;
        api->completion = [&](const FMAPIResult& r) { done = r.isSuccess(); };
        api->request()();
        return waitUntil([&] { return done; });
    }
    std::shared_ptr<Outcome> registerAccount(const QString& phone, const QString& password,
                                             const QString& smsCode = TestAccountService::kDefaultSmsCode) {
        // The completion shares ownership of the outcome, so one that comes after the wait has
        // given up still writes into a live object.
        auto out = std::make_shared<Outcome>();
        auto api = std::make_shared<FMRegisterAPI>();
        api->areaCode = "86";
        api->telephone = phone;
        api->smsCode = smsCode;
        api->password = password;
        api->completion = [this, out](const FMAPIResult& r) {
            // Results without a name are not logged. A test can therefore compare the whole log
            // with a single entry, and a second named result would make that comparison fail.
            const QString name = quibtest::outcomeName(r);
            if (!name.isEmpty()) out->log << name;
            if (name == "success") {
                out->data = r.data;
                // The number of requests the server had seen at the moment of success. Compared
                // with the later total, it shows whether anything was still sent after the caller
                // was told.
                out->requestsAtSuccess = int(server.requests().size());
            } else if (name == "error") {
                out->errorReply = r.error.userInfo;
            }
        };
        api->request()();
        // A non-fatal check, because the helper has to return a value. After a time-out the log
        // lacks its final entry and the caller's own comparison fails too.
        EXPECT_TRUE(waitUntil([&] { return out->done(); }, 20000));
        return out;
    }
    // Three fixed digits and the last eight characters of a new id make an eleven-digit number, so
    // each registration uses a phone the service has not seen.
    QString newPhone() { return "137" + uniqueUserId().right(8); }
};

// Runs a whole registration in both modes: first what was sent, then the account the client is
// signed in to. The two passes share one server, so each needs its own phone number and a
// signed-out start.
TEST_F(Registration, TheBlockHoldsFiveFieldsOrNineWithKeyPairs) {
    for (const bool e2e : {false, true}) {
        SCOPED_TRACE(e2e ? "end-to-end on" : "end-to-end off");
        secureChat = e2e;
        // A launch signed out: the last attempt's session is not reused.
        JXSessionSecrets::remove(JXSessionSecrets::kToken);
        JXServer::sharedInstance()->destroyInstance();
        const QString phone = newPhone();
        const auto out = registerAccount(phone, "first-Pa55");
        ASSERT_EQ(out->log, QStringList{"success"})
            << accounts->refusals().join(" | ").toStdString() << ui.events.join(" | ").toStdString();

        // The server opened the block with the MD5 of the client API key and
        // checked its MAC; the password arrived as its digest only.
        const QJsonObject block = accounts->lastRegistration();
        // The service's view of the block leaves the MAC out: four keys plain and eight with the
        // two key pairs, against five and nine when the block is opened below. Sorting makes the
        // comparison independent of their order.
        QStringList keys = block.keys();
        keys.sort();
        if (e2e)
            EXPECT_EQ(keys, QStringList({"areaCode", "dhPrivateKey", "dhPublicKey", "password", "rsaPrivateKey",
                                         "rsaPublicKey", "smsCode", "telephone"}));
        else
            EXPECT_EQ(keys, QStringList({"areaCode", "password", "smsCode", "telephone"}));
        EXPECT_EQ(block.value("password").toString(), TestLoginService::passwordDigest("first-Pa55"));
        EXPECT_EQ(block.value("telephone").toString(), phone);
        const QString data = server.lastRequest("user/register/v1")->param("data");
        EXPECT_FALSE(data.contains("first-Pa55"));
        const auto opened = FMRegisterBlock::openFields(data);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(opened->size(), e2e ? 9 : 5) << "the MAC is the fifth (ninth) field";
        if (e2e) {
            // The private halves unwrap under the password to the published pairs,
            // and the key holder keeps the new pairs.
            EXPECT_TRUE(unwrapsToPairOf(block.value("rsaPrivateKey").toString(), "first-Pa55",
                                        block.value("rsaPublicKey").toString(), true));
            EXPECT_FALSE(QByteArray::fromBase64(block.value("dhPrivateKey").toString().toLatin1()).isEmpty());
            EXPECT_EQ(block.value("rsaPublicKey").toString(), JXMsgUtil::sharedManager()->rsaPublicKey());
            EXPECT_EQ(block.value("dhPublicKey").toString(), JXMsgUtil::sharedManager()->dhPublicKey());
        }

        // Signed in with the session the reply carried; the caller gets the
        // opened result after the profile request.
        const QString id = accounts->lastRegisteredUserId();
        usedIds << id;
        const auto s = JXServer::sharedInstance();
        EXPECT_TRUE(s->isLogin);
        EXPECT_EQ(s->accessToken(), service->sessionOf(id)->token);
        EXPECT_EQ(FMAccountProfile::current()->userId, id);
        EXPECT_EQ(FMRequestSigning::valueText(out->data.toMap().value("userId")), id);
        const auto info = server.lastRequest("user/get");
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->param("userId"), id);
        // Equal counts mean that no request followed the success, so the profile request checked
        // above had already gone out when the completion ran.
        EXPECT_EQ(out->requestsAtSuccess, int(server.requests().size()));
        EXPECT_TRUE(s->temporaryPWD().isEmpty()) << "the password is not kept";
        // The form sends no name: the account is named by its phone number,
        // with no sex it never chose.
        EXPECT_EQ(FMAccountProfile::current()->userNickname(), phone);
        const int sex = FMAccountProfile::current()->sex;
        EXPECT_TRUE(sex != 0 && sex != 1) << sex;
    }
}

// Builds the parameters twice from one request object without sending it, then recomputes the MAC
// by hand from the opened block.
TEST_F(Registration, EveryAttemptSendsNewDataAndTheMacIsKeyedByTheClientKeyOnly) {
    secureChat = false;
    server.setReply("user/register/v1", CannedReply::error(2, "no"));
    auto first = std::make_shared<FMRegisterAPI>();
    first->areaCode = "86";
    first->telephone = "13700000000";
    first->smsCode = "1";
    first->password = "same";
    // The salt is the local time: a later attempt has a new one.
    double now = FMRequestSigning::localTimeSeconds();
    FMRequestSigning::setLocalTimeSource([&now] { return now; });
    const QVariantMap a = first->apiParams();
    now += 0.005;
    const QVariantMap b = first->apiParams();
    // Taken away before now goes out of scope, since the installed source refers to that variable.
    FMRequestSigning::setLocalTimeSource({});
    EXPECT_NE(a.value("data"), b.value("data"));
    const auto opened = FMRegisterBlock::openFields(a.value("data").toString());
    ASSERT_TRUE(opened.has_value());
    QVariantMap fields = *opened;
    // The MAC covers the other fields, so it is taken out before they are joined. The signed text
    // is the client key, the sorted fields and the salt, in that order, and the HMAC key is the
    // MD5 of the same client key. No session value takes part.
    const QString mac = fields.take("mac").toString();
    const QString text = FMRequestSigning::clientApiKey() + FMAPIRequest::sortParamsAndToString(fields) +
                         a.value("salt").toString();
    EXPECT_EQ(mac, TestLoginService::hmacBase64(text, httptest::md5(FMRequestSigning::clientApiKey())));
    EXPECT_EQ(a.value("deviceId"), "mac");
}

// Each reply reports success but carries a result the client cannot open. The code alone must not
// sign anybody in: the caller hears an error, and no token is held.
TEST_F(Registration, AResultThatDoesNotDecryptIsAFailureAndLeavesNoSession) {
    secureChat = false;
    struct {
        const char* name;
        CannedReply reply;
    } cases[] = {
        {"not sealed", CannedReply::ok(QJsonObject{{"data", "bm90IHNlYWxlZA=="}})},
        {"no inner data", CannedReply::ok(QJsonObject{{"userId", 5}})},
        {"data is no dictionary", CannedReply::ok(QJsonArray{1, 2})},
        {"sealed, but cut short", CannedReply::ok(QJsonObject{{"data", accounts->seal(QJsonObject{}).left(8)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages of the case before would otherwise satisfy the check for the error text below.
        ui.events.clear();
        JXSessionSecrets::remove(JXSessionSecrets::kToken);
        JXServer::sharedInstance()->destroyInstance();
        server.queueReply("user/register/v1", c.reply);
        const auto out = registerAccount(newPhone(), "pw-pw-pw");
        EXPECT_EQ(out->log, QStringList{"error"});
        EXPECT_TRUE(ui.shown().contains("hudError:" + tr("请求失败，请稍后重试")));
        const auto s = JXServer::sharedInstance();
        EXPECT_FALSE(s->isLogin);
        EXPECT_TRUE(s->accessToken().isEmpty());
        // The server's log is not cleared between the cases, so this also holds for the ones
        // before.
        EXPECT_FALSE(server.lastRequest("user/get").has_value());
    }
}

// The SMS code given here differs from the one the service accepts. The result code and the alert
// text can be right only if the client opened the refusal's data as it does a success.
TEST_F(Registration, ARefusalIsReadFromItsSealedData) {
    secureChat = false;
    const auto out = registerAccount(newPhone(), "pw-pw-pw", "000000");
    ASSERT_EQ(out->log, QStringList{"error"});
    const QVariantMap reply = out->errorReply.toMap();
    EXPECT_EQ(reply.value("resultCode").toInt(), TestAccountService::kWrongSmsCode);
    EXPECT_TRUE(ui.shown().contains("alert:" + JXConstant::sharedInstance()->LocalizedWithStr("验证码错误")));
    EXPECT_FALSE(JXServer::sharedInstance()->isLogin);
}

// The mode chooses the endpoint as well as the fields. Each pass resets an account of its own that
// starts with the old password, which gives the check against that password a meaning.
TEST_F(Registration, PasswordResetPlainOrWithKeyPairs) {
    for (const bool e2e : {false, true}) {
        SCOPED_TRACE(e2e ? "end-to-end on" : "end-to-end off");
        secureChat = e2e;
        auto& a = addAccount(true, "old-Pa55");
        auto api = std::make_shared<FMForgetPasswordAPI>();
        api->areaCode = a.areaCode;
        api->telephone = a.telephone;
        api->randcode = TestAccountService::kDefaultSmsCode;
        api->password = "new-Pa55";
        Outcome out;
        api->completion = [&](const FMAPIResult& r) {
            // Other outcomes are left out, so the log holds final results alone and one entry
            // means the request ended once.
            const QString name = quibtest::outcomeName(r);
            if (name == "success" || name == "error") out.log << name;
        };
        api->request()();
        ASSERT_TRUE(waitUntil([&] { return out.done(); }));
        ASSERT_EQ(out.log, QStringList{"success"}) << accounts->refusals().join(" | ").toStdString();

        const QString path = e2e ? "user/password/reset/v1" : "user/password/reset";
        const auto r = server.lastRequest(path);
        ASSERT_TRUE(r.has_value());
        // What remains are the request's own parameters: four in the plain form, and nine with key
        // pairs, made up of those four, two keys for each of the two pairs, and the serial.
        auto sent = ownParams(*r, {}, true);
        QStringList keys = sent.keys();
        if (e2e)
            EXPECT_EQ(keys, QStringList({"areaCode", "dhPrivateKey", "dhPublicKey", "newPassword", "randcode",
                                         "rsaPrivateKey", "rsaPublicKey", "serial", "telephone"}));
        else
            EXPECT_EQ(keys, QStringList({"areaCode", "newPassword", "randcode", "telephone"}));
        EXPECT_EQ(sent.value("newPassword"), TestLoginService::passwordDigest("new-Pa55"));
        if (e2e) {
            EXPECT_TRUE(unwrapsToPairOf(sent.value("rsaPrivateKey"), "new-Pa55", sent.value("rsaPublicKey"), true))
                << "wrapped under the new password";
            // The counterpart of the check above: if the old password opened the key too, the
            // match would say nothing about which password wrapped it.
            EXPECT_FALSE(unwrapsToPairOf(sent.value("rsaPrivateKey"), "old-Pa55", sent.value("rsaPublicKey"), true));
            // Without a Secret Service the serial cannot be kept, so each read makes a new one.
            if (haveKeyring()) EXPECT_EQ(sent.value("serial"), JXKeyChainStore::getUUIDByKeyChain()) << "the device serial";
            else EXPECT_FALSE(sent.value("serial").isEmpty());
        }
        // The service's own record has to follow, or the next sign-in with the new password would
        // be refused.
        EXPECT_EQ(TestLoginService::digestOf(*service->account(a.userId)), TestLoginService::passwordDigest("new-Pa55"));
    }
}

// Follows one password to the two places it goes, the service and this device, and then pins down
// what counts as a match.
TEST_F(Registration, HiddenChatPasswordTravelsAsTypedAndIsHeldAsASaltedDigest) {
    const auto& a = addAccount(true);
    signIn(a);
    ASSERT_TRUE(setHideChatPassword("123456")) << accounts->refusals().join(" | ").toStdString();

    // The service gets and keeps the password as typed: the account's other
    // devices compare its value with what is typed there.
    EXPECT_EQ(server.lastRequest("user/setHideChatPassword")->param("password"), "123456");
    EXPECT_EQ(accounts->hideChatPassword(a.userId), "123456");
    // This device holds only a salted digest of it.
    const QString digest = FMEncryptionManager::encryptPassword("123456");
    const QString held = FMAccountProfile::current()->hideChatPassword;
    EXPECT_TRUE(FMHiddenChats::isKept(held)) << held.toStdString();
    EXPECT_FALSE(held.contains("123456"));
    EXPECT_FALSE(held.contains(digest));

    // The search reveals hidden chats for the typed password only.
    struct {
        // The typed text has to match as a whole: a shorter one, a longer one and one with a
        // leading space are refused, so nothing is trimmed or matched by its beginning. An empty
        // entry reveals nothing.
        const char* typed;
        bool reveals;
    } cases[] = {{"123456", true}, {"12345", false}, {"1234567", false}, {" 123456", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(FMHiddenChats::matchesPassword(c.typed, FMAccountProfile::current()->hideChatPassword),
                  c.reveals)
            << c.typed;
    EXPECT_FALSE(FMHiddenChats::matchesPassword("123456", QString())) << "no password set";
    EXPECT_FALSE(FMHiddenChats::matchesPassword(digest, digest)) << "the digest itself is no password";
    // The stored side may also be what passwordDigest returns. Upper and lower case are told
    // apart.
    EXPECT_TRUE(FMHiddenChats::matchesPassword("Ab", FMHiddenChats::passwordDigest("Ab")));
    EXPECT_FALSE(FMHiddenChats::matchesPassword("ab", FMHiddenChats::passwordDigest("Ab")));
}

TEST_F(Registration, OnlyASaltedDigestOfTheHiddenChatPasswordIsKept) {
    const auto& a = addAccount(true);
    signIn(a);
    ASSERT_TRUE(setHideChatPassword("123456"));
    const QString wire = "123456";
    EXPECT_EQ(server.lastRequest("user/setHideChatPassword")->param("password"), wire) << "the service gets it as typed";
    const QString digest = FMEncryptionManager::encryptPassword("123456");

    // Saving writes the profile's value into the session secrets. The second save below must leave
    // the same text, whereas salting again would change it each time.
    JXServer::sharedInstance()->saveDefaultSetting();
    const QString kept = JXSessionSecrets::value(JXSessionSecrets::kHideChatPassword);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_NE(kept, wire) << "the value the service holds is not kept";
    EXPECT_FALSE(kept.contains(wire));
    EXPECT_FALSE(kept.contains(digest)) << "nor its unsalted digest";
    JXServer::sharedInstance()->saveDefaultSetting();
    EXPECT_EQ(JXSessionSecrets::value(JXSessionSecrets::kHideChatPassword), kept) << "kept once, not salted anew";

    // Salted: two devices' kept digests differ, each answers only the password.
    const QString other = FMHiddenChats::keptDigest(wire);
    EXPECT_NE(other, kept);
    // A value already in the kept form comes back as it is, so a profile read from the store can
    // be saved again without digesting the digest.
    EXPECT_EQ(FMHiddenChats::keptDigest(kept), kept);
    // What earlier builds kept (the salted hash of the bare digest) still answers.
    const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // The form is s1, the salt in hex and the hash in hex, joined by colons. The hash runs over
    // the salt's raw bytes followed by the digest's text. Sixteen salt bytes give 32 digits and
    // SHA-256 gives 64, so the whole is 3 + 32 + 1 + 64 = 100 characters.
    const QString earlier = "s1:" + QString::fromLatin1(salt.toHex()) + ":" +
                            QString::fromLatin1(QCryptographicHash::hash(salt + digest.toUtf8(),
                                                                         QCryptographicHash::Sha256).toHex());
    const struct {
        const char* typed;
        bool reveals;
    } cases[] = {{"123456", true}, {"12345", false}, {" 123456", false}, {"", false}};
    // The three stored texts differ, yet each must give the same four answers.
    for (const QString& stored : {kept, other, earlier}) {
        for (const auto& c : cases) EXPECT_EQ(FMHiddenChats::matchesPassword(c.typed, stored), c.reveals) << c.typed;
        EXPECT_FALSE(FMHiddenChats::matchesPassword(digest, stored)) << "the digest itself is no password";
    }
    // Malformed records, one with a salt that is not hex and one with nothing after the prefix,
    // match no password.
    EXPECT_FALSE(FMHiddenChats::matchesPassword("123456", "s1:zz:00"));
    EXPECT_FALSE(FMHiddenChats::matchesPassword("123456", "s1:"));
}

TEST_F(Registration, TheHiddenChatPasswordTheServerHandsBackIsNeverHeldInClear) {
    // Set on another device: the login reply and the account's own profile carry it as typed.
    const QString typed = "Hide-735194";
    // The value is put straight into the service's account before signing in, so the client learns
    // it from the server's replies and not through its own password request.
    auto& a = addAccount(true);
    a.hideChatPassword = typed;
    signIn(a);
    ASSERT_TRUE(server.lastRequest("user/get").has_value());

    const QString held = FMAccountProfile::current()->hideChatPassword;
    EXPECT_TRUE(FMHiddenChats::isKept(held)) << "held as its salted digest";
    EXPECT_TRUE(FMHiddenChats::matchesPassword(typed, held));
    EXPECT_FALSE(FMHiddenChats::matchesPassword("Hide-735195", held));
    const QString kept = JXSessionSecrets::value(JXSessionSecrets::kHideChatPassword);
    EXPECT_TRUE(FMHiddenChats::isKept(kept));
    EXPECT_TRUE(FMHiddenChats::matchesPassword(typed, kept));

    // Nothing this device keeps holds it or a value the service accepts.
    const QString digest = FMHiddenChats::passwordDigest(typed);
    QStringList keptTexts{held, kept};
    QSettings settings;
    // Pending settings are flushed first, so the file read next holds what the sign-in stored.
    // Searching the raw text finds the password under whatever key it might stand.
    settings.sync();
    QFile defaults(settings.fileName());
    // If there is no readable file, the two values already in the list are still checked.
    if (defaults.open(QIODevice::ReadOnly)) keptTexts << QString::fromUtf8(defaults.readAll());
    for (const QString& text : keptTexts) {
        EXPECT_FALSE(text.contains(typed)) << text.toStdString();
        EXPECT_FALSE(text.contains(digest)) << text.toStdString();
    }
}
