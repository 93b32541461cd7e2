#pragma once

// A private home (user defaults, account database, caches), session secrets
// in the test keyring when the suite runs with one, a running test API server
// with the account service, the screens recorded and the signed-in account
// read from the HTTP session as the application's account session does.

#include "support/ReportsShown.h"
#include "support/EndpointOutcome.h"
#include "http/HttpFixture.h"

#include "api/FMLoginAPI.h"
#include "contacts/FMNickManager.h"
#include "api/TestLoginService.h"
#include "storage/JXUserObject.h"
#include "foundation/FMFileManager.h"
#include "foundation/JXConstant.h"
#include "foundation/FMIdentity.h"
#include "foundation/versionManage.h"
#include "api/FMAppConfigAPI.h"
#include "im/JXXMPP.h"
#include "session/FMAccountSession.h"
#include "storage/JXUserObject.h"
#include "http/JXServer.h"
#include "encryption/FMEncryptionManager.h"
#include "security/JXKeyChainStore.h"
#include "encryption/JXMsgUtil.h"
#include "storage/FDBDatabase.h"
#include "support/AppConfig.h"
#include "support/TempHome.h"
#include "support/TestIdentity.h"

#include <QDir>
#include <QUrlQuery>

#include <atomic>
#include <optional>
#include <cstdlib>

namespace logintest {

using httptest::waitUntil;
using quibtest::CannedReply;
using quibtest::RecordedRequest;
using quibtest::TestLoginService;

using quibtest::tempHome;

inline bool haveKeyring() { return qEnvironmentVariableIsSet("QUIB_TEST_KEYRING"); }

// Numeric user ids that no other test process uses.
inline QString uniqueUserId() {
    static std::atomic<int> counter{0};
    return QString::number(100000000LL + qint64(QCoreApplication::applicationPid()) * 1000 + ++counter);
}

inline QString tr(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }

// The service's secure chat switch, set like a flag.
struct SecureChatSwitch {
    SecureChatSwitch& operator=(bool on) {
        versionManage::sharedInstance()->setIsOpenSecureChat(on);
        return *this;
    }
};

// What a caller of an endpoint heard.
struct Outcome {
    QStringList log; // "success", "error", "failed"
    QVariant data;
    QVariant errorReply;
    int requestsAtSuccess = -1; // requests the server had seen at the successful end
    bool done() const { return !log.isEmpty(); }
};

class LoginTest : public ::testing::Test {
protected:
    quibtest::TestApiServer server;
    std::unique_ptr<TestLoginService> service;
    httptest::UiLog ui;
    FMScopedWiring<FMUserInterface> uiWiring{&ui};
    quibtest::ReportsShown uiWiringReports;
    quibtest::HttpSessionIdentity account;
    FMScopedWiring<FMIdentity> accountWiring{&account};
    QString prefix;

    void SetUp() override {
        ASSERT_TRUE(server.start());
        service = std::make_unique<TestLoginService>(server);
        versionManage::sharedInstance()->didReceive(
            QVariantMap{{"apiUrl", server.apiBaseUrl()}, {"uploadUrl", server.uploadBaseUrl()}, {"uploadType", "local"}});
        QSettings().clear();
        static std::atomic<int> counter{0};
        prefix = QString("quib-tests-login-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        JXSessionSecrets::setServicePrefix(prefix);
        JXSessionSecrets::setUseKeychain(haveKeyring());
        JXServer::sharedInstance()->destroyInstance();
        secureChat = false;
        JXMsgUtil::setSharedManager(std::make_shared<JXMsgUtil>());
        useAccountDatabase();
    }

    void TearDown() override {
        for (const QString& key : JXSessionSecrets::keys()) JXSessionSecrets::remove(key);
        if (haveKeyring())
            for (const QString& id : usedIds)
                for (const QString& name : {FMEncryptionManager::devicePrivateKeyDHName(id),
                                            FMEncryptionManager::devicePrivateKeyRSAName(id),
                                            FMEncryptionManager::deviceWrapKeyName(id)})
                    JXKeyChainStore::deleteKeyData(name);
        JXServer::sharedInstance()->destroyInstance();
        // The endpoints drop display names through the name manager.
        if (const auto names = FMSingletonSlot<FMNickManager>::peek()) names->destroyInstance();
        JXMsgUtil::setSharedManager(nullptr);
        secureChat = false;
    }

    // The client configuration over HTTP, as the login screen fetches it.
    static void fetchAppConfig() { ASSERT_TRUE(quibtest::fetchAppConfig()); }

    // Ends `session` (if any), signs the account in over HTTP, and opens its
    // account session and IM login in `session`.
    void openSession(std::unique_ptr<FMAccountSession>& session, const TestLoginService::Account& a) {
        if (session) session->end();
        session.reset();
        JXSessionSecrets::remove(JXSessionSecrets::kToken);
        JXServer::sharedInstance()->destroyInstance();
        signIn(a);
        session = std::make_unique<FMAccountSession>(a.userId);
        session->start();
        // The main screen makes the fixed conversation rows when it starts.
        JXUserObject::sharedInstance()->createSystemFriend();
        ASSERT_TRUE(session->im());
        session->im()->login();
        ASSERT_TRUE(waitUntil([&] { return session->im()->isLogined() == 1; }, 10000));
    }

    // The account database follows the signed-in account.
    static void useAccountDatabase() {
        FMFileManager::sharedManager()->setFileDBPath(QString());
        FDBDatabase::shared()->close();
        FDBDatabase::shared()->setAccountId(QString());
    }

    TestLoginService::Account& addAccount(bool withLoginKeyPair, const QString& password = "pa55-word") {
        const QString id = uniqueUserId();
        usedIds << id;
        return service->addAccount("86", "138" + id.right(8), password, id, withLoginKeyPair);
    }

    // Starts a login as the login screen does; answers what the caller heard.
    std::shared_ptr<Outcome> startLogin(const QString& areaCode, const QString& telephone, const QString& password) {
        auto out = std::make_shared<Outcome>();
        JXServer::sharedInstance()->setTemporaryPWD(password);
        auto api = std::make_shared<FMLoginAPI>();
        api->areaCode = areaCode;
        api->telephone = telephone;
        api->password = password;
        api->completion = [this, out](const FMAPIResult& r) {
            const QString name = quibtest::outcomeName(r);
            if (!name.isEmpty()) out->log << name;
            if (name == "success") {
                out->data = r.data;
                out->requestsAtSuccess = int(server.requests().size());
            } else if (name == "error") {
                out->errorReply = r.error.userInfo;
            }
        };
        api->request()();
        return out;
    }
    std::shared_ptr<Outcome> login(const TestLoginService::Account& a) {
        auto out = startLogin(a.areaCode, a.telephone, a.password);
        EXPECT_TRUE(waitUntil([&] { return out->done(); }, 20000));
        return out;
    }
    // A full login; the account database is then the account's.
    void signIn(const TestLoginService::Account& a) {
        const auto out = login(a);
        ASSERT_EQ(out->log, QStringList{"success"}) << ui.events.join(" | ").toStdString();
        useAccountDatabase();
    }

    QStringList actions() const {
        QStringList out;
        for (const auto& r : server.requests()) out << r.action;
        return out;
    }

    // Nothing of a session: no flag, no tokens in memory, keychain or defaults.
    void expectNoSession() {
        const auto s = JXServer::sharedInstance();
        EXPECT_FALSE(s->isLogin);
        EXPECT_TRUE(s->accessToken().isEmpty());
        EXPECT_TRUE(s->httpKey.value().isEmpty());
        EXPECT_TRUE(s->loginToken().isEmpty());
        EXPECT_TRUE(s->temporaryPWD().isEmpty()) << "the typed password is not kept after a failed login";
        if (haveKeyring()) JXSessionSecrets::forgetCache(); // read back from the keychain
        for (const QString& key : JXSessionSecrets::keys())
            EXPECT_TRUE(JXSessionSecrets::value(key).isEmpty()) << key.toStdString();
        EXPECT_FALSE(QSettings().contains("myUserId"));
        EXPECT_TRUE(service->sessions().isEmpty());
        EXPECT_FALSE(server.lastRequest("user/get").has_value());
    }

    SecureChatSwitch secureChat;
    QStringList usedIds;
};

} // namespace logintest
