// The recent-list and roaming-history endpoints against the test API server.
#include "ApiStoreTestSupport.h"

#include "api/FMHistoryAPI.h"
#include "foundation/FMUserDefault.h"
#include "storage/FMUserModel.h"
#include "storage/JXSeqNoModel.h"
#include "storage/JXUserObject.h"
#include "storage/FMAccountProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

using namespace seq_test;

namespace {

// The fixed present, in seconds. The requests get it through their clock, so the expected times
// can be worked out exactly.
constexpr double kNow = 1700001000.0;

// Stands in for the room side and counts how often the rooms are joined.
struct RoomJoins : FMHistoryLinks {
    int joins = 0;
    void joinAllRooms() override { ++joins; }
};

} // namespace

class HistoryEndpointTest : public ApiStoreTest {
protected:
    // The window is a shared instance, so it is closed here in case it was left open. The empty
    // list is the default answer for tests that set no other.
    void SetUp() override {
        ApiStoreTest::SetUp();
        JXLastListWindow::sharedInstance()->close();
        api.setReply("tigase/getLastChatList", quibtest::CannedReply::ok(QJsonArray{}));
    }
    void TearDown() override {
        JXLastListWindow::sharedInstance()->destroyInstance();
        ApiStoreTest::TearDown();
    }
    // Declared before the wiring that holds its address, so it is destroyed after it.
    RoomJoins rooms;
    FMScopedWiring<FMHistoryLinks> roomsWiring{&rooms};
};

// Before the first fetch the chat-sync days decide: 7 gives 1700001000 - 604800 = 1699396200,
// while -1 and 0 both ask from 0. Once a fetch has been made the days no longer count, not even
// -2, and the request starts at the last offline time. The fractions, .9 on the clock and .75 on
// the offline time, are cut off, not rounded.
TEST_F(HistoryEndpointTest, RecentListStartRules) {
    struct Case {
        const char* name;
        bool fetchedBefore;
        int window;     // chat-sync days
        qint64 startTime;
    };
    JXServer::sharedInstance()->setLastOfflineTime(1699990000.75);
    const Case cases[] = {
        {"first, a week", false, 7, qint64(kNow) - 604800},
        {"first, all", false, -1, 0},
        {"first, none set", false, 0, 0},
        {"later", true, 7, 1699990000},
        {"later, no history wanted but fetched before", true, -2, 1699990000},
    };
    const QString key = FMGetLastChatListAPI::firstFetchKey(userId);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FMUserDefault::setObject(c.fetchedBefore, key);
        // The setting is stored unsigned, so a negative value goes in wrapped: -2 becomes
        // 4294967294. The request still has to recognise it as -2.
        FMAccountProfile::current()->chatSyncTimeLen = uint(c.window);
        // Closed again for each case; otherwise the check below that the request opened it would
        // pass on the state left by the case before.
        JXLastListWindow::sharedInstance()->close();
        api.clearRequests();
        auto request = std::make_shared<FMGetLastChatListAPI>();
        request->clock = [] { return kNow + 0.9; };
        EXPECT_TRUE(run(request).isSuccess());
        const auto sent = api.lastRequest("tigase/getLastChatList");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->param("startTime").toLongLong(), c.startTime);
        // A successful fetch sets the flag, so the next request counts as a later one.
        EXPECT_TRUE(FMUserDefault::objectForKey(key).toBool());
        EXPECT_TRUE(JXLastListWindow::sharedInstance()->isGetLastList);
    }
    // The fetch itself joins no rooms and leaves the window open; applyOutcome does the joining
    // and the closing.
    EXPECT_EQ(rooms.joins, 0);
}

// With -2 and no earlier fetch the request is refused before anything is sent. No answer will come
// to trigger the joining, so the rooms are joined on this path directly, and the window stays
// closed because there is no list to wait for.
TEST_F(HistoryEndpointTest, NoHistoryWantedJoinsRoomsWithoutARequest) {
    FMAccountProfile::current()->chatSyncTimeLen = uint(-2);
    FMUserDefault::setObject(false, FMGetLastChatListAPI::firstFetchKey(userId));
    auto request = std::make_shared<FMGetLastChatListAPI>();
    EXPECT_EQ(run(request).kind, FMError::Kind::Refused);
    EXPECT_FALSE(api.lastRequest("tigase/getLastChatList"));
    EXPECT_EQ(rooms.joins, 1);
    EXPECT_FALSE(JXLastListWindow::sharedInstance()->isGetLastList);
}

TEST_F(HistoryEndpointTest, RecentListOutcomeMergesLaterOrOnlyJoinsRooms) {
    JXLastListWindow::sharedInstance()->isGetLastList = true;
    bool merged = false;
    // With an empty list there is nothing to merge: the callback has run, the rooms are joined and
    // the window is closed by the time the call returns.
    FMGetLastChatListAPI::applyOutcome({}, FMError(), 0.0, [&] { merged = true; });
    EXPECT_TRUE(merged);
    EXPECT_EQ(rooms.joins, 1);
    EXPECT_FALSE(JXLastListWindow::sharedInstance()->isGetLastList);

    // The list entry below names this user, and its newest message is looked up on this row at the
    // end.
    FMUserModel u;
    u.userId = QStringLiteral("10001");
    u.setUserNickname(QStringLiteral("p"));
    ASSERT_TRUE(JXUserObject::sharedInstance()->insert(u));
    merged = false;
    FMGetLastChatListAPI::applyOutcome(
        {QVariantMap{{"jid", "10001"}, {"type", 1}, {"timeSend", 1700000000000.0}, {"messageId", "x1"},
                     {"content", "newest"}, {"seqNo", 0}}},
        FMError(), 0.01, [&] { merged = true; });
    // The callback captures locals by reference, so the test has to wait for it and not return
    // early.
    EXPECT_FALSE(merged);   // later on the main queue
    ASSERT_TRUE(waitUntil([&] { return merged; }));
    EXPECT_EQ(rooms.joins, 2);
    EXPECT_EQ(JXUserObject::sharedInstance()->getUserById("10001")->lastMsgId, QStringLiteral("x1"));
}

// The window is widened by 60 seconds at both ends and sent in milliseconds. A start of
// 1700000000123 is taken as milliseconds already and cut to 1700000000 seconds; a missing end
// becomes the present. A start of 30 would fall to -30 and is held at 0. With start 5000 and end
// 1000 the widened end, 1060, lies before the start, 4940, and is raised to it.
TEST_F(HistoryEndpointTest, RoamingWindowInMilliseconds) {
    struct Case {
        const char* name;
        bool group;
        QString id;
        double start;
        double end;
        qint64 sentStart;
        qint64 sentEnd;
    };
    const Case cases[] = {
        {"ms start, no end", false, "10001", 1700000000123.0, 0, (1700000000LL - 60) * 1000, (qint64(kNow) + 60) * 1000},
        {"early start", false, "10001", 30, 1000, 0, 1060000},
        {"start after end", true, "room-aaaaaaaaaaaa", 5000, 1000, 4940000, 4940000},
    };
    api.setReply("tigase/chat_msgs", quibtest::CannedReply::ok(QJsonArray{}));
    api.setReply("tigase/chat_muc_msgs", quibtest::CannedReply::ok(QJsonArray{}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = std::make_shared<FMGetRoamingMessageListAPI>();
        request->toUserId = c.id;
        request->isGroup = c.group;
        request->setStartTime(c.start);
        request->setEndTime(c.end);
        request->clock = [] { return kNow + 0.5; };
        EXPECT_TRUE(run(request).isSuccess());
        // Group and one-to-one history use different endpoints and name the conversation by
        // different parameters, so the other parameter must be absent.
        const auto sent = api.lastRequest(c.group ? "tigase/chat_muc_msgs" : "tigase/chat_msgs");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->param("startTime").toLongLong(), c.sentStart);
        EXPECT_EQ(sent->param("endTime").toLongLong(), c.sentEnd);
        EXPECT_EQ(sent->param(c.group ? "roomId" : "receiver"), c.id);
        EXPECT_FALSE(sent->hasParam(c.group ? "receiver" : "roomId"));
        EXPECT_EQ(sent->param("pageSize"), QStringLiteral("10000"));
        EXPECT_EQ(sent->param("maxType"), QStringLiteral("0"));
    }
}

TEST_F(HistoryEndpointTest, RoamingHistoryIsStoredAndTheSyncTimeAdvances) {
    const QString peer = QStringLiteral("10002");
    // The sync time is read back from this user row, so the row has to be there first.
    FMUserModel u;
    u.userId = peer;
    u.setUserNickname(QStringLiteral("p"));
    ASSERT_TRUE(JXUserObject::sharedInstance()->insert(u));
    QJsonArray items;
    for (int i = 1; i <= 3; ++i) {
        const QJsonObject m{{"messageHead", QJsonObject{{"messageId", QStringLiteral("h%1").arg(i)}}},
                            {"fromUserId", peer},
                            {"toUserId", userId},
                            {"type", 1},
                            {"content", QStringLiteral("history %1").arg(i)},
                            {"timeSend", 1700000000000.0 + i * 1000}};
        // The service nests the message as JSON text inside each item, not as an object, so it has
        // to be encoded twice.
        items.append(QJsonObject{{"message", QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact))}});
    }
    api.setReply("tigase/chat_msgs", quibtest::CannedReply::ok(items));
    auto request = std::make_shared<FMGetRoamingMessageListAPI>();
    request->toUserId = peer;
    request->setStartTime(1699999000.0);
    request->clock = [] { return kNow; };
    ASSERT_TRUE(run(request).isSuccess());
    QStringList stored;
    for (const auto& m : JXMessageObject().fetchAllMessageListWithUser(peer)) stored << m->messageId;
    // Sorted, because only which messages were stored matters here, not the order they are read
    // in.
    stored.sort();
    EXPECT_EQ(stored, (QStringList{"h1", "h2", "h3"}));
    const auto row = FDBModel::FDB_read<FMUserModel>(peer);
    ASSERT_TRUE(row);
    // The sync time moves to the end of the window that was asked for, the present plus 60
    // seconds, and not to the newest message, which was sent at 1700000003.
    EXPECT_DOUBLE_EQ(row->lastSysncTime(), kNow + 60);
}

// A voice this account heard to its end stays played when a history page
// names it again, whatever read state the page gives it.
TEST_F(HistoryEndpointTest, AHistoryPageNamingAPlayedVoiceLeavesItPlayed) {
    const QString peer = QStringLiteral("10003");
    // Type 3 is the voice. Its read state is not part of the message but sits beside it in the
    // page item, where it says unread.
    const QJsonObject voice{{"messageHead", QJsonObject{{"messageId", QStringLiteral("v1")}}},
                            {"fromUserId", peer},
                            {"toUserId", userId},
                            {"type", 3},
                            {"content", QStringLiteral("http://files.invalid/v1.amr")},
                            {"fileTime", 2},
                            {"timeSend", 1700000000000.0}};
    const QJsonArray page{QJsonObject{{"message", QString::fromUtf8(QJsonDocument(voice).toJson(QJsonDocument::Compact))},
                                      {"isRead", 0}}};
    api.setReply("tigase/chat_msgs", quibtest::CannedReply::ok(page));
    // Makes a new request each time, while the server keeps giving the same page, so the second
    // fetch brings the same message again as unread.
    const auto fetch = [&] {
        auto request = std::make_shared<FMGetRoamingMessageListAPI>();
        request->toUserId = peer;
        request->setStartTime(1699999000.0);
        request->clock = [] { return kNow; };
        return run(request).isSuccess();
    };
    ASSERT_TRUE(fetch());
    auto heard = JXMessageObject().getMsgWithMsgId({peer, peer, QStringLiteral("v1")});
    ASSERT_TRUE(heard) << "stored from the first page";
    ASSERT_TRUE(heard->markRead(false)); // played to its end
    ASSERT_TRUE(fetch());
    // Read from the store again, because the object in hand would still say played even if the
    // second page had overwritten the row.
    const auto kept = JXMessageObject().getMsgWithMsgId({peer, peer, QStringLiteral("v1")});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->isRead.toLongLong(), 1);
}

// This desktop's clock a day behind the server's: every window is asked on
// the server's clock, by which the service keeps what it took; one asked on
// the local clock would miss a day of it.
TEST_F(HistoryEndpointTest, WindowsAreAskedOnTheServersClock) {
    constexpr qint64 kDay = 86400;
    // The difference is in milliseconds and is added to local time to get the server's, so a day
    // behind is a positive 86400000.
    signedIn.account.timeDiff = double(kDay) * 1000;
    api.setReply("tigase/chat_msgs", quibtest::CannedReply::ok(QJsonArray{}));
    JXServer::sharedInstance()->setLastOfflineTime(1699990000.75);
    const QString key = FMGetLastChatListAPI::firstFetchKey(userId);
    FMAccountProfile::current()->chatSyncTimeLen = 7;
    struct Case {
        const char* name;
        // A function rather than a finished request, because the recent-list cases set the
        // first-fetch flag while making theirs, and that must happen just before the request runs.
        std::function<std::shared_ptr<FMAPIRequest>()> make;
        const char* action;
        const char* param;
        qint64 sent;
    };
    // The server's present is 1700001000 + 86400 = 1700087400. The history window ends 60 seconds
    // after that, the account's feed exactly at it, and the first recent list starts a week before
    // it, at 1699482600. The last offline time was noted on the local clock, so it moves by the
    // day as well, from 1699990000 to 1700076400.
    const Case cases[] = {
        {"history, the window's end",
         [] {
             auto r = std::make_shared<FMGetRoamingMessageListAPI>();
             r->toUserId = QStringLiteral("10001");
             r->setStartTime(1699999000.0);
             r->clock = [] { return kNow + 0.5; };
             return r;
         },
         "tigase/chat_msgs", "endTime", (qint64(kNow) + kDay + 60) * 1000},
        {"an account's feed, up to now",
         [] {
             auto r = std::make_shared<FMAccountFeedSyncAPI>();
             r->receiver = QStringLiteral("10001");
             r->clock = [] { return kNow; };
             return r;
         },
         "tigase/chat_msgs", "endTime", (qint64(kNow) + kDay) * 1000},
        {"recent list, first fetch of a week",
         [key] {
             // Set explicitly, since any earlier successful recent-list fetch would have turned it
             // on and made this one start from the last offline time.
             FMUserDefault::setObject(false, key);
             auto r = std::make_shared<FMGetLastChatListAPI>();
             r->clock = [] { return kNow + 0.9; };
             return r;
         },
         "tigase/getLastChatList", "startTime", qint64(kNow) + kDay - 604800},
        {"recent list, since the last offline moment",
         [key] {
             FMUserDefault::setObject(true, key);
             auto r = std::make_shared<FMGetLastChatListAPI>();
             r->clock = [] { return kNow + 0.9; };
             return r;
         },
         "tigase/getLastChatList", "startTime", 1699990000 + kDay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases share an endpoint, so a request left over from the first could otherwise be
        // taken for the second's.
        api.clearRequests();
        JXLastListWindow::sharedInstance()->close();
        EXPECT_TRUE(run(c.make()).isSuccess());
        const auto sent = api.lastRequest(c.action);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->param(c.param).toLongLong(), c.sent);
    }
}
