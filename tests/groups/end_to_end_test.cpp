// Three users over the test servers on 127.0.0.1: A makes a secret group with
// B and C, each sends a message the other two read decrypted, C leaves, A
// renames the group. One user is signed in at a time (one store per
// process); what arrives while a user is away comes with the group pull of
// its next login.
#include "GroupsFixture.h"

#include "api/FMGroupCreateAPI.h"
#include "api/FMGroupInfoAPI.h"
#include "api/FMGroupMemberAPI.h"
#include "api/FMGroupSettingsAPI.h"
#include "foundation/FMReachability.h"
#include "foundation/JXTimerSource.h"
#include "im/JXXMPP.h"
#include "im/TestIMServer.h"
#include "session/EncryptionServices.h"
#include "foundation/TimeUtil.h"
#include "storage/JXMessageObject.h"
#include "support/TestIdentity.h"
#include "support/StoredMessage.h"

using namespace groupstest;

namespace {

class GroupsEndToEnd : public GroupsTest {
protected:
    void SetUp() override {
        GroupsTest::SetUp();
        ASSERT_TRUE(im.start());
        auto config = versionManage::sharedInstance();
        config->setXMPPHost("127.0.0.1");
        config->setXMPPPort(QVariant(int(im.port())));
        config->setXMPPPingTime(30);
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        rooms->membershipChanged = [this](const QString& jid, const QString& userId, bool joined) {
            if (joined) im.addRoomMember(jid, userId);
            else im.removeRoomMember(jid, userId);
        };
    }
    void TearDown() override {
        signOutIm();
        im.stop();
        ASSERT_TRUE(quibtest::waitSettled());
        GroupsTest::TearDown();
    }

    User newUser(const QString& nick) {
        User u = makeUser(nick);
        im.addAccount(u.id, u.token);
        return u;
    }

    // The user's IM session, authenticated; the shared one while it lives.
    void signInIm(const User& u) {
        identity = std::make_unique<quibtest::FixedIdentity>(u.id, u.token, "pw");
        identity->nick = u.nick;
        session = std::make_shared<JXXMPP>(JXTimerSource::systemSource(), identity.get());
        JXXMPP::setSharedInstance(session);
        session->login();
        ASSERT_TRUE(waitUntil([&] { return session->isLogined() == 1; }, 10000)) << "no authentication";
    }
    void signOutIm() {
        if (!session) return;
        session->logout();
        ASSERT_TRUE(quibtest::waitSettled());
        if (JXXMPP::sharedInstance() == session) JXXMPP::setSharedInstance(nullptr);
        session.reset();
        identity.reset();
    }

    // Stores and sends a text to the group as the chat window does; answers
    // its id once the server has acknowledged it.
    QString say(const User& from, const QString& jid, const QString& text) {
        auto m = std::make_shared<JXMessageObject>();
        m->setFromUserId(from.id);
        m->fromUserName = from.nick;
        m->setToUserId(jid);
        m->type = 1;
        m->content = text;
        m->isSend = 0;
        m->setIsGroup(true);
        m->setMsgId();
        m->timeSend = TimeUtil::now();
        EXPECT_TRUE(m->insert(jid));
        session->sendMessage(m, jid);
        EXPECT_TRUE(waitUntil([&] { return im.ackCount(m->messageId) == 1; }, 10000)) << text.toStdString();
        return m->messageId;
    }
    // What this user's store shows of a message (empty when it has none).
    static QString shown(const QString& jid, const QString& messageId) {
        const auto m = quibtest::storedMessage(jid, messageId);
        return m && !m->isVerifySignatureFailed ? m->content : QString();
    }
    // Signs in, takes in the pull, and answers once the messages are there.
    void arrive(const User& u, const QString& jid, const QStringList& expected) {
        activate(u);
        signInIm(u);
        EXPECT_TRUE(waitUntil(
            [&] {
                for (const QString& id : expected)
                    if (shown(jid, id).isEmpty()) return false;
                return true;
            },
            10000))
            << u.nick.toStdString();
    }

    quibtest::TestIMServer im;
    EncryptionServices encryption;
    FMScopedWiring<FMEncryptionTransport> encryptionWired{&encryption};
    std::unique_ptr<quibtest::FixedIdentity> identity;
    std::shared_ptr<JXXMPP> session;
};

} // namespace

TEST_F(GroupsEndToEnd, SecretGroupOfThreeReadsEachOtherLeavesAndRenames) {
    const User a = newUser("Alice");
    const User b = newUser("Bob");
    const User c = newUser("Carol");

    // A, friends with B and C (their public keys stored), makes the group.
    activate(a);
    storeFriend(b);
    storeFriend(c);
    signInIm(a);
    auto create = std::make_shared<FMCreatGroupAPI>();
    create->name = "Three";
    create->isSecretGroup = true;
    create->inviteUserIdArr = {b.id, c.id};
    ASSERT_TRUE(run(create)->result->isSuccess());
    const QString jid = create->jid();
    const auto* room = rooms->roomByJid(jid);
    ASSERT_TRUE(room);
    const QString roomId = room->id;
    ASSERT_TRUE(waitUntil([&] { return im.isRoomMember(jid, a.id) && !im.groupRequests(a.id).isEmpty(); }));
    EXPECT_EQ(im.groupRequests(a.id).first(), qMakePair(jid, false)) << "the new room is joined";
    const QString fromA = say(a, jid, "hello from A");
    signOutIm();

    // B and C learn of the group, take their key copies and read.
    QStringList sent{fromA};
    QStringList texts{"hello from A"};
    for (const User* u : {&b, &c}) {
        activate(*u);
        ASSERT_TRUE(run(std::make_shared<FMGetGroupListAPI>())->result->isSuccess());
        ASSERT_TRUE(row(jid)) << u->nick.toStdString();
        auto info = std::make_shared<FMGetGroupInfoAPI>();
        info->roomId = roomId;
        ASSERT_TRUE(run(info)->result->isSuccess());
        ASSERT_FALSE(row(jid)->chatKeyGroup.isEmpty()) << u->nick.toStdString() << " has no key";
        arrive(*u, jid, sent);
        for (int i = 0; i < sent.size(); ++i) EXPECT_EQ(shown(jid, sent[i]), texts[i]) << u->nick.toStdString();
        texts << "hello from " + u->nick;
        sent << say(*u, jid, texts.last());
        signOutIm();
    }

    // A reads B's and C's.
    arrive(a, jid, {sent[1], sent[2]});
    EXPECT_EQ(shown(jid, sent[1]), "hello from Bob");
    EXPECT_EQ(shown(jid, sent[2]), "hello from Carol");
    signOutIm();
    // B reads C's.
    arrive(b, jid, {sent[2]});
    EXPECT_EQ(shown(jid, sent[2]), "hello from Carol");
    signOutIm();

    // C leaves: its group goes, and the IM server takes it out of the room.
    activate(c);
    signInIm(c);
    auto leave = std::make_shared<FMDeleteGroupMemberAPI>();
    leave->userId = c.id;
    leave->jid = jid;
    leave->roomId = roomId;
    ASSERT_TRUE(run(leave)->result->isSuccess());
    EXPECT_FALSE(row(jid));
    EXPECT_FALSE(im.isRoomMember(jid, c.id));
    ASSERT_TRUE(waitUntil([&] { return im.groupRequests(c.id).contains(qMakePair(jid, true)); }))
        << "the room is left over the IM connection";
    signOutIm();

    // A's member list shows the two who stay; A renames the group.
    activate(a);
    auto groups = FMGroupManager::sharedManager();
    groups->requestGroupMemberList(roomId);
    ASSERT_TRUE(waitUntil([&] { return memberIds(roomId).size() == 2; }));
    EXPECT_EQ(memberIds(roomId), QStringList({a.id, b.id}));
    auto rename = std::make_shared<FMSetGroupInfoAPI>();
    rename->roomId = roomId;
    rename->roomName = "Two now";
    ASSERT_TRUE(run(rename)->result->isSuccess());
    EXPECT_EQ(row(jid)->userNickname(), "Two now");

    // B's row shows the new name.
    activate(b);
    ASSERT_TRUE(run(std::make_shared<FMGetGroupListAPI>())->result->isSuccess());
    EXPECT_EQ(row(jid)->userNickname(), "Two now");
}
