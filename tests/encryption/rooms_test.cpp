/*
 * Puts secret-group encryption through its paces between simulated accounts: a room key is
 * created, copied to members, lost, asked for and restored, and only some senders may change it or
 * wipe a room's history. A test makes one account current with activate, feeds its key holder
 * through didReceiveGroupInfo, newMsgCome or a transferred message, and then reads the result from
 * the conversation row, the message store or the recorded requests and sends. Key traffic uses
 * three message types: 804 asks for a room key, 805 answers or carries a copy, 806 wipes the
 * history. The fixture's jid, roomId and roomKey describe the current room, and table-driven tests
 * that need a clean room replace the two ids for each case.
 */
#include "EncryptionHarness.h"
#include "foundation/FMChanges.h"

#include "storage/JXUserObject.h"
#include "storage/JXUserPublicKeyObj.h"
#include "foundation/FMData.h"
#include "security/JXSecurityUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace encryption_test;

namespace {

// Text that is not a JSON object gives an empty map, so a bad result fails the key comparison that
// follows instead of stopping the test. QVariantMap keeps its keys sorted, so keys() can be
// compared with a fixed list.
QVariantMap jsonObject(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap();
}

class Rooms : public Harness {
protected:
    // The base set-up runs first. Alice and Bob both enter the new room with role 3, a plain
    // member; an account made inside a test has no role there until that test calls setRole, which
    // is how outsiders are simulated.
    void SetUp() override {
        Harness::SetUp();
        jid = uniqueId("g") + "@muc.quib";
        roomId = uniqueId("rid");
        roomKey = JXMsgUtil::makeRoomKey();
        for (Account* a : {&alice, &bob}) setRole(jid, *a, 3);
    }
    // Builds the room information reply with the one field that matters for keys, this member's
    // own copy under member/chatKeyGroup. It reads jid and roomId when called, so a test that
    // replaces them gets a reply for the new room.
    QVariantMap roomInfo(const QString& memberCopy) const {
        return {{"jid", jid}, {"id", roomId}, {"member", QVariantMap{{"chatKeyGroup", memberCopy}}}};
    }
    // Announces a received message the way the IM layer does.
    static void announce(const MessagePtr& m) {
        // The message itself travels in the variant, under its own key and marked New. Callers
        // check the store straight after this call, so they count on the subscribers having run
        // before it returns.
        FMChangeHub::postMessage(m->key(), FMMessageUpdate::New, QVariant::fromValue(m));
    }

    Account alice{"a"};
    Account bob{"b"};
    // The room key appears in three forms: roomKey is the plain one, a conversation row's
    // chatKeyGroup holds it wrapped for the room id, and a member copy holds it encrypted to one
    // member's RSA public key. Tests compare plain keys by unwrapping the row with
    // decryptRoomMsgKey.
    QString jid, roomId, roomKey;
};

} // namespace

TEST_F(Rooms, KeysAreDistributedPerMemberAndGroupMessagesVerify) {
    activate(alice);
    const auto created = FMEncryptionManager::keysForNewSecretGroup();
    const QVariantMap creatorKeys = jsonObject(created.keys);
    // A new group starts with a single copy, the creator's; other members get theirs later through
    // keysForNewMembers.
    ASSERT_EQ(creatorKeys.keys(), QStringList({alice.id()}));
    // The service hands the creator its copy back with the room information.
    alice.addRoom(jid, roomId, 2, true);
    // The member copy from the reply is opened and stored again in the row's own wrapped form,
    // which is why the next check unwraps it with the room id.
    alice.keys()->didReceiveGroupInfo(roomInfo(creatorKeys.value(alice.id()).toString()));
    EXPECT_EQ(JXMsgUtil::decryptRoomMsgKey(roomId, alice.row(jid)->chatKeyGroup), created.roomKey);

    // Adding members: a copy for each user whose RSA key is known.
    Account carol("c", false);
    alice.addRow(bob.id(), 0, bob.keys()->dhPublicKey(), bob.keys()->rsaPublicKey());
    // Carol's row is added without keys, so no copy can be made for her: she is left out of the
    // result, and Bob still gets his.
    alice.addRow(carol.id(), 0);
    const QVariantMap memberKeys = jsonObject(FMEncryptionManager::keysForNewMembers(roomId, {bob.id(), carol.id()}));
    ASSERT_EQ(memberKeys.keys(), QStringList({bob.id()}));
    // Two results to keep apart: with encryption on and no usable member the text is an empty JSON
    // object, "{}", while with the switch off it is an empty string.
    EXPECT_EQ(FMEncryptionManager::keysForNewMembers(roomId, {carol.id()}), "{}");
    secureOn = false;
    EXPECT_TRUE(FMEncryptionManager::keysForNewMembers(roomId, {bob.id()}).isEmpty());
    secureOn = true;

    activate(bob);
    bob.addRoom(jid, roomId, 1, true); // a secret group's own mode does not matter
    bob.keys()->didReceiveGroupInfo(roomInfo(memberKeys.value(bob.id()).toString()));
    EXPECT_EQ(JXMsgUtil::decryptRoomMsgKey(roomId, bob.row(jid)->chatKeyGroup), created.roomKey);
    // A copy that opens leads to no key request, so taking the room information sends nothing.
    EXPECT_TRUE(bob.sent.isEmpty());

    for (auto [from, to] : {std::pair{&alice, &bob}, std::pair{&bob, &alice}}) {
        const auto m = newMessage(*from, jid, "to the room from " + from->id());
        const Message::ChatMessage w = parse(wireOf(*from, m));
        EXPECT_EQ(w.encrypttype(), 3);
        // The MAC key is not the room key itself but a content key derived from the message id and
        // the room key, passed on as base64. The MAC covers the content as it travelled, together
        // with sender, room jid, mode 3 and message id, so both ends must use the same values for
        // all of these.
        const QString contentKey =
            FMData::base64EncodedString(JXMsgUtil::getMsgContentKeyWithMsgId(m->messageId, created.roomKey));
        EXPECT_EQ(QString::fromStdString(w.signature()),
                  JXMsgUtil::getRoomMsgMacWithContent(QString::fromStdString(w.content()), from->id(), jid, 3,
                                                      m->messageId, contentKey));
        const auto got = receive(*to, w.SerializeAsString());
        EXPECT_EQ(got->content, m->content);
        EXPECT_FALSE(got->isVerifySignatureFailed);
    }
}

TEST_F(Rooms, ALostKeyIsAskedForOnceAndTheAnswerRestoresIt) {
    activate(alice);
    alice.addRoom(jid, roomId, 3, true, roomKey);
    activate(bob);
    bob.addRoom(jid, roomId, 3, true);

    // Bob has no key yet: the message is held, the room information asked for.
    const auto m = newMessage(alice, jid, "before bob had the key");
    // With no key in Bob's row the message cannot be verified. It is shown as the placeholder and
    // flagged, and the request for room information names the room by its id, not its jid.
    const auto held = transfer(alice, bob, m);
    EXPECT_EQ(held->content, FMEncryptionManager::placeholder());
    EXPECT_TRUE(held->isVerifySignatureFailed);
    EXPECT_EQ(bob.roomRequests, QStringList({roomId}));
    // Puts the held message where the later re-check can find and rewrite it; the last assertions
    // of this test read it back from here.
    bob.store.byId.insert(held->messageId, held);

    // The room information carries a copy made for an RSA key Bob replaced.
    SimUser oldBob("old");
    // The copy is well formed but encrypted to another key pair, so Bob's present private key
    // cannot open it. That sets the lost mark and sends one 804 to the room.
    const QVariantMap info = roomInfo(JXMsgUtil::memberCopyOfRoomKey(roomKey, oldBob.keys->rsaPublicKey()));
    bob.keys()->didReceiveGroupInfo(info);
    bob.keys()->didReceiveGroupInfo(info); // a second reply asks no second time
    EXPECT_TRUE(bob.row(jid)->isLostChatKeyGroup().toBool());
    ASSERT_EQ(bob.sent.size(), 1);
    const MessagePtr request = bob.sent.first().msg;
    EXPECT_EQ(request->typeValue(), 804);
    EXPECT_EQ(bob.sent.first().roomName, jid);
    EXPECT_EQ(request->objectId, jid);
    // The request has to be in Bob's own store, because the answer refers to it by message id and
    // sets a mark on the stored record.
    EXPECT_TRUE(bob.store.byId.contains(request->messageId));

    // The request travels plain and Alice answers it.
    const auto requestAtAlice = transfer(bob, alice, request);
    EXPECT_EQ(requestAtAlice->content, request->content);
    transport.memberRsaKey = [&](const QString& rid, const QString& uid, auto done) {
        EXPECT_EQ(rid, roomId);
        EXPECT_EQ(uid, bob.id());
        done(bob.keys()->rsaPublicKey());
    };
    FMEncryptionManager::sendGroupChatKey(requestAtAlice, alice.row(jid));
    EXPECT_EQ(alice.overlays, QStringList({"发送成功"}));
    ASSERT_EQ(alice.sent.size(), 2);
    // One answer makes two 805 messages, in this order: a notice to the room whose content is the
    // request's message id, so that the members can see it was answered, and the key copy sent to
    // Bob alone, with no room name.
    const Sent roomNotice = alice.sent[0], keyCopy = alice.sent[1];
    EXPECT_EQ(roomNotice.roomName, jid);
    EXPECT_EQ(roomNotice.msg->content, request->messageId);
    EXPECT_EQ(keyCopy.msg->toUserId(), bob.id());
    EXPECT_TRUE(keyCopy.roomName.isEmpty());
    // The ids must differ because the store is keyed by message id.
    EXPECT_NE(keyCopy.msg->messageId, roomNotice.msg->messageId);
    for (const Sent& s : alice.sent) EXPECT_EQ(s.msg->typeValue(), 805);

    // Bob hears both answers; the copy brings the key and the held message.
    const auto noticeAtBob = transfer(alice, bob, roomNotice.msg);
    const auto copyAtBob = transfer(alice, bob, keyCopy.msg);
    announce(noticeAtBob);
    EXPECT_EQ(bob.store.byId.value(request->messageId)->generalMark, 1);
    // Taking the copy does three things in one go: it clears the lost mark, stores the key wrapped
    // for the room, and checks the held message again, which replaces the placeholder with the
    // text.
    announce(copyAtBob);
    EXPECT_FALSE(bob.row(jid)->isLostChatKeyGroup().toBool());
    EXPECT_EQ(JXMsgUtil::decryptRoomMsgKey(roomId, bob.row(jid)->chatKeyGroup), roomKey);
    EXPECT_EQ(bob.store.byId.value(held->messageId)->content, "before bob had the key");
    EXPECT_FALSE(bob.store.byId.value(held->messageId)->isVerifySignatureFailed);
}

// The answer sets its own bit of the request's mark and keeps the others.
TEST_F(Rooms, AnAnsweredRequestKeepsTheOtherBitsOfItsMark) {
    activate(bob);
    bob.addRoom(jid, roomId, 3, true);
    auto request = newMessage(bob, jid, "signed room id", 804);
    request->setIsGroup(true);
    request->objectId = jid;
    // The record starts with a different bit set, so a handler that assigned the mark instead of
    // adding its bit would lose the local-line flag checked below.
    request->generalMark = JXMessageObject::kMarkLocalLine;
    bob.store.byId.insert(request->messageId, request);
    // The answer names the request through its content, which is the request's message id; its
    // objectId names the room.
    auto answer = newMessage(alice, jid, request->messageId, 805);
    answer->setIsGroup(true);
    answer->objectId = jid;
    bob.keys()->newMsgCome(answer);
    const auto stored = bob.store.byId.value(request->messageId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->generalMark, JXMessageObject::kMarkAnsweredKeyRequest | JXMessageObject::kMarkLocalLine);
    EXPECT_TRUE(stored->isLocalLine());
}

TEST_F(Rooms, AnAnswerNeedsAValidSignatureOverTheRoomId) {
    activate(alice);
    alice.addRoom(jid, roomId, 3, true, roomKey);
    SimUser mallory("m");
    struct Case {
        const char* what;
        QString signature;
    } cases[] = {
        {"signed over the jid", bob.keys()->signKeyRequest(jid)},
        {"signed by another key", mallory.keys->signKeyRequest(roomId)},
        {"no signature", QString("")},
    };
    // Bob's real key is returned in each case, so the lookup succeeds and the signature alone
    // decides. Mallory's signature covers the right room id but does not verify with Bob's key.
    transport.memberRsaKey = [&](const QString&, const QString&, auto done) {
        done(bob.keys()->rsaPublicKey());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorded lists carry over from one case to the next, so they are emptied before the
        // checks that nothing was sent and one failure was shown.
        alice.sent.clear();
        alice.overlays.clear();
        auto request = newMessage(bob, jid, c.signature, 804);
        request->objectId = jid;
        FMEncryptionManager::sendGroupChatKey(request, alice.row(jid));
        EXPECT_TRUE(alice.sent.isEmpty());
        EXPECT_EQ(alice.overlays, QStringList({"发送失败"}));
    }
}

TEST_F(Rooms, NoticesAreTakenOnlyFromEntitledSenders) {
    activate(bob);
    bob.addRoom(jid, roomId, 3, true, roomKey);
    bob.addRow(alice.id(), 3, "old-dh", "old-rsa");
    Account mallory("m");

    // 803: the sender's own keys, two texts or one.
    auto keys = newMessage(alice, bob.id(), "dh-new,rsa-new", 803);
    // The sender id carries a device part after the slash; ownership is judged by the user part,
    // so Alice's "/mac" connection may announce Alice's keys.
    keys->fromId = alice.id() + "/mac";
    bob.keys()->newMsgCome(keys);
    EXPECT_EQ(bob.row(alice.id())->dhMsgPublicKey, "dh-new");
    EXPECT_EQ(bob.row(alice.id())->rsaMsgPublicKey, "rsa-new");
    // The announced DH key also goes into the peer's key history, besides the conversation row.
    EXPECT_EQ(JXUserPublicKeyObj::sharedManager()->fetchPublicKeyWithUserId(alice.id()).first().publicKey, "dh-new");
    // Content without a comma serves as both keys: the RSA key is checked next, and the DH key
    // shows as "single" in the forged case below.
    keys->content = "single";
    bob.keys()->newMsgCome(keys);
    EXPECT_EQ(bob.row(alice.id())->rsaMsgPublicKey, "single");
    // ... but not keys that someone else's connection claims for Alice.
    keys->content = "forged-dh,forged-rsa";
    keys->fromId = mallory.id() + "/mac";
    bob.keys()->newMsgCome(keys);
    EXPECT_EQ(bob.row(alice.id())->dhMsgPublicKey, "single");

    // 805 from someone outside the room: the key stays as it is.
    const QString before = bob.row(jid)->chatKeyGroup;
    auto copy = newMessage(mallory, bob.id(), JXMsgUtil::memberCopyOfRoomKey("ffff", bob.keys()->rsaPublicKey()), 805);
    copy->objectId = jid;
    bob.keys()->newMsgCome(copy);
    EXPECT_EQ(bob.row(jid)->chatKeyGroup, before);

    // 806: only the owner or an administrator wipes the room's history; the
    // wipe tells the room's chat to read its history again.
    QStringList refreshed;
    const FMSubscription token = FMChangeHub::shared().conversations().subscribe([&](const FMConversationUpdate& u) {
        if (u.conversationId == jid && u.has(FMConversationUpdate::Reloaded)) refreshed << u.conversationId;
    });
    auto said = newMessage(alice, jid, "said before the wipe");
    said->setIsGroup(true);
    bob.store.byId.insert(said->messageId, said);
    auto wipe = newMessage(alice, jid, "", 806);
    wipe->objectId = jid;
    // The same message is delivered twice, and only the role changes in between, from 3 to 2. The
    // role is therefore read when the notice arrives, and the refresh count of 1 below shows that
    // the refused delivery announced nothing.
    bob.keys()->newMsgCome(wipe); // a plain member
    EXPECT_TRUE(MessageStore::wipedChatsAmong({jid}).isEmpty());
    setRole(jid, alice, 2);
    bob.keys()->newMsgCome(wipe);
    EXPECT_EQ(MessageStore::wipedChatsAmong({jid}), QStringList({jid}));
    EXPECT_EQ(refreshed.size(), 1);
    EXPECT_TRUE(bob.row(jid)->content.trimmed().isEmpty()) << "the preview is blanked";
}

TEST_F(Rooms, AMarkedLostKeyHoldsMessagesEvenWhenTheMacMatches) {
    activate(alice);
    alice.addRoom(jid, roomId, 3, true, roomKey);
    activate(bob);
    auto row = bob.addRoom(jid, roomId, 3, true, roomKey);
    // Bob's stored key is the right one, so the MAC would match; the mark alone makes the message
    // be held and the room information be asked for.
    row->setIsLostChatKeyGroup(1);
    ASSERT_TRUE(row->FDB_update());
    const auto got = transfer(alice, bob, newMessage(alice, jid, "x"));
    EXPECT_EQ(got->content, FMEncryptionManager::placeholder());
    EXPECT_EQ(bob.roomRequests, QStringList({roomId}));
}

TEST_F(Rooms, AnUnusableRoomKeyRefusesSendingAndIsForgottenByThePreview) {
    activate(alice);
    auto row = alice.addRoom(jid, roomId, 3, true);
    row->chatKeyGroup = JXMsgUtil::encryptRoomMsgKey("another-room", roomKey); // wrapped for another id
    ASSERT_TRUE(row->FDB_update());

    const Message::ChatMessage w = parse(wireOf(alice, newMessage(alice, jid, "not without a key")));
    EXPECT_FALSE(w.has_messagehead());
    EXPECT_EQ(alice.refusals.size(), 1);
    // The refused send also asks for the room information, which can bring a usable copy.
    EXPECT_EQ(alice.roomRequests, QStringList({roomId}));

    // The conversation list finds the copy unusable: it is dropped and the
    // room marked lost.
    auto preview = std::make_shared<FMUserModel>();
    preview->userId = jid;
    preview->roomId = roomId;
    preview->isSecretGroup = true;
    preview->chatKeyGroup = row->chatKeyGroup;
    preview->lastMsgEncryptType = 3;
    preview->lastMsgId = "m1";
    preview->type = 1;
    preview->content = "AAAA";
    // The return value is not needed here. What counts is the side effect on Alice's stored row,
    // found through the preview's ids, not on the preview object.
    FMEncryptionManager::decryptFriendLastMsg(preview);
    EXPECT_TRUE(alice.row(jid)->chatKeyGroup.isEmpty());
    EXPECT_TRUE(alice.row(jid)->isLostChatKeyGroup().toBool());

    // A group that is not secret sends 3DES for mode 3.
    alice.addRoom(jid + "x", roomId + "x", 3, false);
    EXPECT_EQ(parse(wireOf(alice, newMessage(alice, jid + "x", "open group"))).encrypttype(), 1);
}

// A held message is stored as a history page stores it (the conversation row
// untouched); after a restart (new key holder, new managers, the same
// database) the room key arrives: the stored message verifies and shows its
// text, and it becomes the preview only when nothing newer is stored.
TEST_F(Rooms, AStoredHeldMessageVerifiesAfterARestartWithoutReplacingANewerPreview) {
    const struct Case {
        const char* what;
        bool newerSaid;
    } cases[] = {{"the held message is the newest", false}, {"a newer message was said since", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own room, because the rows and messages of the previous case stay in
        // the database and would affect which message is the newest.
        jid = uniqueId("g") + "@muc.quib";
        roomId = uniqueId("rid");
        activate(alice);
        alice.addRoom(jid, roomId, 3, true, roomKey);
        activate(bob);
        bob.addRoom(jid, roomId, 3, true);

        const auto held = transfer(alice, bob, newMessage(alice, jid, "said while bob had no key"));
        ASSERT_TRUE(held->isVerifySignatureFailed);
        // Writes the held message with its placeholder and failed flag but does not touch the
        // conversation row, so the row's lastMsgId and content are still empty when the key
        // arrives.
        ASSERT_TRUE(held->insert());
        MessagePtr newer;
        if (c.newerSaid) {
            newer = newMessage(bob, jid, "said later");
            newer->setIsGroup(true);
            ASSERT_TRUE(newer->insert());
        }

        // Restart: nothing queued in memory, the keys as the keychain holds them.
        auto fresh = std::make_shared<JXMsgUtil>();
        fresh->setDhPublicKey(bob.keys()->dhPublicKey());
        fresh->setDhPrivateKey(bob.keys()->dhPrivateKey());
        fresh->setRsaPublicKey(bob.keys()->rsaPublicKey());
        fresh->setRsaPrivateKey(bob.keys()->rsaPrivateKey());
        // Replacing the key holder drops its queue of failed messages, and the manager goes with
        // it. Whatever verifies after activate must therefore come from storage and not from
        // memory.
        bob.user.keys = fresh;
        bob.manager.reset();
        activate(bob);

        bob.keys()->didReceiveGroupInfo(roomInfo(JXMsgUtil::memberCopyOfRoomKey(roomKey, bob.keys()->rsaPublicKey())));
        const auto stored = bob.store.byId.value(held->messageId);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->content, "said while bob had no key");
        EXPECT_FALSE(stored->isVerifySignatureFailed);
        // With a newer message stored the row stays empty: the insert of "said later" did not fill
        // it, and the restored message may not, since it is not the newest. Without one, the
        // restored message becomes the preview.
        EXPECT_EQ(bob.row(jid)->lastMsgId, c.newerSaid ? QString() : held->messageId);
        EXPECT_EQ(bob.row(jid)->content, c.newerSaid ? QString() : QString("said while bob had no key"));
    }
}

// Who may hand over a room key (805) or wipe a room's history (806) is read
// from the room's member table.
TEST_F(Rooms, KeyNoticesFollowTheRolesOfTheMemberTable) {
    const struct Case {
        const char* what;
        // No value means that setRole is not called, so Carol has no entry in this room's member
        // table.
        std::optional<int> role;
        bool keyTaken;
        bool wipeTaken;
    } cases[] = {
        {"owner", 1, true, true},
        {"administrator", 2, true, true},
        {"member", 3, true, false},
        {"not in the member table", std::nullopt, false, false},
    };
    Account carol("c");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jid = uniqueId("g") + "@muc.quib";
        roomId = uniqueId("rid");
        if (c.role) setRole(jid, carol, *c.role);
        activate(bob);
        // The room starts without a key, since a working one would keep a one-to-one copy out
        // whatever the sender's role.
        bob.addRoom(jid, roomId, 3, true);
        auto said = newMessage(alice, jid, "said before");
        said->setIsGroup(true);
        bob.store.byId.insert(said->messageId, said);

        auto copy = newMessage(carol, bob.id(), JXMsgUtil::memberCopyOfRoomKey(roomKey, bob.keys()->rsaPublicKey()), 805);
        copy->objectId = jid;
        bob.keys()->newMsgCome(copy);
        // Unwrapping a row that has no copy gives an empty string, which is how a refused copy
        // shows. A plain member (role 3) may hand over the key but not wipe: the copy is taken
        // here and the wipe below is ignored.
        EXPECT_EQ(JXMsgUtil::decryptRoomMsgKey(roomId, bob.row(jid)->chatKeyGroup), c.keyTaken ? roomKey : QString());

        auto wipe = newMessage(carol, jid, "", 806);
        wipe->objectId = jid;
        bob.keys()->newMsgCome(wipe);
        EXPECT_EQ(MessageStore::wipedChatsAmong({jid}), c.wipeTaken ? QStringList({jid}) : QStringList());
    }
}

TEST_F(Rooms, AOneToOneKeyCopyReplacesTheRoomKeyOnlyWhileItIsMissingOrAskedFor) {
    const struct Case {
        const char* what;
        bool haveKey;        // the room holds a copy of the working key
        bool unusableCopy;   // the stored copy does not unwrap
        bool asked;          // a key request is out (the lost mark)
        bool taken;
    } cases[] = {
        {"working key, nothing asked", true, false, false, false},
        {"working key, a request is out", true, false, true, true},
        {"no key", false, false, false, true},
        {"a copy that does not unwrap", true, true, false, true},
    };
    Account carol("c");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jid = uniqueId("g") + "@muc.quib";
        roomId = uniqueId("rid");
        // Carol is a member in all cases, so her role never decides; only the state of Bob's row
        // does.
        setRole(jid, carol, 3);
        activate(bob);
        auto row = bob.addRoom(jid, roomId, 3, true, c.haveKey ? roomKey : QString());
        // Overwrites the good copy that addRoom stored, so the fourth case has a non-empty value
        // that still yields no key.
        if (c.unusableCopy) row->chatKeyGroup = QStringLiteral("bm90IGEgY29weQ==");
        row->setIsLostChatKeyGroup(c.asked ? 1 : 0);
        ASSERT_TRUE(row->FDB_write());

        // A new key, different from roomKey, lets the checks tell a replaced key from a kept one.
        const QString offered = JXMsgUtil::makeRoomKey();
        auto copy = newMessage(carol, bob.id(), JXMsgUtil::memberCopyOfRoomKey(offered, bob.keys()->rsaPublicKey()), 805);
        copy->objectId = jid;
        bob.keys()->newMsgCome(copy);
        const QString held = JXMsgUtil::decryptRoomMsgKey(roomId, bob.row(jid)->chatKeyGroup);
        if (c.taken) {
            EXPECT_EQ(held, offered);
            // Taking a copy also ends the request: in the second case the mark goes from 1 to 0,
            // so a further copy would meet a working key with nothing asked, as in the first case,
            // and be ignored.
            EXPECT_FALSE(bob.row(jid)->isLostChatKeyGroup().toBool());
        } else {
            EXPECT_EQ(held, roomKey);
        }
    }
}
