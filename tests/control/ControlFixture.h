#pragma once

// Control messages and group events arriving over a real socket: the
// signed-in account ("me") has its store, its HTTP session with the test API
// server (whose room service holds the groups) and an IM session with the
// test IM server, which writes control records from any sender to the
// session's connection. The session's timers run on a clock moved by hand,
// so a queued receipt stays in the session's batch (never flushed) while an
// immediate one reaches the server at once.

#include "groups/GroupsFixture.h"
#include "im/ImTestSupport.h"

#include "api/FMGroupInfoAPI.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMReachability.h"
#include "im/JXControlEffects.h"
#include "im/JXGroupRoads.h"
#include "im/JXXMPP.h"
#include "im/JXXMPPProcess.h"
#include "im/TestControlScripts.h"
#include "im/TestIMServer.h"
#include "session/StoreServices.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"
#include "storage/FMMessageSender.h"
#include "storage/FMMessageTexts.h"
#include "storage/JXMessageObject.h"
#include "support/TestIdentity.h"
#include "support/StoredMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QVariantMap>

namespace controltest {

using groupstest::User;
using quibtest::ControlRecord;
using FMMessageTexts::L;

enum class Ack { None, Queued, Immediate };

inline const char* ackName(Ack a) {
    switch (a) {
    case Ack::None: return "none";
    case Ack::Queued: return "queued";
    case Ack::Immediate: return "immediate";
    }
    return "?";
}

class ControlTest : public groupstest::GroupsTest {
protected:
    void SetUp() override {
        GroupsTest::SetUp();
        // The room service dates memberships on the clock this account
        // reckons the service's by: the one moved by hand.
        rooms->setClock([this] { return qint64(clock->now() * 1000.0); });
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
        me = newUser("Mia");
        activate(me);
        signInIm(me);
    }
    void TearDown() override {
        if (session) {
            session->logout();
            quibtest::waitIdle();
            if (JXXMPP::sharedInstance() == session) JXXMPP::setSharedInstance(nullptr);
            session.reset();
        }
        im.stop();
        quibtest::waitIdle();
        GroupsTest::TearDown();
    }

    User newUser(const QString& nick) {
        User u = makeUser(nick, false);
        im.addAccount(u.id, u.token);
        return u;
    }

    void signInIm(const User& u) {
        identity = std::make_unique<quibtest::FixedIdentity>(u.id, u.token, "pw");
        identity->nick = u.nick;
        session = std::make_shared<JXXMPP>(clock, identity.get());
        JXXMPP::setSharedInstance(session);
        session->login();
        ASSERT_TRUE(im_test::waitFor([&] { return session->isLogined() == 1; }, 10000)) << "no authentication";
    }

    // Writes the record to this account's connection and waits until it has
    // been processed: a typing notice from a nameless probe sender follows
    // it, and records are processed in arrival order.
    QString deliver(ControlRecord r) {
        const QString id = quibtest::sendControl(im, me.id, r);
        sync();
        return id;
    }
    // Waits until what reached this account's connection so far is processed.
    void sync() {
        ControlRecord probe;
        probe.from = kProbe;
        probe.to = me.id;
        probe.type = 201;
        bool seen = false;
        im_test::NotificationLog typing(FMNotificationNames::kXMPPMessageEnteringNotification);
        typing.onPost = [&](const FMNotificationInfo& n) {
            const auto m = n.object.value<std::shared_ptr<JXMessageObject>>();
            if (m && m->fromUserId() == kProbe) seen = true;
        };
        quibtest::sendControl(im, me.id, probe);
        EXPECT_TRUE(im_test::waitFor([&] { return seen; }, 10000)) << "the record was not processed";
        im_test::settle();   // its queued endings
    }
    static constexpr char kProbe[] = "900000001";
    static ControlRecord record(const User& from, const QString& to, int type, const QString& content = QString()) {
        ControlRecord r;
        r.from = from.id;
        r.fromName = from.nick;
        r.to = to;
        r.type = type;
        r.content = content;
        return r;
    }
    // A group event of `from` about the member `target`, sent into the group.
    static ControlRecord event(const User& from, const QString& jid, int type, const QString& targetId,
                               const QString& targetName, const QString& content = QString()) {
        ControlRecord r = record(from, jid, type, content);
        r.chatType = 2;
        r.objectId = jid;
        r.toUserId = targetId;
        r.toName = targetName;
        return r;
    }

    // How the session acknowledged a message so far (an immediate receipt
    // is given a moment to reach the server).
    Ack ackOf(const QString& messageId) const {
        const auto sent = [&] {
            for (const QString& text : im.receiptTexts(me.id))
                if (text.split(',').contains(messageId)) return true;
            return false;
        };
        if (sent()) return Ack::Immediate;
        for (const auto& m : session->receiptArray())
            if (m && m->messageId == messageId) return Ack::Queued;
        return im_test::waitFor(sent, 1500) ? Ack::Immediate : Ack::None;
    }
    int queuedCount(const QString& messageId) const {
        int n = 0;
        for (const auto& m : session->receiptArray())
            if (m && m->messageId == messageId) ++n;
        return n;
    }

    // A message in this account's store (one-to-one unless `room` is given).
    static std::shared_ptr<JXMessageObject> stored(const QString& from, const QString& to, int type,
                                                   const QString& content, double timeSend, const QString& room = {}) {
        auto m = std::make_shared<JXMessageObject>();
        m->messageId = QUuid::createUuid().toString(QUuid::Id128);
        m->setFromUserId(from);
        m->setToUserId(room.isEmpty() ? to : room);
        m->fromUserName = from;
        m->type = type;
        m->content = content;
        m->timeSend = timeSend;
        m->isSend = 1;
        if (!room.isEmpty()) m->setIsGroup(true);
        EXPECT_TRUE(room.isEmpty() ? m->insert() : m->insert(room));
        return m;
    }
    static std::shared_ptr<JXMessageObject> find(const QString& key, const QString& messageId) {
        return quibtest::storedMessage(key, messageId);
    }
    // The shown content and type of a stored message ("<none>" / -1 when it is gone).
    static QString contentOf(const QString& key, const QString& messageId) {
        const auto m = find(key, messageId);
        return m ? m->content : QStringLiteral("<none>");
    }
    static int typeOf(const QString& key, const QString& messageId) {
        const auto m = find(key, messageId);
        return m ? m->typeValue() : -1;
    }

    // A group on the room service (owner first, then the members, me among
    // them), stored here as the group list and "room/get" store it.
    struct Group {
        QString roomId;
        QString jid;
    };
    // A text of `from` in the group, as a history page carries it.
    static QVariantMap historyItem(const Group& g, const User& from, const QString& id, qint64 seqNo,
                                   qint64 timeMs) {
        const QJsonObject message{{"messageHead", QJsonObject{{"from", from.id + "/pc"},
                                                              {"to", g.jid},
                                                              {"messageId", id},
                                                              {"chatType", 2}}},
                                  {"fromUserId", from.id},
                                  {"fromUserName", from.nick},
                                  {"toUserId", g.jid},
                                  {"timeSend", double(timeMs)},
                                  {"type", 1},
                                  {"content", id},
                                  {"seqNo", double(seqNo)}};
        return {{"message", QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))},
                {"seqNo", double(seqNo)},
                {"messageId", id}};
    }

    Group storeGroup(const User& owner, const QList<User>& members, const QList<User>& admins = {}) {
        QStringList ids;
        for (const User& u : members) ids << u.id;
        if (owner.id != me.id && !ids.contains(me.id)) ids << me.id;
        auto& room = rooms->addRoom("Team", owner.id, ids);
        for (const User& a : admins)
            if (auto* m = room.member(a.id)) m->role = 2;
        const Group g{room.id, room.jid};
        run(std::make_shared<FMGetGroupListAPI>());
        auto info = std::make_shared<FMGetGroupInfoAPI>();
        info->roomId = g.roomId;
        run(info);
        return g;
    }
    static std::shared_ptr<FMUserModel> member(const QString& roomId, const QString& userId) {
        for (const auto& m : FDBServer::readGroupMemberList(roomId))
            if (m && m->userId == userId) return m;
        return nullptr;
    }

    // What a refused message must leave alone: the conversation's messages,
    // the conversation row and the group's member table.
    static QString snapshot(const QString& key, const QString& roomId = {}) {
        QStringList out;
        const auto db = FDBDatabase::shared();
        const QString table = FDBTableName::messageTable(key);
        if (const auto rows = db->FDB_executeQuery(
                QStringLiteral("select messageId,type,content,isDelete,timeSend from %1 order by messageId")
                    .arg(FDBTableName::quoted(table)),
                {}))
            for (const auto& r : *rows)
                out << QStringLiteral("msg %1|%2|%3|%4|%5")
                           .arg(r.value("messageId").toString(), r.value("type").toString(),
                                r.value("content").toString(), r.value("isDelete").toString(),
                                r.value("timeSend").toString());
        if (const auto rows = db->FDB_executeQuery(
                QStringLiteral("select content,type,role,groupStatus,unReadMsgs,userNickname,status,chatRecordTimeOut,"
                               "timeSend from friend where userId=?"),
                {key}))
            for (const auto& r : *rows) {
                QStringList cols;
                for (auto it = r.begin(); it != r.end(); ++it) cols << it.key() + "=" + it.value().toString();
                cols.sort();
                out << "row " + cols.join('|');
            }
        if (!roomId.isEmpty())
            for (const auto& m : FDBServer::readGroupMemberList(roomId))
                out << QStringLiteral("member %1|%2|%3").arg(m->userId).arg(m->role).arg(m->nickInGroup);
        return out.join('\n');
    }

    // Whether this account asked the IM server to leave / join the room.
    bool exitedRoom(const QString& jid) const { return askedForRoom(jid, true); }
    bool joinedRoom(const QString& jid) const { return askedForRoom(jid, false); }
    bool askedForRoom(const QString& jid, bool exit) const {
        for (const auto& [room, isExit] : im.groupRequests(me.id))
            if (room == jid && isExit == exit) return true;
        return false;
    }

    quibtest::TestIMServer im;
    std::shared_ptr<im_test::ManualClock> clock = std::make_shared<im_test::ManualClock>();
    // What the application's composition installs for these paths.
    FMScopedWiring<JXXMPPProcess::Effects> effects{&JXControlEffects::shared()};
    FMScopedWiring<FMGroupHistoryIntake> historyRoad{&JXGroupRoads::shared()};
    FMScopedWiring<FMGroupPeriods::Follower> periodsRoad{&JXGroupRoads::shared()};
    FMScopedWiring<FMMessageSender> sender{&storeMessageSender()};
    std::unique_ptr<quibtest::FixedIdentity> identity;
    std::shared_ptr<JXXMPP> session;
    User me;
};

} // namespace controltest
