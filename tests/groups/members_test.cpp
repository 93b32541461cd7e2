// Members: invitations, names in the group, leaving and removing, accepting
// an invitation, followed members, and member-list replies.
#include "GroupsFixture.h"

#include "api/FMGroupMemberAPI.h"
#include "storage/JXMessageObject.h"
#include "support/StoredMessage.h"

using namespace groupstest;

namespace {

// Fixture in which the signed-in account owns the group (role 1), bob is an ordinary member (role
// 3) and carol is outside it. The server's room, the local group row and the two local member rows
// agree at the start, so a later difference comes from the call under test.
class Members : public GroupsTest {
protected:
    void SetUp() override {
        GroupsTest::SetUp();
        me = makeUser("Me");
        bob = makeUser("Bob");
        carol = makeUser("Carol");
        activate(me);
        room = &rooms->addRoom("Team", me.id, {bob.id});
        storeGroupRow();
        ASSERT_TRUE(FDBServer::writeGroupMemberList(
            room->id, QVariantList{QVariantMap{{"userId", me.id}, {"role", 1}}, QVariantMap{{"userId", bob.id}, {"role", 3}}}));
    }
    // Without a key this stores an ordinary group. With one, the row is marked secret and holds
    // the key in the form encryptRoomMsgKey makes for this room id. Tests call it a second time,
    // with a key, to turn the group from SetUp into a secret one.
    void storeGroupRow(const QString& roomKey = {}) {
        FMUserModel g;
        g.userId = room->jid;
        g.roomId = room->id;
        g.setUserType(10);
        g.isSecretGroup = !roomKey.isEmpty();
        if (!roomKey.isEmpty()) g.chatKeyGroup = JXMsgUtil::encryptRoomMsgKey(room->id, roomKey);
        ASSERT_TRUE(g.FDB_write());
    }
    User me, bob, carol;
    TestRoomService::Room* room = nullptr;
};

} // namespace

TEST_F(Members, InvitationHandsEachInviteeWithAKeyItsOwnCopy) {
    const QString roomKey = JXMsgUtil::makeRoomKey();
    storeGroupRow(roomKey);
    // Carol is stored as a friend and 40404 is not. That difference decides who gets a key copy
    // further down: both are invited, but a copy can be made just for the invitee whose key is
    // known here.
    storeFriend(carol);
    rooms->setInviteMessage("waiting for the owner's approval");
    int changes = 0;
    FMSubscription s = FMNotification::sharedInstance()->groupMemberListChangeNotify().subscribe(
        [&](const QVariant& v) { changes += v.toString() == room->id; });
    auto api = std::make_shared<FMSetGroupMemberAPI>();
    api->roomId = room->id;
    api->userIds = {carol.id, "40404"};
    api->operationType = 2;
    const auto r = run(api);
    EXPECT_EQ(r->callbacks, QStringList{"success"});
    EXPECT_EQ(ui.shown(), QStringList{"showAlert:waiting for the owner's approval"});
    EXPECT_EQ(changes, 1);
    const auto sent = server.lastRequest("room/member/update");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->param("version"), "1");
    // The invitees travel as a bare JSON array. It is wrapped in an object here because the json()
    // helper gives back a map.
    EXPECT_EQ(json("{\"a\":" + sent->param("text") + "}").value("a").toStringList(), QStringList({carol.id, "40404"}));
    const QVariantMap keys = json(sent->param("keys"));
    // 40404 is missing from the copies yet still invited, so a missing key doesn't hold up the
    // invitation.
    ASSERT_EQ(keys.keys(), QStringList{carol.id});
    // Opening the copy with carol's own keys must give back the room key, which shows that it was
    // made for her. The next check shows that the server keeps it unchanged.
    EXPECT_EQ(carol.keys->roomKeyFromMemberCopy(keys.value(carol.id).toString()), roomKey);
    EXPECT_EQ(room->member(carol.id)->keyCopy, keys.value(carol.id).toString());
}

// An invitee whose setting asks to approve invitations is held by the
// server: an invitation (with the invitee's key copy) waits, told once,
// and accepting it makes a member holding that copy.
TEST_F(Members, AnInviteeWhoApprovesFirstIsHeldUntilTheyAccept) {
    const QString roomKey = JXMsgUtil::makeRoomKey();
    storeGroupRow(roomKey);
    storeFriend(carol);
    // Approval is asked of carol alone, so one request covers both paths: she is held while 40404
    // joins directly.
    rooms->needsInviteApproval = [&](const QString& id) { return id == carol.id; };
    QStringList waiting, accepted;
    // Recorded as room:inviter>invitee, so the comparison below also covers who invited whom.
    rooms->invitationWaiting = [&](const TestRoomService::Room& r, const QString& by, const QString& invitee) {
        waiting << r.id + ":" + by + ">" + invitee;
    };
    rooms->invitationAccepted = [&](const TestRoomService::Room& r, const QString& who) { accepted << r.id + ":" + who; };
    // The same invitation is sent twice. The second round must leave the one waiting entry as it
    // is, while still telling the inviter.
    for (int round = 0; round < 2; ++round) {
        auto api = std::make_shared<FMSetGroupMemberAPI>();
        api->roomId = room->id;
        api->userIds = {carol.id, "40404"};
        EXPECT_EQ(run(api)->callbacks, QStringList{"success"});
    }
    EXPECT_FALSE(room->member(carol.id)) << "not added";
    EXPECT_TRUE(room->member("40404")) << "who needs no approval is";
    EXPECT_EQ(waiting, QStringList{room->id + ":" + me.id + ">" + carol.id}) << "one invitation, asked twice";
    ASSERT_EQ(ui.shown().size(), 2) << "the inviter is told each time";
    EXPECT_TRUE(ui.shown().first().startsWith("showAlert:")) << ui.shown().first().toStdString();
    // Read from the second round's request. What carol holds after accepting is compared with this
    // copy.
    const QString copy = json(server.lastRequest("room/member/update")->param("keys")).value(carol.id).toString();
    ASSERT_FALSE(copy.isEmpty());

    // The confirm call takes the accepting member from the signed-in account, since the test gives
    // it just a room id. Carol therefore has to be the active user before it runs.
    activate(carol);
    auto accept = std::make_shared<FMGroupInviteConfirmAPI>();
    accept->roomId = room->id;
    EXPECT_TRUE(run(accept)->result->isSuccess());
    ASSERT_TRUE(room->member(carol.id));
    EXPECT_EQ(room->member(carol.id)->keyCopy, copy) << "the copy made for her when invited";
    EXPECT_EQ(carol.keys->roomKeyFromMemberCopy(copy), roomKey);
    EXPECT_EQ(accepted, QStringList{room->id + ":" + carol.id});
    // The first acceptance used up the waiting invitation, so running the same call again finds
    // none and fails.
    EXPECT_FALSE(run(accept)->result->isSuccess()) << "accepted once";
}

TEST_F(Members, NameInTheGroupSendsAndStoresOneName) {
    struct Case { QString remark, nick, sentKey, stored; bool keyed; };
    const QString roomKey = JXMsgUtil::makeRoomKey();
    // The remark wins when both names are given: "Boss" with "Bobby" sends remarkName=Boss. The
    // nickname is sent when the remark is empty. The keyed case comes last because it turns the
    // stored group into a secret one, which would change what the other two send.
    for (const Case& c : {Case{"Boss", "Bobby", "remarkName", "Boss", false}, Case{"", "Bobby", "nickname", "Bobby", false},
                          Case{"Chief", "", "remarkName", "Chief", true}}) {
        if (c.keyed) storeGroupRow(roomKey);
        auto api = std::make_shared<FMSetGroupMemberAPI>();
        api->apiStyle = FMSetGroupMemberAPI::StyleNickname;
        api->roomId = room->id;
        api->userId = me.id;
        api->remarkName = c.remark;
        api->nickname = c.nick;
        const auto r = run(api);
        ASSERT_TRUE(r->result->isSuccess());
        const auto sent = server.lastRequest("room/member/update");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->param("userId"), me.id);
        EXPECT_EQ(sent->param(c.sentKey), c.stored);
        // The name that lost must be absent from the request, not sent as an empty value.
        EXPECT_FALSE(sent->hasParam(c.sentKey == "nickname" ? "remarkName" : "nickname"));
        EXPECT_EQ(sent->hasParam("keys"), c.keyed);
        // In a secret group the update carries the keys field even for a name change. Nobody is
        // invited, so the object is empty.
        if (c.keyed) EXPECT_EQ(sent->param("keys"), "{}");
        const auto stored = FDBServer::readGroupMemberList(room->id);
        // The owner comes first in the stored order, so first() is the signed-in account's own
        // entry.
        ASSERT_EQ(stored.first()->userId, me.id);
        EXPECT_EQ(stored.first()->nickInGroup, c.stored);
        EXPECT_EQ(room->member(me.id)->nickname, c.stored);
    }
}

TEST_F(Members, LeavingDeletesTheGroupRemovingDeletesOneMember) {
    // A message from bob is stored in the group so that leaving has some content to remove.
    auto msg = std::make_shared<JXMessageObject>();
    msg->setFromUserId(bob.id);
    msg->setToUserId(room->jid);
    msg->type = 1;
    msg->content = "before leaving";
    msg->timeSend = 1700000000.0;
    msg->setMsgId();
    ASSERT_TRUE(msg->insert(room->jid));

    // Removing someone else: one member row.
    auto remove = std::make_shared<FMDeleteGroupMemberAPI>();
    remove->userId = bob.id;
    remove->jid = room->jid;
    remove->roomId = room->id;
    run(remove);
    EXPECT_EQ(memberIds(room->id), QStringList{me.id});
    EXPECT_TRUE(row(room->jid));

    // Leaving: row, members and message contents go.
    auto leave = std::make_shared<FMDeleteGroupMemberAPI>();
    leave->userId = me.id;
    leave->jid = room->jid;
    leave->roomId = room->id;
    const auto r = run(leave);
    EXPECT_EQ(r->callbacks, QStringList{"success"});
    EXPECT_FALSE(row(room->jid));
    EXPECT_TRUE(memberIds(room->id).isEmpty());
    // Two outcomes are accepted: the message is gone, or it is still there with its content
    // emptied.
    const auto kept = quibtest::storedMessage(room->jid, msg->messageId);
    EXPECT_TRUE(!kept || kept->content.isEmpty());
    EXPECT_FALSE(room->member(me.id));
}

TEST_F(Members, AcceptingAnInvitationMakesTheGroupAMembershipAgain) {
    // Puts the row into the state that accepting has to undo. With the status already 0, the last
    // check would pass even if nothing were written.
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate("UPDATE friend SET groupStatus=1 WHERE userId=?", {room->jid}));
    rooms->invite(room->id, me.id); // the server accepts only a waiting invitation
    auto api = std::make_shared<FMGroupInviteConfirmAPI>();
    api->roomId = room->id;
    run(api);
    const auto sent = server.lastRequest("room/inviteJoinRoom");
    ASSERT_TRUE(sent);
    // The test set no user id, so the call filled in the signed-in account's.
    EXPECT_EQ(sent->param("userId"), me.id);
    EXPECT_EQ(sent->param("operationType"), "0");
    EXPECT_EQ(row(room->jid)->groupStatus, 0);
}

TEST_F(Members, FollowedMembersAreMarkedAddedAndRemoved) {
    // Writes a member as "id", or as "id+record" when followed. A bare "+" at the end means that
    // the member is marked but the record's id isn't known yet.
    const auto marks = [&] {
        QStringList out;
        for (const auto& m : FDBServer::readGroupMemberList(room->id))
            out << m->userId + (m->isFollowMemberForNoPush ? "+" + m->followMemberId : QString());
        return out;
    };
    // Nothing followed: the reply is empty and nothing changes.
    auto none = std::make_shared<FMGetGroupMemberFollowListAPI>();
    none->roomId = room->id;
    const auto empty = run(none);
    EXPECT_TRUE(empty->data.toList().isEmpty());

    auto add = std::make_shared<FMAddGroupMemberFollowAPI>();
    add->roomId = room->id;
    add->userIds = {bob.id};
    run(add);
    EXPECT_EQ(server.lastRequest("room/member/follow")->param("userIds"), bob.id);
    EXPECT_EQ(marks(), QStringList({me.id, bob.id + "+"})) << "the record id comes with the next list";

    auto list = std::make_shared<FMGetGroupMemberFollowListAPI>();
    list->roomId = room->id;
    const auto listed = run(list);
    // Two entries although one member is followed: the size matches the group's two members, not
    // the number of follow records.
    EXPECT_EQ(listed->data.toList().size(), 2);
    // The record id is created on the server, so the test reads it there and expects the list call
    // to have stored the same one.
    const QString followId = room->follows.first().value("id").toString();
    EXPECT_EQ(marks(), QStringList({me.id, bob.id + "+" + followId}));

    auto del = std::make_shared<FMDeleteGroupMemberFollowAPI>();
    del->roomId = room->id;
    del->followMemberIds = {followId};
    del->userIds = {bob.id};
    run(del);
    EXPECT_EQ(server.lastRequest("room/member/delete/follow")->param("followId"), followId) << "record ids, not user ids";
    EXPECT_EQ(marks(), QStringList({me.id, bob.id}));
    EXPECT_TRUE(room->follows.isEmpty());

    // An empty selection is not sent, and no block of the caller runs.
    for (const bool adding : {true, false}) {
        // Cleared so that an empty log at the end of the round proves that nothing was sent.
        server.clearRequests();
        std::shared_ptr<RunResult> r;
        if (adding) r = run(std::make_shared<FMAddGroupMemberFollowAPI>());
        else r = run(std::make_shared<FMDeleteGroupMemberFollowAPI>());
        // The result is still delivered, with kind Refused, although neither the success nor the
        // error block runs. Code waiting on those blocks alone would not hear of it.
        EXPECT_EQ(r->result->error.kind, FMError::Kind::Refused);
        EXPECT_TRUE(r->callbacks.isEmpty());
        EXPECT_TRUE(server.requests().isEmpty());
    }
}

TEST_F(Members, MemberListReplyReplacesTheMembersWhenItIsTheWholeList) {
    // A member stored earlier who is no longer in the group.
    ASSERT_TRUE(FDBServer::writeGroupMemberList(room->id, QVariantList{QVariantMap{{"userId", me.id}, {"role", 1}},
                                                                       QVariantMap{{"userId", bob.id}, {"role", 3}},
                                                                       QVariantMap{{"userId", "555"}, {"role", 3}}}));
    rooms->addRoom("other", me.id); // unrelated
    // On the server but not stored locally, so her appearance below shows that a page was written.
    room->members.append(TestRoomService::Member{carol.id, "Carol", 2});
    struct Case { QVariant pageIndex, pageSize; QStringList expected; };
    // The server has me, bob and carol. Page 1 of size 2 starts at the third, so carol is added,
    // and 555 stays because a partial page can't tell who has left. Page 0 of size 100 holds the
    // whole list, so 555 goes. The partial page has to come first, while 555 is still stored.
    for (const Case& c : {Case{1, 2, {me.id, carol.id, bob.id, "555"}}, Case{0, 100, {me.id, carol.id, bob.id}}}) {
        auto api = std::make_shared<FMGetGroupMemberListAPI>();
        api->roomId = room->id;
        api->pageIndex = c.pageIndex;
        api->pageSize = c.pageSize;
        run(api);
        EXPECT_EQ(memberIds(room->id), c.expected) << "page " << c.pageIndex.toInt();
    }
    // A reply for no usable room is dropped, not written anywhere.
    server.queueReply("room/member/list", CannedReply::ok(QJsonArray{QJsonObject{{"userId", 1}, {"role", 1}}}));
    auto nowhere = std::make_shared<FMGetGroupMemberListAPI>();
    const auto r = run(nowhere);
    // Dropping the reply is not an error to the caller: the success block runs all the same.
    EXPECT_EQ(r->callbacks, QStringList{"success"});
    EXPECT_FALSE(FDBModel::tableExists("GroupMember_"));
}
