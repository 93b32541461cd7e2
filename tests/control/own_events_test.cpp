// Group events this account made, as the service tells the room, this
// account's client too: live, in the offline batch or in a group pull.
// Each shows on this account's own screen the line every other member's
// shows, once: announced, never counted unread, a repeat stored and
// announced no more; and the group takes its state in the service's order.
#include "ControlFixture.h"

#include "api/FMGroupMemberAPI.h"
#include "foundation/FMDate.h"
#include "foundation/TimeUtil.h"
#include "http/FMHTTPTransport.h"
#include "im/Message.pb.h"
#include "storage/JXMessageType.h"

using namespace controltest;
using FMMessageTexts::format;
using FMMessageTexts::Lf;

namespace {

class OwnEvents : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        ada = newUser("Ada");
        bob = newUser("Bob");
        carl = newUser("Carl");
    }
    // How many times the record was announced as new.
    static int announcements(const im_test::AnnouncedLog& log, const QString& id) {
        return int(log.messageIds.count(id));
    }
    // The stored rows of the group's chat.
    static int rowsOf(const QString& jid) { return int(snapshot(jid).count("msg ")); }
    int roleOf(const Group& g, const User& u) const {
        const auto m = member(g.roomId, u.id);
        return m ? m->role : -1;
    }
    // Writes a group-pull answer of the room holding the record and waits
    // until it is handled, a fetch of the group it makes included.
    QString pull(const Group& g, const ControlRecord& r, bool fetches) {
        const int asked = fetchesOf(g);
        const QString id = quibtest::sendPullReply(im, me.id, g.jid, {r}).value(0);
        sync();
        if (fetches) {
            EXPECT_TRUE(httptest::waitUntil([&] { return fetchesOf(g) > asked; }, 10000))
                << "the group is fetched again";
            EXPECT_TRUE(httptest::waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 10000));
            EXPECT_TRUE(quibtest::waitSettled());
        }
        return id;
    }
    // Writes the record to this account's connection as a received one of
    // `command` and waits until it is processed.
    QString receive(const ControlRecord& r, int command) {
        if (command == 10) return deliver(r);
        const std::string body = quibtest::controlMessage(r).SerializeAsString();
        im.sendFrame(me.id, command, QByteArray(body.data(), qsizetype(body.size())));
        sync();
        return r.messageId;
    }
    // The "room/get" requests of the group so far.
    int fetchesOf(const Group& g) const {
        int n = 0;
        for (const auto& r : requests("room/get")) n += r.param("roomId") == g.roomId;
        return n;
    }
    User ada, bob, carl;
};

} // namespace

// This account, the group's owner, makes each event; the service tells it
// back. Its line is the one another member's client shows for it (the pull
// names the owner where the history's sentences do), stored once whichever
// road brought it first, announced once, not unread, acknowledged when it
// came live; and the group takes the event's effect.
TEST_F(OwnEvents, EachOwnGroupEventShowsItsLineOnceOnEveryRoadAndTakesItsEffect) {
    const QString muteEnd = "1893456000000"; // 2030-01-01, in milliseconds as the service sends it
    struct Case {
        const char* what;
        int type;
        const User* target; // null: the group itself
        QString content;
        QString liveLine;   // null: no line stored
        QString pulledLine;
        // What the service holds once the event is made, and what the group
        // here shows of it afterwards.
        std::function<void(const Group&)> serviceHolds;
        std::function<void(const Group&)> effect;
        bool pullFetches = false; // the pull's effect is the service's word, asked again
        // A departure is announced again, as the live road announces its
        // effects (the room left, the members) whenever it comes.
        bool repeatAnnounced = false;
    };
    const auto sameLine = [](const QString& line) { return std::make_pair(line, line); };
    const QString mia = "Mia";
    const QList<Case> cases = [&] {
        QList<Case> out;
        const auto add = [&](Case c) { out << std::move(c); };
        {
            const QString live = format("%@%@%@", {mia, L("JXMessageObject_UpdateNickName"), "Captain Mia"});
            const QString pulled = live;
            add({"901 my name in the group", 901, &me, "Captain Mia", live, pulled,
                 [&](const Group& g) { rooms->room(g.roomId)->member(me.id)->nickname = "Captain Mia"; },
                 // The settings panel shows it from the group's row.
                 [&](const Group& g) { EXPECT_EQ(row(g.jid)->nickInGroup, "Captain Mia"); },
                 true});
        }
        {
            const auto [live, pulled] = sameLine(Lf("%@%@:%@", {mia, L("JXMessage_delRoom"), "Team"}));
            add({"903 the group dissolved", 903, nullptr, "Team", live, pulled, {},
                 [&](const Group& g) { EXPECT_EQ(row(g.jid)->groupStatus, FMGroupStatusDissolved); }});
        }
        {
            const auto [live, pulled] = sameLine(format(
                "%@%@%@%@", {mia, L("JXMessageObject_Yes"), "Bob", L("JXMessageObject_CancelGag")}));
            add({"906 a member's mute lifted", 906, &bob, "0", live, pulled, {}, {}});
        }
        {
            const QString until = TimeUtil::formatDate(FMDate::fm_dateWithTimeIntervalSince1970(muteEnd.toDouble()),
                                                       "MM-dd HH:mm");
            const auto [live, pulled] = sameLine(format("%@%@%@%@%@", {mia, L("JXMessageObject_Yes"), "Bob",
                                                                      L("JXMessageObject_SetGagWithTime"), until}));
            add({"906 a member muted until a time", 906, &bob, muteEnd, live, pulled, {}, {}});
        }
        // A control without a text: the same empty line others' clients
        // keep live, and, as theirs, nothing from a pull.
        add({"910 a control without a text", 910, nullptr, {}, "", QString(), {}, {}});
        add({"913 an administrator set", 913, &bob, "1",
             format("%@%@%@%@", {mia, L("JXSettingVC_Set"), "Bob", L("JXMessage_admin")}),
             format("%@%@%@%@", {L("JXGroup_Owner"), L("JXSettingVC_Set"), "Bob", L("JXMessage_admin")}), {}, {}});
        add({"914 entered a live room", 914, &me, {}, format("%@%@", {mia, L("Enter_LiveRoom")}),
             format("%@ %@", {mia, L("Enter_LiveRoom")}), {}, {}});
        {
            const auto [live, pulled] = sameLine(format("%@%@%@", {mia, L("JXMessageObject_KickOut"), "Bob"}));
            add({"904 a member removed", 904, &bob, {}, live, pulled,
                 [&](const Group& g) {
                     rooms->room(g.roomId)->members.removeIf([&](const auto& m) { return m.userId == bob.id; });
                 },
                 [&](const Group& g) { EXPECT_FALSE(member(g.roomId, bob.id)); }, false, true});
        }
        {
            const auto [live, pulled] = sameLine(format("%@%@%@", {mia, L("JXMessageObject_InterFriend"), "Carl"}));
            add({"907 a member invited", 907, &carl, {}, live, pulled, {}, {}});
        }
        {
            const auto [live, pulled] = sameLine(Lf("\"%@\"已成为新群主", {"Bob"}));
            add({"925 the group handed over", 925, &bob, {}, live, pulled,
                 [&](const Group& g) {
                     rooms->room(g.roomId)->member(me.id)->role = 3;
                     rooms->room(g.roomId)->member(bob.id)->role = 1;
                 },
                 [&](const Group& g) {
                     EXPECT_EQ(row(g.jid)->role, JXControlEffects::RoleMember);
                     EXPECT_EQ(roleOf(g, me), JXControlEffects::RoleMember);
                     EXPECT_EQ(roleOf(g, bob), JXControlEffects::RoleOwner);
                 },
                 true});
        }
        {
            // A file event is announced again whenever it comes, so open
            // shared-file lists ask the service again.
            const auto [live, pulled] = sameLine(Lf("%@%@:%@", {mia, L("JXMessage_fileDelete"), "plan.pdf"}));
            Case c{"402 a shared file deleted", 402, nullptr, {}, live, pulled, {}, {}};
            c.repeatAnnounced = true;
            add(c);
        }
        {
            const auto [live, pulled] = sameLine(L("JX_GroupManagerSetMsgDelTime") + L("JX_OneDay"));
            add({"932 the messages' lifetime", 932, nullptr, "1", live, pulled,
                 [&](const Group& g) { rooms->room(g.roomId)->chatRecordTimeOut = "1"; },
                 [&](const Group& g) { EXPECT_EQ(row(g.jid)->chatRecordTimeOut, "1"); }, true});
        }
        return out;
    }();

    struct Road {
        const char* what;
        bool pulled;
        int command = 10; // a received record's: live (10) or in the offline batch (16)
    };
    for (const Road road : {Road{"live", false}, Road{"in the offline batch", false, 16}, Road{"pulled", true}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.what) + ": " + c.what);
            const Group g = storeGroup(me, {ada, bob});
            const int unreadBefore = row(g.jid)->unReadMsgs;
            if (c.serviceHolds) c.serviceHolds(g);
            im_test::AnnouncedLog announced;
            ControlRecord r = event(me, g.jid, c.type, c.target ? c.target->id : g.jid,
                                    c.target ? c.target->nick : QString(), c.content);
            r.messageId = QUuid::createUuid().toString(QUuid::Id128);
            if (c.type == 907) r.fileName = g.roomId;
            if (c.type == 402) r.fileName = "plan.pdf";
            const int rowsBefore = rowsOf(g.jid);
            const QString id = road.pulled ? pull(g, r, c.pullFetches) : receive(r, road.command);
            ASSERT_EQ(id, r.messageId);
            const QString expected = road.pulled ? c.pulledLine : c.liveLine;
            const auto line = find(g.jid, id);
            if (expected.isNull()) {
                EXPECT_FALSE(line) << "no line, as in every member's chat";
                EXPECT_EQ(announcements(announced, id), 0);
            } else {
                EXPECT_TRUE(line) << "my own line";
                if (!line) continue;
                EXPECT_EQ(line->typeValue(), c.type == 905 ? 905 : int(JXMessageTypeRemind));
                EXPECT_EQ(line->content, expected);
                EXPECT_EQ(rowsOf(g.jid), rowsBefore + 1) << "one line";
                EXPECT_TRUE(httptest::waitUntil([&] { return announcements(announced, id) >= 1; }, 5000))
                    << "announced, so the open chat shows it";
                EXPECT_EQ(announcements(announced, id), 1);
            }
            EXPECT_EQ(row(g.jid)->unReadMsgs, unreadBefore) << "my own event is nothing unread";
            if (!road.pulled) {
                EXPECT_NE(ackOf(id), Ack::None) << "acknowledged, so never handed over again";
            }
            if (c.effect) c.effect(g);

            // The other road brings the same record again: nothing more.
            if (expected.isNull()) continue;
            const int rowsAfter = rowsOf(g.jid);
            const int announcedAfter = announcements(announced, id);
            if (road.pulled) deliver(r);
            else pull(g, r, false);
            EXPECT_EQ(rowsOf(g.jid), rowsAfter) << "the repeat is not stored again";
            if (!c.repeatAnnounced) EXPECT_EQ(announcements(announced, id), announcedAfter) << "nor announced again";
            EXPECT_EQ(row(g.jid)->unReadMsgs, unreadBefore);
            if (c.effect) c.effect(g);
        }
    }
}

// This account's notice, as the service tells it back: the notice line on
// either road, announced once, not unread.
TEST_F(OwnEvents, AnOwnNoticeShowsOnceOnEitherRoad) {
    for (const bool pulled : {false, true}) {
        SCOPED_TRACE(pulled ? "pulled" : "live");
        const Group g = storeGroup(me, {ada, bob});
        im_test::AnnouncedLog announced;
        ControlRecord r = event(me, g.jid, 905, g.jid, {}, "Walk at nine");
        r.messageId = QUuid::createUuid().toString(QUuid::Id128);
        const auto asked = requests("room/get").size();
        const QString id = pulled ? pull(g, r, false) : deliver(r);
        if (!pulled) EXPECT_TRUE(httptest::waitUntil([&] { return requests("room/get").size() > asked; }, 10000));
        const auto line = find(g.jid, id);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->typeValue(), 905);
        EXPECT_EQ(line->content, "Walk at nine");
        EXPECT_TRUE(httptest::waitUntil([&] { return announcements(announced, id) == 1; }, 10000));
        EXPECT_EQ(row(g.jid)->unReadMsgs, 0);
    }
}

// This account names itself in the group; the owner names it again right
// after, and the reply to this account's request comes only after both
// events: its name in the group is the owner's, as the service's last word
// and the last line say.
TEST_F(OwnEvents, ANameTheOwnerGaveAfterMyOwnWinsOverMyRequestsLateReply) {
    const Group g = storeGroup(ada, {bob});
    server.holdReplies("room/member/update", true);
    auto api = std::make_shared<FMSetGroupMemberAPI>();
    api->apiStyle = FMSetGroupMemberAPI::StyleNickname;
    api->roomId = g.roomId;
    api->userId = me.id;
    api->nickname = "Mine";
    const auto done = start(api);
    ASSERT_TRUE(httptest::waitUntil([&] { return server.heldReplies("room/member/update") == 1; }, 10000));
    const QString mine = deliver(event(me, g.jid, 901, me.id, me.nick, "Mine"));
    const QString owners = deliver(event(ada, g.jid, 901, me.id, me.nick, "Ada's pick"));
    EXPECT_EQ(member(g.roomId, me.id)->nickInGroup, "Ada's pick");
    server.holdReplies("room/member/update", false);
    ASSERT_EQ(server.releaseHeldReplies("room/member/update"), 1);
    ASSERT_TRUE(httptest::waitUntil([&] { return done->done(); }, 10000));
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(member(g.roomId, me.id)->nickInGroup, "Ada's pick");
    EXPECT_EQ(row(g.jid)->nickInGroup, "Ada's pick");
    const auto first = find(g.jid, mine), second = find(g.jid, owners);
    ASSERT_TRUE(first && second) << "both lines";
    EXPECT_LT(first->timeSend.toDouble(), second->timeSend.toDouble());
    EXPECT_TRUE(second->content.endsWith("Ada's pick"));

    // The test is not blind: a reply with no event since takes its name.
    auto again = std::make_shared<FMSetGroupMemberAPI>();
    again->apiStyle = FMSetGroupMemberAPI::StyleNickname;
    again->roomId = g.roomId;
    again->userId = me.id;
    again->nickname = "Mine again";
    const auto ran = run(again);
    ASSERT_TRUE(ran->result && ran->result->isSuccess());
    EXPECT_EQ(member(g.roomId, me.id)->nickInGroup, "Mine again");
}
