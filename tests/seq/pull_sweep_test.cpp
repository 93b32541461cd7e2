// Pull replies and failures, and when the sweeps pull: about 3, 6, 9 and
// 12 s after a login, and every 10 s while there was recent activity.
#include "SeqTestSupport.h"

#include "im/JXXMPPProcess.h"
#include "support/StoredMessage.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace seq_test;

namespace {

// The JSON text of one pulled message, as the server's items carry it.
QVariantMap pulledItem(const QString& from, const QString& to, qint64 seqNo) {
    const QJsonObject m{{"messageHead", QJsonObject{{"messageId", QStringLiteral("p-%1").arg(seqNo)}}},
                        {"fromUserId", from},
                        {"toUserId", to},
                        {"type", 1},
                        {"content", QStringLiteral("pulled %1").arg(seqNo)},
                        {"timeSend", 1700000000000.0 + double(seqNo)},
                        {"seqNo", double(seqNo)}};
    return {{"message", QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact))}};
}

} // namespace

class PullTest : public SeqTest {};

TEST_F(PullTest, ReplyRemovesWhatCameBackAndRetriesTheRestAFewTimes) {
    const QString peer = QStringLiteral("peer-1");
    storeConversation(peer, QStringLiteral("100"));
    JXXMPP& s = makeSession();
    JXSynSeqNo& check = makeChecker(&s);
    QStringList handled;
    s.setMessageHandler([&](const JXXMPP::Msg& m) {
        EXPECT_TRUE(m->isPullMsg);
        handled << m->messageId;
        JXXMPPProcess::processMsg(s, m);   // stored on the real road
    });
    check.checkMsgSeqNo(incoming(peer, 121));   // 101..120 missing: pulled at once
    ASSERT_EQ(pulls.pulls.size(), 1);

    // Only 101 comes back; a number added while the pull is out stays too.
    check.checkMsgSeqNo(incoming(peer, 123));
    pulls.pulls[0].done({peer, {pulledItem(peer, userId, 101)}, false});
    ASSERT_TRUE(waitFor([&] { return !handled.isEmpty(); }));
    // A number settles once its message is stored, a turn or two later.
    ASSERT_TRUE(waitFor([&] { return !check.records().value(peer).loseSeqNos.startsWith(QStringLiteral("101,")); }));
    EXPECT_EQ(handled, QStringList{QStringLiteral("p-101")});
    EXPECT_EQ(storedRecord(peer).value("loseSeqNos").toString(), numbers(102, 120) + QStringLiteral(",122"));
    EXPECT_FALSE(check.records().value(peer).isGetLoseSeqNo);

    // Numbers never returned are asked for again, and given up after the
    // last try; 122, asked once less, stays.
    for (int i = 1; i < JXSynSeqNo::kMaxPullTries; ++i) {
        auto end = incoming(peer, 123 + i);   // the next number: nothing new missing
        end->isEndDelayMsg = true;            // pulls the one-to-one records now
        const auto before = pulls.pulls.size();
        check.checkMsgSeqNo(end);
        ASSERT_EQ(pulls.pulls.size(), before + 1);
        pulls.pulls.last().done({peer, {}, false});
    }
    EXPECT_EQ(storedRecord(peer).value("loseSeqNos").toString(), QStringLiteral("122"));
}

TEST_F(PullTest, AReturnedNumberSettlesOnlyWhenItsMessageIsStored) {
    const QString peer = QStringLiteral("peer-5");
    storeConversation(peer, QStringLiteral("100"));
    JXXMPP& s = makeSession();
    JXSynSeqNo& check = makeChecker(&s);
    int handled = 0;
    s.setMessageHandler([&](const JXXMPP::Msg& m) {
        ++handled;
        JXXMPPProcess::processMsg(s, m);
    });
    check.checkMsgSeqNo(incoming(peer, 121));   // 101..120 missing: pulled at once
    ASSERT_EQ(pulls.pulls.size(), 1);
    // 101 comes back sound; 102 with an id no record could carry, so the
    // road refuses it and nothing is stored for it.
    QVariantMap refused = pulledItem(peer, userId, 102);
    refused["message"] = refused["message"].toString().replace(QStringLiteral("p-102"), QStringLiteral("p 102"));
    pulls.pulls[0].done({peer, {pulledItem(peer, userId, 101), refused}, false});
    ASSERT_TRUE(waitFor([&] { return handled == 2; }));
    ASSERT_TRUE(waitFor([&] { return !check.records().value(peer).loseSeqNos.startsWith(QStringLiteral("101,")); }));
    settle();
    EXPECT_EQ(storedRecord(peer).value("loseSeqNos").toString(), numbers(102, 120));
    EXPECT_TRUE(quibtest::storedMessage(peer, QStringLiteral("p-101")));
}

TEST_F(PullTest, FailureLeavesTheListAndMakesTheRecordPullableAgain) {
    const QString peer = QStringLiteral("peer-2");
    storeConversation(peer, QStringLiteral("100"));
    JXSynSeqNo& check = makeChecker();
    check.checkMsgSeqNo(incoming(peer, 121));
    ASSERT_EQ(pulls.pulls.size(), 1);
    EXPECT_TRUE(check.records().value(peer).isGetLoseSeqNo);
    auto end = incoming(peer, 122);
    end->isEndDelayMsg = true;
    check.checkMsgSeqNo(end);
    EXPECT_EQ(pulls.pulls.size(), 1);   // never twice while outstanding
    pulls.pulls[0].done({{}, {}, true});
    EXPECT_FALSE(check.records().value(peer).isGetLoseSeqNo);
    EXPECT_EQ(storedRecord(peer).value("loseSeqNos").toString(), numbers(101, 120));
}

TEST_F(PullTest, SweepsAfterLoginAndWhileActive) {
    const QString peer = QStringLiteral("peer-3");
    storeConversation(peer, QStringLiteral("10"), QStringLiteral("8,9"));
    JXXMPP& s = makeSession();
    JXSynSeqNo& check = makeChecker(&s);
    // Every pull fails at once, so each sweep pulls again.
    check.setPuller([&](const JXSeqNoModel& r, std::function<void(const JXSynSeqNo::PullReply&)> done) {
        pulls.pulls.append({r.userId, r.loseSeqNos, clock->now(), {}});
        done({{}, {}, true});
    });
    loginAndWait(s);
    settle();
    const double t0 = clock->now();
    EXPECT_EQ(check.records().value(peer).loseSeqNos, QStringLiteral("8,9"));   // loaded at login
    advance(21, 0.5);
    check.touch();                 // activity at +21: the 10 s sweep at +30 pulls
    advance(30, 0.5);
    QList<int> at;
    for (const auto& p : pulls.pulls) at << int(std::lround(p.at - t0));
    EXPECT_EQ(at, (QList<int>{3, 6, 9, 12, 30}));
    EXPECT_FALSE(check.delaySweepRunning());
    EXPECT_TRUE(check.messageSweepRunning());
}

TEST_F(PullTest, NewLoginStartsNewDelaySweeps) {
    const QString peer = QStringLiteral("peer-4");
    storeConversation(peer, QStringLiteral("10"), QStringLiteral("9"));
    JXXMPP& s = makeSession();
    JXSynSeqNo& check = makeChecker(&s);
    check.setPuller([&](const JXSeqNoModel& r, std::function<void(const JXSynSeqNo::PullReply&)> done) {
        pulls.pulls.append({r.userId, r.loseSeqNos, clock->now(), {}});
        done({{}, {}, true});
    });
    loginAndWait(s);
    settle();
    advance(15, 0.5);
    ASSERT_EQ(pulls.pulls.size(), 4);
    EXPECT_FALSE(check.delaySweepRunning());   // ended 12 s after the login
    server.dropConnection(userId);
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == -1; }));
    advance(11, 0.5, Steps::Settle);   // the session logs in again 10 s after the drop
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == 1; }));
    settle();
    EXPECT_TRUE(check.delaySweepRunning());
    const auto before = pulls.pulls.size();
    advance(13, 0.5);
    EXPECT_FALSE(check.delaySweepRunning());
    EXPECT_GE(pulls.pulls.size() - before, 4);   // about 3, 6, 9 and 12 s after this login
}
