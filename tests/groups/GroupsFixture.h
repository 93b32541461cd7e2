#pragma once

// Simulated users of the group endpoints in one process: each has its own
// account database, its own keys and its own signed session with the test
// API server, whose room service holds the groups. Activating a user signs
// it in (database, keys, HTTP session) the way the account session does.

#include "http/HttpFixture.h"
#include "support/EndpointOutcome.h"

#include "api/FMGroupAPIRequest.h"
#include "api/TestRoomService.h"
#include "contacts/FMGroupManager.h"
#include "contacts/FMNickManager.h"
#include "encryption/FMEncryptionManager.h"
#include "encryption/JXMsgUtil.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMNotification.h"
#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"
#include "session/GroupServices.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/FMUserModel.h"
#include "support/TestAccount.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <memory>
#include <optional>

namespace groupstest {

using httptest::waitUntil;
using quibtest::CannedReply;
using quibtest::RecordedRequest;
using quibtest::TestRoomService;

inline QString uniqueNumericId() {
    static std::atomic<int> counter{0};
    return QString::number(300000000LL + qint64(QCoreApplication::applicationPid() % 100000) * 1000 + ++counter);
}

struct User {
    QString id;
    QString token;
    QString nick;
    QByteArray httpKey;
    std::shared_ptr<JXMsgUtil> keys = std::make_shared<JXMsgUtil>();
};

// The outcome of one run, kept alive past a timed-out wait.
struct RunResult {
    std::optional<FMAPIResult> result;
    QStringList callbacks; // "success", "error", "failed" as the caller heard them
    QVariant data;
    bool done() const { return result.has_value(); }
};

class GroupsTest : public httptest::HttpTest {
protected:
    void SetUp() override {
        HttpTest::SetUp();
        rooms = std::make_unique<TestRoomService>(server);
        versionManage::sharedInstance()->setIsOpenSecureChat(true);
        savedLanguage = QSettings().value("kLocalLanguage");
        QSettings().setValue("kLocalLanguage", "en");
        JXConstant::destroyInstance();
    }
    void TearDown() override {
        JXMsgUtil::setSharedManager(nullptr);
        if (const auto names = FMSingletonSlot<FMNickManager>::peek()) names->destroyInstance();
        if (const auto groups = FMSingletonSlot<FMGroupManager>::peek()) groups->destroyInstance();
        if (const auto enc = FMSingletonSlot<FMEncryptionManager>::peek()) enc->destroyInstance();
        versionManage::sharedInstance()->setIsOpenSecureChat(false);
        if (savedLanguage.isValid()) QSettings().setValue("kLocalLanguage", savedLanguage);
        else QSettings().remove("kLocalLanguage");
        JXConstant::destroyInstance();
        FDBDatabase::shared()->close();
        HttpTest::TearDown();
    }

    User makeUser(const QString& nick, bool withKeys = true) {
        User u;
        u.id = uniqueNumericId();
        u.token = "tok-" + u.id;
        u.nick = nick;
        u.httpKey = QByteArray("k-") + u.id.toLatin1().right(14);
        if (withKeys) {
            EXPECT_TRUE(u.keys->generatekeyPairsDH());
            EXPECT_TRUE(u.keys->generatekeyPairsRSA());
        }
        server.addSession(u.token, u.id, u.httpKey);
        rooms->setNickname(u.id, nick);
        return u;
    }

    // Signs the user in: its database, its keys, its HTTP session.
    void activate(const User& u) {
        account.account.id = u.id;
        account.account.nick = u.nick;
        auto s = JXServer::sharedInstance();
        s->setAccessToken(u.token);
        s->signingContext().setUserId(u.id);
        s->httpKey = QString::fromLatin1(u.httpKey.toBase64());
        QSettings().setValue("myUserId", u.id);
        // The store empties an account's file at its first opening, told by a
        // flag in the user defaults. Switching accounts many times in one
        // process under load has lost that flag (and with it a user's
        // database); a user signed in before keeps its file here.
        if (!signedInBefore.contains(u.id)) signedInBefore << u.id;
        else QSettings().setValue(FDBDatabase::resetFlagName(u.id.toUpper()), true);
        FMFileManager::sharedManager()->setFileDBPath(QString());
        FDBDatabase::shared()->close();
        FDBDatabase::shared()->setAccountId(u.id);
        JXMsgUtil::setSharedManager(u.keys);
        if (const auto enc = FMSingletonSlot<FMEncryptionManager>::peek()) enc->destroyInstance();
        if (const auto names = FMSingletonSlot<FMNickManager>::peek()) names->destroyInstance();
    }

    // A user row of table "friend" with the user's public keys, as the
    // friend list stores it.
    static void storeFriend(const User& u) {
        FMUserModel f;
        f.userId = u.id;
        f.setUserNickname(u.nick);
        f.status = FMFriendStatusFriend;
        f.dhMsgPublicKey = u.keys->dhPublicKey();
        f.rsaMsgPublicKey = u.keys->rsaPublicKey();
        EXPECT_TRUE(f.FDB_write());
    }

    // Runs an endpoint and waits for its typed end.
    template <class T>
    std::shared_ptr<RunResult> start(const std::shared_ptr<T>& api) {
        auto run = std::make_shared<RunResult>();
        api->completion = [run](const FMAPIResult& r) {
            run->result = r;
            const QString name = quibtest::outcomeName(r);
            if (!name.isEmpty()) run->callbacks << name;
            if (r.isSuccess()) run->data = r.data;
        };
        api->request()();
        return run;
    }
    template <class T>
    std::shared_ptr<RunResult> run(const std::shared_ptr<T>& api) {
        auto r = start(api);
        EXPECT_TRUE(waitUntil([&] { return r->done(); }, 15000)) << "no end of " << api->apiUrl().toStdString();
        return r;
    }

    // The group row of this account's store.
    static std::shared_ptr<FMUserModel> row(const QString& jid) { return FDBModel::FDB_read<FMUserModel>(jid); }
    static QStringList memberIds(const QString& roomId) {
        QStringList out;
        for (const auto& m : FDBServer::readGroupMemberList(roomId)) out << m->userId;
        return out;
    }
    QList<RecordedRequest> requests(const QString& action) const { return server.requestsFor(action); }

    static QVariantMap json(const QString& text) {
        return QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap();
    }

    quibtest::SignedIn account;
    std::unique_ptr<TestRoomService> rooms;
    GroupServices services;
    FMScopedWiring<FMGroupRooms> roomsWired{&services};
    FMScopedWiring<FMGroupRequests> requestsWired{&services};
    QVariant savedLanguage;
    QStringList signedInBefore;
};

} // namespace groupstest
