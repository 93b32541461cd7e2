// Whoever may claim this account left or joined a group, only the service's
// word moves it in or out: a claim the service has not answered decides
// nothing, and what a road fetched that the claim would decide waits for the
// answer and is judged then, in this session (never at a later sign-in). A
// departure the service bore out never hides what the room gave before it,
// however late it is filled in; a return the service shows without its event
// has what the room took since asked for again. Every road (live, the group
// pull, a history page) takes the same judgement and the same effects.
#include "ControlFixture.h"

#include "api/FMHistoryAPI.h"
#include "storage/FMGroupPeriods.h"
#include "storage/JXMessageType.h"

#include "im/Message.pb.h"

#include <QDateTime>
#include <QHash>

using namespace controltest;

namespace {

class GroupRoads : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        olga = newUser("Olga");
        bob = newUser("Bob");
    }

    ControlRecord text(const Group& g, const User& from, const QString& id) const {
        ControlRecord r = record(from, g.jid, 1, id);
        r.chatType = 2;
        r.messageId = id;
        return r;
    }
    // `from`'s 904 naming this account (the owner's removal, or a plain member's forgery).
    ControlRecord removalOfMe(const Group& g, const User& from, const QString& id) const {
        ControlRecord r = event(from, g.jid, 904, me.id, me.nick);
        r.messageId = id;
        return r;
    }
    void dropMe(const Group& g) {
        rooms->room(g.roomId)->members.removeIf([&](const auto& m) { return m.userId == me.id; });
    }
    void addMeBack(const Group& g, qint64 joinSeqNo) {
        quibtest::TestRoomService::Member back;
        back.userId = me.id;
        back.nickname = me.nick;
        back.joinSeqNo = joinSeqNo;
        back.createTime = QDateTime::currentMSecsSinceEpoch();
        rooms->room(g.roomId)->members << back;
    }
    // Removed by the owner live, as the service tells it; waits for the service's word.
    void removedLive(const Group& g) {
        dropMe(g);
        deliver(removalOfMe(g, olga, QUuid::createUuid().toString(QUuid::Id128)));
        ASSERT_TRUE(httptest::waitUntil([&] { return row(g.jid)->groupStatus == FMGroupStatusNotMember; }, 10000));
        ASSERT_TRUE(quibtest::waitSettled());
    }
    bool lineNaming(const QString& jid, const QString& sentence) const {
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("SELECT content FROM %1 WHERE type=10 AND isDelete=0")
                .arg(FDBTableName::quoted(FDBTableName::messageTable(jid))));
        if (!rows) return false;
        return std::any_of(rows->cbegin(), rows->cend(),
                           [&](const QVariantMap& r) { return r.value("content").toString() == sentence; });
    }
    QString removedMeLine(const QString& by) const { return FMMessageTexts::Lf("JX_OutOfTheGroup", {by}); }

    User olga, bob;
};

} // namespace

// Bob, a plain member, claims in the room's history that this account was
// removed, and writes after it; the pull at her sign-in brings both. The
// texts wait for the service's answer, however it comes (at once, late, or
// after a failure once the link is back), and are stored then; the forged
// removal leaves no line and the group stays hers.
TEST_F(GroupRoads, WhatAForgedRemovalWouldHideWaitsForTheServicesAnswerAndIsStoredThen) {
    enum class Answer { AtOnce, Late, AfterAFailure };
    struct Case {
        const char* what;
        Answer answer;
    };
    const Case cases[] = {
        {"the service answers at once", Answer::AtOnce},
        {"the answer comes late", Answer::Late},
        {"the service is busy, then answers once the link is back", Answer::AfterAFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Group g = storeGroup(olga, {bob});
        if (c.answer == Answer::Late) server.holdReplies("room/get", true);
        if (c.answer == Answer::AfterAFailure) rooms->setBusyFor(me.id, true);
        const QString forged = QUuid::createUuid().toString(QUuid::Id128);
        quibtest::sendPullReply(im, me.id, g.jid,
                                {removalOfMe(g, bob, forged), text(g, bob, "after-1"), text(g, olga, "after-2")}, 40);
        sync();
        if (c.answer == Answer::AfterAFailure) ASSERT_TRUE(quibtest::waitSettled());
        if (c.answer != Answer::AtOnce) {
            EXPECT_FALSE(find(g.jid, "after-1")) << "held while the service's word is out";
            EXPECT_EQ(FMGroupPeriods::held(g.jid).size(), 2);
        }
        if (c.answer == Answer::Late) {
            ASSERT_TRUE(httptest::waitUntil([&] { return server.heldReplies("room/get") >= 1; }, 10000))
                << server.heldReplies("room/get");
            server.holdReplies("room/get", false);
            EXPECT_GE(server.releaseHeldReplies("room/get"), 1);
        }
        if (c.answer == Answer::AfterAFailure) {
            ASSERT_TRUE(httptest::waitUntil([&] { return rooms->busyAnswered(me.id) >= 1; }, 10000));
            rooms->setBusyFor(me.id, false);
            im.dropConnection(me.id);
            ASSERT_TRUE(im_test::waitFor([&] { return session->isLogined() != 1; }, 10000));
            ASSERT_TRUE(im_test::waitFor([&] {
                if (session->isLogined() == 1) return true;
                clock->advance(1);
                return false;
            }, 20000));
        }
        ASSERT_TRUE(httptest::waitUntil([&] { return find(g.jid, "after-1") && find(g.jid, "after-2"); }, 10000))
            << "the texts are stored once the service answered";
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_TRUE(FMGroupPeriods::held(g.jid).isEmpty());
        EXPECT_FALSE(find(g.jid, forged)) << "no line of the forged removal";
        EXPECT_FALSE(lineNaming(g.jid, removedMeLine("Bob")));
        EXPECT_EQ(row(g.jid)->groupStatus, FMGroupStatusMember);
        EXPECT_FALSE(exitedRoom(g.jid));
    }
}

// Bob claims twice that this account was removed, then writes; one answer
// of the service settles both claims. Each held record is taken up once:
// judged again once, stored once.
TEST_F(GroupRoads, ARecordHeldForTwoClaimsIsTakenUpOnceWhenOneAnswerSettlesBoth) {
    const Group g = storeGroup(olga, {bob});
    server.holdReplies("room/get", true);
    QHash<QString, int> judged;
    session->setMessageHandler([&](const JXXMPP::Msg& m) {
        ++judged[m->messageId];
        JXXMPPProcess::processMsg(*session, m);
    });
    const QString first = QUuid::createUuid().toString(QUuid::Id128);
    const QString second = QUuid::createUuid().toString(QUuid::Id128);
    quibtest::sendPullReply(im, me.id, g.jid,
                            {removalOfMe(g, bob, first), removalOfMe(g, bob, second), text(g, bob, "after")}, 40);
    sync();
    ASSERT_TRUE(httptest::waitUntil([&] { return server.heldReplies("room/get") >= 1; }, 10000));
    EXPECT_FALSE(find(g.jid, "after")) << "held while the service's word is out";
    const int before = judged.value("after");
    server.holdReplies("room/get", false);
    EXPECT_GE(server.releaseHeldReplies("room/get"), 1);
    ASSERT_TRUE(httptest::waitUntil([&] { return find(g.jid, "after") != nullptr; }, 10000)) << "stored";
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(judged.value("after"), before + 1) << "taken up once";
    EXPECT_TRUE(FMGroupPeriods::held(g.jid).isEmpty());
    EXPECT_EQ(row(g.jid)->groupStatus, FMGroupStatusMember);
    session->setMessageHandler({});
}

// Removed and added back (her "back since"), then a 904 naming her arrives:
// live (dated as it arrives) and by the pull, dated before her removal. The
// service lists her: no departure, no line, the group hers — also when the
// service's membership is newer than the return known here (it removed and
// added her again unseen), since the claim is dated before that return.
TEST_F(GroupRoads, ARemovalDatedBeforeHerReturnIsNoDepartureOnAnyRoad) {
    struct Case {
        const char* what;
        bool pulled;
        bool movedOn;
    };
    const Case cases[] = {{"live", false, false}, {"pulled", true, false}, {"live, a newer membership", false, true},
                          {"pulled, a newer membership", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Group g = storeGroup(olga, {bob});
        const double joined = clock->now();
        clock->advance(100);
        ASSERT_NO_FATAL_FAILURE(removedLive(g));
        clock->advance(100);
        addMeBack(g, 5);
        rooms->room(g.roomId)->member(me.id)->createTime = qint64(clock->now() * 1000.0);
        ControlRecord back = event(olga, g.jid, 907, me.id, me.nick);
        back.fileName = g.roomId;
        deliver(back);
        ASSERT_TRUE(httptest::waitUntil([&] { return row(g.jid)->groupStatus == FMGroupStatusMember; }, 10000));
        ASSERT_TRUE(quibtest::waitSettled());
        const QString lastBefore = row(g.jid)->content;
        clock->advance(100);
        if (c.movedOn) {
            dropMe(g);
            addMeBack(g, 9);
            rooms->room(g.roomId)->member(me.id)->createTime = qint64(clock->now() * 1000.0);
        }
        ControlRecord forged = removalOfMe(g, bob, QUuid::createUuid().toString(QUuid::Id128));
        forged.timeSendMs = qint64((joined + 50) * 1000.0);
        // Unnumbered, as a group event is: its own time places it.
        if (c.pulled) quibtest::sendPullReply(im, me.id, g.jid, {forged}, 0);
        else quibtest::sendControl(im, me.id, forged);
        sync();
        const QString key = bob.id + "/" + forged.messageId;
        ASSERT_TRUE(httptest::waitUntil([&] { return !FMGroupPeriods::edgeOf(g.jid, key); }, 10000))
            << "the claim is settled";
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_FALSE(find(g.jid, forged.messageId));
        EXPECT_EQ(row(g.jid)->content, lastBefore) << "her row's last line stays";
        EXPECT_EQ(row(g.jid)->groupStatus, FMGroupStatusMember);
    }
}

// Texts 1 to 3 came; the room gave 4 before the removal, but it reached
// this account only later (the pull, a history page): it is hers, and the
// sequence repair asks for numbers above the highest she had. What the room
// wrote after the removal stays out on every road.
TEST_F(GroupRoads, ARecordTheRoomGaveBeforeTheRemovalFilledInLaterIsHers) {
    const Group g = storeGroup(olga, {bob});
    quibtest::sendPullReply(im, me.id, g.jid, {text(g, bob, "one"), text(g, bob, "two"), text(g, bob, "three")}, 1);
    sync();
    ASSERT_TRUE(find(g.jid, "three"));
    const double before = find(g.jid, "three")->timeSend.toDouble();
    clock->advance(60);
    ASSERT_NO_FATAL_FAILURE(removedLive(g));
    clock->advance(60);
    struct Case {
        const char* road;
        QString id;
        qint64 seqNo;
        double at;
        bool hers;
    };
    const double removed = clock->now() - 60;
    const QList<Case> cases = {
        {"pulled, written before the removal", "four", 4, before + 10, true},
        {"pulled, written after the removal", "six", 6, removed + 30, false},
        {"a history page, written before the removal", "five", 5, before + 20, true},
        {"a history page, written after the removal", "seven", 7, removed + 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        if (QString(c.road).startsWith("pulled")) {
            ControlRecord r = text(g, bob, c.id);
            r.timeSendMs = qint64(c.at * 1000.0);
            quibtest::sendPullReply(im, me.id, g.jid, {r}, c.seqNo);
            sync();
        } else {
            FMGetRoamingMessageListAPI::storeHistory({historyItem(g, bob, c.id, c.seqNo, qRound64(c.at * 1000.0))},
                                                     g.jid, true);
        }
        EXPECT_EQ(find(g.jid, c.id) != nullptr, c.hers);
    }
    // A number above the highest she had when she went may be hers: the
    // service, asked for it, decides.
    EXPECT_TRUE(FMGroupPeriods::holdsNumber(g.jid, 4));
    EXPECT_TRUE(FMGroupPeriods::holdsNumber(g.jid, 2));
}

// Removed, and no 907 ever comes: the group list shows the group again, and
// "room/get" lists her since a time. The period opens there, and what the
// room took since is asked for again and stored, nothing from before.
TEST_F(GroupRoads, AReturnTheServiceShowsWithoutItsEventAsksForWhatTheRoomTookSince) {
    const Group g = storeGroup(olga, {bob});
    for (const QString& id : {olga.id, bob.id, me.id}) im.addRoomMember(g.jid, id);
    ASSERT_NO_FATAL_FAILURE(removedLive(g));
    im.removeRoomMember(g.jid, me.id);
    const auto post = [&](const QString& id) {
        Message::ChatMessage m = quibtest::controlMessage(text(g, bob, id));
        m.mutable_messagehead()->set_to(g.jid.toStdString());
        m.set_timesend(qint64(clock->now() * 1000.0));
        return im.postGroupMessage(m) > 0;
    };
    clock->advance(30);
    ASSERT_TRUE(post("while-out"));
    clock->advance(30);
    addMeBack(g, 0);
    im.addRoomMember(g.jid, me.id);
    clock->advance(1);
    ASSERT_TRUE(post("once-back"));
    const qsizetype pullsBefore = im.pullRequests(me.id).size();
    const auto joins = [&] {
        int n = 0;
        for (const auto& [room, isExit] : im.groupRequests(me.id))
            if (room == g.jid && !isExit) ++n;
        return n;
    };
    const int joinsBefore = joins();

    run(std::make_shared<FMGetGroupListAPI>());
    ASSERT_TRUE(httptest::waitUntil([&] { return row(g.jid)->groupStatus == FMGroupStatusMember; }, 10000))
        << "the service's word: a member again";
    ASSERT_TRUE(im_test::waitFor([&] { return im.pullRequests(me.id).size() > pullsBefore; }, 10000))
        << "the room is asked for again";
    EXPECT_TRUE(im.pullRequests(me.id).last().value(0).startsWith(g.jid + ","));
    EXPECT_TRUE(im_test::waitFor([&] { return joins() > joinsBefore; }, 10000)) << "its room is joined again";
    ASSERT_TRUE(httptest::waitUntil([&] { return find(g.jid, "once-back") != nullptr; }, 10000));
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_FALSE(find(g.jid, "while-out"));
}

// The owner makes Bob an administrator and takes it back, live and pulled:
// his stored role follows, and this account's own when it is named; an
// event told before the one the role came from sets nothing.
TEST_F(GroupRoads, AnAdministratorSetOrUnsetIsTheStoredRoleOnEveryRoad) {
    const auto roleOf = [](const Group& g, const User& u) {
        const auto m = member(g.roomId, u.id);
        return m ? m->role : -1;
    };
    for (const bool pulled : {false, true}) {
        SCOPED_TRACE(pulled ? "pulled" : "live");
        const Group g = storeGroup(olga, {bob});
        const auto bring = [&](ControlRecord r) {
            if (pulled) quibtest::sendPullReply(im, me.id, g.jid, {r}, 1);
            else quibtest::sendControl(im, me.id, r);
            sync();
            EXPECT_TRUE(quibtest::waitSettled());
        };
        const qint64 now = qint64(clock->now() * 1000.0);
        ControlRecord set = event(olga, g.jid, 913, bob.id, bob.nick, "1");
        set.timeSendMs = now - 2000;
        bring(set);
        EXPECT_EQ(roleOf(g, bob), JXControlEffects::RoleAdmin);
        ControlRecord mine = event(olga, g.jid, 913, me.id, me.nick, "1");
        mine.timeSendMs = now - 1500;
        bring(mine);
        EXPECT_EQ(roleOf(g, me), JXControlEffects::RoleAdmin);
        EXPECT_EQ(row(g.jid)->role, JXControlEffects::RoleAdmin);
        ControlRecord unset = event(olga, g.jid, 913, bob.id, bob.nick, "0");
        unset.timeSendMs = now - 1000;
        bring(unset);
        EXPECT_EQ(roleOf(g, bob), JXControlEffects::RoleMember);
        // Told before the one the role came from: its line alone.
        ControlRecord earlier = event(olga, g.jid, 913, bob.id, bob.nick, "1");
        earlier.timeSendMs = now - 1800;
        bring(earlier);
        EXPECT_EQ(roleOf(g, bob), JXControlEffects::RoleMember);
        EXPECT_EQ(roleOf(g, olga), JXControlEffects::RoleOwner);
    }
}
