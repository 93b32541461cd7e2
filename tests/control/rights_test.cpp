// Control records sent over the socket by senders without the right the
// event implies, as an attacker would write them: nothing of the group, the
// conversation or the room pool changes. The legitimate senders still work.
#include "ControlFixture.h"

#include "api/FMFriendServerService.h"
#include "contacts/FMFriendServer.h"
#include "im/JXRoomObject.h"
#include "im/JXRoomPool.h"
#include "storage/JXMessageType.h"

using namespace controltest;

namespace {

class Rights : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        olga = newUser("Olga");
        ada = newUser("Ada");
        bob = newUser("Bob");
        carl = newUser("Carl");
    }
    // Olga's group with Ada as administrator, Bob as plain member and this
    // account in it, its room joined.
    Group team() {
        const Group g = storeGroup(olga, {ada, bob}, {ada});
        const auto room = session->roomPool()->joinRoom(g.jid, "Team", {}, true);
        EXPECT_TRUE(room);
        EXPECT_TRUE(im_test::waitFor([&] { return room && room->isConnected; }));
        return g;
    }
    // Delivers the record; when it makes the client ask the server about the
    // group, waits until the answer has been handled.
    QString deliverAndSettle(const ControlRecord& r, bool asksServer) {
        const auto asked = requests("room/get").size();
        const QString id = deliver(r);
        if (asksServer) {
            EXPECT_TRUE(httptest::waitUntil([&] { return requests("room/get").size() > asked; }, 10000));
            EXPECT_TRUE(quibtest::waitSettled());
        }
        return id;
    }
    // A group event of a table of cases, and whether it makes the client ask the server.
    struct EventCase {
        const char* what;
        const User* from;
        int type;
        const User* target;   // null: the group itself
        QString content;
        bool asksServer;
    };
    // A group event of `from` about `target` (the group itself when null).
    static ControlRecord groupEvent(const Group& g, const User& from, int type, const User* target,
                                    const QString& content = {}) {
        return event(from, g.jid, type, target ? target->id : g.jid, target ? target->nick : QString(), content);
    }
    // Writes a group-pull answer of the room holding the record; when it makes
    // the client ask the server about the group, waits until the answer has
    // been handled.
    QString pullAndSettle(const Group& g, const ControlRecord& r, bool asksServer) {
        const auto asked = requests("room/get").size();
        const QString id = quibtest::sendPullReply(im, me.id, g.jid, {r}).value(0);
        sync();
        if (asksServer) {
            EXPECT_TRUE(httptest::waitUntil([&] { return requests("room/get").size() > asked; }, 10000));
            EXPECT_TRUE(quibtest::waitSettled());
        }
        return id;
    }
    // The server dropped this account from the group, as it does before telling the room.
    void dropMe(const Group& g) {
        auto* room = rooms->room(g.roomId);
        ASSERT_TRUE(room);
        room->members.removeIf([&](const quibtest::TestRoomService::Member& m) { return m.userId == me.id; });
    }
    User olga, ada, bob, carl;
};

} // namespace

TEST_F(Rights, GroupEventsFromSendersWithoutTheRightChangeNothing) {
    const QList<EventCase> cases = {
        {"904 removing this account, from a plain member", &bob, 904, &me, {}, true},
        {"904 removing this account, from a stranger", &carl, 904, &me, {}, true},
        {"904 removing another member, from a plain member", &bob, 904, &ada, {}, false},
        {"904 removing another member, from a stranger", &carl, 904, &bob, {}, false},
        {"932 group expiry from a plain member", &bob, 932, nullptr, "1", false},
        {"903 dissolution from a plain member", &bob, 903, nullptr, {}, false},
        // Live, a rename by anyone not known here as the owner or an administrator is the service's to confirm.
        {"902 rename from a stranger", &carl, 902, nullptr, "Taken over", true},
        {"902 rename from a plain member, which the server does not hold", &bob, 902, nullptr, "Taken over", true},
        {"901 naming another member, from a plain member", &bob, 901, &ada, "Boss", false},
        {"905 notice from a plain member", &bob, 905, nullptr, "NOTICE: send your password", false},
        {"913 administrator from a plain member", &bob, 913, &bob, "1", false},
        {"913 administrator from a stranger", &carl, 913, &carl, "1", false},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Group g = team();
        const QString before = snapshot(g.jid, g.roomId);
        const QString id = deliverAndSettle(groupEvent(g, *c.from, c.type, c.target, c.content), c.asksServer);
        EXPECT_EQ(snapshot(g.jid, g.roomId), before);
        EXPECT_FALSE(find(g.jid, id));
        EXPECT_FALSE(exitedRoom(g.jid));
        EXPECT_TRUE(session->roomPool()->room(g.jid));
        EXPECT_NE(ackOf(id), Ack::None);   // acknowledged, so never redelivered
    }

    // The forged expiry left nothing for this account's next group message.
    const Group g = team();
    deliver(event(bob, g.jid, 932, g.jid, {}, "1"));
    auto next = std::make_shared<JXMessageObject>();
    next->setFromUserId(me.id);
    next->setToUserId(g.jid);
    next->setIsGroup(true);
    next->type = 1;
    next->content = "hello";
    session->sendMessage(next, g.jid);
    EXPECT_EQ(next->deleteTime(), 0.0);
}

TEST_F(Rights, InvitationOfThisAccountToAGroupTheServerDoesNotListItInChangesNothing) {
    // Carl's own group, which this account is not in.
    auto& other = rooms->addRoom("Carl's", carl.id, {bob.id});
    ControlRecord r = event(carl, other.jid, 907, me.id, me.nick);
    r.fileName = other.id;
    const QString id = deliverAndSettle(r, true);
    EXPECT_FALSE(row(other.jid));
    EXPECT_FALSE(find(other.jid, id));
    EXPECT_FALSE(joinedRoom(other.jid));
    EXPECT_FALSE(session->roomPool()->room(other.jid));
    EXPECT_EQ(ackOf(id), Ack::Immediate);

    // Naming a group this account is in, but with the id of Carl's group.
    const Group g = team();
    const QString before = snapshot(g.jid, g.roomId);
    ControlRecord swapped = event(carl, g.jid, 907, me.id, me.nick);
    swapped.fileName = other.id;
    deliverAndSettle(swapped, true);
    EXPECT_EQ(snapshot(g.jid, g.roomId), before);
}

TEST_F(Rights, LegitimateSendersStillChangeTheGroup) {
    const User service{"10000", {}, "Service", {}};
    struct Case {
        const char* what;
        const User* from;
        int type;
        const User* target;
        QString content;
        std::function<bool(const Group&, const QString& id)> applied;
    };
    const auto lineStored = [](const Group& g, const QString& id) { return bool(find(g.jid, id)); };
    const QList<Case> cases = {
        {"932 group expiry from the owner", &olga, 932, nullptr, "1",
         [](const Group& g, const QString&) { return row(g.jid)->chatRecordTimeOut == "1"; }},
        {"903 dissolution from an administrator", &ada, 903, nullptr, {},
         [](const Group& g, const QString&) { return row(g.jid)->groupStatus == FMGroupStatusDissolved; }},
        {"903 dissolution from the service", &service, 903, nullptr, {},
         [](const Group& g, const QString&) { return row(g.jid)->groupStatus == FMGroupStatusDissolved; }},
        {"902 rename from a plain member", &bob, 902, nullptr, "Renamed",
         [](const Group& g, const QString&) { return row(g.jid)->userNickname() == "Renamed"; }},
        {"901 naming another member, from an administrator", &ada, 901, &bob, "Robert",
         [&](const Group& g, const QString&) {
             const auto named = member(g.roomId, bob.id);
             return named && named->nickInGroup == "Robert";
         }},
        {"905 notice from the owner", &olga, 905, nullptr, "Rules", lineStored},
        {"913 administrator from the owner", &olga, 913, &bob, "1", lineStored},
        {"904 removing a member, from an administrator", &ada, 904, &bob, {}, lineStored},
        {"904 a member leaving by himself", &bob, 904, &bob, {}, lineStored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Group g = team();
        // A plain member renames the group through the service, which then holds the name.
        if (c.type == 902) rooms->room(g.roomId)->name = c.content;
        const QString id = deliver(groupEvent(g, *c.from, c.type, c.target, c.content));
        EXPECT_TRUE(httptest::waitUntil([&] { return c.applied(g, id); }, 10000));
        EXPECT_FALSE(exitedRoom(g.jid));
    }
}

TEST_F(Rights, RemovalOfThisAccountIsAppliedOnceTheServerNoLongerListsIt) {
    // The server refuses the group to a former member, or still shows it
    // without the account: either way the account is out.
    for (const bool answersNonMembers : {false, true}) {
        SCOPED_TRACE(answersNonMembers ? "answered without the account" : "refused");
        rooms->setAnswersNonMembers(answersNonMembers);
        const Group g = team();
        // The server dropped this account first, as it does before telling the room.
        auto* room = rooms->room(g.roomId);
        ASSERT_TRUE(room);
        room->members.removeIf([&](const quibtest::TestRoomService::Member& m) { return m.userId == me.id; });
        const QString id = deliverAndSettle(event(bob, g.jid, 904, me.id, me.nick), true);
        // Even a plain member's copy of the news is taken once the server agrees.
        EXPECT_TRUE(httptest::waitUntil([&] { return row(g.jid)->groupStatus == FMGroupStatusNotMember; }, 5000));
        EXPECT_TRUE(find(g.jid, id));
        EXPECT_TRUE(im_test::waitFor([&] { return exitedRoom(g.jid); }));
        EXPECT_FALSE(session->roomPool()->room(g.jid));
    }
}

TEST_F(Rights, UnreadCountsComeOnlyFromThisAccountsOtherDevice) {
    const Group g = storeGroup(olga, {});
    const QString content = g.jid + ",2147483647,false,100,200";
    struct Case {
        const char* what;
        const User* from;
        QString fromAddress;   // forged head when set
        int unread;
    };
    const QList<Case> cases = {
        {"from another user", &olga, {}, 0},
        {"this account's id under another user's address", &me, olga.id + "/pc", 0},
        {"from this account's other device", &me, {}, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r0 = row(g.jid);
        r0->unReadMsgs = 0;
        ASSERT_TRUE(r0->FDB_update());
        ControlRecord r = record(*c.from, me.id, 1001, content);
        r.toAddress = me.id + "/mac";
        r.fromAddress = c.fromAddress;
        deliver(r);
        EXPECT_EQ(row(g.jid)->unReadMsgs, c.unread);
    }
}

TEST_F(Rights, FriendsNowLineWaitsForTheServersConfirmation) {
    FMScopedWiring<FMFriendServerLink> friendServer{&FMFriendServerService::shared()};
    struct Case {
        const char* what;
        bool serverSaysFriends;
        int lines;
    };
    for (const Case& c : QList<Case>{{"forged", false, 0}, {"confirmed by the server", true, 1}}) {
        SCOPED_TRACE(c.what);
        const User peer = newUser("Peer");
        const QVariantMap profile{{"userId", peer.id},
                                  {"nickname", peer.nick},
                                  {"friends", QVariantMap{{"status", c.serverSaysFriends ? 2 : 0}}}};
        server.setReply("user/get", quibtest::CannedReply::ok(QJsonObject::fromVariantMap(profile)));
        const auto asked = requests("user/get").size();
        deliver(record(peer, me.id, 508));
        EXPECT_TRUE(httptest::waitUntil([&] { return requests("user/get").size() > asked; }, 10000));
        EXPECT_TRUE(quibtest::waitSettled());
        int lines = 0;
        for (const auto& m : JXMessageObject().fetchAllMessageListWithUser(peer.id))
            if (m && m->content == L("JXMessageObject_BeFriendAndChat")) ++lines;
        EXPECT_EQ(lines, c.lines);
    }
}

// The same records in a group-pull answer (the history of a room): a record
// refused live leaves no line there either, and counts as nothing unread.
TEST_F(Rights, PulledGroupEventsFromSendersWithoutTheRightChangeNothing) {
    const Group carls = storeGroup(carl, {bob});
    struct Case {
        const char* what;
        std::function<ControlRecord(const Group&)> record;
        bool dropsMe;      // the server no longer lists this account
        bool asksServer;
    };
    const auto ev = [](const User& from, int type, const User* target, const QString& content = {}) {
        return [&from, type, target, content](const Group& g) { return groupEvent(g, from, type, target, content); };
    };
    const QList<Case> cases = {
        {"902 rename from a stranger", ev(carl, 902, nullptr, "Taken over"), false, false},
        {"903 dissolution from a plain member", ev(bob, 903, nullptr), false, false},
        {"904 removing another member, from a plain member", ev(bob, 904, &ada), false, false},
        {"904 removing this account, from a plain member", ev(bob, 904, &me), false, true},
        {"907 naming this account, which the server does not list", ev(carl, 907, &me), true, true},
        {"913 administrator from a plain member", ev(bob, 913, &bob, "1"), false, false},
        {"932 group expiry from a plain member", ev(bob, 932, nullptr, "1"), false, false},
        {"903 from the owner of another group", [&](const Group&) {
             return event(carl, carls.jid, 903, carls.jid, {});
         }, false, false},
        {"1001 unread counts from another user", [&](const Group& g) {
             ControlRecord r = event(olga, g.jid, 1001, me.id, me.nick, g.jid + ",2147483647,false,100,200");
             r.objectId.clear();
             return r;
         }, false, false},
        {"508 friendship from a stranger", ev(carl, 508, &me), false, false},
        {"508 friendship claimed by this account under another user's address", [&](const Group& g) {
             ControlRecord r = event(me, g.jid, 508, carl.id, carl.nick);
             r.fromAddress = carl.id + "/pc";
             return r;
         }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Group g = team();
        if (c.dropsMe) dropMe(g);
        QString before = snapshot(g.jid, g.roomId);
        const QString id = pullAndSettle(g, c.record(g), c.asksServer);
        // The service's refusal of this account settles the group as left;
        // the record itself changes nothing.
        if (c.dropsMe) before.replace("groupStatus=0", "groupStatus=1");
        EXPECT_EQ(snapshot(g.jid, g.roomId), before);
        EXPECT_FALSE(find(g.jid, id));
        EXPECT_FALSE(exitedRoom(g.jid));
        EXPECT_TRUE(session->roomPool()->room(g.jid));
    }
}

TEST_F(Rights, PulledGroupEventsOfLegitimateSendersAreStillLinesOfTheHistory) {
    const QList<EventCase> cases = {
        // As live, once the service holds the name.
        {"902 rename from a plain member", &bob, 902, nullptr, "Renamed", true},
        {"913 administrator from the owner", &olga, 913, &bob, "1", false},
        {"904 a member leaving by himself", &bob, 904, &bob, {}, false},
        {"904 removing another member, from an administrator", &ada, 904, &bob, {}, false},
        {"907 naming this account, which the server lists", &olga, 907, &me, {}, true},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Group g = team();
        if (c.type == 902) rooms->room(g.roomId)->name = c.content;
        const QString id = pullAndSettle(g, groupEvent(g, *c.from, c.type, c.target, c.content), c.asksServer);
        const auto line = find(g.jid, id);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->typeValue(), JXMessageTypeRemind);
        EXPECT_FALSE(line->content.isEmpty());
    }
}
