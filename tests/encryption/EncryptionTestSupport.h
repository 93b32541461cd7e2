#pragma once

// Test support of the message encryption: a private home (user defaults and
// the account database never touch the real one), the keyring switch, and
// simulated users with real key pairs.

#include "encryption/FMEncryptionHooks.h"
#include "encryption/JXMsgUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QString>
#include <atomic>
#include <cstdlib>
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <memory>

namespace encryption_test {

using quibtest::tempHome;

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
