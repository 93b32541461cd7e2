// Sending through the IM session: completion of the record, the frame the
// server receives, the server's receipt, resends and failures.
#include "ImTestSupport.h"

#include "storage/FDBDatabase.h"
#include "storage/FMUserModel.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/JXConstant.h"
#include "im/Message.pb.h"
#include "support/StoredMessage.h"

using namespace im_test;

namespace {

const QString kPeer = QStringLiteral("peer-user");

} // namespace

class SendingTest : public ImTest {
protected:
    // The server's view: each chat frame with the clock at its arrival.
    void recordChatTimes() {
        QObject::connect(&server, &quibtest::TestIMServer::frameReceived, &server, [this](const QString&, int command) {
            if (command == 10) chatTimes << clock->now();
        });
    }
    QList<double> chatTimes;
};

TEST_F(SendingTest, CompletesWritesAndAppliesTheReceipt) {
    FMUserModel peerRow;   // the conversation row the receipt brings up to date
    peerRow.userId = kPeer;
    ASSERT_TRUE(peerRow.FDB_write());
    JXXMPP& s = makeSession();
    loginAndWait(s);
    NotificationLog receipts(FMNotificationNames::xmppReceiptNotifaction);
    NotificationLog lastSend(FMNotificationNames::xmppMyLastSendNotifaction);
    QStringList order;
    receipts.onPost = [&](const FMNotificationInfo&) { order << "receipt"; };
    lastSend.onPost = [&](const FMNotificationInfo&) { order << "lastSend"; };

    // Stored as sending, as the chat window does, then sent.
    auto m = textMessage(userId, kPeer, QStringLiteral("stored then sent"));
    m->setMsgId();
    m->timeSend = clock->now();
    ASSERT_TRUE(m->insert());
    s.sendMessage(m);
    EXPECT_EQ(m->messageId.size(), 32);
    EXPECT_EQ(m->chatType, 1);
    EXPECT_EQ(m->sendCount, 5);
    EXPECT_EQ(m->timeSend.toDouble(), clock->now());
    EXPECT_TRUE(s.poolSend().contains(m->messageId));
    EXPECT_EQ(m->seqNo.toLongLong(), -1);   // until the server numbers it

    ASSERT_TRUE(waitFor([&] { return receipts.count() == 1; }));
    EXPECT_EQ(m->isSend.toInt(), 1);
    EXPECT_EQ(m->seqNo.toLongLong(), 1);
    EXPECT_EQ(receipts.message(0), m);
    EXPECT_EQ(lastSend.message(0), m);
    EXPECT_EQ(order, (QStringList{"receipt", "lastSend"}));
    EXPECT_TRUE(s.poolSend().isEmpty());
    EXPECT_EQ(server.ackCount(m->messageId), 1);

    // The stored row and the conversation row follow.
    const auto row = quibtest::storedMessage(kPeer, m->messageId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->isSend.toInt(), 1);
    EXPECT_EQ(row->seqNo.toLongLong(), 1);
    const auto conversation = FDBModel::FDB_read<FMUserModel>(kPeer);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->content, QStringLiteral("stored then sent"));
    EXPECT_EQ(conversation->unReadMsgs, 0);   // an own message is not unread

    // The next message of the conversation gets the next number.
    auto m2 = textMessage(userId, kPeer);
    s.sendMessage(m2);
    ASSERT_TRUE(waitFor([&] { return receipts.count() == 2; }));
    EXPECT_EQ(m2->seqNo.toLongLong(), 2);
}

TEST_F(SendingTest, ChatTypeFollowsTheRoomIdLength) {
    JXXMPP& s = makeSession();
    const struct {
        QString room;
        int chatType;
    } cases[] = {{QString(), 1}, {QString(12, 'r'), 1}, {QString(13, 'r'), 2}, {QString(32, 'r'), 2}};
    for (const auto& c : cases) {
        auto m = textMessage(userId, c.room.isEmpty() ? kPeer : c.room);
        s.sendMessage(m, c.room);
        EXPECT_EQ(m->chatType, c.chatType) << c.room.size();
    }
}

TEST_F(SendingTest, SendTimeUsesTheServerOffsetWhenPlausible) {
    JXXMPP& s = makeSession();
    const struct {
        double offsetMs;
        double expectedShift;
    } cases[] = {{0, 0}, {5000, 5}, {-90000, -90}, {1e16, 0}, {-1.8e12, 0}};
    for (const auto& c : cases) {
        timeDifference = c.offsetMs;
        auto m = textMessage(userId, kPeer);
        s.sendMessage(m);
        EXPECT_DOUBLE_EQ(m->timeSend.toDouble(), clock->now() + c.expectedShift) << c.offsetMs;
    }
}

TEST_F(SendingTest, ExpiryComesFromTheConversationSetting) {
    FMUserModel row;
    row.userId = kPeer;
    row.chatRecordTimeOut = QStringLiteral("2");
    ASSERT_TRUE(row.FDB_write());
    JXXMPP& s = makeSession();

    auto m = textMessage(userId, kPeer);
    s.sendMessage(m);
    EXPECT_DOUBLE_EQ(m->deleteTime(), clock->now() + 2 * 24 * 60 * 60);

    // A message with its own expiry keeps it; "-1" means never.
    auto own = textMessage(userId, kPeer);
    own->setDeleteTime(42);
    s.sendMessage(own);
    EXPECT_EQ(own->deleteTime(), 42);
    row.chatRecordTimeOut = QStringLiteral("-1");
    ASSERT_TRUE(row.FDB_write());
    auto never = textMessage(userId, kPeer);
    s.sendMessage(never);
    EXPECT_EQ(never->deleteTime(), 0);
}

TEST_F(SendingTest, ResendsEveryTwentySecondsThenFailsAtTwoMinutes) {
    server.setAckPolicy([](const Message::ChatMessage&) { return -1; });   // never acknowledged
    recordChatTimes();
    JXXMPP& s = makeSession();
    loginAndWait(s);
    NotificationLog timeouts(FMNotificationNames::xmppSendTimeOutNotifaction);
    const double start = clock->now();
    auto m = textMessage(userId, kPeer);
    m->sendCount = 0;
    m->setMsgId();
    ASSERT_TRUE(m->insert());
    s.sendMessage(m);
    ASSERT_TRUE(waitFor([&] { return chatTimes.size() == 1; }));

    // The clock waits at each due time until the server took the resend: the
    // session's writes reach it on its own time, not within a step.
    for (int resend = 1; resend <= 5; ++resend) {
        advance(20.0 * resend - (clock->now() - start), 0.5, Steps::Settle);
        ASSERT_TRUE(waitFor([&] { return chatTimes.size() == resend + 1; })) << "resend " << resend;
    }
    advance(119.5 - (clock->now() - start), 0.5, Steps::Settle);
    QList<double> offsets;
    for (double t : chatTimes) offsets << std::round(t - start);
    EXPECT_EQ(offsets, (QList<double>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(m->isSend.toInt(), 0);
    EXPECT_EQ(timeouts.count(), 0);

    advance(1, 0.25);
    EXPECT_EQ(m->isSend.toInt(), -2);
    ASSERT_EQ(timeouts.count(), 1);
    EXPECT_EQ(timeouts.message(0), m);
    EXPECT_TRUE(s.poolSend().contains(m->messageId));   // a timed-out message stays tracked
    EXPECT_EQ(quibtest::storedMessage(kPeer, m->messageId)->isSend.toInt(), -2);
    // The server numbered it once and relayed it once, whatever the resends.
    EXPECT_EQ(server.offlineQueued(kPeer), 1);

    advance(60, 0.5);
    EXPECT_EQ(chatTimes.size(), 6);
    EXPECT_EQ(timeouts.count(), 1);
}

TEST_F(SendingTest, EachWaitingMessageIsResentTwentySecondsAfterItsOwnSend) {
    // Three messages 5 s apart, the middle one acknowledged: the others are
    // resent on their own times, the acknowledged one never again.
    QList<std::pair<QString, double>> taken;
    server.setAckPolicy([&](const Message::ChatMessage& m) {
        const QString content = QString::fromStdString(m.content());
        taken.append({content, clock->now()});
        return content == QLatin1String("b") ? 0 : -1;
    });
    JXXMPP& s = makeSession();
    loginAndWait(s);
    const double start = clock->now();
    std::vector<std::shared_ptr<JXMessageObject>> sent;
    for (const QString& text : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        auto m = textMessage(userId, kPeer, text);
        s.sendMessage(m);
        sent.push_back(m);
        ASSERT_TRUE(waitFor([&] { return taken.size() == qsizetype(sent.size()); }));
        advance(5, 0.5);
    }
    // The clock waits at each due time until the server took the resend, so a
    // slow delivery on a busy machine cannot shift the time it is taken at.
    for (const auto& [until, count] : {std::pair{20.0, 4}, {30.0, 5}, {40.0, 6}}) {
        advance(until - (clock->now() - start), 0.5, Steps::Settle);
        ASSERT_TRUE(waitFor([&, count = count] { return taken.size() == count; }))
            << "nothing resent by " << until << " s";
    }
    advance(5, 0.5, Steps::Settle);   // to 45 s
    QMap<QString, QList<double>> offsets;
    // Taken within the half-second step in which it was due.
    for (const auto& [content, t] : taken) offsets[content] << std::floor(t - start + 1e-6);
    EXPECT_EQ(offsets.value(QStringLiteral("a")), (QList<double>{0, 20, 40}));
    EXPECT_EQ(offsets.value(QStringLiteral("b")), (QList<double>{5}));
    EXPECT_EQ(offsets.value(QStringLiteral("c")), (QList<double>{10, 30}));
    EXPECT_EQ(sent[1]->isSend.toInt(), 1);
    EXPECT_EQ(sent[0]->isSend.toInt(), 0);
}

TEST_F(SendingTest, LateReceiptAfterAResendIsAppliedOnce) {
    int acks = 0;
    server.setAckPolicy([&](const Message::ChatMessage&) { return ++acks == 1 ? -1 : 0; });   // first one lost
    JXXMPP& s = makeSession();
    loginAndWait(s);
    NotificationLog receipts(FMNotificationNames::xmppReceiptNotifaction);
    auto m = textMessage(userId, kPeer);
    s.sendMessage(m);
    advance(20.5);
    ASSERT_TRUE(waitFor([&] { return receipts.count() == 1; }));
    EXPECT_EQ(m->isSend.toInt(), 1);
    EXPECT_EQ(m->seqNo.toLongLong(), 1);
    EXPECT_EQ(m->sendCount, 4);
    advance(60, 0.5);
    EXPECT_EQ(receipts.count(), 1);
    EXPECT_EQ(server.chatCount(userId), 2);
}

TEST_F(SendingTest, FailsAtOnceWhenNotAuthenticatedOrOffline) {
    enum Situation { NotLoggedIn, NoNetwork };
    for (Situation situation : {NotLoggedIn, NoNetwork}) {
        SCOPED_TRACE(int(situation));
        JXXMPP& s = makeSession();
        if (situation == NoNetwork) {
            loginAndWait(s);
            FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusNotReachable);
        }
        NotificationLog timeouts(FMNotificationNames::xmppSendTimeOutNotifaction);
        const struct {
            QString to;
            int type;
            bool announced;
        } cases[] = {{kPeer, 1, true}, {userId, 1, false}, {kPeer, 123, false}};
        for (const auto& c : cases) {
            auto m = textMessage(userId, c.to);
            m->type = c.type;
            const int before = timeouts.count();
            s.sendMessage(m);
            EXPECT_EQ(m->isSend.toInt(), -2) << c.to << c.type;
            EXPECT_EQ(timeouts.count() - before, c.announced ? 1 : 0) << c.to << c.type;
            // Announced failures leave the pool; silent ones stay.
            EXPECT_EQ(s.poolSend().contains(m->messageId), !c.announced) << c.to << c.type;
        }
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        sessions.clear();
    }
}

// A message sent from inside a transaction (a received record's read
// receipt, a key notice) speaks of what that writes: it goes once the
// transaction is kept, and never when it is rolled back, nor later by its
// resend.
TEST_F(SendingTest, ASendFromInsideATransactionLeavesOnceItIsKept) {
    JXXMPP& s = makeSession();
    loginAndWait(s);
    const auto taken = [&](const QString& text) {
        int n = 0;
        for (const QByteArray& body : server.chatsTaken(userId)) {
            Message::ChatMessage m;
            n += m.ParseFromArray(body.constData(), int(body.size())) && m.content() == text.toStdString();
        }
        return n;
    };
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "rolled back");
        const QString text = kept ? QStringLiteral("sent once kept") : QStringLiteral("sent in a rolled back one");
        auto m = textMessage(userId, kPeer, text);
        m->setMsgId();
        FDBDatabase::shared()->FDB_inTransaction([&] {
            s.sendMessage(m);
            EXPECT_FALSE(s.poolSend().contains(m->messageId)) << "sent before the commit";
            return kept;
        });
        EXPECT_EQ(s.poolSend().contains(m->messageId), kept);
        // Past a resend's wait.
        advance(25.0, 1.0, Steps::Settle);
        EXPECT_EQ(taken(text), kept ? 1 : 0);
    }
}

// The server's word on a read receipt, applied in a transaction that is
// rolled back (a burst's level that did not commit): the receipt stays
// pending, nothing is told, and the next word applies it.
TEST_F(SendingTest, AReadReceiptsAcknowledgementRolledBackKeepsItPending) {
    auto incoming = textMessage(kPeer, userId, QStringLiteral("from the peer"));
    incoming->setMsgId();
    incoming->isRead = 0;
    incoming->isSend = 1;
    ASSERT_TRUE(incoming->insert());
    JXXMPP& s = makeSession();
    loginAndWait(s);
    NotificationLog readReceipts(FMNotificationNames::MessageReadTypeReceiptNotification);
    auto read = textMessage(userId, kPeer, incoming->messageId);
    read->type = 26;
    s.sendMessage(read);
    ASSERT_EQ(s.poolSendRead().size(), 1);
    FDBDatabase::shared()->FDB_inTransaction([&] {
        s.msgReceiptWithMsgId(read->messageId, 9);
        return false;
    });
    EXPECT_EQ(s.poolSendRead().size(), 1);
    EXPECT_EQ(readReceipts.count(), 0);
    EXPECT_EQ(quibtest::storedMessage(kPeer, incoming->messageId)->isRead.toInt(), 0);
    // The server's own word, kept.
    ASSERT_TRUE(waitFor([&] { return readReceipts.count() == 1; }));
    EXPECT_TRUE(s.poolSendRead().isEmpty());
    EXPECT_EQ(quibtest::storedMessage(kPeer, incoming->messageId)->isRead.toInt(), 1);
}

TEST_F(SendingTest, SensitiveWordErrorFailsTheMessageAndTellsTheUser) {
    server.setAckPolicy([](const Message::ChatMessage&) { return -1; });
    JXXMPP& s = makeSession();
    loginAndWait(s);
    NotificationLog timeouts(FMNotificationNames::xmppSendTimeOutNotifaction);
    auto m = textMessage(userId, kPeer);
    s.sendMessage(m);
    ASSERT_TRUE(waitFor([&] { return server.chatCount(userId) == 1; }));

    server.sendError(userId, m->messageId, -2, QStringLiteral("badword"));
    ASSERT_TRUE(waitFor([&] { return screens.shownAlerts.size() == 1; }));
    EXPECT_TRUE(screens.shownAlerts.first().contains(QStringLiteral("badword")));
    EXPECT_EQ(m->isSend.toInt(), -2);
    EXPECT_EQ(timeouts.count(), 1);

    // Unknown id: the alert still shows; other codes are ignored.
    server.sendError(userId, QStringLiteral("gone"), -2, QStringLiteral("other"));
    server.sendError(userId, QStringLiteral("gone"), -7, QStringLiteral("ignored"));
    ASSERT_TRUE(waitFor([&] { return screens.shownAlerts.size() == 2; }));
    settle();
    EXPECT_EQ(screens.shownAlerts.size(), 2);
    EXPECT_EQ(timeouts.count(), 1);
}

TEST_F(SendingTest, ReceiptsOfReadReceiptsPendingTypesAndRecalls) {
    // A message from the peer, shown and unread.
    auto incoming = textMessage(kPeer, userId, QStringLiteral("from the peer"));
    incoming->setMsgId();
    incoming->isRead = 0;
    incoming->isSend = 1;
    ASSERT_TRUE(incoming->insert());
    JXXMPP& s = makeSession();
    loginAndWait(s);
    NotificationLog readReceipts(FMNotificationNames::MessageReadTypeReceiptNotification);
    NotificationLog receipts(FMNotificationNames::xmppReceiptNotifaction);

    // A read receipt is tracked apart and applied when acknowledged.
    auto read = textMessage(userId, kPeer, incoming->messageId);
    read->type = 26;
    s.sendMessage(read);
    EXPECT_EQ(s.poolSendRead().size(), 1);
    EXPECT_FALSE(s.poolSend().contains(read->messageId));
    ASSERT_TRUE(waitFor([&] { return readReceipts.count() == 1; }));
    EXPECT_EQ(quibtest::storedMessage(kPeer, incoming->messageId)->isRead.toInt(), 1);
    EXPECT_TRUE(s.poolSendRead().isEmpty());
    s.msgReceiptWithMsgId(read->messageId, 9);   // a second receipt finds nothing
    EXPECT_EQ(readReceipts.count(), 1);

    // Type 96 stays pending.
    auto pending = textMessage(userId, kPeer);
    pending->type = 96;
    s.sendMessage(pending);
    ASSERT_TRUE(waitFor([&] { return server.ackCount(pending->messageId) == 1; }));
    settle();
    EXPECT_TRUE(s.poolSend().contains(pending->messageId));
    EXPECT_NE(pending->isSend.toInt(), 1);

    // A recall shows the recalled text once acknowledged.
    auto recall = textMessage(userId, kPeer, QStringLiteral("msg-id"));
    recall->type = 202;
    s.sendMessage(recall);
    ASSERT_TRUE(waitFor([&] { return receipts.count() == 1; }));
    EXPECT_EQ(recall->content, JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("JX_AlreadyWithdraw")));

    // Typing is neither tracked nor kept.
    auto typing = textMessage(userId, kPeer);
    typing->type = 201;
    s.sendMessage(typing);
    EXPECT_FALSE(s.poolSend().contains(typing->messageId));
}

TEST_F(SendingTest, NothingIsWrittenWithoutASessionMask) {
    JXXMPP& s = makeSession();
    server.setDefaultAuth({1, true});   // connected, never authenticated
    s.login();
    ASSERT_TRUE(waitFor([&] { return server.authCount(userId) == 1; }));
    auto m = textMessage(userId, kPeer);
    s.sendMessage(m);
    settle();
    EXPECT_EQ(server.frameCount(userId, 10), 0);
    EXPECT_EQ(m->isSend.toInt(), -2);
}

TEST_F(SendingTest, MessageRefusedByTheEncryptionFailsWithoutAFrame) {
    // An end-to-end conversation whose peer key cannot be used: the
    // encryption refuses to let the message out.
    const bool wasOn = versionManage::sharedInstance()->isOpenSecureChat();
    versionManage::sharedInstance()->setIsOpenSecureChat(true);
    FMUserModel peer;
    peer.userId = kPeer;
    peer.encryptType = 3;
    peer.dhMsgPublicKey = "not a key";
    ASSERT_TRUE(peer.FDB_write());
    JXXMPP& s = makeSession();
    loginAndWait(s);
    NotificationLog timeouts(FMNotificationNames::xmppSendTimeOutNotifaction);
    auto m = textMessage(userId, kPeer);
    s.sendMessage(m);
    versionManage::sharedInstance()->setIsOpenSecureChat(wasOn);
    peer.FDB_delete();
    EXPECT_EQ(m->isSend.toInt(), -2);
    EXPECT_EQ(timeouts.count(), 1);
    EXPECT_FALSE(s.poolSend().contains(m->messageId));
    advance(25);
    EXPECT_EQ(server.frameCount(userId, 10), 0);
}

TEST_F(SendingTest, AcknowledgedFriendRequestIsShownInTheConversation) {
    JXXMPP& s = makeSession();
    FollowUpLog followUps;
    FMScopedWiring<JXXMPPDelegate> followUpWiring(&followUps);
    const QList<JXXMPP::Msg>& requests = followUps.friendRequests;
    loginAndWait(s);
    NotificationLog receipts(FMNotificationNames::xmppReceiptNotifaction);
    auto m = textMessage(userId, kPeer, QStringLiteral("hello, add me"));
    m->type = 500;
    s.sendMessage(m);
    ASSERT_TRUE(waitFor([&] { return receipts.count() == 1; }));
    EXPECT_EQ(m->typeValue(), 500);   // given back its type
    ASSERT_EQ(requests.size(), 1);
    // Stored in the peer's conversation as a delivered, read text message.
    const auto row = quibtest::storedMessage(kPeer, m->messageId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->typeValue(), 1);
    EXPECT_EQ(row->isSend.toInt(), 1);
    EXPECT_EQ(row->content, QStringLiteral("hello, add me"));
}
