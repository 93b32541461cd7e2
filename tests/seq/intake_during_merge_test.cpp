// Records the IM server sends while a long merge of the account's write lane
// runs (a friend list of 10,000) are stored, announced and acknowledged a
// few slices after they come, long before the merge ends; and a friend the
// burst makes (Zed passing this account's request, between the merge's
// slices) stays through its prune.
#include "SeqTestSupport.h"

#include "api/FMFriendAPIs.h"
#include "contacts/JXFriendObject.h"
#include "foundation/JXSliceScheduler.h"
#include "im/Message.pb.h"

using namespace seq_test;

namespace {

// The process clock of the slices: every reading of its monotonic time
// costs `step` of it, so a slice's work, which asks after each unit whether
// the turn is spent, spends a budget in a known number of units whatever
// the machine's speed (a merge: parts of a hundred friends; the intake:
// single records).
class WorkClock : public ManualClock {
public:
    explicit WorkClock(double step) : m_step(step) {}
    double monotonic() const override { return now() + (m_worked += m_step); }

private:
    double m_step;
    mutable double m_worked = 0;
};

qint64 count(const QString& sql) {
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(sql);
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1;
}

} // namespace

class IntakeDuringMerge : public SeqTest {};

TEST_F(IntakeDuringMerge, ABurstIsStoredWithinTheMergesSlicesAndItsFriendStays) {
    JXXMPP& session = makeSession();
    loginAndWait(session);
    settle();
    // This account asked Zed, no friend of the list, to be friends.
    const QString zed = QStringLiteral("45000001");
    {
        JXFriendObject asked;
        asked.userId = zed;
        asked.setUserNickname(QStringLiteral("Zed"));
        asked.type = 500;
        asked.setIsMySend(1);
        asked.status = 1;
        asked.setTimeSend(1700000000.0);
        asked.setTimeCreate(1700000000.0);
        ASSERT_TRUE(asked.writeRow());
    }

    // A slice of the merge: 500 friends, five readings of the clock; of the
    // intake: a reading a record. A turn's budget is 15 readings: the merge
    // takes 20 slices, two or three a turn when alone.
    auto work = std::make_shared<WorkClock>(0.001);
    JXTimerSource::Installed installed(work);
    constexpr int kFriends = 10000;
    QVariantList list;
    for (int i = 0; i < kFriends; ++i)
        list << QVariantMap{{"toUserId", 30000000 + i}, {"toNickname", QStringLiteral("F%1").arg(i)}, {"status", 2}};
    const QString friendsSql = QStringLiteral("SELECT count(*) AS n FROM friend WHERE userId LIKE '3000%' AND status=2");
    bool merged = false;
    FMGetFriendListAPI::applyFriendListInSlices(list, FMGetFriendListAPI::kSliceItems, [&] { merged = true; });
    ASSERT_GT(count(friendsSql), 0) << "the merge began";

    // The burst: 40 messages of 40 peers, then Zed passing the request.
    constexpr int kBurst = 40;
    QStringList ids;
    for (int i = 0; i < kBurst; ++i) {
        Message::ChatMessage m;
        const QString peer = QString::number(40000000 + i);
        m.mutable_messagehead()->set_from((peer + QStringLiteral("/pc")).toStdString());
        m.mutable_messagehead()->set_to(userId.toStdString());
        m.mutable_messagehead()->set_messageid(QStringLiteral("burst-%1").arg(i).toStdString());
        m.set_fromuserid(peer.toStdString());
        m.set_fromusername("Peer");
        m.set_touserid(userId.toStdString());
        m.set_type(1);
        m.set_content("hello");
        m.set_timesend(1700000000000LL + i);
        ids << QStringLiteral("burst-%1").arg(i);
        server.postChatMessage(m);
    }
    {
        Message::ChatMessage m;
        m.mutable_messagehead()->set_from((zed + QStringLiteral("/pc")).toStdString());
        m.mutable_messagehead()->set_to(userId.toStdString());
        m.mutable_messagehead()->set_messageid("zed-passes");
        m.set_fromuserid(zed.toStdString());
        m.set_fromusername("Zed");
        m.set_touserid(userId.toStdString());
        m.set_type(501);
        m.set_timesend(1700000001000LL);
        server.postChatMessage(m);
    }
    AnnouncedLog announced;
    // Acknowledged: sent to the server, or in the batch that goes next.
    const auto acknowledged = [&] {
        QStringList out;
        for (const QStringList& batch : server.receiptBatches(userId)) out += batch;
        for (const auto& m : session.receiptArray()) out << m->messageId;
        return out;
    };
    const auto stored = [&] {
        return count(QStringLiteral("SELECT count(*) AS n FROM friend WHERE userId LIKE '4000%' AND content='hello'"));
    };

    // Turns of the loop until the burst is in: its first record is stored a
    // turn or two after it comes (reading the socket takes one), and all of
    // them are stored (a conversation row each), announced and acknowledged
    // while the merge is still under way.
    int turns = 0;
    int firstStored = -1;
    while (turns < 400 && !(stored() == kBurst && acknowledged().size() >= kBurst)) {
        QCoreApplication::processEvents();
        ++turns;
        if (firstStored < 0 && stored() > 0) firstStored = turns;
    }
    EXPECT_EQ(stored(), kBurst);
    EXPECT_GE(announced.count(), kBurst);
    for (const QString& id : std::as_const(ids)) EXPECT_TRUE(acknowledged().contains(id)) << id;
    EXPECT_GE(firstStored, 1);
    EXPECT_LE(firstStored, 3) << "the first record waited " << firstStored << " turns";
    EXPECT_FALSE(merged) << "the burst waited for the whole merge (" << turns << " turns)";
    EXPECT_LT(count(friendsSql), kFriends) << "the burst waited for the merge (" << turns << " turns)";
    ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("SELECT count(*) AS n FROM friend WHERE userId='45000001' "
                                                          "AND status=2")) == 1; }))
        << "Zed is a friend";

    // The merge ends: its friends are in, and Zed, written between its
    // slices, is not pruned.
    ASSERT_TRUE(waitFor([&] { return merged; }, 60000));
    EXPECT_EQ(count(friendsSql), kFriends);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) AS n FROM friend WHERE userId='45000001' AND status=2")), 1);
}
