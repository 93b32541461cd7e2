#pragma once

// Test support of the message encryption: a private home (user defaults and
// the account database never touch the real one), the keyring switch, and
// simulated users with real key pairs.

#include "encryption/JXMsgUtil.h"
#include "foundation/FMIdentity.h"
#include "foundation/versionManage.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QString>
#include <atomic>
#include <cstdlib>
#include <functional>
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

// The signed-in account the encryption sees; the typed password is held here.
struct TestIdentity : FMIdentity {
    std::function<QString()> id;
    std::function<QString()> nick;
    QString typed;
    QString userId() const override { return id ? id() : QString(); }
    QString nickname() const override { return nick ? nick() : QString(); }
    QString temporaryPassword() const override { return typed; }
    void setTemporaryPassword(const QString& password) override { typed = password; }
};

// The service's secure chat switch: set like a flag, put back as it was at
// the end of the test.
class SecureSwitch {
public:
    explicit SecureSwitch(bool on) : m_saved(versionManage::sharedInstance()->isOpenSecureChat()) { *this = on; }
    ~SecureSwitch() { versionManage::sharedInstance()->setIsOpenSecureChat(m_saved); }
    SecureSwitch(const SecureSwitch&) = delete;
    SecureSwitch& operator=(bool on) {
        versionManage::sharedInstance()->setIsOpenSecureChat(on);
        return *this;
    }
    operator bool() const { return versionManage::sharedInstance()->isOpenSecureChat(); }

private:
    bool m_saved;
};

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
