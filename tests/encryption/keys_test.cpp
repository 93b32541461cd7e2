#include "EncryptionTestSupport.h"

#include "foundation/FMBuildSettings.h"
#include "foundation/FMData.h"
#include "security/JXSecurityUtil.h"
#include "security/MD5Util.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using encryption_test::SimUser;

TEST(JXMsgUtilKeys, ContentKeyIsMd5OfApiKeyIdAndKeyText) {
    EXPECT_TRUE(JXMsgUtil::getMsgContentKeyWithMsgId("", "k").isEmpty());
    EXPECT_TRUE(JXMsgUtil::getMsgContentKeyWithMsgId("id", "").isEmpty());
    const QByteArray key = JXMsgUtil::getMsgContentKeyWithMsgId("m1", "secret");
    EXPECT_EQ(key.size(), 16);
    EXPECT_EQ(key, JXMsgUtil::getMsgContentKeyWithMsgId("m1", "secret"));
    EXPECT_EQ(key, MD5Util::getMD5DataWithString(FMBuildSettings::clientApiKey() + "m1secret"));
    EXPECT_NE(key, JXMsgUtil::getMsgContentKeyWithMsgId("m2", "secret"));
}

TEST(JXMsgUtilKeys, SettersKeepPemAndBareFormsInStep) {
    SimUser a("a");
    JXMsgUtil copy;
    copy.setDhPrivateKey(a.keys->dhPrivateKey());
    copy.setDhPublicPem(a.keys->dhPublicPem());
    EXPECT_EQ(copy.dhPrivatePem(), a.keys->dhPrivatePem());
    EXPECT_EQ(copy.dhPublicKey(), a.keys->dhPublicKey());
    EXPECT_TRUE(copy.dhPrivatePem().startsWith("-----BEGIN EC PRIVATE KEY-----"));
    // The RSA public key is the X.509 form the service expects.
    EXPECT_TRUE(JXSecurityUtil::sharedManager()->getRSAKeyWithBase64Str(a.keys->rsaPublicKey(), false));
    EXPECT_TRUE(JXSecurityUtil::sharedManager()->getRSAKeyWithBase64Str(a.keys->rsaPrivateKey(), true));
}

TEST(JXMsgUtilKeys, TwoUsersAgreeOnContentAndMac) {
    SimUser a("10001"), b("10002");
    const QString cipher = a.keys->encryptContentWithPublicKey(b.keys->dhPublicKey(), "hello 你好", "m1");
    ASSERT_FALSE(cipher.isEmpty());
    EXPECT_EQ(b.keys->decryptContentWithPublicKey(a.keys->dhPublicKey(), cipher, "m1"), "hello 你好");
    // Another message id derives another content key.
    EXPECT_NE(b.keys->decryptContentWithPublicKey(a.keys->dhPublicKey(), cipher, "m2"), "hello 你好");

    const QString macA = a.keys->getChatMsgMacWithContent(cipher, "10001", "10002", 3, "m1", b.keys->dhPublicKey());
    const QString macB = b.keys->getChatMsgMacWithContent(cipher, "10001", "10002", 3, "m1", a.keys->dhPublicKey());
    EXPECT_EQ(macA.size(), 24);
    EXPECT_EQ(macA, macB);
    // A number id is its decimal text.
    EXPECT_EQ(b.keys->getChatMsgMacWithContent(cipher, 10001, 10002LL, 3, "m1", a.keys->dhPublicKey()), macA);

    struct Case { const char* what; QString content, from, to; int type; QString id; };
    const Case changes[] = {
        {"content", cipher + "A", "10001", "10002", 3, "m1"},
        {"sender", cipher, "10009", "10002", 3, "m1"},
        {"receiver", cipher, "10001", "10009", 3, "m1"},
        {"encrypt type", cipher, "10001", "10002", 1, "m1"},
        {"message id", cipher, "10001", "10002", 3, "m2"},
        {"swapped ids", cipher, "10002", "10001", 3, "m1"},
    };
    for (const Case& c : changes)
        EXPECT_NE(a.keys->getChatMsgMacWithContent(c.content, c.from, c.to, c.type, c.id, b.keys->dhPublicKey()), macA)
            << c.what;
}

TEST(JXMsgUtilKeys, MissingOrMalformedKeysGiveNothing) {
    SimUser a("a"), b("b");
    JXMsgUtil nobody; // no own private key
    EXPECT_TRUE(nobody.encryptContentWithPublicKey(b.keys->dhPublicKey(), "x", "m").isNull());
    EXPECT_TRUE(nobody.decryptContentWithPublicKey(b.keys->dhPublicKey(), "AAAA", "m").isNull());
    EXPECT_TRUE(nobody.getChatMsgMacWithContent("x", "a", "b", 3, "m", b.keys->dhPublicKey()).isNull());

    for (const QString& bad : {QString("not a key"), b.keys->rsaPublicKey(), QString("")}) {
        EXPECT_TRUE(a.keys->encryptContentWithPublicKey(bad, "x", "m").isNull());
        EXPECT_TRUE(a.keys->getChatMsgMacWithContent("x", "a", "b", 3, "m", bad).isNull());
    }
    EXPECT_TRUE(a.keys->getChatMsgMacWithContent("x", "", "b", 3, "m", b.keys->dhPublicKey()).isNull());
    EXPECT_TRUE(a.keys->getChatMsgMacWithContent("x", "a", QVariant(), 3, "m", b.keys->dhPublicKey()).isNull());
}

TEST(JXMsgUtilKeys, SecretIsKeptPerPeerUntilTheOwnKeyChanges) {
    SimUser a("a"), b("b"), c("c");
    const QString ab = a.keys->shareKeyWithPublicKey(b.keys->dhPublicKey());
    EXPECT_EQ(FMData::base64DecodedData(ab).size(), 32);
    EXPECT_EQ(ab, b.keys->shareKeyWithPublicKey(a.keys->dhPublicKey()));
    EXPECT_NE(ab, a.keys->shareKeyWithPublicKey(c.keys->dhPublicKey()));

    // A new own pair must not answer the old pair's secrets.
    ASSERT_TRUE(a.keys->generatekeyPairsDH());
    const QString fresh = a.keys->shareKeyWithPublicKey(b.keys->dhPublicKey());
    EXPECT_NE(fresh, ab);
    EXPECT_EQ(fresh, b.keys->shareKeyWithPublicKey(a.keys->dhPublicKey()));
}

TEST(JXMsgUtilKeys, GroupMacLeavesOutAMissingReceiver) {
    const QString key = FMData::base64EncodedString(JXMsgUtil::getMsgContentKeyWithMsgId("m1", "roomkey"));
    const QString without = JXMsgUtil::getRoomMsgMacWithContent("c", "10001", QVariant(), 3, "m1", key);
    const QString with = JXMsgUtil::getRoomMsgMacWithContent("c", "10001", "room@x", 3, "m1", key);
    EXPECT_EQ(without.size(), 24);
    EXPECT_NE(without, with);
    EXPECT_EQ(JXMsgUtil::getRoomMsgMacWithContent("c", 10001, "room@x", 3, "m1", key), with);
    EXPECT_TRUE(JXMsgUtil::getRoomMsgMacWithContent("c", "", "r", 3, "m1", key).isNull());
    EXPECT_TRUE(JXMsgUtil::getRoomMsgMacWithContent("c", "a", "r", 3, "", key).isNull());
    EXPECT_TRUE(JXMsgUtil::getRoomMsgMacWithContent("c", "a", "r", 3, "m1", "").isNull());
}

TEST(JXMsgUtilRoomKeys, LocalCopyIsBoundToTheRoomId) {
    const QString roomKey = JXMsgUtil::makeRoomKey();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(roomKey).hasMatch()) << roomKey.toStdString();
    EXPECT_NE(roomKey, JXMsgUtil::makeRoomKey());

    const QString copy = JXMsgUtil::encryptRoomMsgKey("room-1", roomKey);
    EXPECT_EQ(JXMsgUtil::decryptRoomMsgKey("room-1", copy), roomKey);
    EXPECT_NE(JXMsgUtil::decryptRoomMsgKey("room-2", copy), roomKey);
    EXPECT_TRUE(JXMsgUtil::encryptRoomMsgKey("", roomKey).isNull());
    EXPECT_TRUE(JXMsgUtil::decryptRoomMsgKey("room-1", "").isNull());
}

TEST(JXMsgUtilRoomKeys, MemberCopiesAndKeyRequestSignatures) {
    SimUser a("a"), b("b");
    const QString roomKey = JXMsgUtil::makeRoomKey();
    const QString forB = JXMsgUtil::memberCopyOfRoomKey(roomKey, b.keys->rsaPublicKey());
    EXPECT_EQ(forB.size(), 172);
    EXPECT_EQ(b.keys->roomKeyFromMemberCopy(forB), roomKey);
    EXPECT_TRUE(a.keys->roomKeyFromMemberCopy(forB).isEmpty()); // not a's copy
    EXPECT_TRUE(JXMsgUtil::memberCopyOfRoomKey(roomKey, "garbage").isEmpty());

    // A request is signed over the room's server id; the answering side
    // checks it with the requester's public key over the same id.
    const QString signature = a.keys->signKeyRequest("room-1");
    ASSERT_FALSE(signature.isEmpty());
    const auto rsa = JXSecurityUtil::sharedManager();
    const JXKeyRef aPublic = rsa->getRSAKeyWithBase64Str(a.keys->rsaPublicKey(), false);
    EXPECT_TRUE(rsa->verifyRSA("room-1", signature, aPublic));
    EXPECT_FALSE(rsa->verifyRSA("room-1@muc", signature, aPublic));
    EXPECT_FALSE(rsa->verifyRSA("room-1", signature, rsa->getRSAKeyWithBase64Str(b.keys->rsaPublicKey(), false)));
    EXPECT_TRUE(JXMsgUtil().signKeyRequest("room-1").isEmpty());
}
