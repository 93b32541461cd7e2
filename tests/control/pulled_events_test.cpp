// Another member's group events have the same effects whichever road brings
// them: relayed live, or in the group pull that follows a sign-in. Two like
// groups take the same event, one live and one pulled, and end with the same
// messages, conversation row (preview, unread count, role, status, lifetime)
// and members. And an event told before one the group already took sets
// nothing on either road; its line stays, written once.
#include "ControlFixture.h"

#include "foundation/FMChanges.h"
#include "storage/JXMessageType.h"

#include <QHash>

using namespace controltest;
using FMMessageTexts::Lf;

namespace {

// On the session's clock: the text that was the row's newest, then the
// events, told a moment before they come (so a live one keeps its time).
constexpr double kNow = 1700000300.0;
constexpr qint64 kBeforeMs = 1700000100000;
constexpr qint64 kEarlierMs = 1700000296000;
constexpr qint64 kEventMs = 1700000298000;

class PulledEvents : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        olga = newUser("Olga");
        ada = newUser("Ada");
        bob = newUser("Bob");
        clock->setNow(kNow);
        FMChangeHub::shared().sharedFiles().subscribe(&probe, [this](const FMSharedFileUpdate& u) {
            if (u.has(FMSharedFileUpdate::OnServer)) ++listsTold[u.roomId];
        });
    }

    // A group with Olga its owner and Ada an administrator, whose row shows
    // a text of Bob's (the same id in every such group).
    Group team() {
        const Group g = storeGroup(olga, {ada, bob}, {ada});
        auto text = std::make_shared<JXMessageObject>();
        text->messageId = "text-before";
        text->setFromUserId(bob.id);
        text->fromUserName = bob.nick;
        text->setToUserId(g.jid);
        text->setIsGroup(true);
        text->type = 1;
        text->content = "before";
        text->timeSend = kBeforeMs / 1000.0;
        text->isSend = 1;
        EXPECT_TRUE(text->insert(g.jid));
        text->updateUserLastMessage(0);
        EXPECT_TRUE(quibtest::waitSettled());
        return g;
    }

    // The record in `g`, live or in a pull answer; waits for the group's
    // refresh when it asks for one.
    void bring(const Group& g, ControlRecord r, bool pulled, bool refreshes) {
        r.to = g.jid;
        if (!r.objectId.isEmpty()) r.objectId = g.jid;
        if (r.toUserId == "group") r.toUserId = g.jid;
        const auto asked = requests("room/get").size();
        if (pulled) {
            quibtest::sendPullReply(im, me.id, g.jid, {r});
            sync();
        } else {
            deliver(r);
        }
        if (refreshes)
            EXPECT_TRUE(httptest::waitUntil([&] { return requests("room/get").size() > asked; }, 10000))
                << "the group asked for again";
        EXPECT_TRUE(quibtest::waitSettled());
    }

    // The group event `type` of `from` about `target` (the group itself when
    // "group"), told at kEventMs under a fixed id.
    static ControlRecord groupEvent(const User& from, int type, const QString& target, const QString& targetName,
                                    const QString& content, const QString& id) {
        ControlRecord r = event(from, "group", type, target, targetName, content);
        r.objectId = "group";
        r.timeSendMs = kEventMs;
        r.messageId = id;
        return r;
    }

    int roleOf(const Group& g, const User& u) const {
        const auto m = member(g.roomId, u.id);
        return m ? m->role : -1;
    }
    QString nickOf(const Group& g, const User& u) const {
        const auto m = member(g.roomId, u.id);
        return m ? m->nickInGroup : QString("<none>");
    }
    // How many rows of the group's table hold the message.
    static int copiesOf(const Group& g, const QString& id) {
        return int(snapshot(g.jid).count(QStringLiteral("msg %1|").arg(id)));
    }

    User olga, ada, bob;
    // How often each group's open shared-file lists were told to ask again.
    QObject probe;
    QHash<QString, int> listsTold;
};

} // namespace

TEST_F(PulledEvents, AnotherMembersEventHasTheSameEffectsPulledAsLive) {
    struct Case {
        const char* what;
        ControlRecord record;
        bool refreshes; // asks the service for the group again
        std::function<bool(const Group&)> took;
    };
    const User* const mia = &me;
    const QList<Case> cases = {
        {"901 a member names himself in the group", groupEvent(bob, 901, bob.id, bob.nick, "Bobby", "nick-self"),
         false, [&](const Group& g) { return nickOf(g, bob) == "Bobby"; }},
        {"901 the owner names this account in the group",
         groupEvent(olga, 901, me.id, me.nick, "Captain", "nick-mine"), false,
         [&](const Group& g) { return nickOf(g, *mia) == "Captain" && row(g.jid)->nickInGroup == "Captain"; }},
        {"925 the owner hands the group to a member", groupEvent(olga, 925, bob.id, bob.nick, {}, "owner-bob"), false,
         [&](const Group& g) { return roleOf(g, bob) == 1 && roleOf(g, olga) == 3 && row(g.jid)->role == 3; }},
        {"925 the owner hands the group to this account", groupEvent(olga, 925, me.id, me.nick, {}, "owner-mine"),
         false, [&](const Group& g) { return roleOf(g, *mia) == 1 && roleOf(g, olga) == 3 && row(g.jid)->role == 1; }},
        {"932 the owner sets the messages' lifetime", groupEvent(olga, 932, "group", {}, "7", "lifetime"), false,
         [](const Group& g) { return row(g.jid)->chatRecordTimeOut == "7"; }},
        {"905 the owner publishes a notice", groupEvent(olga, 905, "group", {}, "Rules", "notice"), true,
         [](const Group& g) { return typeOf(g.jid, "notice") == JXMessageTypeGroupNotice; }},
        {"934 the group's information changed", groupEvent(olga, 934, "group", {}, {}, "info"), true,
         [](const Group& g) { return row(g.jid)->lastMsgId == "info"; }},
        {"946 the group asked for again", groupEvent(olga, 946, "group", {}, {}, "refresh"), true,
         [](const Group&) { return true; }},
        {"888 an administrator clears the history before her time",
         groupEvent(ada, 888, "group", {}, {}, "clear"), false,
         [](const Group& g) { return !find(g.jid, "text-before"); }},
        {"913 the owner makes a member an administrator", groupEvent(olga, 913, bob.id, bob.nick, "1", "admin"), false,
         [](const Group& g) { return contentOf(g.jid, "admin").startsWith("Olga"); }},
        {"902 the owner renames the group", groupEvent(olga, 902, "group", {}, "Crew", "rename"), false,
         [](const Group& g) { return row(g.jid)->userNickname() == "Crew"; }},
        {"903 the owner dissolves the group", groupEvent(olga, 903, "group", {}, {}, "dissolve"), false,
         [](const Group& g) { return row(g.jid)->groupStatus == FMGroupStatusDissolved; }},
        {"401 a member shares a file", [&] {
             ControlRecord r = groupEvent(bob, 401, "group", {}, {}, "shared");
             r.fileName = "plan.pdf";
             return r;
         }(), false, [&](const Group& g) {
             return contentOf(g.jid, "shared").endsWith("plan.pdf") && listsTold.value(g.jid) == 1;
         }},
        {"402 the owner deletes a shared file", [&] {
             ControlRecord r = groupEvent(olga, 402, "group", {}, {}, "unshared");
             r.fileName = "plan.pdf";
             return r;
         }(), false, [&](const Group& g) {
             return contentOf(g.jid, "unshared").endsWith("plan.pdf") && listsTold.value(g.jid) == 1;
         }},
        {"103, a call's signal", groupEvent(bob, 103, "group", {}, {}, "call"), false,
         [](const Group& g) { return !find(g.jid, "call"); }},
        {"915, a type this client does not take", groupEvent(olga, 915, bob.id, bob.nick, "1", "read-mode"), false,
         [](const Group& g) { return !find(g.jid, "read-mode"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Group live = team(), pulled = team();
        bring(live, c.record, false, c.refreshes);
        bring(pulled, c.record, true, c.refreshes);
        EXPECT_TRUE(c.took(live)) << "live:\n" << snapshot(live.jid, live.roomId).toStdString();
        EXPECT_TRUE(c.took(pulled)) << "pulled:\n" << snapshot(pulled.jid, pulled.roomId).toStdString();
        EXPECT_EQ(snapshot(pulled.jid, pulled.roomId).toStdString(), snapshot(live.jid, live.roomId).toStdString());
        EXPECT_EQ(row(pulled.jid)->lastMsgId, row(live.jid)->lastMsgId);
        EXPECT_EQ(row(pulled.jid)->nickInGroup, row(live.jid)->nickInGroup);
    }
}

TEST_F(PulledEvents, AnEventToldBeforeOneTheGroupTookSetsNothingOnEitherRoadAndItsLineIsWrittenOnce) {
    struct Case {
        const char* what;
        ControlRecord later, earlier;
        std::function<bool(const Group&)> kept; // what the later one set
    };
    const auto told = [](ControlRecord r, qint64 at, const QString& id) {
        r.timeSendMs = at;
        r.messageId = id;
        return r;
    };
    const QList<Case> cases = {
        {"901 a member's two names in the group", groupEvent(bob, 901, bob.id, bob.nick, "Robert", "later"),
         told(groupEvent(bob, 901, bob.id, bob.nick, "Bobby", {}), kEarlierMs, "earlier"),
         [&](const Group& g) { return nickOf(g, bob) == "Robert"; }},
        {"932 two lifetimes", groupEvent(olga, 932, "group", {}, "30", "later"),
         told(groupEvent(olga, 932, "group", {}, "7", {}), kEarlierMs, "earlier"),
         [](const Group& g) { return row(g.jid)->chatRecordTimeOut == "30"; }},
        {"925 the owner's transfer and an administrator's before it",
         groupEvent(olga, 925, bob.id, bob.nick, {}, "later"),
         told(groupEvent(ada, 925, me.id, me.nick, {}, {}), kEarlierMs, "earlier"), [&](const Group& g) {
             return roleOf(g, bob) == 1 && roleOf(g, olga) == 3 && roleOf(g, ada) == 2 && row(g.jid)->role == 3;
         }},
    };
    for (const Case& c : cases) {
        for (const bool pulled : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (pulled ? ", the earlier pulled" : ", the earlier relayed"));
            const Group g = team();
            bring(g, c.later, false, false);
            ASSERT_TRUE(c.kept(g)) << snapshot(g.jid, g.roomId).toStdString();
            if (pulled) {
                // The pull brings both, the later one a second time.
                ControlRecord earlier = c.earlier, later = c.later;
                for (ControlRecord* r : {&earlier, &later}) {
                    r->to = g.jid;
                    r->objectId = g.jid;
                    if (r->toUserId == "group") r->toUserId = g.jid;
                }
                quibtest::sendPullReply(im, me.id, g.jid, {earlier, later});
                sync();
                EXPECT_TRUE(quibtest::waitSettled());
            } else {
                bring(g, c.earlier, false, false);
            }
            EXPECT_TRUE(c.kept(g)) << snapshot(g.jid, g.roomId).toStdString();
            EXPECT_EQ(copiesOf(g, "earlier"), 1) << "the earlier one's line";
            EXPECT_EQ(copiesOf(g, "later"), 1) << "the later one's line, once";
            EXPECT_EQ(row(g.jid)->unReadMsgs, 0);
        }
    }
}
