// Session secrets reach the keychain off the main thread; values already
// loaded answer at once.
#include "http/JXSessionSecrets.h"
#include "security/JXKeyChainStore.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Only the variable's presence counts; set to an empty value it still turns these tests on.
bool haveKeyring() { return qEnvironmentVariableIsSet("QUIB_TEST_KEYRING"); }

bool waitUntil(const std::function<bool()>& done, int ms = 10000) { return quibtest::waitUntil(done, ms); }

class Secrets : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveKeyring()) GTEST_SKIP() << "no test Secret Service";
        // The process id keeps the entries of test programs running side by side apart. The prefix
        // is set before the keychain is switched on, so nothing is written under the default
        // names.
        JXSessionSecrets::setServicePrefix(QString("quib-tests-session-%1").arg(QCoreApplication::applicationPid()));
        JXSessionSecrets::setUseKeychain(true);
    }
    // GoogleTest calls this after a skipped SetUp too. The keys are removed while this run's
    // prefix and the keychain are still in force, and the queued removals are waited for before
    // either is reset.
    void TearDown() override {
        for (const QString& key : JXSessionSecrets::keys()) JXSessionSecrets::remove(key);
        JXKeyChainStore::waitForPending();
        JXSessionSecrets::setServicePrefix(QString());
        JXSessionSecrets::setUseKeychain(false);
    }
};

} // namespace

TEST_F(Secrets, PreloadFillsTheCacheWithoutWaitingAndWritesKeepTheirOrder) {
    const QString token = JXSessionSecrets::kToken, key = JXSessionSecrets::kHttpKey;
    JXSessionSecrets::setValue(token, "t-1");
    JXSessionSecrets::setValue(key, "k-1");
    JXSessionSecrets::setValue(key, "k-2"); // the later write wins in the keychain too
    JXSessionSecrets::remove(JXSessionSecrets::kPassword);
    EXPECT_EQ(JXSessionSecrets::value(key), "k-2") << "held in memory at once";

    // The writes above may still be queued here. The preload has to read behind them, or it would
    // find "k-1" or nothing.
    JXSessionSecrets::forgetCache();
    bool done = false;
    QObject context;
    JXSessionSecrets::preload(&context, [&] { done = true; });
    // Nothing was read on this thread: the values arrive later.
    EXPECT_FALSE(done);
    EXPECT_FALSE(JXSessionSecrets::isLoaded(token));
    // The password was removed, yet it must count as loaded too: a key with no entry is remembered
    // as empty.
    ASSERT_TRUE(waitUntil([&] { return done; }));
    for (const QString& k : JXSessionSecrets::keys()) EXPECT_TRUE(JXSessionSecrets::isLoaded(k)) << k.toStdString();
    EXPECT_EQ(JXSessionSecrets::value(token), "t-1");
    EXPECT_EQ(JXSessionSecrets::value(key), "k-2");
    EXPECT_TRUE(JXSessionSecrets::value(JXSessionSecrets::kPassword).isEmpty());

    // A value set while a preload is under way is not overwritten by it.
    JXSessionSecrets::forgetCache();
    // Still true from the first preload; left so, the wait below would return at once.
    done = false;
    JXSessionSecrets::preload(&context, [&] { done = true; });
    // The keychain holds "t-1" at this point, so a preload that overwrote the cache would show up
    // as "t-1" below.
    JXSessionSecrets::setValue(token, "t-2");
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(JXSessionSecrets::value(token), "t-2");
    JXSessionSecrets::forgetCache();
    EXPECT_EQ(JXSessionSecrets::value(token), "t-2") << "read back from the keychain after the queued write";
}

TEST_F(Secrets, ALoadForAGoneReceiverIsDropped) {
    JXSessionSecrets::forgetCache();
    // Declared outside the block, so a callback that did come late would still write to a live
    // variable.
    bool called = false;
    {
        // Destroyed at the end of the block, before this thread has turned its event loop to take
        // the result.
        QObject context;
        JXKeyChainStore::loadAsync(JXSessionSecrets::serviceName(JXSessionSecrets::kToken), &context,
                                   [&](const QVariant&) { called = true; });
    }
    // First the load is let finish, then the loop is turned to deliver anything it posted; without
    // both, an unset flag would prove nothing.
    JXKeyChainStore::waitForPending();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}
