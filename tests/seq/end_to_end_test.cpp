// Gap repair end to end over 127.0.0.1: the test IM server withholds some
// messages from the receiver, the client notices the gap and pulls them from
// the test API server, which answers from the IM server's message log.
#include "SeqTestSupport.h"

#include "api/FMSynTaskReader.h"
#include "api/TestApiServer.h"
#include "encryption/EncryptionTestSupport.h"
#include "encryption/FMEncryptionManager.h"
#include "encryption/FMVerifyFailedStore.h"
#include "foundation/FMData.h"
#include "security/AESUtil.h"
#include "storage/FDBTableName.h"
#include "storage/FMUserModel.h"
#include "api/TestHistoryService.h"
#include "foundation/versionManage.h"
#include "http/FMRequestSigning.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "im/Message.pb.h"
#include "support/StoredMessage.h"

#include <QSet>

using namespace seq_test;

namespace {

constexpr char kToken[] = "seq-token-1";

// One conversation whose sender writes end-to-end messages: a peer, or a
// member of a secret group.
struct SealedChat {
    bool group;
    bool keyAtArrival;
    encryption_test::SimUser sender;
    QString chatId;   // peer id or room jid
    QString roomId;
    QString roomKey;
};

// What the chat's sender writes under `id` to `me` (whose DH public key is
// `myKey`), or to its room with the room's key.
Message::ChatMessage sealedRecord(const SealedChat& chat, const QString& me, const QString& myKey, const QString& id,
                                  const QString& plain, qint64 timeSendMs) {
    Message::ChatMessage m;
    const QString from = chat.sender.userId;
    const QString to = chat.group ? chat.chatId : me;
    QString content, mac;
    if (chat.group) {
        const QByteArray key = JXMsgUtil::getMsgContentKeyWithMsgId(id, chat.roomKey);
        content = FMData::base64EncodedString(AESUtil::encryptAESData(plain.toUtf8(), key));
        mac = JXMsgUtil::getRoomMsgMacWithContent(content, from, to, 3, id, FMData::base64EncodedString(key));
    } else {
        content = chat.sender.keys->encryptContentWithPublicKey(myKey, plain, id);
        mac = chat.sender.keys->getChatMsgMacWithContent(content, from, to, 3, id, myKey);
    }
    m.mutable_messagehead()->set_from((from + "/pc").toStdString());
    m.mutable_messagehead()->set_to(to.toStdString());
    m.mutable_messagehead()->set_messageid(id.toStdString());
    m.set_fromuserid(from.toStdString());
    m.set_touserid(to.toStdString());
    m.set_type(1);
    m.set_content(content.toStdString());
    m.set_signature(mac.toStdString());
    m.set_encrypttype(3);
    m.set_isencrypt(true);
    m.set_timesend(timeSendMs);
    return m;
}

// This account's own keys for a test, handed back at its end.
struct OwnKeys {
    std::shared_ptr<JXMsgUtil> keys = std::make_shared<JXMsgUtil>();
    OwnKeys() {
        EXPECT_TRUE(keys->generatekeyPairsDH());
        EXPECT_TRUE(keys->generatekeyPairsRSA());
        JXMsgUtil::setSharedManager(keys);
    }
    ~OwnKeys() { JXMsgUtil::setSharedManager(nullptr); }
};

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

    // A sealed chat of `sender`, its row stored with the key already held
    // or not; a room (named by `serial`) has this account and the sender as
    // members.
    std::unique_ptr<SealedChat> sealedChat(bool group, bool keyAtArrival, const QString& sender, int serial) {
        auto chat = std::make_unique<SealedChat>(SealedChat{group, keyAtArrival, encryption_test::SimUser(sender)});
        auto row = std::make_shared<FMUserModel>();
        row->encryptType = 3;
        if (group) {
            chat->chatId = QStringLiteral("sealedroom%1jid").arg(serial);   // a group's id is 13 or more long
            chat->roomId = QStringLiteral("rid%1").arg(serial);
            chat->roomKey = JXMsgUtil::makeRoomKey();
            row->userId = chat->chatId;
            row->roomId = chat->roomId;
            row->isSecretGroup = true;
            row->setUserType(10);
            if (keyAtArrival) row->chatKeyGroup = JXMsgUtil::encryptRoomMsgKey(chat->roomId, chat->roomKey);
            for (const QString& member : {userId, chat->sender.userId}) server.addRoomMember(chat->chatId, member);
        } else {
            chat->chatId = chat->sender.userId;
            row->userId = chat->chatId;
            if (keyAtArrival) row->dhMsgPublicKey = chat->sender.keys->dhPublicKey();
        }
        EXPECT_TRUE(row->FDB_write());
        return chat;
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
        settle();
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
    settle();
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
    // A pulled number settles when its stored message reaches its receipt, a turn later.
    waitFor([&] { return storedRecord(peer).value("loseSeqNos").toString().isEmpty(); });
    EXPECT_EQ(storedRecord(peer).value("loseSeqNos").toString(), QString());
}

namespace {

int storedCopies(const QString& chatId, const QString& messageId) {
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select count(*) as n from %1 where messageId=?").arg(FDBTableName::quoted(
            FDBTableName::messageTable(chatId))),
        {messageId});
    return rows && !rows->isEmpty() ? int(rows->first().value("n").toLongLong()) : -1;
}

} // namespace

// Pulled end-to-end messages take the live road as received: with the key
// they read, without it they are held exactly like the live ones around
// them (placeholder, received form kept) and verify once the key arrives.
TEST_F(EndToEndTest, PulledSealedMessagesAreHeldAndVerifiedLikeLiveOnes) {
    encryption_test::SecureSwitch secure(true);
    OwnKeys own;
    const auto& mine = own.keys;

    const struct { const char* what; bool group; bool keyAtArrival; } table[] = {
        {"one-to-one, key known", false, true},
        {"one-to-one, key missing", false, false},
        {"secret group, key held", true, true},
        {"secret group, key missing", true, false},
    };
    std::vector<std::unique_ptr<SealedChat>> chats;
    int serial = 0;
    for (const auto& c : table) {
        ++serial;
        chats.push_back(sealedChat(c.group, c.keyAtArrival, QStringLiteral("3010%1").arg(serial), serial));
    }

    // Message n of a chat, sealed by its sender; the second is withheld.
    const auto sealedPost = [&](SealedChat& chat, int n) {
        const QString id = QStringLiteral("sealed-%1-%2").arg(chat.chatId).arg(n);
        const auto m = sealedRecord(chat, userId, mine->dhPublicKey(), id, QStringLiteral("secret %1").arg(n),
                                    qint64(clock->now() * 1000) + n);
        EXPECT_EQ(chat.group ? server.postGroupMessage(m) : server.postChatMessage(m), n);
        return id;
    };

    JXXMPP& s = makeSession();
    JXSynSeqNo& check = realChecker(s);
    loginAndWait(s);
    settle();
    // The group pull after the login finds the rooms empty, so the withheld
    // group messages can only come back through the sequence repair's pull.
    advance(1, 0.25);
    ASSERT_TRUE(waitFor([&] { return server.pullRequests(userId).size() == 1; }));
    settle();
    QHash<QString, QStringList> ids;
    for (auto& chat : chats) {
        server.withholdFrom(userId, {QStringLiteral("sealed-%1-2").arg(chat->chatId)});
        for (int n = 1; n <= 3; ++n) ids[chat->chatId] << sealedPost(*chat, n);
        settle();
    }
    const auto stored = [&](const QString& chatId, const QString& id) {
        return quibtest::storedMessage(chatId, id);
    };
    for (auto& chat : chats)
        ASSERT_TRUE(waitFor([&] { return check.records().value(chat->chatId).loseSeqNos == QStringLiteral("2"); }))
            << chat->chatId;

    advance(2.1, 0.5);   // the first sweep (3 s after the login) pulls each chat's missing number
    for (auto& chat : chats) {
        SCOPED_TRACE(chat->chatId.toStdString());
        const QString pulled = ids[chat->chatId][1];
        ASSERT_TRUE(waitFor([&] { return stored(chat->chatId, pulled) != nullptr; }, 5000));
        ASSERT_TRUE(waitFor([&] { return storedRecord(chat->chatId).value("loseSeqNos").toString().isEmpty(); }));
        for (int n = 0; n < 3; ++n) {
            const QString id = ids[chat->chatId][n];
            EXPECT_EQ(storedCopies(chat->chatId, id), 1) << id;
            const auto m = stored(chat->chatId, id);
            ASSERT_TRUE(m);
            EXPECT_EQ(m->content, chat->keyAtArrival ? QStringLiteral("secret %1").arg(n + 1)
                                                     : FMEncryptionManager::placeholder())
                << id;
            const FMMessageKey key{chat->chatId, chat->sender.userId, id};
            EXPECT_EQ(FMVerifyFailedStore::received(key).has_value(), !chat->keyAtArrival) << id;
        }
    }
    QStringList asked;
    for (const auto& r : api.requestsFor("tigase/pullChatMessageBySeqNos")) asked << "chat " + r.param("toUserId");
    for (const auto& r : api.requestsFor("tigase/pullGroupMessageBySeqNos")) asked << "group " + r.param("roomJid");
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"chat " + chats[0]->chatId, "chat " + chats[1]->chatId, "group " + chats[2]->chatId,
                                  "group " + chats[3]->chatId}));

    // The keys arrive: every held message verifies, the pulled one too.
    for (auto& chat : chats) {
        if (chat->keyAtArrival) continue;
        if (chat->group) {
            mine->didReceiveGroupInfo(
                {{"jid", chat->chatId},
                 {"id", chat->roomId},
                 {"member", QVariantMap{{"chatKeyGroup", JXMsgUtil::memberCopyOfRoomKey(chat->roomKey,
                                                                                         mine->rsaPublicKey())}}}});
        } else {
            mine->didReceiveDHPublicKeyList(
                {{"userId", chat->chatId},
                 {"publicKeyList", QVariantList{QVariantMap{{"key", chat->sender.keys->dhPublicKey()},
                                                            {"time", 1700000000000.0}}}}});
        }
        for (int n = 0; n < 3; ++n) {
            const QString id = ids[chat->chatId][n];
            EXPECT_EQ(stored(chat->chatId, id)->content, QStringLiteral("secret %1").arg(n + 1)) << id;
            EXPECT_FALSE(FMVerifyFailedStore::received({chat->chatId, chat->sender.userId, id}).has_value()) << id;
        }
    }
}

// Senders choose their messages' ids: two peers may each send one of the
// same id, and two members of a room too. Each failed message's received
// form is its own: every one of them verifies when its key comes, and the
// one that verifies first takes no other's form with it.
TEST_F(EndToEndTest, FailedMessagesOfOneIdFromTwoSendersEachVerifyWithTheirOwnForm) {
    encryption_test::SecureSwitch secure(true);
    OwnKeys own;
    const auto& mine = own.keys;
    std::vector<std::unique_ptr<SealedChat>> peers, members;
    peers.push_back(sealedChat(false, false, QStringLiteral("30201"), 1));
    peers.push_back(sealedChat(false, false, QStringLiteral("30202"), 2));
    auto room = sealedChat(true, false, QStringLiteral("30203"), 3);
    // A second member of the room, under the same room key.
    auto second = std::make_unique<SealedChat>(
        SealedChat{true, false, encryption_test::SimUser(QStringLiteral("30204")), room->chatId, room->roomId,
                   room->roomKey});
    server.addRoomMember(room->chatId, second->sender.userId);
    members.push_back(std::move(room));
    members.push_back(std::move(second));

    JXXMPP& s = makeSession();
    loginAndWait(s);
    settle();
    const QString id = QStringLiteral("one-id-for-all");
    const auto keyOf = [&](const SealedChat& chat) { return FMMessageKey{chat.chatId, chat.sender.userId, id}; };
    const auto words = [](const SealedChat& chat) { return ("said by " + chat.sender.userId).toStdString(); };
    const auto shows = [&](const SealedChat& chat) {
        const auto m = JXMessageObject().getMsgWithMsgId(keyOf(chat));
        return m ? m->content.toStdString() : std::string();
    };
    const std::string placeholder = FMEncryptionManager::placeholder().toStdString();
    qint64 at = qint64(clock->now() * 1000);
    for (auto* list : {&peers, &members})
        for (const auto& chat : *list) {
            const auto m =
                sealedRecord(*chat, userId, mine->dhPublicKey(), id, QString::fromStdString(words(*chat)), ++at);
            chat->group ? server.postGroupMessage(m) : server.postChatMessage(m);
            ASSERT_TRUE(waitFor([&] { return shows(*chat) == placeholder; }))
                << chat->sender.userId.toStdString();
        }
    for (auto* list : {&peers, &members})
        for (const auto& chat : *list) {
            const auto kept = FMVerifyFailedStore::received(keyOf(*chat));
            ASSERT_TRUE(kept) << chat->sender.userId.toStdString();
            EXPECT_NE(kept->content, FMEncryptionManager::placeholder());
        }
    // Held in memory no more (as after a restart): what is kept is all there is.
    mine->verifyFailedDic.clear();

    // The first peer's key: his message reads, the other's stays held with its form.
    const auto keyListOf = [](const SealedChat& chat) {
        return QVariantMap{{"userId", chat.chatId},
                           {"publicKeyList", QVariantList{QVariantMap{{"key", chat.sender.keys->dhPublicKey()},
                                                                      {"time", 1700000000000.0}}}}};
    };
    mine->didReceiveDHPublicKeyList(keyListOf(*peers[0]));
    EXPECT_EQ(shows(*peers[0]), words(*peers[0]));
    EXPECT_FALSE(FMVerifyFailedStore::received(keyOf(*peers[0])));
    EXPECT_EQ(shows(*peers[1]), placeholder);
    EXPECT_TRUE(FMVerifyFailedStore::received(keyOf(*peers[1]))) << "the other peer's form stays";
    mine->didReceiveDHPublicKeyList(keyListOf(*peers[1]));
    EXPECT_EQ(shows(*peers[1]), words(*peers[1]));

    // The room's key: both members' messages read, each its own words.
    const SealedChat& r = *members[0];
    mine->didReceiveGroupInfo(
        {{"jid", r.chatId},
         {"id", r.roomId},
         {"member", QVariantMap{{"chatKeyGroup", JXMsgUtil::memberCopyOfRoomKey(r.roomKey, mine->rsaPublicKey())}}}});
    for (const auto& chat : members) {
        EXPECT_EQ(shows(*chat), words(*chat)) << chat->sender.userId.toStdString();
        EXPECT_FALSE(FMVerifyFailedStore::received(keyOf(*chat))) << chat->sender.userId.toStdString();
    }
}

// A database that kept the received forms by message id alone: each form
// is read as its message's, and the message verifies when its key comes.
TEST_F(EndToEndTest, FormsKeptByIdAloneInAnOlderDatabaseStillVerify) {
    encryption_test::SecureSwitch secure(true);
    OwnKeys own;
    const auto& mine = own.keys;
    const auto peerChat = sealedChat(false, false, QStringLiteral("30301"), 1);
    const auto roomChat = sealedChat(true, false, QStringLiteral("30302"), 2);
    JXXMPP& s = makeSession();
    loginAndWait(s);
    settle();
    const auto keyOf = [](const SealedChat& chat, const QString& id) {
        return FMMessageKey{chat.chatId, chat.sender.userId, id};
    };
    qint64 at = qint64(clock->now() * 1000);
    for (const SealedChat* chat : {peerChat.get(), roomChat.get()}) {
        const QString id = QStringLiteral("older-") + chat->sender.userId;
        const auto m = sealedRecord(*chat, userId, mine->dhPublicKey(), id, QStringLiteral("kept since long"), ++at);
        chat->group ? server.postGroupMessage(m) : server.postChatMessage(m);
        ASSERT_TRUE(waitFor([&] { return FMVerifyFailedStore::received(keyOf(*chat, id)).has_value(); }));
    }
    mine->verifyFailedDic.clear();

    // The forms as an older build kept them, in its table, keyed by id; one
    // of them for a message no longer stored.
    auto db = FDBDatabase::shared();
    const auto forms = db->FDB_executeQuery(QStringLiteral("SELECT * FROM VerifyFailedForm"));
    ASSERT_TRUE(forms && forms->size() == 2);
    ASSERT_TRUE(db->deleteTable(QStringLiteral("VerifyFailedForm")));
    ASSERT_TRUE(db->FDB_executeUpdate(QStringLiteral(
        "CREATE TABLE VerifyFailedContent (messageId TEXT PRIMARY KEY NOT NULL, chatId TEXT, content TEXT, "
        "signature TEXT)")));
    const QString insert =
        QStringLiteral("INSERT INTO VerifyFailedContent (messageId, chatId, content, signature) VALUES (?, ?, ?, ?)");
    for (const QVariantMap& f : *forms)
        ASSERT_TRUE(db->FDB_executeUpdate(
            insert, {f.value("messageId"), f.value("chatId"), f.value("content"), f.value("signature")}));
    ASSERT_TRUE(db->FDB_executeUpdate(insert, {"gone-long-ago", peerChat->chatId, "cipher", "mac"}));

    mine->didReceiveDHPublicKeyList(
        {{"userId", peerChat->chatId},
         {"publicKeyList", QVariantList{QVariantMap{{"key", peerChat->sender.keys->dhPublicKey()},
                                                    {"time", 1700000000000.0}}}}});
    const QString roomCopy = JXMsgUtil::memberCopyOfRoomKey(roomChat->roomKey, mine->rsaPublicKey());
    mine->didReceiveGroupInfo(
        {{"jid", roomChat->chatId}, {"id", roomChat->roomId}, {"member", QVariantMap{{"chatKeyGroup", roomCopy}}}});
    for (const SealedChat* chat : {peerChat.get(), roomChat.get()}) {
        const auto m = JXMessageObject().getMsgWithMsgId(keyOf(*chat, QStringLiteral("older-") + chat->sender.userId));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->content.toStdString(), "kept since long") << chat->chatId.toStdString();
    }
    EXPECT_FALSE(db->isExistTable(QStringLiteral("VerifyFailedContent"))) << "moved, and the old table gone";
    const auto left = db->FDB_executeQuery(QStringLiteral("SELECT count(*) AS n FROM VerifyFailedForm"));
    ASSERT_TRUE(left && !left->isEmpty());
    EXPECT_EQ(left->first().value("n").toInt(), 0) << "the verified forms went; the orphan was not moved";
}

// A screen opening a conversation: tasks whose gap already holds a message
// (or that have no end) go; the open one is paged from its end over the
// history-by-number endpoint until a page comes back empty.
TEST_F(EndToEndTest, TheSyncTaskReaderKeepsOpenTasksAndPagesTheirGapsFromTheEnd) {
    for (int n = 1; n <= 120; ++n) post(n);   // nobody online: only the server's log has them
    storeConversation(peer, QStringLiteral("120"));
    const auto task = [&](const QString& start, const QString& end) {
        JXSynTask t;
        t.userId = peer;
        t.startSeqNo = start;
        t.endSeqNo = end;
        EXPECT_TRUE(t.insert());
    };
    task("10", "100");
    task("100", "105");   // 102 is stored: found filled
    task("110", "0");     // no end
    auto held = incoming(peer, 102);
    ASSERT_TRUE(held->insert());

    auto reader = std::make_shared<FMSynTaskReader>(peer, false);
    ASSERT_EQ(reader->open().size(), 1);
    EXPECT_EQ(reader->tasks().first()->startSeqNo, QStringLiteral("10"));
    ASSERT_EQ(JXSynTask::getTaskWithUserId(peer).size(), 1);

    const auto fetch = [&] {
        std::optional<FMSynTaskReader::Page> got;
        EXPECT_TRUE(reader->fetchNext([&](const FMSynTaskReader::Page& p) { got = p; }));
        EXPECT_FALSE(reader->fetchNext([](const FMSynTaskReader::Page&) {}));   // one page at a time
        EXPECT_TRUE(waitFor([&] { return got.has_value(); }, 5000));
        return got.value_or(FMSynTaskReader::Page{});
    };
    const struct {
        qsizetype stored;
        bool ended;
        QString endAfter;   // the stored task's end ("" once deleted)
    } pages[] = {{50, false, "50"}, {39, false, "11"}, {0, true, ""}};
    for (const auto& expected : pages) {
        const auto page = fetch();
        EXPECT_TRUE(page.error.isSuccess());
        EXPECT_EQ(page.stored, expected.stored);
        EXPECT_EQ(page.taskEnded, expected.ended);
        const auto stored = JXSynTask::getTaskWithUserId(peer);
        EXPECT_EQ(stored.isEmpty() ? QString() : stored.first()->endSeqNo, expected.endAfter);
    }
    EXPECT_TRUE(reader->tasks().isEmpty());
    EXPECT_FALSE(reader->fetchNext([](const FMSynTaskReader::Page&) {}));

    const auto asked = api.requestsFor("tigase/queryChatMessageBySeqNo");
    ASSERT_EQ(asked.size(), 3);
    const QStringList ends{"100", "50", "11"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(asked[i].param("toUserId"), peer);
        EXPECT_EQ(asked[i].param("startSeqNo"), QStringLiteral("10"));
        EXPECT_EQ(asked[i].param("endSeqNo"), ends[i]);
        EXPECT_EQ(asked[i].param("pageIndex"), QStringLiteral("0"));
        EXPECT_EQ(asked[i].param("pageSize"), QStringLiteral("50"));
        EXPECT_EQ(asked[i].param("maxType"), QStringLiteral("500"));
    }
    // The gap 11..99 is filled, the message held before kept once.
    EXPECT_EQ(JXMessageObject().fetchMessageListUserId(peer, 10, 100).size(), 89);
    EXPECT_EQ(JXMessageObject().fetchMessageListUserId(peer, 101, 103).size(), 1);
}
