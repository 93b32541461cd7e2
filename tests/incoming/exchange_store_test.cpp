// Two sessions through the test IM server, the receiving side storing what
// arrives: each message stored once, acknowledged once, counted unread once.
#include "im/ImTestSupport.h"

#include "storage/FDBTableName.h"
#include "foundation/FMNotificationNames.h"

#include <QSet>
#include <QTimer>

using namespace im_test;
using storage_test::countRows;

class ExchangeStoreTest : public ImTest {};

// How many message ids `who`'s receipt batches at the server name.
template <typename Server>
int receiptsAt(const Server& server, const QString& who) {
    int n = 0;
    for (const QStringList& batch : server.receiptBatches(who)) n += int(batch.size());
    return n;
}

TEST_F(ExchangeStoreTest, ThousandMessagesEachWayAreStoredAcknowledgedAndCountedOnce) {
    constexpr int kCount = 1000;
    // Both sessions share this process's store, so the signed-in account
    // (alice) keeps what it receives; bob is the peer and keeps a log.
    const QString alice = userId;
    const QString bob = QStringLiteral("bob-20002");
    JXXMPP& a = makeSession(alice, QStringLiteral("token-a"));
    JXXMPP& b = makeSession(bob, QStringLiteral("token-b"));
    // The peer's store writes would land in alice's tables: bob keeps none.
    b.setStoresOutgoing(false);
    QStringList atBob;
    b.setMessageHandler([&](const JXXMPP::Msg& m) {
        atBob << m->messageId;
        b.addReceiptMsg(m);
    });
    AnnouncedLog announced;
    loginAndWait(a);
    loginAndWait(b);

    QStringList fromAlice, fromBob;
    for (int i = 0; i < kCount; ++i) {
        auto ma = textMessage(alice, bob, QStringLiteral("a%1").arg(i));
        a.sendMessage(ma);
        fromAlice << ma->messageId;
        auto mb = textMessage(bob, alice, QStringLiteral("b%1").arg(i));
        mb->fromUserName = QStringLiteral("Bob");
        b.sendMessage(mb);
        fromBob << mb->messageId;
    }
    ASSERT_TRUE(waitFor([&] { return announced.count() >= kCount && atBob.size() >= kCount; }, 60000))
        << announced.count() << " " << atBob.size();
    advance(6, 1);   // receipt batches go out on the timer
    ASSERT_TRUE(waitFor([&] { return receiptsAt(server, alice) >= kCount && receiptsAt(server, bob) >= kCount; }, 10000))
        << "the receipts reached the server";
    settle();

    // Alice's side: stored once each, in order, announced once each.
    const QString table = FDBTableName::messageTable(bob);
    EXPECT_EQ(countRows(table), kCount);
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select messageId from \"%1\" order by rowid").arg(table));
    ASSERT_TRUE(rows);
    QStringList storedIds;
    for (const auto& r : *rows) storedIds << r.value("messageId").toString();
    EXPECT_EQ(storedIds, fromBob);
    EXPECT_EQ(announced.count(), kCount);
    EXPECT_EQ(atBob, fromAlice);

    // Acknowledged exactly once on both sides.
    for (const auto& [who, ids] : {std::pair{alice, fromBob}, std::pair{bob, fromAlice}}) {
        QHash<QString, int> acks;
        for (const QStringList& batch : server.receiptBatches(who))
            for (const QString& id : batch) ++acks[id];
        for (const QString& id : ids) EXPECT_EQ(acks.value(id), 1) << who << " " << id;
    }

    // The conversation row: the last message and one unread count per message.
    const auto row = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select content, unReadMsgs from friend where userId=?"), {bob});
    ASSERT_TRUE(row && row->size() == 1);
    EXPECT_EQ(row->first().value("content").toString(), QStringLiteral("b%1").arg(kCount - 1));
    EXPECT_EQ(row->first().value("unReadMsgs").toInt(), kCount);
}

TEST_F(ExchangeStoreTest, ABacklogSentAtOnceIsStoredInSlicesWithTheLoopTurningBetween) {
    constexpr int kCount = 3000;
    const QString alice = userId;
    const QString bob = QStringLiteral("bob-20002");
    JXXMPP& b = makeSession(bob, QStringLiteral("token-b"));
    b.setStoresOutgoing(false);
    loginAndWait(b);
    QStringList fromBob;
    for (int i = 0; i < kCount; ++i) {
        auto m = textMessage(bob, alice, QStringLiteral("while away %1").arg(i));
        b.sendMessage(m);
        fromBob << m->messageId;
    }
    ASSERT_TRUE(waitFor([&] { return b.poolSend().isEmpty(); }, 60000));
    ASSERT_EQ(server.offlineQueued(alice), kCount);

    // The server writes the whole batch at once when alice signs in; a timer
    // counts the turns of the main loop while it is stored.
    int turns = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&turns] { ++turns; });
    int turnsAtFirst = -1, turnsAtLast = -1;
    AnnouncedLog announced;
    FMSubscription turnsSeen = FMChangeHub::shared().messages().subscribe([&](const FMMessageUpdate& u) {
        if (!u.has(FMMessageUpdate::New)) return;
        if (turnsAtFirst < 0) turnsAtFirst = turns;
        turnsAtLast = turns;
    });
    tick.start();
    JXXMPP& a = makeSession(alice, QStringLiteral("token-a"));
    loginAndWait(a);
    ASSERT_TRUE(waitFor([&] { return announced.count() >= kCount; }, 60000)) << announced.count();
    EXPECT_GE(turnsAtLast - turnsAtFirst, kCount / 512) << "the loop turned between slices";
    tick.stop(); // counted: the loop may go idle now
    advance(6, 1); // receipt batches go out on the timer
    ASSERT_TRUE(waitFor([&] { return receiptsAt(server, alice) >= kCount; }, 10000)) << "the receipts reached the server";
    settle();

    // Stored once each, in order, and acknowledged once each.
    const QString table = FDBTableName::messageTable(bob);
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select messageId from \"%1\" order by rowid").arg(table));
    ASSERT_TRUE(rows);
    QStringList storedIds;
    for (const auto& r : *rows) storedIds << r.value("messageId").toString();
    EXPECT_EQ(storedIds, fromBob);
    EXPECT_EQ(announced.count(), kCount);
    QHash<QString, int> acks;
    for (const QStringList& batch : server.receiptBatches(alice))
        for (const QString& id : batch) ++acks[id];
    for (const QString& id : fromBob) EXPECT_EQ(acks.value(id), 1) << id;
    EXPECT_EQ(server.offlineQueued(alice), 0);
}
