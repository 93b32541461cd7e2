#include "security/JXKeyChainStore.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// The suite's runner starts a private Secret Service and sets this; outside it
// these tests have nothing real to talk to.
bool haveKeyring() { return qEnvironmentVariableIsSet("QUIB_TEST_KEYRING"); }
} // namespace

TEST(JXKeyChainStore, SavesLoadsReplacesAndDeletes) {
    if (!haveKeyring()) GTEST_SKIP() << "no test Secret Service";
    const QString service = "quib.test.keychain";
    JXKeyChainStore::deleteKeyData(service);
    EXPECT_FALSE(JXKeyChainStore::load(service).isValid());

    const QVariantMap value{{"token", "t-1"}, {"n", 7}};
    JXKeyChainStore::save(service, value);
    EXPECT_EQ(JXKeyChainStore::load(service).toMap(), value);

    JXKeyChainStore::save(service, QString("second")); // replaces, never duplicates
    EXPECT_EQ(JXKeyChainStore::load(service).toString(), "second");

    JXKeyChainStore::deleteKeyData(service);
    EXPECT_FALSE(JXKeyChainStore::load(service).isValid());
    EXPECT_FALSE(JXKeyChainStore::load("").isValid());
}

TEST(JXKeyChainStore, DeviceSerialIsMadeOnceAndKept) {
    if (!haveKeyring()) GTEST_SKIP() << "no test Secret Service";
    JXKeyChainStore::deleteKeyData(JXKeyChainStore::kDeviceSerialService);
    const QString first = JXKeyChainStore::getUUIDByKeyChain();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(first).hasMatch()) << first.toStdString();
    EXPECT_EQ(JXKeyChainStore::getUUIDByKeyChain(), first);
}
