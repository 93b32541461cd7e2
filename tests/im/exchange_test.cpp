// Two sessions talking through the test IM server: every message is
// acknowledged once, relayed once and leaves the send pool.
#include "ImTestSupport.h"

#include <QSet>

using namespace im_test;

class ExchangeTest : public ImTest {};

TEST_F(ExchangeTest, ThousandMessagesEachWayAreAcknowledgedAndRelayedOnce) {
    constexpr int kCount = 1000;
    const QString alice = QStringLiteral("alice-10001");
    const QString bob = QStringLiteral("bob-10002");
    JXXMPP& a = makeSession(alice, QStringLiteral("token-a"));
    JXXMPP& b = makeSession(bob, QStringLiteral("token-b"));
    QStringList toAlice, toBob;     // ids as they arrive, in order
    QList<qint64> seqAtAlice;
    // Handlers are set before either login, so nothing that arrives right after the authentication
    // can be missed.
    a.setMessageHandler([&](const JXXMPP::Msg& m) {
        toAlice << m->messageId;
        seqAtAlice << m->seqNo.toLongLong();
    });
    b.setMessageHandler([&](const JXXMPP::Msg& m) { toBob << m->messageId; });
    loginAndWait(a);
    loginAndWait(b);

    QStringList fromAlice, fromBob;
    QList<JXXMPP::Msg> sent;
    for (int i = 0; i < kCount; ++i) {
        auto ma = textMessage(alice, bob, QStringLiteral("a%1").arg(i));
        a.sendMessage(ma);
        // textMessage leaves messageId empty and sendMessage fills it in, so the id can only be
        // read after the call.
        fromAlice << ma->messageId;
        auto mb = textMessage(bob, alice, QStringLiteral("b%1").arg(i));
        b.sendMessage(mb);
        fromBob << mb->messageId;
        sent << ma << mb;
    }
    // An empty pool means that the sender has its acknowledgements, but the peer's copies may
    // still be on the way, so both sides are waited for. The test uses >= because a duplicate
    // should fail the comparison below, not run into the 30 s limit.
    ASSERT_TRUE(waitFor(
        [&] { return a.poolSend().isEmpty() && b.poolSend().isEmpty() && toAlice.size() >= kCount && toBob.size() >= kCount; },
        30000))
        << a.poolSend().size() << " " << b.poolSend().size() << " " << toAlice.size() << " " << toBob.size();
    // A second relay or acknowledgement still in flight gets its chance to arrive before the
    // counts are taken.
    settle();

    EXPECT_EQ(toBob, fromAlice);   // once each, in sending order
    EXPECT_EQ(toAlice, fromBob);
    QSet<qint64> numbers;
    // These are the objects handed to sendMessage, so isSend and seqNo show what the
    // acknowledgement wrote back into the sender's own record.
    for (const auto& m : sent) {
        EXPECT_EQ(server.ackCount(m->messageId), 1) << m->messageId;
        EXPECT_EQ(server.relayCount(m->messageId), 1) << m->messageId;
        EXPECT_EQ(m->isSend.toInt(), 1);
        numbers.insert(m->seqNo.toLongLong());
    }
    // One conversation: the numbers 1..2000, each once; relayed copies carry them.
    EXPECT_EQ(numbers.size(), 2 * kCount);
    // 2000 distinct whole numbers with minimum 1 and maximum 2000 leave no room for a gap.
    EXPECT_EQ(*std::min_element(numbers.begin(), numbers.end()), 1);
    EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()), 2 * kCount);
    EXPECT_TRUE(std::is_sorted(seqAtAlice.begin(), seqAtAlice.end()));
}

TEST_F(ExchangeTest, MessagesForAnAbsentAccountArriveAsOneOfflineBatch) {
    const QString alice = QStringLiteral("alice-10001");
    const QString bob = QStringLiteral("bob-10002");
    JXXMPP& a = makeSession(alice, QStringLiteral("token-a"));
    loginAndWait(a);
    QStringList sent;
    for (int i = 0; i < 5; ++i) {
        auto m = textMessage(alice, bob, QStringLiteral("while away %1").arg(i));
        a.sendMessage(m);
        sent << m->messageId;
    }
    // The pool empties although Bob has no session: the acknowledgement comes from the server, not
    // from the recipient.
    ASSERT_TRUE(waitFor([&] { return a.poolSend().isEmpty(); }));
    EXPECT_EQ(server.offlineQueued(bob), 5);

    JXXMPP& b = makeSession(bob, QStringLiteral("token-b"));
    QList<JXXMPP::Msg> got;
    b.setMessageHandler([&](const JXXMPP::Msg& m) { got << m; });
    loginAndWait(b);
    ASSERT_TRUE(waitFor([&] { return got.size() == 5; }));
    QStringList order;
    for (int i = 0; i < got.size(); ++i) {
        order << got[i]->messageId;
        EXPECT_TRUE(got[i]->isDelay);
        // Only the last of the five, index 4, closes the batch.
        EXPECT_EQ(got[i]->isEndDelayMsg, i == 4);
        EXPECT_FALSE(got[i]->isPullMsg);
    }
    EXPECT_EQ(order, sent);
    EXPECT_EQ(server.offlineQueued(bob), 0);
}
