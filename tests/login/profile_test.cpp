// "user/get" for the signed-in account and for others, the privacy switches
// and the encryption's requests.
#include "LoginFixture.h"
#include "support/EndpointOutcome.h"
#include "foundation/FMChanges.h"

#include "api/FMAppConfigAPI.h"
#include "api/FMGetUserInfoAPI.h"
#include "api/FMLoginRecord.h"
#include "api/FMSetSettingAPI.h"
#include "storage/FMUserModel.h"
#include "foundation/FMNotification.h"
#include "session/EncryptionServices.h"
#include "storage/FMAccountProfile.h"

#include <QJsonObject>

using namespace logintest;

namespace {

// Starts a request and returns at once; the outcome fills in when the reply comes, so callers wait
// on done(). The completion shares ownership of the outcome, which therefore outlives this call
// and a caller that has stopped waiting. Results without an outcome name are not logged. Each
// named one is appended, so comparing the log with a one-element list also catches a second
// callback.
template <class T>
std::shared_ptr<Outcome> run(const std::shared_ptr<T>& api) {
    auto out = std::make_shared<Outcome>();
    api->completion = [out](const FMAPIResult& r) {
        const QString name = quibtest::outcomeName(r);
        if (!name.isEmpty()) out->log << name;
        if (name == "success") out->data = r.data;
        if (name == "error") out->errorReply = r.error.userInfo;
    };
    // request() gives back something callable; the second pair of parentheses is what starts it.
    api->request()();
    return out;
}

// Blocks until the request has ended, but a timeout is a non-fatal failure, so the returned
// outcome may then have an empty log. Callers compare the log with "success".
std::shared_ptr<Outcome> getUser(const QString& userId) {
    auto api = std::make_shared<FMGetUserInfoAPI>();
    api->userId = userId;
    auto out = run(api);
    EXPECT_TRUE(waitUntil([&] { return out->done(); }));
    return out;
}

// The fields of a request besides the common ones and the signature.
QStringList ownFields(const RecordedRequest& r) {
    // Gives "name=value" texts in the order of the request, for example "friendsVerify=1".
    // Comparing the whole list proves that no further field was sent.
    QStringList out;
    for (const auto& p : r.params)
        if (!QStringList{"clientVersion", "language", "access_token", "salt", "secret"}.contains(p.first))
            out << p.first + "=" + p.second;
    return out;
}

// Records what the app announces from the moment it is constructed, so it has to be created before
// the action under test. Both handlers capture this, so the object must stay where it was made and
// not be copied or moved.
struct Signals {
    QVariantList userInfo;
    int loginInfo = 0;
    FMSubscription a, b;
    Signals() {
        const auto hub = FMNotification::sharedInstance();
        a = hub->userInfoDidChangeSubject().subscribe([this](const QVariant& v) { userInfo << v; });
        // The account's own record: its typed contact change.
        b = FMChangeHub::shared().contacts().subscribe([this](const FMContactUpdate& u) {
            // Contact changes of other users pass through the same hub. The check for an empty id
            // keeps out a change without a user, which would otherwise match an account whose id
            // is empty too.
            if (!u.userId.isEmpty() && u.userId == FMAccount::get().userId()) ++loginInfo;
        });
    }
};

// What the endpoints handed the shared login record.
struct LoginRecordLog : FMLoginRecord {
    QList<QPair<QVariantMap, QString>> fills;
    void fillLoginModel(const QVariantMap& d, const QString& api) override { fills << qMakePair(d, api); }
};

// The users whose cached display names were dropped: each id gets a cached
// name first, and an id whose entry is gone was dropped (in the given order).
struct NickDrops {
    // Create it before the action and ask dropped() afterwards. The constructor replaces the whole
    // shared cache with one "id|probe" entry per user, so two of these at once would disturb each
    // other. With ids x and y and only y's entry gone, dropped() gives {y}. The result follows the
    // given order and says nothing about the order of the drops.
    QStringList ids;
    explicit NickDrops(QStringList users) : ids(std::move(users)) {
        QHash<QString, QString> cache;
        for (const QString& id : ids) cache.insert(id + "|probe", "cached");
        FMNickManager::sharedInstance()->setIsGetDict(cache);
    }
    QStringList dropped() const {
        QStringList out;
        const auto cache = FMNickManager::sharedInstance()->isGetDict();
        for (const QString& id : ids)
            if (!cache.contains(id + "|probe")) out << id;
        return out;
    }
};

// Builds a private key in the form the profile carries: the Base64 text is decoded to bytes,
// encrypted with AES under the MD5 of the password, and encoded as Base64 again. The client can
// unwrap it only with the same password.
QString wrapForService(const QString& privateKeyBase64, const QString& password) {
    return QString::fromLatin1(TestLoginService::aesEncrypt(QByteArray::fromBase64(privateKeyBase64.toLatin1()),
                                                            httptest::md5(password))
                                   .toBase64());
}

} // namespace

class Profile : public LoginTest {};

TEST_F(Profile, OwnProfileInstallsTheMessageKeysAndRefreshesTheSignedInUser) {
    if (!haveKeyring()) GTEST_SKIP() << "no test Secret Service";
    // Set ahead of the sign-in, whose own "user/get" is what installs the keys checked below.
    secureChat = true;
    auto& a = addAccount(true);
    JXMsgUtil keys;
    ASSERT_TRUE(keys.generatekeyPairsDH());
    ASSERT_TRUE(keys.generatekeyPairsRSA());
    // The public keys go as they are, the private ones wrapped with the account's password. That
    // lets the test compare the installed keys with the plain originals.
    a.profile = QJsonObject{{"dhMsgPublicKey", keys.dhPublicKey()},
                            {"dhMsgPrivateKey", wrapForService(keys.dhPrivateKey(), a.password)},
                            {"rsaMsgPublicKey", keys.rsaPublicKey()},
                            {"rsaMsgPrivateKey", wrapForService(keys.rsaPrivateKey(), a.password)},
                            {"description", "about me"}};
    // The server gives the switches as numbers; the signed-in user holds them as booleans, so 1 is
    // expected as true and 0 as false.
    a.settings = QJsonObject{{"friendsVerify", 1}, {"multipleDevices", 1}, {"phoneSearch", 0}};
    LoginRecordLog record;
    // Puts the log in place of the login record until the end of the test. The log is declared
    // first, so it is destroyed after the wiring that points to it.
    FMScopedWiring<FMLoginRecord> recordWiring(&record);
    const auto& loginRecord = record.fills;
    // The cached name has to be there before signing in, because the profile fetched during the
    // sign-in is what drops it.
    NickDrops drops({a.userId});
    Signals sig;

    signIn(a);
    const QStringList nickDrops = drops.dropped();

    const auto held = JXMsgUtil::sharedManager();
    // The original private key was never handed to the client directly. Equality here means the
    // wrapped one was decrypted with the typed password.
    EXPECT_EQ(held->dhPrivateKey(), keys.dhPrivateKey());
    EXPECT_EQ(held->dhPublicKey(), keys.dhPublicKey());
    EXPECT_EQ(held->rsaPrivateKey(), keys.rsaPrivateKey());
    EXPECT_EQ(held->rsaPublicKey(), keys.rsaPublicKey());
    EXPECT_TRUE(JXServer::sharedInstance()->temporaryPWD().isEmpty()) << "cleared once the keys are unwrapped";

    const auto me = FMAccountProfile::current();
    EXPECT_TRUE(me->friendsVerify);
    EXPECT_TRUE(me->multipleDevices);
    EXPECT_FALSE(me->phoneSearch);
    EXPECT_EQ(me->userDescription, "about me");
    EXPECT_EQ(me->userNickname(), a.nickname);
    EXPECT_EQ(me->password, a.password) << "the profile's password never reaches the signed-in user";
    EXPECT_EQ(QSettings().value("myUserNickname").toString(), a.nickname);

    // The login record: first from the login result, then from the profile
    // without its secrets.
    ASSERT_EQ(loginRecord.size(), 2);
    // The login result is recorded with an empty endpoint name, which tells it apart from the
    // profile that follows under "user/get".
    EXPECT_EQ(loginRecord[0].second, "");
    EXPECT_EQ(loginRecord[1].second, "user/get");
    EXPECT_FALSE(loginRecord[1].first.contains("password"));
    EXPECT_FALSE(loginRecord[1].first.contains("userKey"));
    EXPECT_TRUE(loginRecord[1].first.contains("dhMsgPublicKey"));
    EXPECT_EQ(nickDrops, QStringList{a.userId});
    // For the own account the signal carries just the user id as text. For other users it carries
    // the whole record.
    ASSERT_EQ(sig.userInfo.size(), 1);
    EXPECT_EQ(sig.userInfo[0].typeId(), QMetaType::QString);
    EXPECT_EQ(sig.userInfo[0].toString(), a.userId);
    // The own profile is no row of table "friend".
    EXPECT_EQ(FDBModel::FDB_read<FMUserModel>(a.userId), nullptr);
}

TEST_F(Profile, OwnProfileIsTheInstalledAccountsNotTheUserDefaultsOne) {
    const auto& a = addAccount(true);
    signIn(a);   // the user defaults name a
    const QString other = uniqueUserId();
    struct Row {
        QString requested;
        QString description;
        bool own;
    };
    // The first row asks for the user the defaults still name, the second for the user the
    // installed identity names. Both requests succeed, but only the second reply may change the
    // signed-in user's description.
    for (const Row& row : {Row{a.userId, "not applied", false}, Row{other, "applied", true}}) {
        SCOPED_TRACE(row.requested.toStdString());
        // The account the session speaks for is the other user.
        quibtest::FixedIdentity account(other, QString());
        // Scoped to the round, so the identity is put back before the account object it points to
        // goes away.
        FMScopedWiring<FMIdentity> accountWiring(&account);
        service->setProfile(row.requested,
                            QJsonObject{{"userId", row.requested}, {"description", row.description}});
        // Read anew in each round: the first must leave this value as it is, the second must
        // replace it with "applied".
        const QString before = FMAccountProfile::current()->userDescription;
        EXPECT_EQ(getUser(row.requested)->log, QStringList{"success"});
        EXPECT_EQ(FMAccountProfile::current()->userDescription, row.own ? row.description : before);
    }
}

TEST_F(Profile, OtherUsersUpdateOnlyTheirOwnExistingRow) {
    const auto& a = addAccount(true);
    signIn(a);
    // Three situations: a friend with a stored row, a stranger without one, and a user whose
    // profile comes back under the friend's id.
    const QString friendId = uniqueUserId(), strangerId = uniqueUserId(), liarId = uniqueUserId();
    FMUserModel row;
    row.userId = friendId;
    row.setUserNickname("old name");
    // The reply below has no status, so this 2 shows whether the row is updated field by field or
    // replaced as a whole.
    row.status = 2;
    ASSERT_TRUE(row.FDB_write());
    // The id is sent as a number here and as text for the others. The numeric form must still find
    // the row stored under the text id.
    service->setProfile(friendId, QJsonObject{{"userId", friendId.toLongLong()}, {"nickname", "new name"},
                                              {"description", "d"}});
    service->setProfile(strangerId, QJsonObject{{"userId", strangerId}, {"nickname", "stranger"}});
    service->setProfile(liarId, QJsonObject{{"userId", friendId}, {"nickname", "hijacked"}});
    NickDrops drops({friendId, strangerId, liarId});
    Signals sig;

    EXPECT_EQ(getUser(friendId)->log, QStringList{"success"});
    // Read back from the database, since the local row object keeps its old name whatever the
    // request does.
    auto stored = FDBModel::FDB_read<FMUserModel>(friendId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->userNickname(), "new name");
    EXPECT_EQ(stored->userDescription, "d");
    EXPECT_EQ(stored->status, 2) << "fields the reply lacks stay";

    EXPECT_EQ(getUser(strangerId)->log, QStringList{"success"});
    EXPECT_EQ(FDBModel::FDB_read<FMUserModel>(strangerId), nullptr) << "a user without a row is not added";

    EXPECT_EQ(getUser(liarId)->log, QStringList{"success"});
    EXPECT_EQ(FDBModel::FDB_read<FMUserModel>(friendId)->userNickname(), "new name")
        << "a reply naming another user does not overwrite that user's row";
    EXPECT_EQ(FDBModel::FDB_read<FMUserModel>(liarId), nullptr);

    // Each is signalled with its record; the display names are dropped first.
    ASSERT_EQ(sig.userInfo.size(), 3);
    const auto first = sig.userInfo[0].value<std::shared_ptr<FMUserModel>>();
    const auto second = sig.userInfo[1].value<std::shared_ptr<FMUserModel>>();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->userNickname(), "new name");
    EXPECT_EQ(second->userId, strangerId);
    const QStringList nickDrops = drops.dropped();
    // liarId is in the list although its reply named the friend: the cached name is dropped for
    // the id that was asked for.
    EXPECT_EQ(nickDrops, (QStringList{friendId, strangerId, liarId}));

    // An empty profile changes nothing but still reaches the caller; the
    // signed-in user is untouched by other users' profiles.
    service->setProfile(friendId, QJsonObject{});
    EXPECT_EQ(getUser(friendId)->log, QStringList{"success"});
    EXPECT_EQ(FDBModel::FDB_read<FMUserModel>(friendId)->userNickname(), "new name");
    EXPECT_EQ(FMAccountProfile::current()->userId, a.userId);
}

TEST_F(Profile, EncryptionUserInfoRequestsGoToUserGet) {
    const auto& a = addAccount(true);
    signIn(a);
    const QString other = uniqueUserId();
    service->setProfile(other, QJsonObject{{"userId", other}});
    int done = 0;
    EncryptionServices services;
    // The callback captures the counter by reference, so the waits below must see it run before
    // the test returns.
    services.requestUserInfo(other, [&] { ++done; });
    ASSERT_TRUE(waitUntil([&] { return done > 0; }));
    EXPECT_EQ(server.lastRequest("user/get")->param("userId"), other);
    // Refused requests end it too, once.
    services.requestUserInfo(uniqueUserId(), [&] { ++done; });
    ASSERT_TRUE(waitUntil([&] { return done > 1; }));
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(done, 2);
    // The typed password the encryption reads is the facade's.
    JXServer::sharedInstance()->setTemporaryPWD("typed");
    // Set through one object and read through the other, then cleared the opposite way: both work
    // on the same password.
    EXPECT_EQ(FMAccount::get().temporaryPassword(), "typed");
    FMAccount::get().setTemporaryPassword(QString());
    EXPECT_TRUE(JXServer::sharedInstance()->temporaryPWD().isEmpty());
}

TEST_F(Profile, TheEncryptionsKeyAsksShowNoWaitingAndTheirRefusalTellsNobody) {
    const auto& a = addAccount(true);
    signIn(a);
    // The service refuses each, as a busy one would.
    for (const char* action : {"user/get", "authkeys/getDHMsgKeyList", "room/get"})
        server.setHandler(action, [](const quibtest::RecordedRequest&) {
            return quibtest::CannedReply::error(100500, "busy now");
        });
    EncryptionServices services;
    struct Case {
        const char* what;
        // The closures use the services object by reference and are called while it is still in
        // scope. The user case passes an empty callback, so the request must cope with having
        // nobody to tell.
        std::function<void()> ask;
        QString action;
    };
    const QList<Case> cases = {
        {"a user's new keys", [&] { services.requestUserInfo(uniqueUserId(), {}); }, "user/get"},
        {"a friend's key list", [&] { services.requestDHPublicKeyList(uniqueUserId()); }, "authkeys/getDHMsgKeyList"},
        {"a group's room key", [&] { services.requestGroupInfo("6a1f0c"); }, "room/get"},
    };
    for (const Case& c : cases) {
        // Signing in and the earlier rounds may have left events behind; from here the list
        // belongs to this one request.
        ui.events.clear();
        // The sign-in already fetched "user/get", so a request of that name is on record before
        // the first case asks. Waiting for more than this number avoids taking the old one for the
        // new.
        const auto before = server.requestsFor(c.action).size();
        c.ask();
        EXPECT_TRUE(waitUntil([&] { return server.requestsFor(c.action).size() > before; })) << c.what;
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(ui.events.join(", ").toStdString(), "") << c.what << ": nothing waits on screen, nothing is told";
    }
}

class Settings : public LoginTest {};

TEST_F(Settings, EachSwitchSendsOneFieldAndUpdatesTheUserAfterTheServerAccepted) {
    auto& a = addAccount(true);
    signIn(a);
    // The position in this list is the setType value: 0 stands for "isTyping", 1 for
    // "friendsVerify", up to 6 for "multipleDevices". Reordering it would break the loop below.
    const QStringList fields{"isTyping", "friendsVerify", "phoneSearch", "nameSearch",
                             "beInvitedJoinRoom", "hiding", "multipleDevices"};
    const auto me = FMAccountProfile::current();
    Signals sig;
    for (quint64 type = 0; type < 7; ++type) {
        for (bool open : {true, false}) {
            SCOPED_TRACE(QString("%1=%2").arg(fields[type]).arg(open).toStdString());
            const QByteArray field = fields[type].toLatin1();
            // Starting from the opposite value makes both later checks mean something: the old
            // value must still be there right after the call, and the new one must be there after
            // the reply.
            me->setValue(field.constData(), !open);
            auto api = std::make_shared<FMSetSettingAPI>();
            api->setType = type;
            api->isOpen = open;
            const int before = sig.loginInfo;
            auto out = run(api);
            EXPECT_EQ(me->value(field.constData()).toBool(), !open) << "not before the reply";
            ASSERT_TRUE(waitUntil([&] { return out->done(); }));
            EXPECT_EQ(out->log, QStringList{"success"});
            const auto r = *server.lastRequest("user/settings/update");
            // Exactly one field besides the common ones, for example "phoneSearch=0". The other
            // six switches are not sent along.
            EXPECT_EQ(ownFields(r), QStringList{fields[type] + "=" + (open ? "1" : "0")});
            EXPECT_EQ(r.verdict, quibtest::SignatureVerdict::Valid);
            EXPECT_EQ(me->value(field.constData()).toBool(), open);
            // This is the test server's copy of the account, held by reference, so it shows what
            // the server took over and not what the client believes.
            EXPECT_EQ(a.settings.value(fields[type]).toInt(), open ? 1 : 0);
            // One contact change for the own account per accepted switch; the count was taken
            // before the request.
            EXPECT_EQ(sig.loginInfo, before + 1);
        }
    }

    // A refused switch leaves the user as it was.
    me->friendsVerify = false;
    // The switch is false locally and the request asks for true, so a change made despite the
    // refusal would show.
    server.queueReply("user/settings/update", CannedReply::error(1000001, "服务器繁忙"));
    auto api = std::make_shared<FMSetSettingAPI>();
    api->setType = FMSetSettingAPI::SetTypeFriendsVerify;
    api->isOpen = true;
    auto out = run(api);
    ASSERT_TRUE(waitUntil([&] { return out->done(); }));
    EXPECT_EQ(out->log, QStringList{"error"});
    EXPECT_FALSE(me->friendsVerify);

    // Outside 0 to 6 nothing is sent and nobody is called back.
    const auto sent = server.requests().size();
    api = std::make_shared<FMSetSettingAPI>();
    // 7 is the first value past the list. No reply can be awaited here, so the test waits for
    // things to settle and then compares the total of requests with the number before.
    api->setType = 7;
    out = run(api);
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_TRUE(out->log.isEmpty());
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(Settings, ConfigEndpointSendsItsFlag) {
    // A standing reply, used by both rounds. Its apiUrl is the test server's own address.
    server.setReply("config", CannedReply::ok(QJsonObject{{"apiUrl", server.apiBaseUrl()}}));
    for (bool flag : {true, false}) {
        auto api = std::make_shared<FMAppConfigAPI>();
        api->isRequested = flag;
        auto out = run(api);
        ASSERT_TRUE(waitUntil([&] { return out->done(); }));
        EXPECT_EQ(out->log, QStringList{"success"});
        const auto r = *server.lastRequest("config");
        EXPECT_EQ(r.method, "POST");
        // The boolean has to travel as "1" or "0", and as the one field of its own in the request.
        EXPECT_EQ(ownFields(r), QStringList{QString("isRequested=") + (flag ? "1" : "0")});
    }
}
