// The group list and the group information: rows, member tables, status,
// the dissolved group and the key recovery.
#include "GroupsFixture.h"

#include "api/FMGroupInfoAPI.h"
#include "encryption/FMEncryptionTransport.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "im/Message.pb.h"
#include "storage/JXConversationRows.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMsgAndUserObject.h"
#include "support/StoredMessage.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace groupstest;

namespace {

class GroupInfo : public GroupsTest {
protected:
    void SetUp() override {
        GroupsTest::SetUp();
        me = makeUser("Me");
        bob = makeUser("Bob");
        activate(me);
    }
    User me, bob;
};

} // namespace

TEST_F(GroupInfo, ListWritesOneGroupRowPerGroupAndKeepsStoredRowsStatus) {
    auto& first = rooms->addRoom("First", bob.id, {me.id});
    auto& second = rooms->addRoom("Second", me.id);
    rooms->addRoom("Not mine", bob.id);
    // A row stored before keeps its own status; its name follows the server.
    FMUserModel known;
    known.userId = second.jid;
    known.status = 1;
    known.setUserNickname("old");
    ASSERT_TRUE(known.FDB_write());
    int refreshes = 0;
    auto token = FMNotificationCenter::defaultCenter().addObserver(FMNotificationNames::kMessageListRefresh,
                                                                  [&](const FMNotificationInfo&) { ++refreshes; });

    const auto r = run(std::make_shared<FMGetGroupListAPI>());
    ASSERT_TRUE(r->result->isSuccess());
    const auto params = server.lastRequest("room/list/his");
    ASSERT_TRUE(params);
    EXPECT_EQ(params->param("type"), "0");
    EXPECT_EQ(params->param("pageSize"), "10000");

    struct Case { QString jid, name, roomId; int status, userType; };
    for (const Case& c : {Case{first.jid, "First", first.id, 2, 10}, Case{second.jid, "Second", second.id, 1, 0}}) {
        const auto g = row(c.jid);
        ASSERT_TRUE(g) << c.name.toStdString();
        EXPECT_EQ(g->userNickname(), c.name);
        EXPECT_EQ(g->roomId, c.roomId) << "the server id, not the creator's id";
        EXPECT_EQ(g->status, c.status);
        EXPECT_EQ(g->userType(), c.userType == 0 ? g->userType() : c.userType);
    }
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(r->callbacks, QStringList{"success"});
    EXPECT_EQ(r->data.toList().size(), 2);
}

// A group the list stores after its messages is a conversation with the
// newest of them: its welcome pulled before its row existed, or its row made
// untyped by the recent chats' merge. A group without messages is listed by
// none.
TEST_F(GroupInfo, AGroupStoredAfterItsMessagesListsTheNewest) {
    auto& walk = rooms->addRoom("Walk", bob.id, {me.id});
    auto& merged = rooms->addRoom("Merged", bob.id, {me.id});
    auto& quiet = rooms->addRoom("Quiet", bob.id, {me.id});
    for (const auto& [id, words, at] : {std::tuple{"walk-1", "Welcome", 100.0}, std::tuple{"walk-2", "Hello all", 200.0}}) {
        JXMessageObject m;
        m.messageId = id;
        m.type = qint64(1);
        m.content = words;
        m.setFromUserId(bob.id);
        m.setToUserId(walk.jid);
        m.setIsGroup(true);
        m.timeSend = at;
        ASSERT_TRUE(m.insert(walk.jid));
    }
    // The merge's row: the preview, no type, no status.
    FMUserModel untyped;
    untyped.userId = merged.jid;
    untyped.content = "Welcome to Merged";
    untyped.type = 1;
    untyped.setTimeSend(300);
    ASSERT_TRUE(untyped.FDB_write());
    ASSERT_TRUE(JXConversationRows::readNamed({merged.jid}).isEmpty()) << "not a conversation yet";

    run(std::make_shared<FMGetGroupListAPI>());
    QStringList listed;
    QHash<QString, QString> previews;
    for (const auto& r : JXConversationRows::readNamed({walk.jid, merged.jid, quiet.jid})) {
        listed << r->user->userId;
        previews.insert(r->user->userId, r->message->content);
    }
    EXPECT_EQ(listed, (QStringList{merged.jid, walk.jid}));
    EXPECT_EQ(previews.value(walk.jid), "Hello all");
    EXPECT_EQ(previews.value(merged.jid), "Welcome to Merged");
}

TEST_F(GroupInfo, ListFetchesMutedGroupsWithoutMemberTable) {
    auto& room = rooms->addRoom("Muted", bob.id, {me.id});
    room.member(me.id)->offlineNoPushMsg = true;
    rooms->addRoom("Loud", bob.id, {me.id});
    run(std::make_shared<FMGetGroupListAPI>());
    ASSERT_TRUE(waitUntil([&] { return !requests("room/get").isEmpty(); }));
    ASSERT_TRUE(quibtest::waitSettled());
    // Only the muted one: its do-not-disturb switch comes with the list.
    ASSERT_EQ(requests("room/get").size(), 1);
    EXPECT_EQ(requests("room/get").first().param("roomId"), room.id);
}

TEST_F(GroupInfo, InformationUpdatesRowMembersAndMembership) {
    // A server that still shows the group to a member who has left.
    rooms->setAnswersNonMembers(true);
    auto& room = rooms->addRoom("Team", bob.id, {me.id});
    // Stored: the group row and an old member who has left since.
    FMUserModel g;
    g.userId = room.jid;
    g.roomId = room.id;
    g.setUserType(10);
    ASSERT_TRUE(g.FDB_write());
    ASSERT_TRUE(FDBServer::writeGroupMemberList(room.id, QVariantList{QVariantMap{{"userId", "999"}, {"role", 3}}}));

    struct Case { bool member; int status; };
    for (const Case& c : {Case{true, 0}, Case{false, 1}}) {
        if (!c.member) room.members.removeIf([&](const auto& m) { return m.userId == me.id; });
        auto api = std::make_shared<FMGetGroupInfoAPI>();
        api->roomId = room.id;
        const auto r = run(api);
        ASSERT_TRUE(r->result->isSuccess());
        const auto stored = row(room.jid);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->groupStatus, c.status);
        EXPECT_EQ(stored->userNickname(), "Team");
        QStringList expected{bob.id};
        if (c.member) expected << me.id;
        EXPECT_EQ(memberIds(room.id), expected) << "owner first, departed members gone";
        const auto handed = r->data.value<std::shared_ptr<FMUserModel>>();
        ASSERT_TRUE(handed);
        EXPECT_EQ(handed->groupStatus, c.status);
    }
}

TEST_F(GroupInfo, InformationStoresTheMemberRowsThatWritingEachMemberOnItsOwnStores) {
    const User carol = makeUser("Carol");
    auto& room = rooms->addRoom("Team", bob.id, {me.id});
    room.members.append(TestRoomService::Member{carol.id, "Carol", 2, {}, true, false, 60, 1700000000123});
    for (auto& m : room.members)
        if (m.userId == me.id) m.talkTime = 30;
    FMUserModel g;
    g.userId = room.jid;
    g.roomId = room.id;
    g.setUserType(10);
    ASSERT_TRUE(g.FDB_write());

    // The same stored members in the group's table and in a second table
    // that the per-member writes below bring up to date: Bob with columns
    // the reply leaves out, me as the reply has me but for the talk time,
    // and a member who has left.
    const QString table = FDBTableName::groupMemberTable(room.id);
    const QString reference = FDBTableName::groupMemberTable(QStringLiteral("ffffffffffffffffffffffff"));
    for (const QString& t : {table, reference}) {
        FMUserModel left, boss, mine;
        left.userId = "999";
        left.role = 3;
        boss.userId = bob.id;
        boss.role = 3;
        boss.remarkName = "Bobby";
        boss.inviteUserId = "42";
        boss.unReadMsgs = 4;
        mine.userId = me.id;
        mine.setUserNickname("Me");
        mine.role = 3;
        for (FMUserModel* m : {&left, &boss, &mine}) {
            m->roomId = room.id;
            m->setFDB_tableName(t);
            ASSERT_TRUE(m->FDB_write());
        }
    }

    auto api = std::make_shared<FMGetGroupInfoAPI>();
    api->roomId = room.id;
    ASSERT_TRUE(run(api)->result->isSuccess());

    // Each member of the reply (as the client decodes it) written on its own:
    // a stored one read, updated from its entry and rewritten, a new one inserted.
    QStringList listed;
    for (const auto& m : room.members) {
        bool numeric = false;
        const qint64 n = m.userId.toLongLong(&numeric);
        const QJsonObject entry{{"userId", numeric ? QJsonValue(n) : QJsonValue(m.userId)},
                                {"nickname", m.nickname},
                                {"role", m.role},
                                {"talkTime", m.talkTime},
                                {"offlineNoPushMsg", m.offlineNoPushMsg ? 1 : 0},
                                {"createTime", m.createTime}};
        const QVariantMap dictionary =
            QJsonDocument::fromJson(QJsonDocument(entry).toJson()).object().toVariantMap();
        const auto stored = FDBModel::FDB_readFromTable<FMUserModel>(reference, "userId", m.userId);
        ASSERT_TRUE(stored);
        std::shared_ptr<FMUserModel> member;
        if (stored->isEmpty()) {
            member = FMBaseModel::yy_modelWithDictionary<FMUserModel>(dictionary);
        } else {
            member = stored->first();
            member->yy_modelSetWithDictionary(dictionary);
        }
        member->userId = m.userId;
        member->roomId = room.id;
        member->setFDB_tableName(reference);
        ASSERT_TRUE(member->FDB_write());
        listed << m.userId;
    }
    // Members the reply does not list are deleted.
    const auto storedIds =
        FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("SELECT userId FROM %1").arg(FDBTableName::quoted(reference)));
    ASSERT_TRUE(storedIds);
    for (const QVariantMap& r : *storedIds)
        if (!listed.contains(r.value("userId").toString()))
            ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
                QStringLiteral("DELETE FROM %1 WHERE userId = ?").arg(FDBTableName::quoted(reference)), {r.value("userId")}));

    // Every column of every row the same, the row numbers too.
    auto differing = [](const QString& a, const QString& b) {
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("SELECT * FROM %1 EXCEPT SELECT * FROM %2").arg(FDBTableName::quoted(a), FDBTableName::quoted(b)));
        return rows ? rows->size() : -1;
    };
    EXPECT_EQ(differing(table, reference), 0);
    EXPECT_EQ(differing(reference, table), 0);
    EXPECT_EQ(memberIds(room.id), QStringList({bob.id, carol.id, me.id}));
    const auto members = FDBServer::readGroupMemberList(room.id);
    ASSERT_EQ(members.size(), 3);
    // What the reply leaves out is kept; what it holds is written.
    EXPECT_EQ(members[0]->role, 1);
    EXPECT_EQ(members[0]->remarkName, "Bobby");
    EXPECT_EQ(members[0]->inviteUserId, "42");
    EXPECT_EQ(members[0]->unReadMsgs, 4);
    EXPECT_EQ(members[1]->userNickname(), "Carol");
    EXPECT_TRUE(members[1]->offlineNoPushMsg);
    EXPECT_EQ(members[2]->userNickname(), "Me");
}

TEST_F(GroupInfo, InformationNeverCreatesTheGroupRow) {
    auto& room = rooms->addRoom("Unknown here", bob.id, {me.id});
    int signals = 0;
    FMSubscription s = FMNotification::sharedInstance()->userInfoDidChangeSubject().subscribe(
        [&](const QVariant&) { ++signals; });
    auto api = std::make_shared<FMGetGroupInfoAPI>();
    api->roomId = room.id;
    const auto r = run(api);
    EXPECT_FALSE(row(room.jid));
    EXPECT_EQ(memberIds(room.id), QStringList({bob.id, me.id})) << "the members are stored all the same";
    EXPECT_EQ(signals, 1);
    EXPECT_TRUE(r->data.value<std::shared_ptr<FMUserModel>>());
}

TEST_F(GroupInfo, DissolvedGroupIsMarkedWithoutTheCommonErrorHandling) {
    struct Case { bool stored; };
    for (const Case& c : {Case{true}, Case{false}}) {
        ui.events.clear();
        const QString roomId = "gone" + QString::number(c.stored);
        if (c.stored) {
            FMUserModel g;
            g.userId = "jid-of-" + roomId;
            g.roomId = roomId;
            ASSERT_TRUE(g.FDB_write());
        }
        auto api = std::make_shared<FMGetGroupInfoAPI>();
        api->roomId = roomId;
        const auto r = run(api);
        EXPECT_EQ(r->callbacks, QStringList{"error"});
        EXPECT_EQ(r->result->error.serverCode, TestRoomService::kNoSuchRoom);
        EXPECT_TRUE(ui.shown().isEmpty()) << ui.events.join('|').toStdString();
        if (c.stored) EXPECT_EQ(row("jid-of-" + roomId)->groupStatus, 2);
    }
    // Any other error goes through the common handling.
    server.queueReply("room/get", CannedReply::error(1040399, "busy"));
    auto api = std::make_shared<FMGetGroupInfoAPI>();
    api->roomId = "x";
    run(api);
    EXPECT_EQ(ui.shown(), QStringList{"alert:busy"});
}

// The service no longer counts this account in a stored group: the group is
// left; a dissolved one stays so.
TEST_F(GroupInfo, ANotAMemberRefusalLeavesTheGroup) {
    struct Case {
        int status;
        int after;
    };
    for (const Case& c : {Case{FMGroupStatusMember, FMGroupStatusNotMember}, Case{FMGroupStatusDissolved, FMGroupStatusDissolved}}) {
        ui.events.clear();
        auto& room = rooms->addRoom("Without me", bob.id, {});
        FMUserModel g;
        g.userId = room.jid;
        g.roomId = room.id;
        g.groupStatus = c.status;
        ASSERT_TRUE(g.FDB_write());
        auto api = std::make_shared<FMGetGroupInfoAPI>();
        api->roomId = room.id;
        const auto r = run(api);
        EXPECT_EQ(r->callbacks, QStringList{"error"});
        EXPECT_EQ(r->result->error.serverCode, TestRoomService::kNotMember);
        EXPECT_EQ(row(room.jid)->groupStatus, c.after);
    }
}

namespace {

// A secret group's message from `from`, as the receiver's session reads it
// off the wire.
std::shared_ptr<JXMessageObject> received(const std::string& wire) {
    Message::ChatMessage w;
    EXPECT_TRUE(w.ParseFromString(wire));
    return JXMessageObject::getMsgObjWithPbobjc(w);
}

} // namespace

TEST_F(GroupInfo, RecoveredKeyDecryptsHeldMessagesOtherwiseOneKeyRequest) {
    // The sender holds the key of a secret group that the receiver (me) has
    // no copy of yet.
    const QString roomKey = JXMsgUtil::makeRoomKey();
    auto& room = rooms->addRoom("Secret", bob.id, {me.id}, true);
    room.member(me.id)->keyCopy = JXMsgUtil::memberCopyOfRoomKey(roomKey, me.keys->rsaPublicKey());
    const auto secretRow = [&](const QString& key) {
        FMUserModel g;
        g.userId = room.jid;
        g.roomId = room.id;
        g.setUserType(10);
        g.isSecretGroup = true;
        g.encryptType = 3;
        if (!key.isEmpty()) g.chatKeyGroup = JXMsgUtil::encryptRoomMsgKey(room.id, key);
        EXPECT_TRUE(g.FDB_write());
    };
    activate(bob);
    secretRow(roomKey);
    auto m = std::make_shared<JXMessageObject>();
    m->setFromUserId(bob.id);
    m->setToUserId(room.jid);
    m->type = 1;
    m->content = "held until the key comes";
    m->timeSend = 1700000100.0;
    m->chatType = 2;
    m->setMsgId();
    const std::string wire = JXMessageObject::sharedInstance()->getPbobjcObjWithMsg(m).SerializeAsString();

    // Sent key requests (type 804), as the encryption hands them out.
    struct Transport : FMEncryptionTransport {
        QStringList sent;
        void sendMessage(const MessagePtr& msg, const QString&) override { sent << QString::number(msg->typeValue()); }
    } transport;
    FMScopedWiring<FMEncryptionTransport> wired(&transport);

    activate(me);
    secretRow({});
    const auto held = received(wire);
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->isVerifySignatureFailed);
    ASSERT_TRUE(held->insert());
    held->updateVerifySignatureFailed();

    auto api = std::make_shared<FMGetGroupInfoAPI>();
    api->roomId = room.id;
    run(api);
    const auto stored = quibtest::storedMessage(room.jid, m->messageId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->content, "held until the key comes");
    EXPECT_EQ(JXMsgUtil::decryptRoomMsgKey(room.id, row(room.jid)->chatKeyGroup), roomKey);
    EXPECT_TRUE(me.keys->verifyFailedDic.value(room.jid).isEmpty());
    EXPECT_TRUE(transport.sent.isEmpty());

    // A copy made for another key: one request, however many replies.
    room.member(me.id)->keyCopy = JXMsgUtil::memberCopyOfRoomKey(roomKey, bob.keys->rsaPublicKey());
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate("UPDATE friend SET chatKeyGroup='' WHERE userId=?", {room.jid}));
    for (int i = 0; i < 3; ++i) {
        auto again = std::make_shared<FMGetGroupInfoAPI>();
        again->roomId = room.id;
        run(again);
    }
    EXPECT_EQ(transport.sent, QStringList{"804"});
    // Without any copy nothing is asked.
    room.member(me.id)->keyCopy.clear();
    auto none = std::make_shared<FMGetGroupInfoAPI>();
    none->roomId = room.id;
    run(none);
    EXPECT_EQ(transport.sent.size(), 1);
}
