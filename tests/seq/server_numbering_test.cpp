// The test IM server numbers messages the way a client relies on: a message
// is known by its sender and id, and only the types that carry a number use
// one up.
#include "SeqTestSupport.h"

#include "im/Message.pb.h"

using namespace seq_test;

class ServerNumberingTest : public SeqTest {};

TEST_F(ServerNumberingTest, AnotherSendersReusedIdIsNumberedAndDelivered) {
    const QString alice = QStringLiteral("alice-1");
    const QString bob = QStringLiteral("bob-2");
    JXXMPP& a = makeSession(alice, QStringLiteral("ta"));
    JXXMPP& b = makeSession(bob, QStringLiteral("tb"));
    QStringList atAlice, atBob;
    a.setMessageHandler([&](const JXXMPP::Msg& m) { atAlice << m->content; });
    b.setMessageHandler([&](const JXXMPP::Msg& m) { atBob << m->content; });
    loginAndWait(a);
    loginAndWait(b);
    auto fromAlice = textMessage(alice, bob, QStringLiteral("from alice"));
    fromAlice->messageId = QStringLiteral("same-id");
    auto fromBob = textMessage(bob, alice, QStringLiteral("from bob"));
    fromBob->messageId = QStringLiteral("same-id");
    a.sendMessage(fromAlice);
    ASSERT_TRUE(waitFor([&] { return a.poolSend().isEmpty() && atBob.size() == 1; }));
    b.sendMessage(fromBob);
    ASSERT_TRUE(waitFor([&] { return b.poolSend().isEmpty() && atAlice.size() == 1; }));
    EXPECT_EQ(fromAlice->seqNo.toLongLong(), 1);
    EXPECT_EQ(fromBob->seqNo.toLongLong(), 2);
    EXPECT_EQ(atAlice, QStringList{QStringLiteral("from bob")});
    // A resend of the same sender's message keeps its number and is not passed on twice.
    auto again = textMessage(alice, bob, QStringLiteral("from alice"));
    again->messageId = QStringLiteral("same-id");
    a.sendMessage(again);
    ASSERT_TRUE(waitFor([&] { return a.poolSend().isEmpty(); }));
    settle();
    EXPECT_EQ(again->seqNo.toLongLong(), 1);
    EXPECT_EQ(atBob.size(), 1);
}

TEST_F(ServerNumberingTest, OnlyNumberedTypesUseUpNumbers) {
    const QString alice = QStringLiteral("alice-3");
    const QString bob = QStringLiteral("bob-4");
    struct Case {
        int type;
        bool numbered;
    };
    const Case cases[] = {{1, true}, {201, false}, {26, false}, {2, true}, {28, true}, {83, false}, {80, true}};
    qint64 expected = 0;
    for (const Case& c : cases) {
        Message::ChatMessage m;
        m.mutable_messagehead()->set_from((alice + "/mac").toStdString());
        m.set_fromuserid(alice.toStdString());
        m.set_touserid(bob.toStdString());
        m.set_type(c.type);
        m.set_content("x");
        const qint64 seq = server.postChatMessage(m);
        EXPECT_EQ(seq, c.numbered ? ++expected : 0) << c.type;
    }
    // Kept in the order relayed: the numbered ones with their numbers, a
    // message a person reads without one (83) with none; the receipt (26)
    // and the typing notice (201) are passed on only.
    QList<qint64> logged;
    for (const auto& l : server.messageLog())
        if (l.conversation == quibtest::TestIMServer::chatConversation(alice, bob)) logged << l.seqNo;
    EXPECT_EQ(logged, (QList<qint64>{1, 2, 3, 0, 4}));
}

// The number a relayed message carries is the server's alone: a sender's own
// number is replaced where the type carries one and dropped where it does not.
TEST_F(ServerNumberingTest, ASendersOwnNumberNeverPassesThrough) {
    const QString alice = QStringLiteral("alice-5");
    const QString bob = QStringLiteral("bob-6");
    JXXMPP& b = makeSession(bob, QStringLiteral("tb"));
    QHash<QString, qint64> atBob;   // content -> the number it arrived with
    b.setMessageHandler([&](const JXXMPP::Msg& m) { atBob.insert(m->content, m->seqNo.toLongLong()); });
    loginAndWait(b);
    struct Case {
        int type;
        qint64 arrives;
    };
    const Case cases[] = {{1, 1}, {903, 0}, {26, 0}, {2, 2}, {901, 0}};
    for (const Case& c : cases) {
        Message::ChatMessage m;
        m.mutable_messagehead()->set_to(bob.toStdString());
        m.set_fromuserid(alice.toStdString());
        m.set_touserid(bob.toStdString());
        m.set_type(c.type);
        m.set_content(QString::number(c.type).toStdString());
        m.set_seqno(77);
        EXPECT_EQ(server.relayAs(alice, m), c.arrives) << c.type;
    }
    ASSERT_TRUE(waitFor([&] { return atBob.size() == qsizetype(std::size(cases)); }));
    for (const Case& c : cases) EXPECT_EQ(atBob.value(QString::number(c.type), -1), c.arrives) << c.type;
}
