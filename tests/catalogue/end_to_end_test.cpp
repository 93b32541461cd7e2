// A new account over 127.0.0.1: it registers, signs in with the password it
// chose, exchanges a message with an existing account over the IM server,
// then resets its password: the old one no longer signs in, the new one does.
#include "CatalogueFixture.h"
#include "support/EndpointOutcome.h"

#include "api/FMRegisterAPI.h"
#include "foundation/FMReachability.h"
#include "im/JXXMPP.h"
#include "im/TestIMServer.h"
#include "storage/JXMessageObject.h"
#include "storage/FMAccountProfile.h"

using namespace catalogue_test;

// Adds an IM server to the API test server and links the two, so that a token issued at sign-in is
// also accepted for chat. The client learns the IM port from the server's configuration.
class NewAccount : public CatalogueTest {
protected:
    quibtest::TestIMServer im;

    void SetUp() override {
        CatalogueTest::SetUp();
        // The order matters: the port is read once the server has started, then handed to the API
        // server, and only after that is the configuration passed to the client.
        ASSERT_TRUE(im.start());
        server.setImPort(im.port());
        // Runs for each session issued, including the ones created in the middle of a test, so no
        // IM account has to be added by hand.
        service->sessionIssued = [this](const TestLoginService::Session& s) { im.addAccount(s.userId, s.token); };
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        versionManage::sharedInstance()->didReceive(server.configData().toVariantMap());
    }
    void TearDown() override {
        // The client side goes before the server it talks to is stopped.
        JXXMPP::destoryInstance();
        im.stop();
        CatalogueTest::TearDown();
    }

    // Starts a request, waits for its outcome and returns what was logged. A timeout is recorded
    // as a failure but still returns, with an empty log that fails the caller's comparison with
    // "success".
    std::shared_ptr<Outcome> run(const std::shared_ptr<FMAPIRequest>& api) {
        auto out = std::make_shared<Outcome>();
        // The callback shares ownership of the outcome, so a result that arrives after the wait
        // has given up still has somewhere to go.
        api->completion = [out](const FMAPIResult& r) {
            const QString name = quibtest::outcomeName(r);
            // An empty name means a result that does not count as an outcome, so it neither enters
            // the log nor ends the wait.
            if (!name.isEmpty()) out->log << name;
            if (name == "success") out->data = r.data;
            if (name == "error") out->errorReply = r.error.userInfo;
        };
        // request() returns a callable, and the second pair of parentheses starts it.
        api->request()();
        EXPECT_TRUE(waitUntil([&] { return out->done(); }, 20000));
        return out;
    }
    // A launch signed out: nothing of the last session in memory or keychain.
    void freshLaunch() {
        // The stored token goes before the instance, so the instance created next has none to
        // find.
        JXSessionSecrets::remove(JXSessionSecrets::kToken);
        JXServer::sharedInstance()->destroyInstance();
    }
};

// One long story whose steps build on each other: the phone number and the new id made at the
// start identify the account in each later step. The steps that must succeed use ASSERT, as the
// rest would mean nothing without them.
TEST_F(NewAccount, RegistersSignsInChatsAndResetsItsPassword) {
    const auto& bob = addAccount(true);
    const QString phone = "136" + uniqueUserId().right(8);

    // Registration.
    auto reg = std::make_shared<FMRegisterAPI>();
    reg->areaCode = "86";
    reg->telephone = phone;
    reg->smsCode = TestAccountService::kDefaultSmsCode;
    // Given in plain text: the request does the digesting, which the empty password on the
    // server's account confirms below.
    reg->password = "chosen-Pa55";
    ASSERT_EQ(run(reg)->log, QStringList{"success"}) << accounts->refusals().join(" | ").toStdString();
    const QString newId = accounts->lastRegisteredUserId();
    usedIds << newId;

    // A later launch signs in with the chosen password.
    freshLaunch();
    const auto* registered = service->account(newId);
    ASSERT_TRUE(registered);
    EXPECT_TRUE(registered->password.isEmpty()) << "the server only ever had the digest";
    const auto signedIn = startLogin("86", phone, "chosen-Pa55");
    ASSERT_TRUE(waitUntil([&] { return signedIn->done(); }, 20000));
    ASSERT_EQ(signedIn->log, QStringList{"success"}) << service->refusals().join(" | ").toStdString();
    // A copy taken now, because the session that holds it is dropped before Bob signs in.
    const QString newToken = JXServer::sharedInstance()->accessToken();
    ASSERT_EQ(newToken, service->sessionOf(newId)->token);

    // It chats with an existing account over the IM server, with the token
    // of its login.
    quibtest::FixedIdentity newAccount(newId, newToken, "chosen-Pa55");
    JXXMPP newSession(nullptr, &newAccount);
    newSession.setStoresOutgoing(false);
    freshLaunch();
    signIn(bob);
    quibtest::FixedIdentity bobAccount(bob.userId, JXServer::sharedInstance()->accessToken(), bob.password);
    JXXMPP bobSession(nullptr, &bobAccount);
    bobSession.setStoresOutgoing(false);
    QList<JXXMPP::Msg> toBob, toNew;
    // Both handlers are in place before either login, so an early message is not missed.
    bobSession.setMessageHandler([&](const JXXMPP::Msg& m) { toBob << m; });
    newSession.setMessageHandler([&](const JXXMPP::Msg& m) { toNew << m; });
    newSession.login();
    bobSession.login();
    // Both ends must be online before the first message, so that what follows tests live delivery.
    ASSERT_TRUE(waitUntil([&] { return newSession.isLogined() == 1 && bobSession.isLogined() == 1; }, 10000));

    auto hello = std::make_shared<JXMessageObject>();
    hello->type = 1;
    hello->setFromUserId(newId);
    hello->setToUserId(bob.userId);
    hello->content = "hello from a new account";
    hello->isSend = 0;
    newSession.sendMessage(hello);
    ASSERT_TRUE(waitUntil([&] { return !toBob.isEmpty(); }, 10000));
    EXPECT_EQ(toBob.first()->content, "hello from a new account");
    // Checked on Bob's side: the sender's id has to survive the way through the server.
    EXPECT_EQ(toBob.first()->fromUserId(), newId);

    auto reply = std::make_shared<JXMessageObject>();
    reply->type = 1;
    reply->setFromUserId(bob.userId);
    reply->setToUserId(newId);
    reply->content = "welcome";
    reply->isSend = 0;
    bobSession.sendMessage(reply);
    ASSERT_TRUE(waitUntil([&] { return !toNew.isEmpty(); }, 10000));
    EXPECT_EQ(toNew.first()->content, "welcome");

    // The password is reset; the old one fails, the new one signs in.
    freshLaunch();
    auto reset = std::make_shared<FMForgetPasswordAPI>();
    reset->areaCode = "86";
    reset->telephone = phone;
    reset->randcode = TestAccountService::kDefaultSmsCode;
    reset->password = "reset-Pa55";
    ASSERT_EQ(run(reset)->log, QStringList{"success"}) << accounts->refusals().join(" | ").toStdString();

    // Each sign-in attempt starts signed out, so its result cannot be owed to the session before
    // it.
    freshLaunch();
    const auto old = startLogin("86", phone, "chosen-Pa55");
    ASSERT_TRUE(waitUntil([&] { return old->done(); }, 20000));
    EXPECT_EQ(old->log, QStringList{"error"});
    // Checks the reason as well as the failure: a sign-in that failed for some other cause would
    // not pass.
    EXPECT_EQ(old->errorReply.toMap().value("resultCode").toInt(), TestLoginService::kWrongPassword);
    EXPECT_FALSE(JXServer::sharedInstance()->isLogin);

    freshLaunch();
    const auto renewed = startLogin("86", phone, "reset-Pa55");
    ASSERT_TRUE(waitUntil([&] { return renewed->done(); }, 20000));
    ASSERT_EQ(renewed->log, QStringList{"success"}) << service->refusals().join(" | ").toStdString();
    // The same id as at registration: the reset changed the password of the existing account and
    // did not create another.
    EXPECT_EQ(FMAccountProfile::current()->userId, newId);
    EXPECT_EQ(JXServer::sharedInstance()->accessToken(), service->sessionOf(newId)->token);
}
