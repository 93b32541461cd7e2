// The key lists over HTTP: the encryption asks through the session's
// services, the test API server answers, and held messages verify once the
// key that made them arrives; a member's RSA key lands on its row.
#include "encryption/EncryptionHarness.h"

#include "api/TestAccountService.h"
#include "api/TestLoginService.h"
#include "encryption/FMVerifyFailedStore.h"
#include "http/FMRequestSigning.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "session/EncryptionServices.h"
#include "storage/JXUserPublicKeyObj.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QJsonArray>

using namespace encryption_test;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 5000) { return quibtest::waitUntil(done, ms); }

// Puts Alice and Bob in one process with a real HTTP path for Bob's key requests. Tests call
// activate() before working as one of them, so a step added for the other account needs its own
// call first.
class KeyLists : public Harness {
protected:
    quibtest::TestApiServer server;
    std::unique_ptr<quibtest::TestLoginService> logins;
    // Built from both the server and the login service, so it is declared after them and destroyed
    // before them.
    std::unique_ptr<quibtest::TestAccountService> accounts;
    EncryptionServices services;
    // Holds a pointer to services, so it has to stay declared after it.
    FMScopedWiring<FMEncryptionTransport> servicesWired{&services};

    Account alice{"a"};
    Account bob{"b"};

    void SetUp() override {
        Harness::SetUp();
        ASSERT_TRUE(server.start());
        logins = std::make_unique<quibtest::TestLoginService>(server);
        accounts = std::make_unique<quibtest::TestAccountService>(server, *logins);
        // The addresses are known only once the server runs, so this cannot move above start().
        versionManage::sharedInstance()->didReceive(
            QVariantMap{{"apiUrl", server.apiBaseUrl()}, {"uploadUrl", server.uploadBaseUrl()}, {"uploadType", "local"}});
        secureOn = true; // the configuration above has no switch of its own
        // Chosen before the facade is recreated, so the new one starts under this setting.
        JXSessionSecrets::setUseKeychain(false);
        JXServer::sharedInstance()->destroyInstance();
        // Bob is signed in over HTTP.
        const auto s = logins->issueSession(bob.id());
        auto facade = JXServer::sharedInstance();
        // The session is issued directly, without a login exchange, so the token, the key (as
        // Base64 text) and the signing user are filled in by hand. Signed requests need all three
        // to belong to the same session.
        facade->setAccessToken(s.token);
        facade->httpKey = QString::fromLatin1(s.httpKey.toBase64());
        facade->signingContext().setUserId(bob.id());
        activate(alice);
        // Each side stores the keys the other has at this moment. When a test later generates new
        // keys for Alice, Bob's row still holds the first ones, and that is what makes her
        // messages fail to verify.
        alice.addRow(bob.id(), 3, bob.keys()->dhPublicKey(), bob.keys()->rsaPublicKey());
        activate(bob);
        bob.addRow(alice.id(), 3, alice.keys()->dhPublicKey(), alice.keys()->rsaPublicKey());
    }
    void TearDown() override {
        JXServer::sharedInstance()->destroyInstance();
        Harness::TearDown();
    }
};

} // namespace

TEST_F(KeyLists, HeldMessagesVerifyOnceTheKeyThatMadeThemArrives) {
    // Alice writes with a key Bob has never seen, then changes keys again.
    activate(alice);
    ASSERT_TRUE(alice.keys()->generatekeyPairsDH());
    // Saved now, because the next generated pair replaces it and the test needs this key again for
    // the full history.
    const QString keyOfTheMessage = alice.keys()->dhPublicKey();
    const auto got = transfer(alice, bob, newMessage(alice, bob.id(), "made with the middle key"));
    ASSERT_TRUE(got->isVerifySignatureFailed);
    // Puts the failed message in Bob's store, where the later verification has to find and update
    // it.
    bob.store.byId.insert(got->messageId, got);
    activate(alice);
    ASSERT_TRUE(alice.keys()->generatekeyPairsDH());
    activate(bob);
    // Messages waiting for a key are held by the sender's id.
    ASSERT_EQ(bob.keys()->verifyFailedDic.value(alice.id()).size(), 1);

    // The server knows only the newest key: nothing verifies, the history is
    // that one key, and the held message is let go.
    accounts->setDHKeyHistory(alice.id(), QJsonArray{QJsonObject{{"key", alice.keys()->dhPublicKey()},
                                                                 {"time", 1700000300.0}}});
    bob.keys()->getDHPublicKeyWithUserId(alice.id());
    // Two waits for two events: this one shows that the list was asked for, the one on the held
    // messages shows that the reply was processed.
    ASSERT_TRUE(waitFor([&] { return server.lastRequest("authkeys/getDHMsgKeyList").has_value(); }));
    EXPECT_EQ(server.lastRequest("authkeys/getDHMsgKeyList")->param("userId"), alice.id());
    ASSERT_TRUE(waitFor([&] { return !bob.keys()->verifyFailedDic.contains(alice.id()); }));
    ASSERT_TRUE(quibtest::waitSettled()); // the receipt's own key request ends too
    // Letting go only ends the wait for a key: the stored message keeps its failed mark and can be
    // tried again.
    EXPECT_TRUE(bob.store.byId.value(got->messageId)->isVerifySignatureFailed);
    EXPECT_EQ(JXUserPublicKeyObj::sharedManager()->fetchPublicKeyWithUserId(alice.id()).size(), 1);

    // The full history arrives later: the stored message verifies with the
    // older key and reads again, from what was received.
    accounts->setDHKeyHistory(alice.id(),
                              QJsonArray{QJsonObject{{"key", keyOfTheMessage}, {"time", 1700000100.0}},
                                         QJsonObject{{"key", alice.keys()->dhPublicKey()}, {"time", 1700000300.0}}});
    // The first list dropped the message from the waiting ones, so it is put back before the
    // fuller list is fetched.
    bob.keys()->addVerifyFailedMessage(alice.id(), bob.store.byId.value(got->messageId));
    QStringList changed;
    // Subscribed before the request, so that the change notice, which carries the message id,
    // cannot be missed.
    const FMSubscription token = FMNotification::sharedInstance()->messageChangeNotify().subscribe(
        [&](const QVariant& v) { changed << v.toString(); });
    server.clearRequests();
    bob.keys()->getDHPublicKeyWithUserId(alice.id());
    ASSERT_TRUE(waitFor([&] { return changed.contains(got->messageId); }));
    const auto stored = bob.store.byId.value(got->messageId);
    EXPECT_EQ(stored->content, "made with the middle key");
    EXPECT_FALSE(stored->isVerifySignatureFailed);
    // The copy kept as received is needed only until the message verifies, and is removed then.
    EXPECT_FALSE(FMVerifyFailedStore::received({alice.id(), alice.id(), got->messageId}).has_value());
    const auto history = JXUserPublicKeyObj::sharedManager()->fetchPublicKeyWithUserId(alice.id());
    ASSERT_EQ(history.size(), 2);
    // The server listed the older key first (1700000100 before 1700000300), so this order comes
    // from the creation times and not from the reply.
    EXPECT_EQ(history.first().publicKey, alice.keys()->dhPublicKey()) << "newest first";
}

// An error must not be read as an empty key list: that would wipe the stored history and let the
// waiting message go.
TEST_F(KeyLists, AFailedKeyListKeepsHistoryAndHeldMessages) {
    activate(alice);
    ASSERT_TRUE(alice.keys()->generatekeyPairsDH());
    const auto got = transfer(alice, bob, newMessage(alice, bob.id(), "waiting"));
    ASSERT_TRUE(got->isVerifySignatureFailed);
    // A history row stored beforehand, with a key the server does not know, so finding it
    // afterwards shows that nothing was replaced.
    JXUserPublicKeyObj old;
    old.userId = alice.id();
    old.publicKey = "kept-key";
    old.keyCreateTime = QDateTime::fromSecsSinceEpoch(1600000000);
    ASSERT_TRUE(old.insert());
    server.setHandler("authkeys/getDHMsgKeyList",
                      [](const quibtest::RecordedRequest&) { return quibtest::CannedReply::error(2, "busy"); });
    bob.keys()->getDHPublicKeyWithUserId(alice.id());
    ASSERT_TRUE(waitFor([&] { return server.lastRequest("authkeys/getDHMsgKeyList").has_value(); }));
    // A failure leaves no change to wait for, so the test lets everything settle before checking
    // that nothing moved.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(bob.keys()->verifyFailedDic.value(alice.id()).size(), 1);
    const auto history = JXUserPublicKeyObj::sharedManager()->fetchPublicKeyWithUserId(alice.id());
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().publicKey, "kept-key");
}

TEST_F(KeyLists, AMemberRsaKeyIsStoredOnItsRowAndHandedOn) {
    activate(bob);
    // An id made from Bob's, for a group member who has no row in his store.
    const QString carol = "30000" + bob.id().right(6);
    struct {
        const char* name;
        QString member;
        bool hasRow;
    } cases[] = {{"a friend", alice.id(), true}, {"no row", carol, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = "rsa-of-" + c.member;
        accounts->setMemberRsaPublicKey(c.member, key);
        // A marker no reply uses, so even an empty key would end the wait and then fail the
        // comparison.
        QString handed = "(none)";
        services.requestGroupMemberRsaPublicKey("room-9", c.member, [&](const QString& k) { handed = k; });
        ASSERT_TRUE(waitFor([&] { return handed != "(none)"; }));
        EXPECT_EQ(handed, key);
        const auto r = server.lastRequest("room/getMemberRsaPublicKey");
        EXPECT_EQ(r->param("roomId"), "room-9");
        EXPECT_EQ(r->param("userId"), c.member);
        const auto row = bob.row(c.member);
        // Without a row the key is still handed to the caller, but no row is created for the
        // member.
        EXPECT_EQ(bool(row), c.hasRow);
        if (row) {
            EXPECT_EQ(row->rsaMsgPublicKey, key);
            EXPECT_EQ(row->dhMsgPublicKey, alice.keys()->dhPublicKey()) << "only that column is written";
        }
    }
}
