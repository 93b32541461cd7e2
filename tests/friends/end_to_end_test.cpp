// Two accounts over the test servers on 127.0.0.1, each signed in through
// its own account session in turn (one store per process): a friend request,
// its acceptance, tags, the blacklist and a delete, each side seeing what
// the other did through the IM server's held messages.
#include "login/LoginFixture.h"

#include "api/FMAppConfigAPI.h"
#include "foundation/FMChanges.h"
#include "api/FMFriendAPIs.h"
#include "api/FMFriendServerService.h"
#include "api/FMFriendTagManager.h"
#include "api/TestFriendsService.h"
#include "contacts/FMFriendServer.h"
#include "contacts/FMNewFriendManager.h"
#include "foundation/FMNotificationCenter.h"
#include "contacts/JXFriendObject.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMReachability.h"
#include "im/JXXMPP.h"
#include "im/TestIMServer.h"
#include "session/FMAccountSession.h"
#include "session/StoreServices.h"
#include "storage/FDBTableName.h"
#include "storage/FMFriendTagModel.h"
#include "storage/FMMessageManager.h"
#include "storage/FMMessageSender.h"
#include "storage/FMMessageTexts.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXUserObject.h"

using namespace logintest;

inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }

namespace {

std::shared_ptr<FMUserModel> friendRow(const QString& id) { return FDBModel::FDB_read<FMUserModel>(id); }
int friendStatus(const QString& id) {
    const auto r = friendRow(id);
    return r ? int(r->status) : -99;
}
int requestStatus(const QString& id) {
    const auto r = JXFriendObject::requestOf(id);
    return r ? int(r->status) : -99;
}

} // namespace

class FriendsEndToEnd : public LoginTest {
protected:
    quibtest::TestIMServer im;
    std::unique_ptr<quibtest::TestFriendsService> friends;
    // What the application's composition installs for these paths.
    FMScopedWiring<FMMessageSender> sender{&storeMessageSender()};
    FMScopedWiring<FMFriendServerLink> friendServer{&FMFriendServerService::shared()};
    std::unique_ptr<FMAccountSession> session;

    void SetUp() override {
        LoginTest::SetUp();
        ASSERT_TRUE(im.start());
        server.setImPort(im.port());
        service->sessionIssued = [this](const TestLoginService::Session& s) { im.addAccount(s.userId, s.token); };
        friends = std::make_unique<quibtest::TestFriendsService>(server, service.get());
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        fetchAppConfig();
    }
    void TearDown() override {
        if (session) session->end();
        session.reset();
        im.stop();
        LoginTest::TearDown();
    }

    // Signs the account in over HTTP and opens its account session and IM login.
    void open(const TestLoginService::Account& a) { openSession(session, a); }

    template <class T>
    FMAPIResult run(std::shared_ptr<T> api) {
        std::optional<FMAPIResult> result;
        api->completion = [&](const FMAPIResult& r) { result = r; };
        api->request()();
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 10000));
        return result.value_or(FMAPIResult{});
    }

    // Every sent message acknowledged by the IM server.
    void waitSent() {
        ASSERT_TRUE(waitUntil([&] { return session->im()->poolSend().isEmpty(); }, 10000));
    }
};

TEST_F(FriendsEndToEnd, RequestAcceptTagBlacklistAndDelete) {
    const auto& alice = addAccount(true);
    const auto& bob = addAccount(true);
    const QString a = alice.userId, b = bob.userId;

    // Alice asks Bob, who wants to approve his friends.
    open(alice);
    auto ask = std::make_shared<FMAddFriendAPI>();
    ask->toUserId = b;
    ask->toUserNickName = bob.nickname;
    ask->fromAddType = 3;
    ASSERT_TRUE(run(ask).isSuccess());
    ASSERT_TRUE(waitUntil([&] { return requestStatus(b) == 1; }, 10000)) << "own request acknowledged";
    EXPECT_EQ(friendStatus(b), 1);

    // Bob finds the request waiting and accepts it.
    open(bob);
    ASSERT_TRUE(waitUntil([&] { return JXFriendObject::requestOf(a) != nullptr; }, 10000));
    EXPECT_EQ(requestStatus(a), 0);
    EXPECT_EQ(FMNewFriendManager::sharedInstance()->msgNumber(), 1);
    EXPECT_NE(friendStatus(a), 2) << "a greeting alone makes no friend";
    auto accept = std::make_shared<FMAddFriendAPI>();
    accept->toUserId = a;
    accept->toUserNickName = alice.nickname;
    ASSERT_TRUE(run(accept).isSuccess());
    waitSent();
    ASSERT_TRUE(waitUntil([&] { return requestStatus(a) == 2; }, 10000));
    EXPECT_EQ(friendStatus(a), 2);

    // Alice hears of it and becomes Bob's friend too.
    open(alice);
    ASSERT_TRUE(waitUntil([&] { return requestStatus(b) == 2 && friendStatus(b) == 2; }, 10000))
        << requestStatus(b) << " " << friendStatus(b);
    ASSERT_TRUE(run(std::make_shared<FMGetFriendListAPI>()).isSuccess());
    EXPECT_EQ(friendStatus(b), 2) << "the server's list agrees";

    // A tag with Bob in it, then Bob taken out of it.
    auto tags = FMFriendTagManager::sharedInstance();
    tags->friendTagAdd("Close");
    ASSERT_TRUE(waitUntil([&] { return tags->getFriendTagListFromSQL().size() == 1; }, 10000));
    const QString tagId = tags->getFriendTagListFromSQL().first()->groupId;
    tags->friendTagUpdateTagUserList(tagId, b);
    ASSERT_TRUE(waitUntil([&] { return tags->getFriendTagListFromSQL().first()->userIdList == b; }, 10000));
    tags->friendTagUpdateFriendToUserId(b, QString(""));
    ASSERT_TRUE(waitUntil([&] { return tags->getFriendTagListFromSQL().first()->userIdList.isEmpty(); }, 10000))
        << tags->getFriendTagListFromSQL().first()->userIdList;
    EXPECT_TRUE(friends->tags(a).first().userIds.isEmpty());

    // Blacklisted and released again.
    auto block = std::make_shared<FMFriendAddBlackListAPI>();
    block->toUserId = b;
    ASSERT_TRUE(run(block).isSuccess());
    waitSent();
    EXPECT_EQ(friendStatus(b), -1);
    auto release = std::make_shared<FMFriendRemoveBlackListAPI>();
    release->toUserId = b;
    ASSERT_TRUE(run(release).isSuccess());
    waitSent();
    EXPECT_EQ(friendStatus(b), 2);

    // Deleted: the notice goes half a second after the reply.
    auto remove = std::make_shared<FMDeleteFriendAPI>();
    remove->toUserId = b;
    ASSERT_TRUE(run(remove).isSuccess());
    EXPECT_EQ(friendStatus(b), -99);
    // Bob is away: the server holds the blacklist, release and delete notices.
    ASSERT_TRUE(waitUntil([&] { return im.offlineQueued(b) == 3; }, 10000)) << im.offlineQueued(b);
    waitSent();
    EXPECT_EQ(friends->relation(a, b), nullptr);

    // Bob's side: blocked, released, then deleted; the chat shows the notice.
    QList<std::shared_ptr<JXMessageObject>> announced;
    const auto token = FMChangeHub::shared().messages().subscribe([&](const FMMessageUpdate& u) {
        if (!u.has(FMMessageUpdate::New)) return;
        const auto m = u.record.value<std::shared_ptr<JXMessageObject>>();
        if (m && m->typeValue() == 505) announced << m;
    });
    open(bob);
    ASSERT_TRUE(waitUntil([&] { return !announced.isEmpty(); }, 10000));
    EXPECT_EQ(friendStatus(a), -99) << "Bob's friend row of Alice is gone";
    const QString table = FDBTableName::messageTable(a);
    if (FDBModel::tableExists(table)) {
        const auto live = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("select count(*) as n from \"%1\" where isDelete=0").arg(table));
        ASSERT_TRUE(live);
        EXPECT_EQ(live->first().value("n").toInt(), 0) << "the chat with Alice is cleared";
    }
    EXPECT_EQ(FMMessageManager::getLastContent(*announced.first()),
              FMMessageTexts::Lf("%@已删除了我", {announced.first()->fromUserName}));
    EXPECT_FALSE(announced.first()->fromUserName.isEmpty());
    EXPECT_EQ(announced.first()->fromUserId(), a);
}
