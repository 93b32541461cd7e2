#include "EncryptionHarness.h"

#include "storage/FDBDatabase.h"
#include "storage/JXUserObject.h"
#include "storage/JXUserPublicKeyObj.h"
#include "encryption/FMVerifyFailedStore.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace encryption_test;

namespace {

class Modes : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        // Each knows the other as a friend, with the other's current key.
        activate(alice);
        aliceRowOfBob = alice.addRow(bob.id(), 0, bob.keys()->dhPublicKey(), bob.keys()->rsaPublicKey());
        activate(bob);
        bobRowOfAlice = bob.addRow(alice.id(), 0, alice.keys()->dhPublicKey(), alice.keys()->rsaPublicKey());
    }
    void setMode(Account& owner, const QString& peer, uint mode) {
        activate(owner);
        auto r = owner.row(peer);
        r->encryptType = mode;
        ASSERT_TRUE(r->FDB_update());
    }

    Account alice{"a"};
    Account bob{"b"};
    std::shared_ptr<FMUserModel> aliceRowOfBob, bobRowOfAlice;
};

} // namespace

TEST_F(Modes, TwoUsersReadEachOthersMessagesInEveryMode) {
    for (uint mode : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        setMode(alice, bob.id(), mode);
        setMode(bob, alice.id(), mode);
        for (auto [from, to] : {std::pair{&alice, &bob}, std::pair{&bob, &alice}}) {
            const auto m = newMessage(*from, to->id(), "消息 text " + QString::number(mode));
            const Message::ChatMessage w = parse(wireOf(*from, m));
            EXPECT_EQ(w.encrypttype(), int(mode));
            EXPECT_EQ(w.isencrypt(), mode != 0);
            EXPECT_EQ(QString::fromStdString(w.content()) == m->content, mode == 0);
            EXPECT_EQ(m->content, "消息 text " + QString::number(mode)) << "the stored record stays readable";

            const auto got = receive(*to, w.SerializeAsString());
            EXPECT_EQ(got->content, m->content);
            EXPECT_FALSE(got->isVerifySignatureFailed);
            if (mode == 3) {
                // Both ends compute the same MAC over the content as it travelled.
                const QString cipher = QString::fromStdString(w.content());
                EXPECT_EQ(QString::fromStdString(w.signature()),
                          to->keys()->getChatMsgMacWithContent(cipher, from->id(), to->id(), 3, m->messageId,
                                                               from->keys()->dhPublicKey()));
                EXPECT_EQ(QString::fromStdString(w.signature()).size(), 24);
            }
        }
    }
}

TEST_F(Modes, WireDetailsOfTheSymmetricModes) {
    setMode(alice, bob.id(), 2);
    // Never-encrypted types go out plain whatever the mode.
    const auto receipt = newMessage(alice, bob.id(), "read-id", 26);
    Message::ChatMessage w = parse(wireOf(alice, receipt));
    EXPECT_EQ(w.content(), "read-id");
    EXPECT_EQ(w.encrypttype(), 0);
    EXPECT_FALSE(w.isencrypt());
    // A receiver without a conversation row gets plain messages.
    w = parse(wireOf(alice, newMessage(alice, "stranger", "hi")));
    EXPECT_EQ(w.content(), "hi");
    EXPECT_EQ(w.encrypttype(), 0);
    // The AES key depends only on the message id: same id, same ciphertext.
    auto m1 = newMessage(alice, bob.id(), "same");
    const std::string c1 = parse(wireOf(alice, m1)).content();
    m1->timeSend = m1->timeSend.toDouble() + 50;
    EXPECT_EQ(parse(wireOf(alice, m1)).content(), c1);

    // 3DES: a send time one millisecond off makes the placeholder.
    setMode(alice, bob.id(), 1);
    const auto m3 = newMessage(alice, bob.id(), "des text");
    Message::ChatMessage des = parse(wireOf(alice, m3));
    EXPECT_EQ(receive(bob, des.SerializeAsString())->content, "des text");
    des.set_timesend(des.timesend() + 1);
    EXPECT_EQ(receive(bob, des.SerializeAsString())->content, FMEncryptionManager::placeholder());

    // The flag alone means 3DES; a mode without the flag is left alone.
    des.set_timesend(des.timesend() - 1);
    des.set_encrypttype(0);
    EXPECT_EQ(receive(bob, des.SerializeAsString())->content, "des text");
    des.set_encrypttype(2);
    des.set_isencrypt(false);
    EXPECT_EQ(receive(bob, des.SerializeAsString())->content.toStdString(), des.content());
}

TEST_F(Modes, EndToEndFallsBackToThreeDesNeverToLabelledPlainText) {
    setMode(alice, bob.id(), 3);
    struct Case {
        const char* what;
        bool switchOn;
        bool peerKey;
    } cases[] = {{"switch off", false, true}, {"no peer key", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        secureOn = c.switchOn;
        activate(alice);
        auto r = alice.row(bob.id());
        r->dhMsgPublicKey = c.peerKey ? bob.keys()->dhPublicKey() : QString("");
        ASSERT_TRUE(r->FDB_update());
        const auto m = newMessage(alice, bob.id(), "fallback text");
        const Message::ChatMessage w = parse(wireOf(alice, m));
        EXPECT_EQ(w.encrypttype(), 1);
        EXPECT_NE(w.content(), "fallback text");
        EXPECT_TRUE(w.signature().empty());
        EXPECT_EQ(receive(bob, w.SerializeAsString())->content, "fallback text");
    }
}

TEST_F(Modes, EndToEndRefusesToSendWhenAKeyIsUnusable) {
    setMode(alice, bob.id(), 3);
    struct Case {
        const char* what;
        std::function<void()> breakIt;
    } cases[] = {
        {"own private key missing", [&] { alice.keys()->setDhPrivateKey(QString()); }},
        {"peer key unreadable", [&] {
             auto r = alice.row(bob.id());
             r->dhMsgPublicKey = "AAAAnot-a-key";
             ASSERT_TRUE(r->FDB_update());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        activate(alice);
        c.breakIt();
        alice.refusals.clear();
        const auto m = newMessage(alice, bob.id(), "secret");
        QString error;
        EXPECT_EQ(FMEncryptionManager::encryptMsg(m, &error), nullptr);
        EXPECT_FALSE(error.isEmpty());
        // Through the wire mapping: nothing at all goes out, and it is said.
        const Message::ChatMessage w = parse(wireOf(alice, m));
        EXPECT_FALSE(w.has_messagehead());
        EXPECT_TRUE(w.content().empty() && w.signature().empty());
        EXPECT_EQ(alice.refusals.size(), 1);
    }
}

TEST_F(Modes, FailedVerificationShowsThePlaceholderQueuesAndThrottlesKeyRequests) {
    setMode(alice, bob.id(), 3);
    // Alice made new keys; Bob still holds her old public key.
    activate(alice);
    ASSERT_TRUE(alice.keys()->generatekeyPairsDH());

    QList<MessagePtr> received;
    const double start = clockNow;
    for (double at : {start, start + 9.5, start + 10.0}) {
        clockNow = at;
        const auto m = newMessage(alice, bob.id(), "after the key change");
        received << transfer(alice, bob, m);
        EXPECT_EQ(received.last()->content, FMEncryptionManager::placeholder());
        EXPECT_TRUE(received.last()->isVerifySignatureFailed);
    }
    activate(bob);
    // 9 whole seconds apart is the same window; the 10th second asks again.
    EXPECT_EQ(bob.keyListRequests, QStringList({alice.id(), alice.id()}));
    ASSERT_EQ(bob.keys()->verifyFailedDic.value(alice.id()).size(), 3);
    // The queue holds what was received, not the placeholder.
    EXPECT_NE(bob.keys()->verifyFailedDic.value(alice.id()).first()->content, FMEncryptionManager::placeholder());

    // The key list arrives: every held message verifies and is rewritten.
    for (const auto& r : received) bob.store.byId.insert(r->messageId, r);
    QStringList changed;
    const FMSubscription token = FMNotification::sharedInstance()->messageChangeNotify().subscribe(
        [&](const QVariant& v) { changed << v.toString(); });
    bob.keys()->didReceiveDHPublicKeyList(
        {{"userId", alice.id()},
         {"publicKeyList", QVariantList{QVariantMap{{"key", alice.keys()->dhPublicKey()}, {"time", clockNow}}}}});
    EXPECT_EQ(changed.size(), 3);
    for (const auto& r : received) {
        EXPECT_EQ(bob.store.byId.value(r->messageId)->content, "after the key change");
        EXPECT_FALSE(bob.store.byId.value(r->messageId)->isVerifySignatureFailed);
        EXPECT_FALSE(FMVerifyFailedStore::received({alice.id(), alice.id(), r->messageId}).has_value());
    }
    // The queue goes on a half-second timer of real time: a loaded machine may run it later.
    EXPECT_TRUE(waitUntil([&] { return !bob.keys()->verifyFailedDic.contains(alice.id()); }));
}

// A message that does not verify, received in a transaction (a slice of
// the IM intake): its key is asked for and it is held once that is kept;
// one rolled back (the slice is tried again) neither asks, nor holds it, nor
// keeps the next try from asking.
TEST_F(Modes, AFailedVerificationInATransactionAsksAndHoldsOnceItIsKept) {
    setMode(alice, bob.id(), 3);
    activate(alice);
    ASSERT_TRUE(alice.keys()->generatekeyPairsDH());
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "rolled back");
        bob.keyListRequests.clear();
        bob.keys()->verifyFailedDic.clear();
        clockNow += 60; // a window of its own
        const std::string bytes = wireOf(alice, newMessage(alice, bob.id(), "after the key change"));
        activate(bob);
        const Message::ChatMessage wire = parse(bytes);
        FDBDatabase::shared()->FDB_inTransaction([&] {
            EXPECT_EQ(JXMessageObject::getMsgObjWithPbobjc(wire)->content, FMEncryptionManager::placeholder());
            EXPECT_TRUE(bob.keyListRequests.isEmpty()) << "asked before the commit";
            return kept;
        });
        EXPECT_EQ(bob.keyListRequests.size(), kept ? 1 : 0);
        EXPECT_EQ(bob.keys()->verifyFailedDic.value(alice.id()).size(), kept ? 1 : 0);
        if (kept) continue;
        // The slice tried again, at once, and kept.
        JXMessageObject::getMsgObjWithPbobjc(wire);
        EXPECT_EQ(bob.keyListRequests, QStringList{alice.id()});
        EXPECT_EQ(bob.keys()->verifyFailedDic.value(alice.id()).size(), 1);
    }
}

TEST_F(Modes, AStoredFailedMessageStillVerifiesAfterItsQueueEntryIsGone) {
    setMode(alice, bob.id(), 3);
    activate(alice);
    ASSERT_TRUE(alice.keys()->generatekeyPairsDH());
    const auto got = transfer(alice, bob, newMessage(alice, bob.id(), "kept for later"));
    ASSERT_TRUE(got->isVerifySignatureFailed);
    bob.store.byId.insert(got->messageId, got); // stored as shown: the placeholder

    // A key list without Alice's new key verifies nothing; the queue goes.
    bob.keys()->didReceiveDHPublicKeyList({{"userId", alice.id()}, {"publicKeyList", "not a list"}});
    EXPECT_TRUE(waitUntil([&] { return !bob.keys()->verifyFailedDic.contains(alice.id()); }));
    EXPECT_TRUE(bob.store.byId.value(got->messageId)->isVerifySignatureFailed);

    // Later the right key arrives: the stored message verifies from what was
    // received, although the store itself shows only the placeholder.
    bob.keys()->didReceiveDHPublicKeyList(
        {{"userId", alice.id()},
         {"publicKeyList", QVariantList{QVariantMap{{"key", alice.keys()->dhPublicKey()}, {"time", clockNow}}}}});
    EXPECT_EQ(bob.store.byId.value(got->messageId)->content, "kept for later");
    EXPECT_FALSE(bob.store.byId.value(got->messageId)->isVerifySignatureFailed);
}

TEST_F(Modes, AnOlderStoredKeyOfThePeerStillDecrypts) {
    setMode(alice, bob.id(), 3);
    const auto m = newMessage(alice, bob.id(), "made with the old key");
    const std::string bytes = wireOf(alice, m);
    // Meanwhile Bob learnt a newer key of Alice's, and keeps the old one in
    // the history.
    activate(bob);
    JXUserPublicKeyObj old;
    old.userId = alice.id();
    old.publicKey = alice.keys()->dhPublicKey();
    old.keyCreateTime = QDateTime::fromSecsSinceEpoch(1600000000);
    ASSERT_TRUE(old.insert());
    SimUser renewed("renewed");
    auto r = bob.row(alice.id());
    r->dhMsgPublicKey = renewed.keys->dhPublicKey();
    ASSERT_TRUE(r->FDB_update());

    const auto got = receive(bob, bytes);
    EXPECT_EQ(got->content, "made with the old key");
    EXPECT_FALSE(got->isVerifySignatureFailed);
    EXPECT_TRUE(bob.keyListRequests.isEmpty());
}

TEST_F(Modes, PreviewsDecryptInEachMode) {
    for (uint mode : {1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        setMode(alice, bob.id(), mode);
        const auto m = newMessage(alice, bob.id(), "preview text");
        const Message::ChatMessage w = parse(wireOf(alice, m));
        activate(bob);
        auto row = std::make_shared<FMUserModel>();
        row->userId = alice.id();
        row->dhMsgPublicKey = alice.keys()->dhPublicKey();
        row->lastMsgEncryptType = mode;
        row->lastMsgId = m->messageId;
        row->type = 1;
        row->setTimeSend(double(w.timesend()) / 1000.0);
        row->content = QString::fromStdString(w.content());
        const auto shown = FMEncryptionManager::decryptFriendLastMsg(row);
        EXPECT_EQ(shown->content, "preview text");
        EXPECT_EQ(row->content.toStdString(), w.content()) << "the row itself is not changed";
        EXPECT_EQ(shown->lastMsgEncryptType, mode);
    }
}

TEST(ModesNames, DisplayNamesAndNeverEncryptedTypes) {
    EXPECT_EQ(FMEncryptionManager::getNameWithEncryptType(4), QString());
    EXPECT_FALSE(FMEncryptionManager::getNameWithEncryptType(3).isEmpty());
    for (int t : {26, 100, 104, 110, 118, 120, 124, 140, 142, 145, 202, 804})
        EXPECT_TRUE(FMEncryptionManager::isNoEncryptMsg(t)) << t;
    for (int t : {1, 105, 109, 119, 125, 139, 141, 803, 805})
        EXPECT_FALSE(FMEncryptionManager::isNoEncryptMsg(t)) << t;
}
