#include "EncryptionTestSupport.h"

#include "foundation/FMData.h"
#include "security/AESUtil.h"
#include "encryption/FMEncryptionManager.h"
#include "security/JXKeyChainStore.h"
#include "security/MD5Util.h"
#include "support/Wait.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace encryption_test;

namespace {

// The user-information reply of a user whose keys the service holds wrapped
// under `password`.
QVariantMap userInfoReply(const SimUser& u, const QString& password, bool withPrivateKeys = true) {
    QVariantMap d{{"userId", u.userId},
                  {"dhMsgPublicKey", u.keys->dhPublicKey()},
                  {"rsaMsgPublicKey", u.keys->rsaPublicKey()}};
    if (withPrivateKeys) {
        d["dhMsgPrivateKey"] = FMEncryptionManager::wrapPrivateKeyForService(u.keys->dhPrivateKey(), password);
        d["rsaMsgPrivateKey"] = FMEncryptionManager::wrapPrivateKeyForService(u.keys->rsaPrivateKey(), password);
    }
    return d;
}

class KeyStorage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveKeyring()) GTEST_SKIP() << "no test Secret Service";
        userId = uniqueId("ks");
        identity.id = [this] { return userId; };
        QSettings().setValue("myUserId", userId);
        JXMsgUtil::setSharedManager(std::make_shared<JXMsgUtil>());
    }
    void TearDown() override {
        for (const QString& name : {FMEncryptionManager::devicePrivateKeyDHName(userId),
                                    FMEncryptionManager::devicePrivateKeyRSAName(userId),
                                    FMEncryptionManager::deviceWrapKeyName(userId)})
            JXKeyChainStore::deleteKeyData(name);
        JXMsgUtil::setSharedManager(nullptr);
    }
    // A new process: nothing in memory, the keychain as left.
    std::shared_ptr<JXMsgUtil> relaunch() {
        auto fresh = std::make_shared<JXMsgUtil>();
        JXMsgUtil::setSharedManager(fresh);
        return fresh;
    }
    void login(const QVariantMap& reply, const QString& typedPassword) {
        FMAccount::get().setTemporaryPassword(typedPassword);
        bool done = false;
        FMEncryptionManager::saveEncryptionKey(reply, &context, [&done] { done = true; });
        ASSERT_TRUE(quibtest::waitUntil([&] { return done; }, 10000));
        // What the login writes comes before what the test reads back.
        JXKeyChainStore::waitForPending();
    }

    QObject context;
    SecureSwitch switchOn{true};
    QString userId;
    TestIdentity identity;
    FMScopedWiring<FMIdentity> signedIn{&identity};
};

} // namespace

TEST_F(KeyStorage, FirstLoginUnwrapsServiceCopiesAndLaterLoginsNeedNoPassword) {
    SimUser me(userId);
    login(userInfoReply(me, "pw-1"), "pw-1");
    auto keys = JXMsgUtil::sharedManager();
    EXPECT_EQ(keys->dhPrivateKey(), me.keys->dhPrivateKey());
    EXPECT_EQ(keys->dhPublicKey(), me.keys->dhPublicKey());
    EXPECT_EQ(keys->rsaPrivateKey(), me.keys->rsaPrivateKey());
    EXPECT_EQ(keys->rsaPublicKey(), me.keys->rsaPublicKey());
    EXPECT_TRUE(FMAccount::get().temporaryPassword().isEmpty()) << "the typed password is cleared";

    // Next launch: no password typed, the reply without private keys.
    keys = relaunch();
    login(userInfoReply(me, "", false), "");
    EXPECT_EQ(keys->dhPrivateKey(), me.keys->dhPrivateKey());
    EXPECT_EQ(keys->rsaPrivateKey(), me.keys->rsaPrivateKey());
}

TEST_F(KeyStorage, DeviceCopiesAreKeychainItemsUnderARandomKey) {
    SimUser me(userId);
    login(userInfoReply(me, "pw-1"), "pw-1");

    // Nothing of the keys in the user defaults.
    QSettings settings;
    for (const QString& key : settings.allKeys()) {
        EXPECT_FALSE(key.startsWith("kMY_USER_PRIVATE_KEY")) << key.toStdString();
        const QString value = settings.value(key).toString();
        EXPECT_FALSE(value.contains(me.keys->dhPrivateKey().left(40))) << key.toStdString();
    }
    // The keychain item is no longer unwrappable by anyone who knows the id.
    const QString stored = JXKeyChainStore::load(FMEncryptionManager::devicePrivateKeyDHName(userId)).toString();
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_TRUE(AESUtil::decryptAESData(FMData::base64DecodedData(stored), MD5Util::getMD5DataWithString(userId))
                    != FMData::base64DecodedData(me.keys->dhPrivateKey()));
    EXPECT_EQ(FMData::base64DecodedData(
                  JXKeyChainStore::load(FMEncryptionManager::deviceWrapKeyName(userId)).toString()).size(), 16);

    // Without its wrapping key a device copy is useless: the service copy
    // (and the typed password) is needed again.
    JXKeyChainStore::deleteKeyData(FMEncryptionManager::deviceWrapKeyName(userId));
    auto keys = relaunch();
    login(userInfoReply(me, "", false), "");
    EXPECT_TRUE(keys->dhPrivateKey().isEmpty());
    login(userInfoReply(me, "pw-1"), "pw-1");
    EXPECT_EQ(keys->dhPrivateKey(), me.keys->dhPrivateKey());
}

TEST_F(KeyStorage, WithTheSwitchOffNothingIsLoadedOrWritten) {
    switchOn = false;
    SimUser me(userId);
    login(userInfoReply(me, "pw"), "pw");
    const auto keys = JXMsgUtil::sharedManager();
    EXPECT_TRUE(keys->dhPublicKey().isEmpty() && keys->dhPrivateKey().isEmpty() && keys->rsaPrivateKey().isEmpty());
    EXPECT_FALSE(JXKeyChainStore::load(FMEncryptionManager::devicePrivateKeyDHName(userId)).isValid());
    EXPECT_FALSE(JXKeyChainStore::load(FMEncryptionManager::deviceWrapKeyName(userId)).isValid());
}

TEST_F(KeyStorage, AReplyWithoutPrivateKeysSetsOnlyThePublicKeys) {
    SimUser me(userId);
    login(userInfoReply(me, "pw", false), "pw");
    const auto keys = JXMsgUtil::sharedManager();
    EXPECT_EQ(keys->dhPublicKey(), me.keys->dhPublicKey());
    EXPECT_EQ(keys->rsaPublicKey(), me.keys->rsaPublicKey());
    EXPECT_TRUE(keys->dhPrivateKey().isEmpty());
    EXPECT_TRUE(keys->rsaPrivateKey().isEmpty());
}

TEST_F(KeyStorage, AWrongPasswordLeavesKeysUnsetAndTheDeviceCopyAlone) {
    SimUser me(userId);
    login(userInfoReply(me, "right"), "wrong");
    EXPECT_TRUE(JXMsgUtil::sharedManager()->dhPrivateKey().isEmpty());
    EXPECT_FALSE(JXKeyChainStore::load(FMEncryptionManager::devicePrivateKeyDHName(userId)).isValid());
}

TEST_F(KeyStorage, KeysRegeneratedElsewhereReplaceAStaleDeviceCopy) {
    SimUser me(userId);
    login(userInfoReply(me, "pw"), "pw");
    // A password reset on another device made new pairs.
    SimUser renewed(userId);
    auto keys = relaunch();
    login(userInfoReply(renewed, "pw2"), "pw2");
    EXPECT_EQ(keys->dhPrivateKey(), renewed.keys->dhPrivateKey());
    EXPECT_EQ(keys->rsaPrivateKey(), renewed.keys->rsaPrivateKey());
    // ... and the device now holds the new ones.
    keys = relaunch();
    login(userInfoReply(renewed, "", false), "");
    EXPECT_EQ(keys->dhPrivateKey(), renewed.keys->dhPrivateKey());
    EXPECT_EQ(keys->rsaPrivateKey(), renewed.keys->rsaPrivateKey());
}

TEST(KeyStoragePassword, DigestIsStableHexAndNotThePlainMd5) {
    const QString digest = FMEncryptionManager::encryptPassword("secret");
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(digest).hasMatch());
    EXPECT_EQ(digest, FMEncryptionManager::encryptPassword("secret"));
    EXPECT_NE(digest, MD5Util::getMD5StringWithString("secret"));
    EXPECT_NE(digest, FMEncryptionManager::encryptPassword("secreT"));
    const QByteArray key = MD5Util::getMD5DataWithString("secret");
    EXPECT_EQ(digest, MD5Util::getMD5StringWithData(AESUtil::encryptAESData(key, key)));
}
