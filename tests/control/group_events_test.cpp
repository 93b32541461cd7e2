// Group events delivered over the socket: members joining and leaving,
// owner transfer, notices and information changes, names, nicknames,
// dissolution, history deletion and recalls in a group, and who may do what.
#include "ControlFixture.h"

#include "im/JXRoomObject.h"
#include "im/JXRoomPool.h"

using namespace controltest;
using FMMessageTexts::format;
using FMMessageTexts::Lf;

namespace {

// Every test starts with three accounts besides this one and then builds its own group with
// storeGroup, which takes the owner, the members and, optionally, the administrators. Which of the
// three may do what therefore depends on the group of the test, not on the fixture.
class GroupEvents : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        olga = newUser("Olga");
        ada = newUser("Ada");
        bob = newUser("Bob");
    }
    // Answers -1 when the member is not stored, so a missing member fails a role comparison
    // instead of dereferencing null.
    int roleOf(const Group& g, const User& u) const {
        const auto m = member(g.roomId, u.id);
        return m ? m->role : -1;
    }
    User olga, ada, bob;
};

} // namespace

TEST_F(GroupEvents, MembersJoiningAndLeavingBecomeNoticeLinesAndKeepThisAccountInTheRoom) {
    const Group g = storeGroup(olga, {ada, bob});
    // The room must be in the pool before the first event; otherwise the check after each case
    // that it is still there would prove nothing.
    ASSERT_TRUE(session->roomPool()->joinRoom(g.jid, "Team", {}, true));
    im_test::AnnouncedLog announced;

    const User carl = newUser("Carl");
    // Counted before any event is delivered, so that the larger count awaited at the end can be
    // put down to these events.
    const auto refreshesBefore = requests("room/get").size();
    struct Case {
        const char* what;
        ControlRecord r;
        QString expected;
    };
    // The wording depends on whether the actor is also the one named. Olga sending a 907 about
    // Carl gives a line with both names, while Carl sending a 907 about himself gives a line with
    // his name alone; 904 splits the same way into leaving and being removed.
    const QList<Case> cases = {
        {"907 invited", event(olga, g.jid, 907, carl.id, carl.nick),
         format("%@%@%@", {"Olga", L("JXMessageObject_InterFriend"), "Carl"})},
        {"907 joined by himself", event(carl, g.jid, 907, carl.id, carl.nick), Lf("%@进入群组", {"Carl"})},
        {"904 left by himself", event(bob, g.jid, 904, bob.id, bob.nick),
         Lf("%@%@", {"Bob", L("JXMessageObject_OutGroupChat")})},
        {"904 removed by the owner", event(olga, g.jid, 904, ada.id, ada.nick),
         format("%@%@%@", {"Olga", L("JXMessageObject_KickOut"), "Ada"})},
    };
    for (const Case& c : cases) {
        // The log keeps growing across the cases, so each one compares with its own starting
        // count: exactly one announcement per event.
        const int before = announced.count();
        const QString id = deliver(c.r);
        const auto line = find(g.jid, id);
        ASSERT_TRUE(line) << c.what;
        EXPECT_EQ(line->typeValue(), 10) << c.what;
        EXPECT_EQ(line->content, c.expected) << c.what;
        EXPECT_EQ(ackOf(id), Ack::Immediate) << c.what << ": " << ackName(ackOf(id));
        EXPECT_EQ(announced.count(), before + 1) << c.what;
        // Another member's departure is no reason for this client to leave.
        EXPECT_FALSE(exitedRoom(g.jid)) << c.what;
        EXPECT_TRUE(session->roomPool()->room(g.jid)) << c.what;
        EXPECT_EQ(row(g.jid)->groupStatus, FMGroupStatusMember) << c.what;
    }
    // The conversation's preview follows the newest notice, here Ada's removal. Taking the last
    // case rather than a fixed text keeps this right when a case is appended.
    EXPECT_EQ(row(g.jid)->content, cases.last().expected);
    // Members joined: the group is refreshed once the events pause.
    EXPECT_TRUE(httptest::waitUntil([&] { return requests("room/get").size() > refreshesBefore; }, 5000));

    // The same events in a one-to-one chat: acknowledged at once, nothing stored.
    ControlRecord single = record(olga, me.id, 907);
    // Addressed to this account instead of the room, so a stored line would belong to the
    // conversation with Olga; that is why the lookup below uses her id and not the group's.
    single.toUserId = me.id;
    const QString id = deliver(single);
    EXPECT_EQ(ackOf(id), Ack::Immediate);
    EXPECT_FALSE(find(olga.id, id));
}

TEST_F(GroupEvents, AMemberWhoLeftOrWasRemovedIsNoLongerAmongTheStoredMembers) {
    const Group g = storeGroup(olga, {ada, bob});
    // Both must be stored to begin with, or their absence after the events would show nothing.
    ASSERT_TRUE(member(g.roomId, ada.id) && member(g.roomId, bob.id));
    struct Case {
        const char* what;
        ControlRecord r;
        QString gone;
    };
    const Case cases[] = {
        {"left by himself", event(bob, g.jid, 904, bob.id, bob.nick), bob.id},
        {"removed by the owner", event(olga, g.jid, 904, ada.id, ada.nick), ada.id},
    };
    for (const Case& c : cases) {
        // The service's room lets the member go before it tells the others.
        rooms->room(g.roomId)->members.removeIf([&](const auto& m) { return m.userId == c.gone; });
        deliver(c.r);
        EXPECT_FALSE(member(g.roomId, c.gone)) << c.what;
    }
    // Those who stayed are still stored: the departures took out the members concerned and did not
    // empty the list.
    EXPECT_TRUE(member(g.roomId, olga.id));
    EXPECT_TRUE(member(g.roomId, me.id));
    EXPECT_EQ(row(g.jid)->groupStatus, FMGroupStatusMember);
}

TEST_F(GroupEvents, RemovalOfThisAccountMarksTheGroupAndLeavesTheRoom) {
    const Group g = storeGroup(olga, {bob});
    const auto room = session->roomPool()->joinRoom(g.jid, "Team", {}, true);
    ASSERT_TRUE(room);
    // Joining completes after joinRoom has returned. Waiting here makes the exit checked below a
    // departure from a room that was really entered.
    ASSERT_TRUE(im_test::waitFor([&] { return room->isConnected; }));
    // The server drops this account before it tells the room; the client
    // leaves once the server confirms.
    rooms->room(g.roomId)->members.removeIf([&](const quibtest::TestRoomService::Member& m) { return m.userId == me.id; });
    const QString id = deliver(event(olga, g.jid, 904, me.id, me.nick));
    // The line is not expected as soon as deliver returns, because the removal is first confirmed
    // with the service; hence the polling. The group status below is read without a wait of its
    // own, so it must be set by the time the line can be found.
    ASSERT_TRUE(httptest::waitUntil([&] { return find(g.jid, id) != nullptr; }, 10000));
    const auto line = find(g.jid, id);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->content, Lf("JX_OutOfTheGroup", {"Olga"}));
    EXPECT_EQ(row(g.jid)->groupStatus, FMGroupStatusNotMember);
    EXPECT_TRUE(im_test::waitFor([&] { return exitedRoom(g.jid); }));
    EXPECT_FALSE(session->roomPool()->room(g.jid));
    EXPECT_EQ(ackOf(id), Ack::Immediate);
}

TEST_F(GroupEvents, InvitationOfThisAccountFetchesTheGroupWritesItsRowAndJoinsTheRoom) {
    auto& room = rooms->addRoom("Crew", olga.id, {bob.id, me.id});
    const QString jid = room.jid;
    // The room exists only on the service so far. Without this check, a row left from elsewhere
    // could pass for one written by the invitation.
    ASSERT_FALSE(row(jid));
    im_test::AnnouncedLog announced;

    ControlRecord r = event(olga, jid, 907, me.id, me.nick);
    // The event carries the service's room id in fileName, next to the jid it is addressed to; the
    // row written later must hold that same id.
    r.fileName = room.id;
    const QString id = deliver(r);
    // Checked before the wait below, so the receipt may not depend on the group having been
    // fetched or the room joined.
    EXPECT_EQ(ackOf(id), Ack::Immediate);
    ASSERT_TRUE(httptest::waitUntil([&] { return row(jid) && joinedRoom(jid); }, 10000));
    const auto g = row(jid);
    EXPECT_EQ(g->groupStatus, FMGroupStatusMember);
    EXPECT_EQ(g->roomId, room.id);
    EXPECT_EQ(g->userType(), int(FMUserTypeGroup));
    EXPECT_EQ(g->content, format("%@%@%@", {"Olga", L("JXMessageObject_InterFriend"), "Mia"}));
    EXPECT_TRUE(session->roomPool()->room(jid));
    // Searched by message id, since the log may hold other announcements as well; an entry can be
    // null and is tested before use.
    EXPECT_TRUE(httptest::waitUntil([&] {
        for (int i = 0; i < announced.count(); ++i)
            if (announced.message(i) && announced.message(i)->messageId == id) return true;
        return false;
    }));
    ASSERT_TRUE(find(jid, id));
    EXPECT_EQ(typeOf(jid, id), 10);
}

TEST_F(GroupEvents, OwnerTransferSetsRolesOnlyWhenTheOwnerOrAnAdministratorMadeIt) {
    struct Case {
        const char* what;
        User owner;          // of the group made for the case
        User from;           // the actor
        QString fromAddress; // a forged head, when set
        User to;
        bool applied;
        int rowRole;         // the group row's role afterwards (-1: as before)
        int meRole, fromRole, toRole;
    };
    // The row's role is this account's own. When Olga hands over to Bob it stays as it was (-1),
    // with Olga ending at 3 and Bob at 1; when she hands over to this account, row and member both
    // become 1. The actor ends at 3 in each applied case, the administrator included. The zeros in
    // the refused cases are never compared, because the loop goes on before the role checks.
    const QList<Case> cases = {
        {"this account hands over", me, me, {}, bob, true, 3, 3, 3, 1},
        {"the owner hands over to this account", olga, olga, {}, me, true, 1, 1, 3, 1},
        {"the owner hands over to a third member", olga, olga, {}, bob, true, -1, 3, 3, 1},
        {"an administrator hands over", olga, ada, {}, bob, true, -1, 3, 3, 1},
        {"a plain member claims it", olga, bob, {}, me, false, -1, 0, 0, 0},
        {"a head that is not the claimed owner", olga, olga, "", me, false, -1, 0, 0, 0},
    };
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        QList<User> members = {ada, bob};
        // A new group for each case, so that roles changed by one transfer cannot decide the next.
        // Ada is its administrator every time.
        const Group g = storeGroup(c.owner, members, {ada});
        const int rowRoleBefore = row(g.jid)->role;
        const QString before = snapshot(g.jid, g.roomId);
        ControlRecord r = event(c.from, g.jid, 925, c.to.id, c.to.nick);
        // The body still claims Olga while the head names Bob's connection. The case is picked by
        // position, so it has to stay the last in the list.
        if (i == cases.size() - 1) r.fromAddress = bob.id + "/pc";
        const QString id = deliver(r);
        // A refused transfer leaves the snapshot as it was, with no notice line, yet it is
        // acknowledged like an accepted one.
        if (!c.applied) {
            EXPECT_EQ(snapshot(g.jid, g.roomId), before) << c.what;
            EXPECT_EQ(ackOf(id), Ack::Queued) << c.what;
            continue;
        }
        const auto line = find(g.jid, id);
        ASSERT_TRUE(line) << c.what;
        EXPECT_EQ(line->content, Lf("\"%@\"已成为新群主", {c.to.nick})) << c.what;
        EXPECT_EQ(row(g.jid)->role, c.rowRole < 0 ? rowRoleBefore : c.rowRole) << c.what;
        EXPECT_EQ(roleOf(g, me), c.meRole) << c.what;
        EXPECT_EQ(roleOf(g, c.from), c.fromRole) << c.what;
        EXPECT_EQ(roleOf(g, c.to), c.toRole) << c.what;
        // The read receipt, and the delivery receipt: else the server hands it over at every sign-in.
        EXPECT_EQ(ackOf(id), Ack::Queued) << c.what << ": " << ackName(ackOf(id));
    }
}

TEST_F(GroupEvents, NoticeAndInformationChangesRefreshTheGroupThenAnnounceAndAreAcknowledged) {
    const Group g = storeGroup(olga, {bob});
    im_test::AnnouncedLog announced;
    const auto announcedId = [&](const QString& id) {
        for (int i = 0; i < announced.count(); ++i)
            if (announced.message(i) && announced.message(i)->messageId == id) return true;
        return false;
    };
    struct Case {
        int type;
        bool stored;
    };
    // All three types refresh the group and are announced, but only 905 leaves a line in the
    // conversation.
    for (const Case& c : QList<Case>{{905, true}, {934, false}, {946, false}}) {
        const auto asked = requests("room/get").size();
        ControlRecord r = event(olga, g.jid, c.type, me.id, me.nick, "notice text");
        // The id is fixed in the record itself, so delivering r a second time below repeats the
        // same message.
        r.messageId = QUuid::createUuid().toString(QUuid::Id128);
        const QString id = deliver(r);
        EXPECT_TRUE(httptest::waitUntil([&] { return requests("room/get").size() > asked && announcedId(id); }, 10000))
            << c.type;
        EXPECT_EQ(bool(find(g.jid, id)), c.stored) << c.type;
        EXPECT_EQ(ackOf(id), Ack::Queued) << c.type;
        // Again: not stored twice, acknowledged again.
        const QString before = snapshot(g.jid);
        deliver(r);
        // One receipt for each delivery: a duplicate is recognised but still answered.
        EXPECT_EQ(queuedCount(id), 2) << c.type;
        if (c.stored) EXPECT_EQ(snapshot(g.jid).count("msg "), before.count("msg ")) << c.type;
    }
}

TEST_F(GroupEvents, NameNicknameAndDissolutionUpdateTheRowsAndRepeatsAreAcknowledgedAgain) {
    const Group g = storeGroup(olga, {bob});
    // For a rename the new name travels as the content, and the one named is the group itself.
    const QString renamed = deliver(event(olga, g.jid, 902, g.jid, {}, "New Team"));
    EXPECT_EQ(row(g.jid)->userNickname(), "New Team");
    ASSERT_TRUE(find(g.jid, renamed));
    EXPECT_EQ(typeOf(g.jid, renamed), 10);
    EXPECT_EQ(ackOf(renamed), Ack::Queued);

    // An empty name changes nothing but is still stored and acknowledged.
    const QString empty = deliver(event(olga, g.jid, 902, g.jid, {}, ""));
    EXPECT_EQ(row(g.jid)->userNickname(), "New Team");
    EXPECT_TRUE(find(g.jid, empty));
    EXPECT_EQ(ackOf(empty), Ack::Queued);

    // Kept from before Bob's change, to show that a 901 touches the group row only when it names
    // this account.
    const QString mine = row(g.jid)->nickInGroup;
    deliver(event(bob, g.jid, 901, bob.id, bob.nick, "Bobby"));
    ASSERT_TRUE(member(g.roomId, bob.id));
    EXPECT_EQ(member(g.roomId, bob.id)->nickInGroup, "Bobby");
    EXPECT_EQ(row(g.jid)->nickInGroup, mine) << "another member's name is not this account's";
    // This account's own name in the group is its group row's as well.
    deliver(event(me, g.jid, 901, me.id, me.nick, "Captain Mia"));
    EXPECT_EQ(row(g.jid)->nickInGroup, "Captain Mia");

    // The same rename again: not stored twice, acknowledged again.
    ControlRecord again = event(olga, g.jid, 902, g.jid, {}, "New Team");
    // Takes the id of the first rename, which makes this a repeat and not a second rename to the
    // same name.
    again.messageId = renamed;
    const int rows = snapshot(g.jid).count("msg ");
    deliver(again);
    EXPECT_EQ(snapshot(g.jid).count("msg "), rows);
    EXPECT_EQ(queuedCount(renamed), 2);

    // Comes last, since the steps above need a group that is still alive. The row outlives the
    // dissolution and carries the new status.
    deliver(event(olga, g.jid, 903, g.jid, {}));
    EXPECT_EQ(row(g.jid)->groupStatus, FMGroupStatusDissolved);
}

TEST_F(GroupEvents, HistoryDeletionAndRecallNeedTheRightRole) {
    const Group g = storeGroup(olga, {ada, bob}, {ada});
    // The times lie around the deletion time used below, 1700000300: the two old messages are 200
    // and 100 seconds before it, the fresh one 100 seconds after. They are given in seconds here,
    // whereas timeSendMs is in milliseconds.
    const auto old1 = stored(bob.id, {}, 1, "old one", 1700000100, g.jid);
    const auto old2 = stored(olga.id, {}, 1, "old two", 1700000200, g.jid);
    const auto fresh = stored(bob.id, {}, 1, "fresh", 1700000400, g.jid);

    // An empty head leaves the one the record was built with; a given one makes the connection
    // differ from the claimed sender.
    const auto clear = [&](const User& from, const QString& head) {
        ControlRecord r = event(from, g.jid, 888, g.jid, {});
        r.timeSendMs = 1700000300000;
        if (!head.isEmpty()) r.fromAddress = head;
        return r;
    };
    // A recall names its target in the content, here a message of Olga's. Bob is neither its
    // sender nor an administrator.
    ControlRecord bobRecallsOlga = event(bob, g.jid, 202, g.jid, {}, old2->messageId);
    struct Refused {
        const char* what;
        ControlRecord r;
    };
    const QList<Refused> refusedCases = {
        {"888 from a plain member", clear(bob, {})},
        {"888 with a head that is not the claimed owner", clear(olga, bob.id + "/pc")},
        {"a member recalls another's message", bobRecallsOlga},
    };
    for (const Refused& c : refusedCases) {
        const QString before = snapshot(g.jid, g.roomId);
        const QString id = deliver(c.r);
        EXPECT_EQ(snapshot(g.jid, g.roomId), before) << c.what;
        EXPECT_EQ(ackOf(id), Ack::Queued) << c.what;
    }

    // An administrator recalls a member's message.
    deliver(event(ada, g.jid, 202, g.jid, {}, fresh->messageId));
    ASSERT_TRUE(find(g.jid, fresh->messageId));
    EXPECT_EQ(typeOf(g.jid, fresh->messageId), 10);
    // A member recalls his own.
    deliver(event(bob, g.jid, 202, g.jid, {}, old1->messageId));
    EXPECT_EQ(typeOf(g.jid, old1->messageId), 10);

    // An administrator clears the history before the time, sent as it
    // arrives: the server's clock reads its time.
    clock->setNow(1700000300.0);
    deliver(clear(ada, {}));
    EXPECT_FALSE(find(g.jid, old1->messageId));
    EXPECT_FALSE(find(g.jid, old2->messageId));
    EXPECT_TRUE(find(g.jid, fresh->messageId));
}
