#include "security/JXKeyChainStore.h"
#include "support/Wait.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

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

// Preloaded (as the application does at launch), the serial is answered
// from memory: asking for it makes no keychain call on the asking thread.
TEST(JXKeyChainStore, APreloadedDeviceSerialIsAnsweredWithoutTheKeychain) {
    if (!haveKeyring()) GTEST_SKIP() << "no test Secret Service";
    JXKeyChainStore::preloadDeviceSerial();
    JXKeyChainStore::waitForPending();
    auto calls = std::make_shared<std::atomic<int>>(0);
    JXKeyChainStore::setBeforeCall([calls](const QString&) { ++*calls; });
    const QString serial = JXKeyChainStore::getUUIDByKeyChain();
    JXKeyChainStore::setBeforeCall({});
    EXPECT_FALSE(serial.isEmpty());
    EXPECT_EQ(calls->load(), 0);
    EXPECT_EQ(JXKeyChainStore::load(JXKeyChainStore::kDeviceSerialService).toString(), serial) << "and it is the kept one";
}

using quibtest::waitUntil;

// Calls made while the worker is held wait, in their order, until it is
// released; a caller that waits for the worker is never held up by a hold.
TEST(JXKeyChainStore, CallsMadeWhileHeldWaitInOrderUntilReleased) {
    QObject context;
    QStringList order;
    // Nothing of an earlier test is left on the worker: every keychain call
    // from here on is one of this test's.
    JXKeyChainStore::waitForPending();
    auto calls = std::make_shared<std::atomic<int>>(0);
    JXKeyChainStore::setBeforeCall([calls](const QString&) { ++*calls; });
    JXKeyChainStore::holdWorker();
    for (const char* name : {"a", "b", "c"})
        JXKeyChainStore::loadAsync(QStringLiteral("quib.test.hold.%1").arg(name), &context,
                                   [&order, name](const QVariant&) { order << QString::fromLatin1(name); });
    // Held: the three wait in the hold, none went to the worker.
    EXPECT_EQ(JXKeyChainStore::heldCalls(), 3) << "a held call went to the worker";
    EXPECT_EQ(calls->load(), 0) << "a held call ran";
    JXKeyChainStore::releaseWorker();
    EXPECT_EQ(JXKeyChainStore::heldCalls(), 0);
    ASSERT_TRUE(waitUntil([&] { return order.size() == 3; }, 10000));
    EXPECT_EQ(order, (QStringList{"a", "b", "c"}));

    order.clear();
    JXKeyChainStore::holdWorker();
    JXKeyChainStore::loadAsync(QStringLiteral("quib.test.hold.d"), &context,
                               [&order](const QVariant&) { order << QStringLiteral("d"); });
    JXKeyChainStore::waitForPending(); // returns: the wait released the hold
    EXPECT_TRUE(waitUntil([&] { return order.size() == 1; }, 10000));
    JXKeyChainStore::loadAsync(QStringLiteral("quib.test.hold.e"), &context,
                               [&order](const QVariant&) { order << QStringLiteral("e"); });
    EXPECT_TRUE(waitUntil([&] { return order.size() == 2; }, 10000));
    JXKeyChainStore::setBeforeCall({});
}
