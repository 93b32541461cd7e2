#pragma once

// One signed-in account (Ann) with its account session and IM login against
// the test servers on 127.0.0.1: the login, friends and room services share
// the API server. Bob is Ann's friend on the server and in Ann's store;
// Carol is a stranger. Screens are made the way their openers make them,
// with the session.

#include "login/LoginFixture.h"

#include "api/FMAppConfigAPI.h"
#include "api/FMFriendAPIs.h"
#include "api/FMFriendServerService.h"
#include "api/TestFriendsService.h"
#include "api/TestRoomService.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMReachability.h"
#include "im/JXXMPP.h"
#include "im/TestIMServer.h"
#include "session/FMAccountSession.h"
#include "session/GroupServices.h"
#include "session/StoreServices.h"
#include "storage/FMMessageSender.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QWidget>

namespace cardstest {

using namespace logintest;

inline QString L(const char* key) { return tr(QString::fromUtf8(key)); }

inline std::shared_ptr<FMUserModel> stored(const QString& id) { return FDBModel::FDB_read<FMUserModel>(id); }

// Saves a picture of a window when QUIB_SCREENSHOT_DIR is set.
inline void shoot(QWidget* window, const QString& name) {
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    window->grab().save(QDir(dir).filePath(name + ".png"));
}

// What the last step set off is over: the client's requests answered and
// the loop idle after them.
inline void settle() { EXPECT_TRUE(quibtest::waitSettled()) << "requests still out"; }

class CardsTest : public LoginTest {
protected:
    quibtest::TestIMServer im;
    std::unique_ptr<quibtest::TestFriendsService> friends;
    std::unique_ptr<quibtest::TestRoomService> rooms;
    // What the application's composition installs for these paths.
    FMScopedWiring<FMMessageSender> sender{&storeMessageSender()};
    FMScopedWiring<FMFriendServerLink> friendServer{&FMFriendServerService::shared()};
    GroupServices groupServices;
    FMScopedWiring<FMGroupRooms> roomsWired{&groupServices};
    std::unique_ptr<FMAccountSession> session;
    TestLoginService::Account* ann = nullptr;
    TestLoginService::Account* bob = nullptr;
    TestLoginService::Account* carol = nullptr;

    void SetUp() override {
        LoginTest::SetUp();
        ASSERT_TRUE(im.start());
        server.setImPort(im.port());
        service->sessionIssued = [this](const TestLoginService::Session& s) { im.addAccount(s.userId, s.token); };
        friends = std::make_unique<quibtest::TestFriendsService>(server, service.get());
        rooms = std::make_unique<quibtest::TestRoomService>(server);
        rooms->membershipChanged = [this](const QString& jid, const QString& userId, bool joined) {
            if (joined) im.addRoomMember(jid, userId);
        };
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        fetchAppConfig();
        if (HasFatalFailure()) return;

        ann = &addAccount(true);
        bob = &addAccount(true);
        carol = &addAccount(true);
        for (auto* a : {ann, bob, carol}) {
            friends->setNickname(a->userId, a->nickname);
            rooms->setNickname(a->userId, a->nickname);
        }
        friends->setRelation(ann->userId, bob->userId, 2);
        friends->setRelation(bob->userId, ann->userId, 2);
        open(*ann);
        ASSERT_TRUE(run(std::make_shared<FMGetFriendListAPI>()).isSuccess());
        ASSERT_TRUE(stored(bob->userId));
        ASSERT_EQ(stored(bob->userId)->status, 2);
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
        settle(); // the endpoint's own success steps run after the completion
        return result.value_or(FMAPIResult{});
    }

    int count(const QString& action) const {
        int n = 0;
        for (const auto& r : server.requests())
            if (r.action == action) ++n;
        return n;
    }
};

} // namespace cardstest
