// The member lists of the account's groups: the 10 s throttle, the stored
// order, a group the server no longer has, and the refresh after
// member-joined events, on a clock the test moves.
#include "GroupsFixture.h"

#include "storage/JXMessageObject.h"
#include "support/ManualClock.h"

#include <map>

using namespace groupstest;

namespace {

// Time and delayed work moved by hand.
struct HandClock {
    // The manager and the test hold the same clock object, so advance() moves the time that the
    // manager's throttle and delayed work are measured on. The start value is fixed, which keeps
    // runs repeatable.
    std::shared_ptr<quibtest::ManualClock> source = std::make_shared<quibtest::ManualClock>(1700000000.0);
    std::shared_ptr<JXTimerSource> clock() const { return source; }
    double now() const { return source->now(); }
    void advance(double s) { source->advance(s); }
};

// Fixture with one group seen from an ordinary member's side: bob owns it, the signed-in account
// is a member and carol has role 2. SetUp stores the group's own row but no member rows, so
// whatever memberIds() returns was put there by a reply or by the test itself. The manager is the
// shared instance, running on the hand-moved clock.
class MemberLists : public GroupsTest {
protected:
    void SetUp() override {
        GroupsTest::SetUp();
        me = makeUser("Me");
        bob = makeUser("Bob");
        carol = makeUser("Carol");
        activate(me);
        manager = FMGroupManager::sharedManager();
        // The clock has to be in place before a test's first request, because the 10 s throttle
        // and the one-second refresh delay are both read from it.
        manager->setClock(hand.clock());
        room = &rooms->addRoom("Team", bob.id, {me.id});
        // Carol is appended last although role 2 ranks above an ordinary member. The expected
        // order bob, carol, me therefore can't come from the order in which the members were
        // added.
        room->members.append(TestRoomService::Member{carol.id, "Carol", 2});
        FMUserModel g;
        g.userId = room->jid;
        g.roomId = room->id;
        g.setUserType(10);
        ASSERT_TRUE(g.FDB_write());
    }
    // Counts the list requests of one group, so that traffic for another group doesn't disturb the
    // throttle checks.
    int listRequests(const QString& roomId) const {
        int n = 0;
        for (const auto& r : server.requestsFor("room/member/list")) n += r.param("roomId") == roomId;
        return n;
    }
    User me, bob, carol;
    HandClock hand;
    std::shared_ptr<FMGroupManager> manager;
    TestRoomService::Room* room = nullptr;
};

} // namespace

TEST_F(MemberLists, OneRequestPerGroupInTenSeconds) {
    auto& other = rooms->addRoom("Other", me.id);
    QList<FMGroupManager::Members> heard;
    FMSubscription s = manager->groupMemberListSubject().subscribe([&](const FMGroupManager::Members& m) { heard << m; });
    // "at" is how far the clock moves before the request, not an absolute time: 0, 0, 5 and 5.5
    // put the requests at 0, 0, 5 and 10.5 s. "expected" is the running total for that group, so
    // the throttled third step still expects 1.
    struct Step { double at; QString roomId; int expected; };
    // The first request, one 5 s later, one 10.5 s after the first; another
    // group at the same moment is its own.
    for (const Step& st : {Step{0, room->id, 1}, Step{0, other.id, 1}, Step{5, room->id, 1}, Step{5.5, room->id, 2}}) {
        hand.advance(st.at);
        manager->requestGroupMemberList(st.roomId);
        // For the throttled step this wait is met at once, since the count is already 1. The
        // settling after it gives a surplus request time to arrive, and the comparison that
        // follows would then catch it.
        ASSERT_TRUE(waitUntil([&] { return listRequests(st.roomId) == st.expected; }));
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(listRequests(st.roomId), st.expected) << "at +" << st.at;
    }
    // Two lists for the first group and one for the other. The last one belongs to the first group
    // again, which the order check below relies on.
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 3; }));
    const auto sent = server.lastRequest("room/member/list");
    EXPECT_EQ(sent->param("pageIndex"), "0");
    EXPECT_EQ(sent->param("pageSize"), "10000");
    // Stored and handed on owner first, then administrators, then members.
    QStringList order;
    for (const auto& m : heard.last()) order << m->userId;
    EXPECT_EQ(order, QStringList({bob.id, carol.id, me.id}));
    EXPECT_EQ(memberIds(room->id), order);
}

TEST_F(MemberLists, ReplyReplacesTheStoredMembersSoDepartedOnesGo) {
    // 777 is stored here but unknown to the server. Merging the reply into these two rows would
    // end with four members (777, me, bob, carol); replacing them gives three.
    ASSERT_TRUE(FDBServer::writeGroupMemberList(room->id, QVariantList{QVariantMap{{"userId", "777"}, {"role", 3}},
                                                                       QVariantMap{{"userId", me.id}, {"role", 3}}}));
    manager->requestGroupMemberList(room->id);
    ASSERT_TRUE(waitUntil([&] { return memberIds(room->id).size() == 3; }));
    EXPECT_EQ(memberIds(room->id), QStringList({bob.id, carol.id, me.id}));
    EXPECT_EQ(manager->fetchGroupMemberListFromSQL(room->id).size(), 3);

    // A reply that names no room is dropped: nothing is written or deleted.
    server.queueReply("room/member/list", CannedReply::ok(QJsonArray{QJsonObject{{"userId", 1}, {"role", 1}}}));
    // The throttle is kept per group, so this request goes out without moving the clock.
    manager->requestGroupMemberList(QString());
    // The first request has already left one "hide"; the second one marks the end of the request
    // without a room.
    ASSERT_TRUE(waitUntil([&] { return ui.events.count("hide") == 2; }));
    ASSERT_TRUE(quibtest::waitSettled());
    // With an empty room id the member table's name would be just this prefix, so its existence
    // would betray a write.
    EXPECT_FALSE(FDBModel::tableExists("GroupMember_"));
    EXPECT_EQ(memberIds(room->id).size(), 3);
    EXPECT_TRUE(row(room->jid));
}

TEST_F(MemberLists, GroupTheServerNoLongerHasIsDeletedLocally) {
    ASSERT_TRUE(FDBServer::writeGroupMemberList(room->id, QVariantList{QVariantMap{{"userId", me.id}, {"role", 3}}}));
    QList<FMGroupManager::Members> heard;
    FMSubscription s = manager->groupMemberListSubject().subscribe([&](const FMGroupManager::Members& m) { heard << m; });
    struct Case { int code; bool deleted; };
    // The failure that keeps the group has to run first, because the second case deletes the row
    // and the members that both cases look at.
    for (const Case& c : {Case{1040399, false}, Case{TestRoomService::kNoSuchRoom, true}}) {
        // 11 s is past the throttle. Without it the second request would not be sent and its
        // queued reply would stay unused.
        hand.advance(11);
        server.queueReply("room/member/list", CannedReply::error(c.code, "no"));
        // Cleared so that the "hide" waited for below belongs to this round's request.
        ui.events.clear();
        manager->requestGroupMemberList(room->id);
        ASSERT_TRUE(waitUntil([&] { return ui.events.contains("hide"); }));
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(!row(room->jid), c.deleted) << c.code;
        EXPECT_EQ(memberIds(room->id).isEmpty(), c.deleted);
        EXPECT_TRUE(ui.shown().isEmpty()) << "member-list failures are silent";
    }
    // One announcement over both rounds: the ordinary error announces nothing, while the deletion
    // hands subscribers an empty list.
    ASSERT_EQ(heard.size(), 1);
    EXPECT_TRUE(heard.first().isEmpty());
}

TEST_F(MemberLists, MemberJoinedEventsOfOneGroupGiveOneRefreshASecondAfterTheLast) {
    // Builds a type 907 message the way the handler reads it: the group's jid in objectId and its
    // room id in the file name.
    const auto event = [&](const QString& jid, const QString& roomId, const QString& text) {
        auto m = std::make_shared<JXMessageObject>();
        m->type = 907;
        m->objectId = jid;
        m->setFileName(roomId);
        m->content = text;
        m->timeSend = hand.now();
        FMGroupManager::receiveMemberListDidChangeNotify(m);
    };
    // Set to 1 beforehand so that a handler resetting the status to 0 would be noticed below.
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate("UPDATE friend SET groupStatus=1 WHERE userId=?", {room->jid}));
    for (int i = 0; i < 3; ++i) {
        event(room->jid, room->id, QString("joined %1").arg(i));
        EXPECT_EQ(row(room->jid)->content, QString("joined %1").arg(i)) << "the row is written at each event";
        // The events fall at 0, 0.2 and 0.4 s, and the loop leaves the clock at 0.6 s.
        hand.advance(0.2);
    }
    // Another member's arrival says nothing of this account's own membership.
    EXPECT_EQ(row(room->jid)->groupStatus, 1);
    EXPECT_EQ(row(room->jid)->type, 907);
    event("no-such-group", "nothing", "x"); // no row: nothing scheduled
    // Three events leave a single entry, because a later event of the same group restarts the wait
    // instead of adding another.
    EXPECT_EQ(manager->pendingRefreshes(), QStringList{room->id});
    // This is also 1.3 s after the first event and 1.1 s after the second, so a delay counted from
    // either of those would already have sent the request.
    hand.advance(0.7); // 0.9 s after the third
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_TRUE(requests("room/get").isEmpty());
    // Now 1.05 s after the third event, just past the delay.
    hand.advance(0.15);
    ASSERT_TRUE(waitUntil([&] { return requests("room/get").size() == 1; }));
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(requests("room/get").size(), 1);
    EXPECT_EQ(requests("room/get").first().param("roomId"), room->id);
}

// A member's arrival handled in a transaction (a slice of the IM intake)
// has the group read again once that is kept; one rolled back asks nothing.
TEST_F(MemberLists, AMemberJoinedEventRefreshesOnlyWhenItsTransactionIsKept) {
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "rolled back");
        // The request log isn't cleared between the rounds, so the check compares against the
        // count at the start of the round.
        const qsizetype before = requests("room/get").size();
        auto m = std::make_shared<JXMessageObject>();
        m->type = 907;
        m->objectId = room->jid;
        m->setFileName(room->id);
        m->timeSend = hand.now();
        FDBDatabase::shared()->FDB_inTransaction([&] {
            FMGroupManager::receiveMemberListDidChangeNotify(m);
            // The returned value decides the transaction: true keeps it, false rolls it back.
            return kept;
        });
        // Looked at before the clock moves, since the advance below would run a scheduled refresh
        // and take it off the list.
        EXPECT_EQ(manager->pendingRefreshes(), kept ? QStringList{room->id} : QStringList());
        hand.advance(1.5);
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(requests("room/get").size() - before, kept ? 1 : 0);
    }
}

TEST_F(MemberLists, ASuccessWhoseDataIsNoArrayReplacesNothing) {
    manager->requestGroupMemberList(room->id);
    ASSERT_TRUE(waitUntil([&] { return memberIds(room->id).size() == 3; }));
    const QStringList before = memberIds(room->id);
    // Subscribed after the good list has been stored, so that what is heard comes from the
    // malformed replies.
    QList<FMGroupManager::Members> heard;
    FMSubscription s = manager->groupMemberListSubject().subscribe([&](const FMGroupManager::Members& m) { heard << m; });
    // Successful replies with no data, null, an object, a string and a number. Taking one of them
    // for an empty list would delete the three stored members.
    const QJsonValue bodies[] = {QJsonValue::Undefined, QJsonValue::Null, QJsonObject{{"userId", bob.id}},
                                 QJsonValue("members"), QJsonValue(3)};
    for (const QJsonValue& data : bodies) {
        hand.advance(11);
        server.queueReply("room/member/list", CannedReply::ok(data));
        ui.events.clear();
        manager->requestGroupMemberList(room->id);
        ASSERT_TRUE(waitUntil([&] { return ui.events.contains("hide"); }));
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(memberIds(room->id), before) << data.toVariant().toString().toStdString();
        EXPECT_TRUE(row(room->jid));
    }
    EXPECT_TRUE(heard.isEmpty()) << "no member list was announced";
}
