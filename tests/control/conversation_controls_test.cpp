// Conversation, friend and account control messages delivered over the
// socket: unread synchronisation, recalls, read burns, expiry notices,
// history deletion, typing, refresh requests and text rewrites.
#include "ControlFixture.h"

#include "api/FMFriendServerService.h"
#include "contacts/FMFriendServer.h"

#include "foundation/FMChanges.h"
#include "foundation/FMNotification.h"

using namespace controltest;

namespace {

// Adds nothing to ControlTest; it gives these tests a suite name of their own, and the anonymous
// namespace keeps that name local to this file.
class ConversationControls : public ControlTest {};

} // namespace

// The content reads "group,count,flag,start,end". The count from the other device is reduced by
// the messages already stored in (start, end], and the rest is added to the unread count: 5
// counted less the 3 at 150, 160 and 200 adds 2, while 3 counted adds 0. The end time is recorded
// in both cases.
TEST_F(ConversationControls, UnreadSyncAddsWhatTheOtherDeviceCountedBeyondTheStoredMessages) {
    const User owner = newUser("Olga");
    // The empty list still gives a group of two: storeGroup adds this account itself, as Olga is
    // the owner.
    const Group g = storeGroup(owner, {});
    // Three of R's messages lie in (100, 200]; 100 and 250 lie outside.
    for (double t : {100.0, 150.0, 160.0, 200.0, 250.0}) stored(owner.id, g.jid, 1, "m", t, g.jid);
    // Asks for the row at each call, because a delivery changes the stored row and not an object
    // fetched earlier.
    const auto unread = [&] { return row(g.jid)->unReadMsgs; };

    struct Case {
        const char* what;
        QString content;
        QString toAddress;
        int added;            // to the unread count
        bool endTimeSet;
        Ack ack;
    };
    // The sync is applied when addressed to this client's own resource, "mac"; the fourth and
    // fifth cases show that a short content or the address "/pc" changes nothing.
    const QString myMac = me.id + "/mac";
    const QList<Case> cases = {
        {"count 5, three stored: two more", g.jid + ",5,false,100,200", myMac, 2, true, Ack::Immediate},
        {"as many stored as counted", g.jid + ",3,false,100,200", myMac, 0, true, Ack::Immediate},
        {"flag set: only acknowledged", g.jid + ",9,true,100,200", myMac, 0, false, Ack::Immediate},
        {"four parts: only acknowledged", g.jid + ",9,false,100", myMac, 0, false, Ack::Immediate},
        {"another resource: not applied, acknowledged", g.jid + ",9,false,100,200", me.id + "/pc", 0, false,
         Ack::Immediate},
    };
    for (const Case& c : cases) {
        // Both fields go back to 0 before each case. Otherwise the 200 left by an applied case
        // would look like an effect of the next one, which may be expected to leave 0.
        auto r0 = row(g.jid);
        r0->unReadMsgs = 0;
        r0->groupUnReadCountEndTime = 0;
        ASSERT_TRUE(r0->FDB_update());
        // Sender and receiver are the same account: the record comes from its "pc" resource,
        // standing for the other device.
        ControlRecord r = record(me, me.id, 1001, c.content);
        r.fromResource = "pc";
        r.toAddress = c.toAddress;
        const QString id = deliver(r);
        EXPECT_EQ(unread(), c.added) << c.what;
        EXPECT_EQ(row(g.jid)->groupUnReadCountEndTime, c.endTimeSet ? 200.0 : 0.0) << c.what;
        EXPECT_EQ(ackOf(id), c.ack) << c.what << ": " << ackName(ackOf(id));
    }
}

// A recall takes effect when the sender in its head is the claimed one and that sender wrote the
// message it names. The message then keeps its id and its place but becomes a type 10 line with
// other text.
TEST_F(ConversationControls, RecallTurnsTheSendersMessageIntoANoticeLineAndOthersChangeNothing) {
    const User peer = newUser("Pavel");
    const User third = newUser("Tina");
    im_test::AnnouncedLog newMsgs;
    QStringList changed;
    // A recall is heard on two channels: this one passes the message's id as a string, the change
    // hub below a structured update with flags. Both subscriptions are declared after the lists
    // their callbacks fill, so they are destroyed before those lists.
    auto sub = FMNotification::sharedInstance()->messageChangeNotify().subscribe(
        [&](const QVariant& v) { changed << v.toString(); });
    QList<FMMessageUpdate> updates;
    auto hub = FMChangeHub::shared().messages().subscribe([&](const FMMessageUpdate& u) { updates << u; });

    const auto fromPeer = stored(peer.id, me.id, 1, "secret plan", 1700000100);
    const auto mine = stored(me.id, peer.id, 1, "my words", 1700000200);

    // Refused: nothing of the conversation changes, and the recall is only acknowledged.
    struct Refused {
        const char* what;
        ControlRecord r;
    };
    // record() sets the claimed sender only; fromAddress then puts someone else in the head, so
    // the two disagree.
    ControlRecord forgedHead = record(peer, me.id, 202, fromPeer->messageId);
    forgedHead.fromAddress = third.id + "/pc";   // claims to be the peer
    const QList<Refused> refusedCases = {
        {"the peer recalls my message", record(peer, me.id, 202, mine->messageId)},
        {"a head that is not the claimed sender", forgedHead},
    };
    for (const Refused& c : refusedCases) {
        // The snapshot lists deleted rows too, so equality also proves that a refused recall
        // leaves no row of its own in this conversation, unlike an accepted one.
        const QString before = snapshot(peer.id);
        const QString id = deliver(c.r);
        EXPECT_EQ(snapshot(peer.id), before) << c.what;
        EXPECT_EQ(ackOf(id), Ack::Queued) << c.what;
        EXPECT_TRUE(changed.isEmpty()) << c.what;
    }
    // A third party's recall names a message of another conversation: the
    // peer's conversation is untouched.
    {
        const QString before = snapshot(peer.id);
        // Tina's claim is honest, so the head check does not stop this one. The recall belongs to
        // her conversation with this account, and the message it names lies in the peer's.
        deliver(record(third, me.id, 202, fromPeer->messageId));
        EXPECT_EQ(snapshot(peer.id), before);
        EXPECT_EQ(contentOf(peer.id, fromPeer->messageId), "secret plan");
    }

    // The sender's own recall.
    const int announcedBefore = newMsgs.count();
    const QString recallId = deliver(record(peer, me.id, 202, fromPeer->messageId));
    const auto line = find(peer.id, fromPeer->messageId);
    // Found under the id of the original message: the row was rewritten in place, not replaced by
    // a new one.
    ASSERT_TRUE(line);
    EXPECT_EQ(line->typeValue(), 10);
    EXPECT_NE(line->content, "secret plan");
    EXPECT_FALSE(line->content.isEmpty());
    EXPECT_EQ(changed, QStringList{fromPeer->messageId});
    // Looks for one matching update among all those heard, so other updates may come before or
    // after it.
    EXPECT_TRUE(std::any_of(updates.begin(), updates.end(), [&](const FMMessageUpdate& u) {
        return u.messageId == fromPeer->messageId && u.has(FMMessageUpdate::Recalled) && u.conversationId == peer.id;
    }));
    // The recall is kept as a deleted row (a later copy is a duplicate), not shown.
    JXMessageObject probe;
    // The probe is never stored. It carries the id and the two users that point to the
    // conversation, and haveTheMessage() finds the deleted row that find() does not return.
    probe.messageId = recallId;
    probe.setFromUserId(peer.id);
    probe.setToUserId(me.id);
    EXPECT_TRUE(probe.haveTheMessage());
    EXPECT_FALSE(find(peer.id, recallId));
    EXPECT_EQ(ackOf(recallId), Ack::Queued);
    EXPECT_EQ(newMsgs.count(), announcedBefore);   // a one-to-one recall ends as a duplicate

    // My own recall from another device of this account is the sender's too.
    deliver(record(me, peer.id, 202, mine->messageId));
    // The peer's attempt on this same message was refused above; sent by its author, the recall
    // works. The conversation is keyed by the peer even though this account is the sender.
    EXPECT_EQ(typeOf(peer.id, mine->messageId), 10);

    // A recall of a message never stored is kept (deleted) and acknowledged.
    const QString unknown = deliver(record(peer, me.id, 202, "0123456789abcdef0123456789abcdef"));
    // Only the id changes; the probe still names the same two users, so it looks in the same
    // conversation.
    probe.messageId = unknown;
    EXPECT_TRUE(probe.haveTheMessage());
    EXPECT_EQ(ackOf(unknown), Ack::Queued);
}

// A read receipt (type 26) names the read message in its content. What happens depends on whose
// message it was: this account's own becomes a notice, the peer's is deleted.
TEST_F(ConversationControls, ReadReceiptBurnsABurnAfterReadingMessageOnce) {
    const User peer = newUser("Pavel");
    // Counts updates that carry the Read flag, so a receipt that is applied twice would show as 2.
    im_test::AnnouncedLog readLog(FMMessageUpdate::Read);

    // Mine, burn after reading, a voice message: becomes the "was read" notice.
    auto voice = std::make_shared<JXMessageObject>();
    voice->messageId = QUuid::createUuid().toString(QUuid::Id128);
    voice->setFromUserId(me.id);
    voice->setToUserId(peer.id);
    voice->type = 3;
    voice->content = "voice.amr";
    voice->isReadDel = 1;
    voice->timeSend = 1700000100.0;
    ASSERT_TRUE(voice->insert());

    ControlRecord receipt = record(peer, me.id, 26, voice->messageId);
    // A fixed id lets the very same receipt be delivered twice and its acknowledgements be
    // counted.
    receipt.messageId = "aaaabbbbccccdddd0000111122223333";
    deliver(receipt);
    auto burnt = find(peer.id, voice->messageId);
    ASSERT_TRUE(burnt);
    EXPECT_EQ(burnt->typeValue(), 10);
    EXPECT_EQ(burnt->content, L("JX_OtherLookedYourReadingMsg"));
    EXPECT_EQ(readLog.count(), 1);
    EXPECT_EQ(readLog.messageIds.value(0), voice->messageId);
    // The hand-moved clock stands still, so the batch is not flushed and entries add up: 1 now, 2
    // after the repeat. The repeat must be acknowledged although it no longer changes anything.
    EXPECT_EQ(queuedCount(receipt.messageId), 1);

    // The same receipt again: nothing more, acknowledged again.
    const QString before = snapshot(peer.id);
    deliver(receipt);
    EXPECT_EQ(snapshot(peer.id), before);
    EXPECT_EQ(readLog.count(), 1);
    EXPECT_EQ(queuedCount(receipt.messageId), 2);

    // The peer's burn-after-reading text read on another device of this account goes.
    auto theirs = std::make_shared<JXMessageObject>();
    theirs->messageId = QUuid::createUuid().toString(QUuid::Id128);
    theirs->setFromUserId(peer.id);
    theirs->setToUserId(me.id);
    theirs->type = 1;
    theirs->content = "read once";
    theirs->isReadDel = 1;
    theirs->timeSend = 1700000200.0;
    ASSERT_TRUE(theirs->insert());
    // The receipt comes from this account, so it tells of the peer's message being read elsewhere.
    // No notice line takes the message's place.
    deliver(record(me, peer.id, 26, theirs->messageId));
    EXPECT_FALSE(find(peer.id, theirs->messageId));   // deleted
}

TEST_F(ConversationControls, ExpirySettingStoresItsNoticeAndTheSetting) {
    const User peer = newUser("Pavel");
    FMUserModel friendRow;
    friendRow.userId = peer.id;
    friendRow.setUserNickname(peer.nick);
    friendRow.status = FMFriendStatusFriend;
    // The checks below read the setting off the peer's contact row, so that row is put in place
    // first.
    ASSERT_TRUE(friendRow.FDB_write());

    const QString peerFormat = QStringLiteral("对方设置了消息过期销毁时长为%@，%@后对方发送的消息将自动销毁");
    struct Case {
        QString days;
        QString expected;
    };
    const auto period = [&](const char* key) {
        // The sentence names the period twice, so the same text fills both places: "0.04" gives
        // the JX_OneHour text in each.
        return FMMessageTexts::Lf(peerFormat, {L(key), L(key)});
    };
    // Days arrive as text. Both "0" and "-1" mean never, 0.04 days is about 58 minutes and reads
    // as one hour, and "2", which is none of the named periods, gets the wording for a year.
    const QList<Case> cases = {
        {"0", L("对方设置了消息过期销毁时长为永不销毁")},
        {"-1", L("对方设置了消息过期销毁时长为永不销毁")},
        {"0.04", period("JX_OneHour")},
        {"1", period("JX_OneDay")},
        {"7", period("JX_OneWeeks")},
        {"30", period("JX_OneMonth")},
        {"90", period("JX_OneQuarter")},
        {"2", period("JX_OneYear")},
    };
    for (const Case& c : cases) {
        const QString id = deliver(record(peer, me.id, 932, c.days));
        const auto notice = find(peer.id, id);
        ASSERT_TRUE(notice) << c.days;
        EXPECT_EQ(notice->typeValue(), 10) << c.days;
        EXPECT_EQ(notice->content, c.expected) << c.days;
        // The row keeps the days as they were sent, such as "0.04", and not the period's wording.
        EXPECT_EQ(row(peer.id)->chatRecordTimeOut, c.days);
        EXPECT_EQ(ackOf(id), Ack::Queued) << c.days;
    }
    // My own setting made on another device: my sentence, the peer's row.
    const QString id = deliver(record(me, peer.id, 932, "7"));
    // Setting and notice belong to the chat with the peer whoever made the change, so both are
    // looked up under the peer's id.
    const auto notice = find(peer.id, id);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->content, FMMessageTexts::Lf("你设置了消息过期销毁时长为%@，%@后你发送的消息将自动销毁",
                                                  {L("JX_OneWeeks"), L("JX_OneWeeks")}));
    EXPECT_EQ(row(peer.id)->chatRecordTimeOut, "7");
}

// The time of the record is the cut: at 1700000300 the messages of 1700000100 and 1700000200 go,
// whichever side wrote them, and the one of 1700000400 stays.
TEST_F(ConversationControls, HistoryDeletionClearsBeforeItsTimeOnlyFromThePeer) {
    const User peer = newUser("Pavel");
    const User third = newUser("Tina");
    const auto old1 = stored(peer.id, me.id, 1, "old one", 1700000100);
    const auto old2 = stored(me.id, peer.id, 1, "old two", 1700000200);
    const auto fresh = stored(peer.id, me.id, 1, "fresh", 1700000400);

    // A head that is not the claimed peer: refused, nothing changes.
    ControlRecord forged = record(peer, me.id, 96);
    forged.fromAddress = third.id + "/pc";
    // The same time as in the genuine request below, so the address in the head is what sets the
    // two apart.
    forged.timeSendMs = 1700000300000;
    const QString before = snapshot(peer.id);
    const QString refusedId = deliver(forged);
    EXPECT_EQ(snapshot(peer.id), before);
    EXPECT_EQ(ackOf(refusedId), Ack::Queued);

    ControlRecord clear = record(peer, me.id, 96);
    clear.timeSendMs = 1700000300000;
    // Sent as it arrives: the server's clock reads its time.
    clock->setNow(1700000300.0);
    deliver(clear);
    EXPECT_FALSE(find(peer.id, old1->messageId));
    EXPECT_FALSE(find(peer.id, old2->messageId));
    ASSERT_TRUE(find(peer.id, fresh->messageId));
    EXPECT_EQ(contentOf(peer.id, fresh->messageId), "fresh");
}

TEST_F(ConversationControls, TypingOnlyNotifiesAndRefreshRequestsAskTheServer) {
    const User peer = newUser("Pavel");
    im_test::NotificationLog typing(FMNotificationNames::kXMPPMessageEnteringNotification);
    ControlRecord typingRecord = record(peer, me.id, 201);
    typingRecord.fromName.clear();   // no contact row is made for a nameless sender
    const QString id = deliver(typingRecord);
    // deliver() ends with a probe that is itself a typing notice, from another sender, so the
    // log's total would include it. Only notices from the peer are counted.
    int fromPeer = 0;
    for (int i = 0; i < typing.count(); ++i)
        if (typing.message(i) && typing.message(i)->fromUserId() == peer.id) ++fromPeer;
    EXPECT_EQ(fromPeer, 1);
    // An empty snapshot means neither a stored message nor a contact row for the peer.
    EXPECT_EQ(snapshot(peer.id), QString());
    EXPECT_EQ(ackOf(id), Ack::Queued);

    struct Case {
        int type;
        QString action;
        QString userId;   // the "userId" asked for, when the action names one
    };
    // Type 800 stands here twice because it must cause two requests. Types 800 and 801 both ask
    // for "user/get" and are told apart by the user asked for: this account or the sender.
    const QList<Case> cases = {
        {800, "user/get", me.id},
        {800, "friends/attention/list", {}},
        {801, "user/get", peer.id},
        {802, "room/list/his", {}},
    };
    for (int type : {800, 801, 802}) deliver(record(peer, me.id, type));
    for (const Case& c : cases) {
        // The requests go out on their own time after the record is processed, so each is waited
        // for. All requests of the action are searched, as the wanted one need not be the last.
        EXPECT_TRUE(httptest::waitUntil(
            [&] {
                for (const auto& r : requests(c.action))
                    if (c.userId.isEmpty() || r.param("userId") == c.userId) return true;
                return false;
            },
            5000))
            << c.type << " " << c.action.toStdString();
    }
}

// Type 87 and type 29 from an ordinary contact have their text replaced by a bracketed line; 88,
// 89, 90 and 93 keep their text and post a notification instead. Type 29 has three outcomes by
// sender: received from the peer, unchanged from account 1100, and started when this account sent
// it.
TEST_F(ConversationControls, LinkTransferAndPaymentMessagesAreRewrittenOrAnnounced) {
    const User peer = newUser("Pavel");
    // Built by hand because the id itself matters: the third case differs from the second only in
    // its sender, 1100.
    const User payments{"1100", "", "Payments"};
    im.addAccount("1100", "tok-1100");
    struct Case {
        const char* what;
        User from;
        int type;
        QString expected;          // stored content
        const char* notification;  // posted, or null
    };
    const QList<Case> cases = {
        {"link", peer, 87, "[" + L("JXLink") + "]", nullptr},
        {"transfer received", peer, 29, "[" + L("你收到了一笔转账，请在手机上查看") + "]", nullptr},
        {"transfer from the payment account", payments, 29, "as sent", nullptr},
        {"transfer received notice", peer, 88, "as sent", FMNotificationNames::kXMPPMessageTransferReceiveNotification},
        {"transfer returned", peer, 89, "as sent", FMNotificationNames::kXMPPMessageTransferBackNotification},
        {"QR payment 90", peer, 90, "as sent", FMNotificationNames::kXMPPMessageQrPaymentNotification},
        {"QR payment 93", peer, 93, "as sent", FMNotificationNames::kXMPPMessageQrPaymentNotification},
    };
    for (const Case& c : cases) {
        std::unique_ptr<im_test::NotificationLog> log;
        // The log must listen before the record is delivered. Each case gets its own, so the count
        // starts at zero although two cases share one notification.
        if (c.notification) log = std::make_unique<im_test::NotificationLog>(c.notification);
        const QString id = deliver(record(c.from, me.id, c.type, "as sent"));
        const auto m = find(c.from.id, id);
        ASSERT_TRUE(m) << c.what;
        EXPECT_EQ(m->content, c.expected) << c.what;
        if (log) EXPECT_EQ(log->count(), 1) << c.what;
    }
    // My own transfer seen from another device.
    const QString id = deliver(record(me, peer.id, 29, "as sent"));
    EXPECT_EQ(contentOf(peer.id, id), "[" + L("你发起了一笔转账，请在手机上查看") + "]");
}

TEST_F(ConversationControls, FriendEventsFromThisAccountsOtherDevice) {
    const User peer = newUser("Pavel");
    const User third = newUser("Tina");
    FMUserModel friendRow;
    friendRow.userId = peer.id;
    friendRow.setUserNickname(peer.nick);
    friendRow.status = FMFriendStatusFriend;
    ASSERT_TRUE(friendRow.FDB_write());

    // A blacklisting claimed by this account but sent by someone else: refused.
    ControlRecord forged = record(me, peer.id, 507);
    // The record still claims this account as its sender; only the head says otherwise, and the
    // friend status must stay as it was.
    forged.fromAddress = third.id + "/pc";
    deliver(forged);
    EXPECT_EQ(row(peer.id)->status, FMFriendStatusFriend);

    deliver(record(me, peer.id, 507));
    EXPECT_EQ(row(peer.id)->status, FMFriendStatusBlack);

    // A friendship claimed by this account leaves its line only when this
    // account sent it.
    ControlRecord forgedFriends = record(me, third.id, 508);
    forgedFriends.fromAddress = newUser("Mallory").id + "/pc";
    // deliver() returns the id of a refused record too, so the lookup under it shows that no line
    // was stored.
    EXPECT_FALSE(find(third.id, deliver(forgedFriends)));
    EXPECT_TRUE(find(third.id, deliver(record(me, third.id, 508))));

    // Becoming friends leaves a notice line in the chat (once the server
    // confirms the friendship).
    const User other = newUser("Olga");
    // The control fixture does not install this link. It has to be in place, and the reply below
    // set, before the event arrives, since the event leads to a question to the server.
    FMScopedWiring<FMFriendServerLink> friendServer{&FMFriendServerService::shared()};
    // Status 2 under "friends" is the confirmation that the notice line depends on.
    server.setReply("user/get", quibtest::CannedReply::ok(QJsonObject{
                                    {"userId", other.id}, {"nickname", other.nick}, {"friends", QJsonObject{{"status", 2}}}}));
    const QString id = deliver(record(other, me.id, 508));
    // deliver() waits for the record, not for the server's answer that follows from it, so the
    // line may appear only later.
    EXPECT_TRUE(httptest::waitUntil([&] { return find(other.id, id) != nullptr; }, 10000));
    const auto line = find(other.id, id);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->typeValue(), 10);
    EXPECT_EQ(line->content, L("JXMessageObject_BeFriendAndChat"));
}
