// This account removed from a group and added back, and a service that
// serves more than it should: every road that brings the group's records
// (live, the group pull, a history page, the sequence repair) stores only
// what was written while the account was in. And the effects of another
// member's arrival are the same on the live road and the pulled one.
#include "ControlFixture.h"

#include "api/FMHistoryAPI.h"
#include "im/JXSynSeqNo.h"
#include "storage/JXMessageType.h"

#include "im/Message.pb.h"

#include <QDateTime>

using namespace controltest;

namespace {

class MembershipPeriods : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        olga = newUser("Olga");
        bob = newUser("Bob");
        carl = newUser("Carl");
        checker = std::make_unique<JXSynSeqNo>(*session);
        // The repair's pulls are kept, not sent: what it asks for is what counts here.
        checker->setPuller([this](const JXSeqNoModel& r, std::function<void(const JXSynSeqNo::PullReply&)>) {
            asked << r.loseSeqNos;
        });
    }
    void TearDown() override {
        checker.reset();
        ControlTest::TearDown();
    }

    // Bob's text numbered `seqNo` on this account's live connection.
    void liveText(const Group& g, const QString& id, qint64 seqNo, qint64 timeMs) {
        Message::ChatMessage m = quibtest::controlMessage(text(g, id, timeMs));
        m.set_seqno(seqNo);
        const std::string body = m.SerializeAsString();
        im.sendFrame(me.id, 10, QByteArray(body.data(), qsizetype(body.size())));
        sync();
    }
    ControlRecord text(const Group& g, const QString& id, qint64 timeMs) const {
        ControlRecord r = record(bob, g.jid, 1, id);
        r.chatType = 2;
        r.messageId = id;
        r.timeSendMs = timeMs;
        return r;
    }
    // Removed by the owner at `atMs`, as the service tells it; then added back
    // at `backMs`, the service numbering her return `joinSeqNo`.
    void removedAndBack(const Group& g, qint64 atMs, qint64 backMs, qint64 joinSeqNo) {
        auto* room = rooms->room(g.roomId);
        room->members.removeIf([&](const quibtest::TestRoomService::Member& m) { return m.userId == me.id; });
        ControlRecord removal = event(olga, g.jid, 904, me.id, me.nick);
        removal.timeSendMs = atMs;
        const QString out = deliver(removal);
        ASSERT_TRUE(httptest::waitUntil([&] { return row(g.jid)->groupStatus == FMGroupStatusNotMember; }, 10000));
        quibtest::TestRoomService::Member back;
        back.userId = me.id;
        back.nickname = me.nick;
        back.joinSeqNo = joinSeqNo;
        back.createTime = backMs;
        room->members << back;
        ControlRecord invitation = event(olga, g.jid, 907, me.id, me.nick);
        invitation.fileName = g.roomId;
        invitation.timeSendMs = backMs;
        deliver(invitation);
        ASSERT_TRUE(httptest::waitUntil([&] { return row(g.jid)->groupStatus == FMGroupStatusMember; }, 10000));
        ASSERT_TRUE(quibtest::waitSettled());
    }

    User olga, bob, carl;
    std::unique_ptr<JXSynSeqNo> checker;
    QStringList asked;
};

} // namespace

TEST_F(MembershipPeriods, NothingWrittenWhileThisAccountWasOutIsStoredWhicheverRoadBringsIt) {
    const Group g = storeGroup(olga, {bob});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Number 1 came while she was in; 2 and 3 while she was out; her return is numbered 3.
    quibtest::sendPullReply(im, me.id, g.jid, {text(g, "before", now - 20000)}, 1);
    sync();
    ASSERT_TRUE(find(g.jid, "before"));
    ASSERT_NO_FATAL_FAILURE(removedAndBack(g, now - 15000, now - 10000, 3));

    struct Case {
        const char* road;
        QString id;
        qint64 seqNo;
        qint64 timeMs;
        bool stored;
    };
    const QList<Case> cases = {
        {"live, numbered while she was out", "live-out", 2, now - 12000, false},
        {"live, numbered once she was back", "live-in", 6, now - 5000, true},
        {"pulled, numbered while she was out", "pulled-out", 2, now - 12000, false},
        {"pulled, numbered while she was out, its sender's clock late", "pulled-out-late", 3, now - 1000, false},
        {"pulled, numbered once she was back", "pulled-in", 4, now - 4000, true},
        {"a history page, numbered while she was out", "history-out", 3, now - 11000, false},
        {"a history page, numbered once she was back", "history-in", 5, now - 3000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        if (QString(c.road).startsWith("live")) {
            liveText(g, c.id, c.seqNo, c.timeMs);
        } else if (QString(c.road).startsWith("pulled")) {
            quibtest::sendPullReply(im, me.id, g.jid, {text(g, c.id, c.timeMs)}, c.seqNo);
            sync();
        } else {
            FMGetRoamingMessageListAPI::storeHistory({historyItem(g, bob, c.id, c.seqNo, c.timeMs)}, g.jid, true);
        }
        EXPECT_EQ(find(g.jid, c.id) != nullptr, c.stored);
    }
    // The repair asks for the numbers missing since her return, and for 3,
    // which the room may have given before her removal (numbered above the
    // highest she had then, below her return): the service answers with
    // what was hers. Never 2, refused when it came.
    quibtest::sendPullReply(im, me.id, g.jid, {text(g, "after-gap", now - 2000)}, 8);
    sync();
    ASSERT_TRUE(find(g.jid, "after-gap"));
    const auto record = checker->records().value(g.jid);
    EXPECT_EQ(record.loseList(), (QStringList{"3", "5", "7"})) << record.loseSeqNos.toStdString();
    // The row never shows what was written while she was out.
    EXPECT_FALSE(row(g.jid)->content.contains("-out"));
}

TEST_F(MembershipPeriods, AnotherMemberInvitedAgainIsAmongTheStoredMembersOnEveryRoad) {
    for (const bool pulled : {false, true}) {
        SCOPED_TRACE(pulled ? "pulled" : "live");
        const Group g = storeGroup(olga, {bob, carl});
        // Carl left, and the owner invites him back.
        rooms->room(g.roomId)->members.removeIf([&](const auto& m) { return m.userId == carl.id; });
        deliver(event(carl, g.jid, 904, carl.id, carl.nick));
        ASSERT_FALSE(member(g.roomId, carl.id));
        quibtest::TestRoomService::Member back;
        back.userId = carl.id;
        back.nickname = carl.nick;
        rooms->room(g.roomId)->members << back;
        ControlRecord invitation = event(olga, g.jid, 907, carl.id, carl.nick);
        invitation.fileName = g.roomId;
        QString id;
        if (pulled) {
            id = quibtest::sendPullReply(im, me.id, g.jid, {invitation}).value(0);
            sync();
        } else {
            id = deliver(invitation);
        }
        const auto line = find(g.jid, id);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->typeValue(), JXMessageTypeRemind);
        // The group is fetched again once its arrivals pause.
        EXPECT_TRUE(httptest::waitUntil([&] { return member(g.roomId, carl.id) != nullptr; }, 5000));
        EXPECT_EQ(row(g.jid)->lastMsgId, id);
    }
}

TEST_F(MembershipPeriods, AnotherMembersArrivalIsTheRowsPreviewNamedByItsIdWhenItIsTheNewest) {
    struct Case {
        const char* what;
        bool listedLater; // the row shows a message the recent list named, newer than any stored
        bool shown;
    };
    const Case cases[] = {
        {"the row's preview is older", false, true},
        {"the row shows a newer listing", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Group g = storeGroup(olga, {bob});
        if (c.listedLater)
            ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
                "UPDATE friend SET timeSend=?, content='listed', lastMsgId='listed-id' WHERE userId=?",
                {QDateTime::currentMSecsSinceEpoch() / 1000.0 + 3600, g.jid}));
        const QString before = row(g.jid)->lastMsgId;
        const User newcomer = newUser(c.listedLater ? "Nell" : "Ned");
        quibtest::TestRoomService::Member joined;
        joined.userId = newcomer.id;
        joined.nickname = newcomer.nick;
        rooms->room(g.roomId)->members << joined;
        ControlRecord invitation = event(olga, g.jid, 907, newcomer.id, newcomer.nick);
        invitation.fileName = g.roomId;
        const QString id = deliver(invitation);
        const auto line = find(g.jid, id);
        ASSERT_TRUE(line);
        // Until the group's refresh, and after it.
        for (int look = 0; look < 2; ++look) {
            EXPECT_EQ(row(g.jid)->lastMsgId, c.shown ? id : before);
            EXPECT_EQ(row(g.jid)->content, c.shown ? line->content : QString("listed"));
            if (look == 0)
                EXPECT_TRUE(httptest::waitUntil([&] { return member(g.roomId, newcomer.id) != nullptr; }, 5000));
        }
    }
}

TEST_F(MembershipPeriods, ADissolutionIsTheGroupsEndOnEveryRoad) {
    for (const bool pulled : {false, true}) {
        SCOPED_TRACE(pulled ? "pulled" : "live");
        const Group g = storeGroup(olga, {bob});
        const ControlRecord dissolution = event(olga, g.jid, 903, g.jid, QString());
        QString id;
        if (pulled) {
            id = quibtest::sendPullReply(im, me.id, g.jid, {dissolution}).value(0);
            sync();
        } else {
            id = deliver(dissolution);
        }
        ASSERT_TRUE(find(g.jid, id)) << "its line";
        EXPECT_EQ(row(g.jid)->groupStatus, FMGroupStatusDissolved);
    }
}
