#pragma once

// Friend tests: a fresh account database, a running test API server with the
// friends service, a clock for the delayed steps moved by hand, and a record
// of what the screens showed and what went out over the IM session.

#include "support/ReportsShown.h"
#include "support/EndpointOutcome.h"
#include "storage/StorageTestSupport.h"
#include "http/HttpFixture.h"

#include "api/FMFriendAPIs.h"
#include "api/FMFriendTagManager.h"
#include "api/TestFriendsService.h"
#include "contacts/FMNewFriendManager.h"
#include "contacts/FMNickManager.h"
#include "foundation/FMNotification.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMUserDefault.h"
#include "foundation/JXConstant.h"
#include "storage/FMMessageSender.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }

namespace friends_test {

using httptest::waitUntil;

inline QString L(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }

// Delayed steps run only when the test moves the clock, in due order; the
// delays asked for are kept.
struct ManualFriendClock final : quibtest::ManualClock {
    QList<int> delays; // every delay asked for, in ms

    std::shared_ptr<Timer> schedule(double seconds, bool repeats, std::function<void()> action) override {
        delays << int(std::lround(seconds * 1000.0));
        return quibtest::ManualClock::schedule(seconds, repeats, std::move(action));
    }
};

// What went out over the IM session.
struct SentLog final : FMMessageSender {
    QList<std::shared_ptr<JXMessageObject>> sent;
    void sendMessage(const std::shared_ptr<JXMessageObject>& m, const QString&) override { sent << m; }
    QList<int> types() const {
        QList<int> out;
        for (const auto& m : sent) out << m->typeValue();
        return out;
    }
};

// The screens, with the success overlay recorded too.
struct FriendsUi final : httptest::UiLog {
    void hudShowSuccess(const QString& t) override { events << "hudSuccess:" + t; }
};

// Counts values of one subject.
struct SubjectLog {
    explicit SubjectLog(FMSubject& subject) {
        token = subject.subscribe([this](const QVariant& v) { values << v; });
    }
    int count() const { return int(values.size()); }
    QList<QVariant> values;
    FMSubscription token;
};

// Counts posts of one named notification.
struct PostLog {
    explicit PostLog(const QString& name) {
        token = FMNotificationCenter::defaultCenter().addObserver(name, [this](const FMNotificationInfo& n) {
            objects << n.object;
        });
    }
    int count() const { return int(objects.size()); }
    QList<QVariant> objects;
    FMSubscription token;
};

// Numeric user ids no other test process uses.
inline QString uniqueId() {
    static std::atomic<int> counter{0};
    return QString::number(300000000LL + qint64(QCoreApplication::applicationPid() % 100000) * 1000 + ++counter);
}

// The outcome of one endpoint run as its caller heard it.
struct Heard {
    QList<FMAPIResult> results;
    QStringList callbacks; // "success", "error", "failed"
    QVariant successData;
    bool done() const { return !results.isEmpty(); }
};

class FriendsTest : public ::testing::Test {
protected:
    quibtest::TestApiServer server;
    std::unique_ptr<quibtest::TestFriendsService> service;
    FriendsUi ui;
    FMScopedWiring<FMUserInterface> uiWiring{&ui};
    quibtest::ReportsShown uiWiringReports;
    std::shared_ptr<ManualFriendClock> clockSource = std::make_shared<ManualFriendClock>();
    ManualFriendClock& clock = *clockSource;
    JXTimerSource::Installed clockInstalled{clockSource};
    SentLog out;
    FMScopedWiring<FMMessageSender> senderWiring{&out};
    quibtest::SignedIn signedIn;
    QString me;

    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.setApiKey(FMRequestSigning::clientApiKey());
        versionManage::sharedInstance()->didReceive(
            QVariantMap{{"apiUrl", server.apiBaseUrl()}, {"uploadUrl", server.uploadBaseUrl()}, {"uploadType", "local"}});
        JXSessionSecrets::setUseKeychain(false);
        QSettings().clear();
        FMRequestSigning::setLocalTimeSource({});
        JXServer::sharedInstance()->destroyInstance();
        service = std::make_unique<quibtest::TestFriendsService>(server);
        me = uniqueId();
        signInAs(me, "tok-" + me);
    }

    void TearDown() override {
        JXServer::sharedInstance()->destroyInstance();
        if (const auto names = FMSingletonSlot<FMNickManager>::peek()) names->destroyInstance();
        if (const auto requests = FMSingletonSlot<FMNewFriendManager>::peek()) requests->destroyInstance();
        if (const auto tags = FMSingletonSlot<FMFriendTagManager>::peek()) tags->destroyInstance();
        FDBDatabase::shared()->close();
        FDBDatabase::shared()->setAccountId(QString());
    }

    // The account both the HTTP session and the store speak for.
    void signInAs(const QString& id, const QString& token) {
        const QByteArray key("0123456789abcdef");
        auto s = JXServer::sharedInstance();
        s->setAccessToken(token);
        s->signingContext().setUserId(id);
        s->httpKey = QString::fromLatin1(key.toBase64());
        JXSessionSecrets::setValue(JXSessionSecrets::kToken, token);
        FMUserDefault::setObject(id, "myUserId");
        server.addSession(token, id, key);
        service->addSession(token, id);
        signedIn.account.id = id;
        signedIn.account.nick = "nick-" + id;
        FMFileManager::sharedManager()->setFileDBPath(QString());
        FDBDatabase::shared()->close();
        FDBDatabase::shared()->setAccountId(id);
    }

    // A fresh account, hence a fresh database.
    void freshAccount() {
        me = uniqueId();
        signInAs(me, "tok-" + me);
    }

    // Runs an endpoint and waits for the caller's one outcome.
    std::shared_ptr<Heard> run(const std::shared_ptr<FMAPIRequest>& api, bool wait = true) {
        auto heard = std::make_shared<Heard>();
        api->completion = [heard](const FMAPIResult& r) {
            heard->results << r;
            const QString name = quibtest::outcomeName(r);
            if (!name.isEmpty()) heard->callbacks << name;
            if (r.isSuccess()) heard->successData = r.data;
        };
        api->request()();
        if (wait) {
            EXPECT_TRUE(waitUntil([&] { return heard->done(); }));
        }
        return heard;
    }

    // A stored friend row.
    static std::shared_ptr<FMUserModel> storeFriend(const QString& id, int status, const QString& nick = QString(),
                                                    int userType = 0) {
        auto u = std::make_shared<FMUserModel>();
        u->userId = id;
        u->status = status;
        u->setUserType(userType);
        if (!nick.isEmpty()) u->setUserNickname(nick);
        EXPECT_TRUE(u->FDB_write());
        return u;
    }
    static std::shared_ptr<FMUserModel> row(const QString& id) { return FDBModel::FDB_read<FMUserModel>(id); }
    static QVariant column(const QString& id, const QString& name) {
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("select \"%1\" as v from friend where userId=?").arg(name), {id});
        return rows && !rows->isEmpty() ? rows->first().value("v") : QVariant();
    }
};

} // namespace friends_test
