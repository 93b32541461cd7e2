// Gap repair end to end over 127.0.0.1: the test IM server withholds some
// messages from the receiver, the client notices the gap and pulls them from
// the test API server, which answers from the IM server's message log.
#include "SeqTestSupport.h"

#include "api/TestApiServer.h"
#include "api/TestHistoryService.h"
#include "foundation/versionManage.h"
#include "http/FMRequestSigning.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "im/Message.pb.h"

#include <QSet>

using namespace seq_test;

namespace {

constexpr char kToken[] = "seq-token-1";

} // namespace

class EndToEndTest : public SeqTest {
protected:
    void SetUp() override {
        SeqTest::SetUp();
        ASSERT_TRUE(api.start());
        api.setApiKey(FMRequestSigning::clientApiKey());
        versionManage::sharedInstance()->setApiUrl(api.apiBaseUrl());
        JXSessionSecrets::setUseKeychain(false);
        JXServer::sharedInstance()->destroyInstance();
        auto http = JXServer::sharedInstance();
        http->setAccessToken(kToken);
        http->signingContext().setUserId(userId);
        http->httpKey = QString::fromLatin1(QByteArray("0123456789abcdef").toBase64());
        api.addSession(kToken, userId, QByteArray("0123456789abcdef"));
        history = std::make_unique<quibtest::TestHistoryService>(api, server);
    }
    void TearDown() override {
        history.reset();
        JXServer::sharedInstance()->destroyInstance();
        SeqTest::TearDown();
    }

    // Checks on the real road: pulls go to the test API server.
    JXSynSeqNo& realChecker(JXXMPP& s) {
        checker = std::make_unique<JXSynSeqNo>(s);
        return *checker;
    }

    // Message `n` of the peer's conversation with this account.
    QString post(int n) {
        Message::ChatMessage m;
        const QString id = QStringLiteral("e2e-%1").arg(n);
        m.mutable_messagehead()->set_from((peer + "/mac").toStdString());
        m.mutable_messagehead()->set_to(userId.toStdString());
        m.mutable_messagehead()->set_messageid(id.toStdString());
        m.set_fromuserid(peer.toStdString());
        m.set_fromusername("Peer");
        m.set_touserid(userId.toStdString());
        m.set_type(1);
        m.set_content(QStringLiteral("message %1").arg(n).toStdString());
        m.set_timesend(qint64(clock->now() * 1000) + n);
        EXPECT_EQ(server.postChatMessage(m), n);
        return id;
    }

    QStringList storedIdsInOrder() const {
        QList<std::pair<qint64, QString>> rows;
        for (const auto& m : JXMessageObject().fetchAllMessageListWithUser(peer))
            rows << std::pair{m->seqNo.toLongLong(), m->messageId};
        std::sort(rows.begin(), rows.end());
        QStringList ids;
        for (const auto& r : rows) ids << r.second;
        return ids;
    }

    QStringList acknowledged() const {
        QStringList all;
        for (const QStringList& batch : server.receiptBatches(userId)) all += batch;
        return all;
    }

    quibtest::TestApiServer api;
    std::unique_ptr<quibtest::TestHistoryService> history;
    const QString peer = QStringLiteral("20077");
};

TEST_F(EndToEndTest, WithheldMessagesArePulledStoredOnceInOrderAndAcknowledgedOnce) {
    JXXMPP& s = makeSession();
    JXSynSeqNo& check = realChecker(s);
    loginAndWait(s);
    settle();
    server.withholdFrom(userId, {"e2e-3", "e2e-4", "e2e-5"});
    QStringList ids;
    for (int n = 1; n <= 10; ++n) {
        ids << post(n);
        settle(5);
    }
    ASSERT_TRUE(waitFor([&] { return storedIdsInOrder().size() == 7; }));
    // The checks run on a later turn of the main queue.
    ASSERT_TRUE(waitFor([&] { return check.records().value(peer).maxSeqNo == QStringLiteral("10"); }));
    EXPECT_EQ(check.records().value(peer).loseSeqNos, QStringLiteral("3,4,5"));
    EXPECT_TRUE(api.requestsFor("tigase/pullChatMessageBySeqNos").isEmpty());   // fewer than 20: the sweep pulls

    advance(3.1, 0.5);   // the first sweep after the login
    ASSERT_TRUE(waitFor([&] { return storedIdsInOrder().size() == 10; }, 5000)) << storedIdsInOrder().join(',');
    const auto pullsSent = api.requestsFor("tigase/pullChatMessageBySeqNos");
    ASSERT_EQ(pullsSent.size(), 1);
    EXPECT_EQ(pullsSent.first().param("toUserId"), peer);
    EXPECT_EQ(pullsSent.first().param("seqNos"), QStringLiteral("3,4,5"));

    advance(6, 0.5);     // receipts go out
    ASSERT_TRUE(waitFor([&] { return acknowledged().size() >= 10; }));
    settle(50);
    EXPECT_EQ(storedIdsInOrder(), ids);
    QStringList acks = acknowledged();
    acks.sort();
    QStringList expected = ids;
    expected.sort();
    EXPECT_EQ(acks, expected);   // each once
    EXPECT_EQ(storedRecord(peer).value("loseSeqNos").toString(), QString());
    EXPECT_EQ(storedRecord(peer).value("maxSeqNo").toString(), QStringLiteral("10"));
    advance(12, 1);
    EXPECT_EQ(api.requestsFor("tigase/pullChatMessageBySeqNos").size(), 1);   // nothing left to pull
}

TEST_F(EndToEndTest, AGapLeftOpenIsPulledAfterARestart) {
    {
        JXXMPP& s = makeSession();
        realChecker(s);
        loginAndWait(s);
        settle();
        server.withholdFrom(userId, {"e2e-3", "e2e-4", "e2e-5"});
        for (int n = 1; n <= 6; ++n) post(n);
        ASSERT_TRUE(waitFor([&] { return storedIdsInOrder().size() == 3; }));
        ASSERT_TRUE(waitFor([&] { return storedRecord(peer).value("maxSeqNo").toString() == QStringLiteral("6"); }));
        EXPECT_EQ(storedRecord(peer).value("loseSeqNos").toString(), QStringLiteral("3,4,5"));
        // The application ends before any sweep.
        checker.reset();
        s.logout();
        sessions.clear();
        settle();
    }
    JXXMPP& again = makeSession();
    JXSynSeqNo& check = realChecker(again);
    loginAndWait(again);
    settle();
    EXPECT_EQ(check.records().value(peer).loseSeqNos, QStringLiteral("3,4,5"));   // picked up at login
    advance(3.1, 0.5);
    ASSERT_TRUE(waitFor([&] { return storedIdsInOrder().size() == 6; }, 5000)) << storedIdsInOrder().join(',');
    EXPECT_EQ(storedIdsInOrder(), (QStringList{"e2e-1", "e2e-2", "e2e-3", "e2e-4", "e2e-5", "e2e-6"}));
    EXPECT_EQ(storedRecord(peer).value("loseSeqNos").toString(), QString());
}
