// The main road: sign in over HTTP, open the IM session with the token the
// login received, and exchange a message with a second signed-in account,
// all against the test servers on 127.0.0.1.
#include "LoginFixture.h"

#include "api/FMAppConfigAPI.h"
#include "api/TestLoginService.h"
#include "foundation/FMReachability.h"
#include "im/JXXMPP.h"
#include "im/TestIMServer.h"
#include "session/FMAccountSession.h"
#include "storage/JXMessageObject.h"

using namespace logintest;

namespace {

std::shared_ptr<JXMessageObject> text(const QString& from, const QString& to, const QString& content) {
    auto m = std::make_shared<JXMessageObject>();
    m->type = 1;
    m->setFromUserId(from);
    m->setToUserId(to);
    m->content = content;
    m->isSend = 0;
    return m;
}

} // namespace

class EndToEnd : public LoginTest {
protected:
    quibtest::TestIMServer im;

    void SetUp() override {
        LoginTest::SetUp();
        ASSERT_TRUE(im.start());
        server.setImPort(im.port());
        // The IM server accepts exactly the tokens the logins issue.
        service->sessionIssued = [this](const TestLoginService::Session& s) { im.addAccount(s.userId, s.token); };
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
    }
    void TearDown() override {
        JXXMPP::destoryInstance();
        im.stop();
        LoginTest::TearDown();
    }

    // The client configuration over HTTP, as the login screen fetches it.
    void fetchConfiguration() {
        fetchAppConfig();
        ASSERT_EQ(versionManage::sharedInstance()->XMPPPortValue(), im.port());
    }
};

TEST_F(EndToEnd, SignInThenChatWithASecondSignedInAccount) {
    fetchConfiguration();
    const auto& alice = addAccount(false); // her first login makes her login key pair
    const auto& bob = addAccount(true);

    // Alice signs in over HTTP; her IM session uses what the login received.
    signIn(alice);
    const QString aliceToken = JXServer::sharedInstance()->accessToken();
    ASSERT_EQ(aliceToken, service->sessionOf(alice.userId)->token);
    quibtest::FixedIdentity aliceAccount(alice.userId, aliceToken, alice.password);
    JXXMPP aliceSession(nullptr, &aliceAccount);

    // Bob signs in in this process the way a fresh launch does; the shared
    // session speaks for the installed account, his login state.
    JXSessionSecrets::remove(JXSessionSecrets::kToken);
    JXServer::sharedInstance()->destroyInstance();
    signIn(bob);
    FMAccountSession bobAccount(bob.userId);
    bobAccount.start();
    auto bobSession = JXXMPP::sharedInstance();
    ASSERT_TRUE(bobSession);

    QList<JXXMPP::Msg> toBob, toAlice;
    bobSession->setMessageHandler([&](const JXXMPP::Msg& m) { toBob << m; });
    aliceSession.setMessageHandler([&](const JXXMPP::Msg& m) { toAlice << m; });
    aliceSession.login();
    bobSession->login();
    ASSERT_TRUE(waitUntil([&] { return aliceSession.isLogined() == 1 && bobSession->isLogined() == 1; }, 10000))
        << aliceSession.isLogined() << " " << bobSession->isLogined();
    EXPECT_FALSE(aliceSession.mcode().isEmpty());

    auto hello = text(alice.userId, bob.userId, "hello bob");
    aliceSession.sendMessage(hello);
    ASSERT_TRUE(waitUntil([&] { return !toBob.isEmpty() && aliceSession.poolSend().isEmpty(); }, 10000));
    EXPECT_EQ(toBob.first()->messageId, hello->messageId);
    EXPECT_EQ(toBob.first()->content, "hello bob");
    EXPECT_EQ(toBob.first()->fromUserId(), alice.userId);
    EXPECT_EQ(hello->isSend.toInt(), 1) << "acknowledged by the server";

    auto reply = text(bob.userId, alice.userId, "hi alice");
    bobSession->sendMessage(reply);
    ASSERT_TRUE(waitUntil([&] { return !toAlice.isEmpty(); }, 10000));
    EXPECT_EQ(toAlice.first()->content, "hi alice");
    EXPECT_EQ(im.authCount(alice.userId), 1);
    EXPECT_EQ(im.authCount(bob.userId), 1);
}

TEST_F(EndToEnd, TheImServerRefusesATokenNoLoginIssued) {
    fetchConfiguration();
    const auto& alice = addAccount(true);
    signIn(alice);
    quibtest::FixedIdentity forged(alice.userId, QStringLiteral("tok-forged"), alice.password);
    JXXMPP session(nullptr, &forged);
    session.login();
    ASSERT_TRUE(waitUntil([&] { return im.authCount(alice.userId) > 0; }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_NE(session.isLogined(), 1);
}
