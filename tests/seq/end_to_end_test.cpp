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

// One conversation of the pulled-message table: a peer or a secret group
// whose member sends end-to-end messages.
struct SealedChat {
    bool group;
    bool keyAtArrival;
    encryption_test::SimUser sender;
    QString chatId;   // peer id or room jid
    QString roomId;
    QString roomKey;
};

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
    auto mine = std::make_shared<JXMsgUtil>();
    ASSERT_TRUE(mine->generatekeyPairsDH());
    ASSERT_TRUE(mine->generatekeyPairsRSA());
    JXMsgUtil::setSharedManager(mine);
    struct Restore {
        ~Restore() { JXMsgUtil::setSharedManager(nullptr); }
    } restore;

    const struct { const char* what; bool group; bool keyAtArrival; } table[] = {
        {"one-to-one, key known", false, true},
        {"one-to-one, key missing", false, false},
        {"secret group, key held", true, true},
        {"secret group, key missing", true, false},
    };
    std::vector<std::unique_ptr<SealedChat>> chats;
    int serial = 0;
    for (const auto& c : table) {
        auto chat = std::make_unique<SealedChat>(
            SealedChat{c.group, c.keyAtArrival, encryption_test::SimUser(QStringLiteral("3010%1").arg(++serial))});
        auto row = std::make_shared<FMUserModel>();
        row->encryptType = 3;
        if (c.group) {
            chat->chatId = QStringLiteral("sealedroom%1jid").arg(serial);   // a group's id is 13 or more long
            chat->roomId = QStringLiteral("rid%1").arg(serial);
            chat->roomKey = JXMsgUtil::makeRoomKey();
            row->userId = chat->chatId;
            row->roomId = chat->roomId;
            row->isSecretGroup = true;
            row->setUserType(10);
            if (c.keyAtArrival) row->chatKeyGroup = JXMsgUtil::encryptRoomMsgKey(chat->roomId, chat->roomKey);
            // The room's members: this account and the group's sender.
            for (const QString& member : {userId, chat->sender.userId}) server.addRoomMember(chat->chatId, member);
        } else {
            chat->chatId = chat->sender.userId;
            row->userId = chat->chatId;
            if (c.keyAtArrival) row->dhMsgPublicKey = chat->sender.keys->dhPublicKey();
        }
        ASSERT_TRUE(row->FDB_write());
        chats.push_back(std::move(chat));
    }

    // Message n of a chat, sealed by its sender; the second is withheld.
    const auto sealedPost = [&](SealedChat& chat, int n) {
        Message::ChatMessage m;
        const QString id = QStringLiteral("sealed-%1-%2").arg(chat.chatId).arg(n);
        const QString from = chat.sender.userId;
        const QString to = chat.group ? chat.chatId : userId;
        const QString plain = QStringLiteral("secret %1").arg(n);
        QString content, mac;
        if (chat.group) {
            const QByteArray key = JXMsgUtil::getMsgContentKeyWithMsgId(id, chat.roomKey);
            content = FMData::base64EncodedString(AESUtil::encryptAESData(plain.toUtf8(), key));
            mac = JXMsgUtil::getRoomMsgMacWithContent(content, from, to, 3, id, FMData::base64EncodedString(key));
        } else {
            content = chat.sender.keys->encryptContentWithPublicKey(mine->dhPublicKey(), plain, id);
            mac = chat.sender.keys->getChatMsgMacWithContent(content, from, to, 3, id, mine->dhPublicKey());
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
        m.set_timesend(qint64(clock->now() * 1000) + n);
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
            EXPECT_EQ(FMVerifyFailedStore::received(id).has_value(), !chat->keyAtArrival) << id;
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
            EXPECT_FALSE(FMVerifyFailedStore::received(id).has_value()) << id;
        }
    }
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
