// Creating a group: the request, the stored row, the secret group's key and
// the invitation that follows.
#include "GroupsFixture.h"

#include "api/FMGroupCreateAPI.h"

#include <QRegularExpression>

using namespace groupstest;

namespace {

// Cases run as "me", who is signed in, with bob as a friend able to receive room keys and carol as
// one who is not. Requests come from creation(), which sends nothing; start() or run() sends them.
class GroupCreate : public GroupsTest {
protected:
    void SetUp() override {
        GroupsTest::SetUp();
        me = makeUser("Me");
        bob = makeUser("Bob");
        // Passing false skips key generation, so a friend row stored for carol holds no RSA key to
        // wrap a room key with.
        carol = makeUser("Carol", false);
        // storeFriend() and row() work on the store of the signed-in account, so this has to come
        // before either. It also shares me.keys with the client by pointer: a test that changes
        // me.keys changes the keys the client uses.
        activate(me);
    }
    std::shared_ptr<FMCreatGroupAPI> creation(bool secret, const QStringList& invitees = {}) {
        auto api = std::make_shared<FMCreatGroupAPI>();
        api->name = "Weekend";
        api->desc = "plans";
        api->isSecretGroup = secret;
        api->inviteUserIdArr = invitees;
        return api;
    }
    User me, bob, carol;
};

} // namespace

TEST_F(GroupCreate, StoresTheGroupWithTheWelcomeLineAndReportsAfterStoring) {
    auto api = creation(false);
    bool storedAtSuccess = false;
    const QString jid = api->jid();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(jid).hasMatch()) << jid.toStdString();
    EXPECT_EQ(api->jid(), jid) << "made once and kept";
    auto r = start(api);
    // start() sets its own completion, so the probe goes on after it and hands the result on.
    // Without that call done() would stay false and the wait would time out.
    const auto recorded = api->completion;
    api->completion = [&, recorded](const FMAPIResult& result) {
        // Read inside the callback, because a look after the wait could not tell a row stored
        // before success from one stored just after it.
        if (result.isSuccess()) storedAtSuccess = row(jid) != nullptr;
        recorded(result);
    };
    ASSERT_TRUE(waitUntil([&] { return r->done(); }));
    EXPECT_TRUE(storedAtSuccess);

    const auto sent = server.lastRequest("room/add");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->param("jid"), jid);
    EXPECT_EQ(sent->param("name"), "Weekend");
    EXPECT_EQ(sent->param("desc"), "plans");
    EXPECT_EQ(sent->param("isSecretGroup"), "0");
    EXPECT_FALSE(sent->hasParam("keys"));
    EXPECT_TRUE(requests("room/member/update").isEmpty()) << "nobody to invite";

    const auto g = row(jid);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->userType(), 10);
    EXPECT_EQ(g->status, 2);
    EXPECT_EQ(g->type, 10);
    // The English text depends on the fixture setting the language to "en" before the test.
    EXPECT_EQ(g->content, "Welcome to the group chat");
    EXPECT_EQ(g->lastMessage.value("content").toString(), "Welcome to the group chat");
    EXPECT_GT(g->timeSend(), 0);
    EXPECT_EQ(g->roomId, rooms->roomByJid(jid)->id);
    EXPECT_TRUE(g->chatKeyGroup.isEmpty());
}

TEST_F(GroupCreate, SecretGroupKeepsItsKeyAndTheFirstInvitationCarriesACopyPerInvitee) {
    storeFriend(bob);
    storeFriend(carol); // carol has no RSA key
    auto api = creation(true, {bob.id, carol.id});
    const auto r = run(api);
    ASSERT_TRUE(r->result->isSuccess());
    EXPECT_EQ(r->callbacks, QStringList{"success"});

    const auto add = server.lastRequest("room/add");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->param("isSecretGroup"), "1");
    const QVariantMap creatorKeys = json(add->param("keys"));
    ASSERT_EQ(creatorKeys.keys(), QStringList{me.id});
    // The test learns the room key by opening the creator's own copy with me's keys. The size
    // check stops the test on a failed unwrap, since two empty strings would compare equal further
    // down.
    const QString roomKey = me.keys->roomKeyFromMemberCopy(creatorKeys.value(me.id).toString());
    ASSERT_EQ(roomKey.size(), 32);

    // The row keeps the key, wrapped, from the start.
    const auto g = row(api->jid());
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->isSecretGroup);
    EXPECT_EQ(JXMsgUtil::decryptRoomMsgKey(g->roomId, g->chatKeyGroup), roomKey);

    const auto invite = server.lastRequest("room/member/update");
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->param("operationType"), "2");
    EXPECT_EQ(invite->param("inviteUserId"), me.id);
    const QVariantMap copies = json(invite->param("keys"));
    ASSERT_EQ(copies.keys(), QStringList{bob.id}) << "only invitees with an RSA key get a copy";
    EXPECT_EQ(bob.keys->roomKeyFromMemberCopy(copies.value(bob.id).toString()), roomKey);
    const auto* room = rooms->roomByJid(api->jid());
    ASSERT_TRUE(room);
    // Carol is counted too: lacking a key copy does not keep her out of the room.
    EXPECT_EQ(room->members.size(), 3);
}

TEST_F(GroupCreate, SecretGroupAdmission) {
    // The first two fields set up the case, the rest are expected. isSecret and keys are checked
    // only when a request was sent.
    struct Case { bool secureChat; bool rsaKey; bool sent; QString isSecret; bool keys; };
    // With secure chat off the group is still created as secret but without keys, RSA key or not.
    // Only secure chat on with no RSA key, the last case, is refused before anything is sent.
    for (const Case& c : {Case{true, true, true, "1", true}, Case{false, true, true, "1", false},
                          Case{false, false, true, "1", false}, Case{true, false, false, {}, false}}) {
        versionManage::sharedInstance()->setIsOpenSecureChat(c.secureChat);
        if (!c.rsaKey) me.keys->setRsaPublicKey(QString());
        // Otherwise lastRequest() would find the room/add of an earlier case and the refused one
        // would look sent.
        server.clearRequests();
        ui.events.clear();
        auto api = creation(true);
        const auto r = run(api);
        ASSERT_TRUE(r->result);
        const auto sent = server.lastRequest("room/add");
        EXPECT_EQ(sent.has_value(), c.sent);
        if (sent) {
            EXPECT_EQ(sent->param("isSecretGroup"), c.isSecret);
            EXPECT_EQ(sent->hasParam("keys"), c.keys);
            EXPECT_TRUE(ui.shown().isEmpty());
        } else {
            EXPECT_EQ(r->result->error.kind, FMError::Kind::Refused);
            EXPECT_TRUE(r->callbacks.isEmpty()) << "no block of the caller runs";
            EXPECT_EQ(ui.shown(), QStringList{"alert:This account cannot create private groups"});
        }
        // Puts back what this case removed, so that no case inherits a missing key.
        if (!c.rsaKey) ASSERT_TRUE(me.keys->generatekeyPairsRSA());
    }
}

TEST_F(GroupCreate, SuccessWaitsForTheInvitationWhateverItsOutcome) {
    for (const bool invitationFails : {false, true}) {
        // The queued error meets the second pass only; in the first the room service answers the
        // invitation itself.
        if (invitationFails) server.queueReply("room/member/update", CannedReply::error(1040399, "invite refused"));
        auto api = creation(false, {bob.id});
        const auto r = run(api);
        EXPECT_EQ(r->callbacks, QStringList{"success"}) << invitationFails;
        EXPECT_TRUE(r->result->isSuccess());
        EXPECT_TRUE(row(api->jid())) << "the group stays created";
        EXPECT_EQ(r->data.toMap().value("jid").toString(), api->jid());
    }
    EXPECT_EQ(requests("room/member/update").size(), 2);
    // The events are not cleared between passes, so the single alert also shows that the first
    // pass raised none.
    EXPECT_EQ(ui.shown(), QStringList{"alert:invite refused"}) << "the invitation shows its own error";
}
