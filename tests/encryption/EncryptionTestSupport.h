#pragma once

// Test support of the message encryption: a private home (user defaults and
// the account database never touch the real one), the keyring switch, and
// simulated users with real key pairs.

#include "security/FMEncryptionHooks.h"
#include "security/JXMsgUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QString>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace encryption_test {

struct TempHome {
    QString root;
    TempHome() {
        char pattern[] = "/tmp/quib-encryption-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        root = QString::fromLocal8Bit(made ? made : "/tmp/quib-encryption-test");
        for (const char* name : {"data", "cache", "config"}) QDir().mkpath(root + "/" + name);
        // The keyring daemon was started with its own data folder; this
        // process only talks to it over the bus.
        setenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit().constData(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit().constData(), 1);
    }
    ~TempHome() { QDir(root).removeRecursively(); }
};

inline TempHome& tempHome() {
    static TempHome home;
    return home;
}
// Runs before main(), so before QApplication reads the environment.
inline const bool kTempHomeReady = (tempHome(), true);

// The suite's runner starts a private Secret Service and sets this.
inline bool haveKeyring() { return qEnvironmentVariableIsSet("QUIB_TEST_KEYRING"); }

// A unique id per call and process, so parallel test processes sharing one
// keyring never meet.
inline QString uniqueId(const QString& prefix) {
    static std::atomic<int> counter{0};
    return QStringLiteral("%1%2x%3").arg(prefix).arg(QCoreApplication::applicationPid()).arg(++counter);
}

// One simulated user: an id and a key holder with fresh pairs.
struct SimUser {
    QString userId;
    QString nickname;
    std::shared_ptr<JXMsgUtil> keys = std::make_shared<JXMsgUtil>();

    explicit SimUser(const QString& id, bool withKeys = true) : userId(id), nickname(id + "-nick") {
        if (withKeys) {
            EXPECT_TRUE(keys->generatekeyPairsDH());
            EXPECT_TRUE(keys->generatekeyPairsRSA());
        }
    }
};

} // namespace encryption_test
