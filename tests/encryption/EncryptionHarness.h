#pragma once

// Several simulated users in one process. Each has its own account database
// (switching the signed-in id switches the database file), its own key holder
// and its own message store; the IM session and the API are replaced by the
// hooks the encryption offers, and a message travels as the serialised wire
// record, as it would over the socket.

#include "support/TestAccount.h"
#include "EncryptionTestSupport.h"

#include "storage/FMUserModel.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMNotification.h"
#include "im/Message.pb.h"
#include "encryption/FMEncryptionManager.h"
#include "storage/FDBDatabase.h"
#include "storage/JXMessageObject.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>

namespace encryption_test {

using MessagePtr = std::shared_ptr<JXMessageObject>;

// What one user's message store holds (the store itself is another part's).
struct MessageStore {
    QMap<QString, MessagePtr> byId;
    QList<MessagePtr> lastMessageUpdates;
    QStringList wipedChats;

    static QString chatOf(const MessagePtr& m) { return m->sessionId(); }
    QList<MessagePtr> failedIn(const QString& chatId) const {
        QList<MessagePtr> out;
        for (const auto& m : byId)
            if (m->isVerifySignatureFailed && chatOf(m) == chatId) out << m->copyModel();
        // copyModel leaves the flag behind; the store reads it back.
        for (auto& m : out) m->isVerifySignatureFailed = true;
        return out;
    }
};

struct Sent {
    MessagePtr msg;
    QString roomName;
};

class Account {
public:
    explicit Account(const QString& prefix, bool withKeys = true) : user(uniqueId(prefix), withKeys) {}

    SimUser user;
    MessageStore store;
    QList<Sent> sent;
    QStringList keyListRequests;
    QStringList roomRequests;
    QStringList refusals;
    QStringList overlays;
    std::shared_ptr<FMEncryptionManager> manager;

    const QString& id() const { return user.userId; }
    std::shared_ptr<JXMsgUtil> keys() const { return user.keys; }

    // A conversation row in this user's database.
    std::shared_ptr<FMUserModel> addRow(const QString& userId, uint encryptType, const QString& dhKey = {},
                                        const QString& rsaKey = {}) {
        auto r = std::make_shared<FMUserModel>();
        r->userId = userId;
        r->encryptType = encryptType;
        r->dhMsgPublicKey = dhKey;
        r->rsaMsgPublicKey = rsaKey;
        EXPECT_TRUE(r->FDB_write());
        return r;
    }
    std::shared_ptr<FMUserModel> addRoom(const QString& jid, const QString& roomId, uint encryptType, bool secret,
                                         const QString& roomKey = {}) {
        auto r = std::make_shared<FMUserModel>();
        r->userId = jid;
        r->roomId = roomId;
        r->encryptType = encryptType;
        r->isSecretGroup = secret;
        r->setUserType(10);
        if (!roomKey.isEmpty()) r->chatKeyGroup = JXMsgUtil::encryptRoomMsgKey(roomId, roomKey);
        EXPECT_TRUE(r->FDB_write());
        return r;
    }
    std::shared_ptr<FMUserModel> row(const QString& id) const { return FDBModel::FDB_read<FMUserModel>(id); }
};

// Runs the hooks against whichever account is signed in.
class Harness : public ::testing::Test {
protected:
    void SetUp() override {
        FMEncryptionHooks::resetAll();
        FMEncryptionHooks::isOpenSecureChat() = [this] { return secureOn; };
        FMEncryptionHooks::clock() = [this] { return clockNow; };
        FMEncryptionHooks::localizedText() = [](const QString& key) { return key; };
        FMEncryptionHooks::myNickname() = [this] { return active ? active->id() + "-nick" : QString(); };
        FMEncryptionHooks::sendMessage() = [this](const MessagePtr& m, const QString& room) {
            active->sent << Sent{m, room};
        };
        FMEncryptionHooks::requestDHPublicKeyList() = [this](const QString& id) { active->keyListRequests << id; };
        FMEncryptionHooks::requestGroupInfo() = [this](const QString& id) { active->roomRequests << id; };
        FMEncryptionHooks::showSuccess() = [this](const QString& text) { active->overlays << text; };
        FMEncryptionHooks::encryptionRefused() = [this](const MessagePtr&, const QString& e) {
            active->refusals << e;
        };
        FMEncryptionHooks::insertMessage() = [this](const MessagePtr& m) {
            if (active->store.byId.contains(m->messageId)) return false;
            active->store.byId.insert(m->messageId, m->copyModel());
            active->store.byId[m->messageId]->isVerifySignatureFailed = m->isVerifySignatureFailed;
            return true;
        };
        FMEncryptionHooks::updateMessage() = [this](const MessagePtr& m) {
            auto& stored = active->store.byId[m->messageId];
            if (!stored) stored = m->copyModel();
            stored->content = m->content;
            stored->isVerifySignatureFailed = m->isVerifySignatureFailed;
        };
        FMEncryptionHooks::updateUserLastMessage() = [this](const MessagePtr& m) {
            active->store.lastMessageUpdates << m;
        };
        FMEncryptionHooks::getMsgWithMsgId() = [this](const QString& id, const QString&) {
            return active->store.byId.value(id);
        };
        FMEncryptionHooks::updateGeneralMark() = [](const MessagePtr&) {};
        FMEncryptionHooks::fetchVerifySignatureFailedMessageList() = [this](const QString& chat) {
            return active->store.failedIn(chat);
        };
        FMEncryptionHooks::fetchNotVerifySignatureFailedLastMsg() = [](const QString&) { return MessagePtr(); };
        FMEncryptionHooks::deleteAllMsg() = [this](const QString& chat) { active->store.wipedChats << chat; };
        FMEncryptionHooks::groupMemberRole() = [this](const QString& room, const QString& user) -> std::optional<int> {
            const auto it = roles.constFind(room + "|" + user);
            if (it == roles.constEnd()) return std::nullopt;
            return *it;
        };
        FMEncryptionManager::install();
    }
    // The account the store and the records see as signed in.
    quibtest::SignedIn signedIn;

    void TearDown() override {
        JXMessageObject::setEncryptionHooks(nullptr, nullptr);
        JXMsgUtil::setSharedManager(nullptr);
        FMEncryptionHooks::resetAll();
    }

    // Signs the account in: its id, its database, its keys, its throttle.
    void activate(Account& a) {
        if (active) active->manager = FMEncryptionManager::sharedInstance();
        QSettings().setValue("myUserId", a.id());
        signedIn.account.id = a.id();
        FMFileManager::sharedManager()->setFileDBPath(QString());
        FDBDatabase::shared()->close();
        FDBDatabase::shared()->setAccountId(a.id());
        JXMsgUtil::setSharedManager(a.keys());
        FMEncryptionManager::sharedInstance()->destroyInstance();
        if (a.manager) FMEncryptionManager::sharedInstance()->getKeyTimes = a.manager->getKeyTimes;
        active = &a;
    }

    MessagePtr newMessage(const Account& from, const QString& to, const QString& content, int type = 1) {
        auto m = std::make_shared<JXMessageObject>();
        m->setFromUserId(from.id());
        m->fromUserName = from.id() + "-nick";
        m->setToUserId(to);
        m->type = qint64(type);
        m->content = content;
        m->timeSend = 1700000000.1236 + (++sequence);
        m->chatType = to.size() >= 13 ? 2 : 1;
        m->setMsgId();
        return m;
    }

    // The wire form the sender's session would write (empty when refused).
    std::string wireOf(Account& from, const MessagePtr& m) {
        activate(from);
        return JXMessageObject::sharedInstance()->getPbobjcObjWithMsg(m).SerializeAsString();
    }
    // The record the receiver's session makes of those bytes.
    MessagePtr receive(Account& to, const std::string& bytes) {
        activate(to);
        Message::ChatMessage w;
        EXPECT_TRUE(w.ParseFromString(bytes));
        return JXMessageObject::getMsgObjWithPbobjc(w);
    }
    MessagePtr transfer(Account& from, Account& to, const MessagePtr& m) { return receive(to, wireOf(from, m)); }

    static Message::ChatMessage parse(const std::string& bytes) {
        Message::ChatMessage w;
        w.ParseFromString(bytes);
        return w;
    }

    // Lets queued main-queue work run (the replies' half-second step).
    static void spin(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    void setRole(const QString& room, const Account& a, int role) { roles[room + "|" + a.id()] = role; }

    bool secureOn = true;
    double clockNow = 1700000000.0;
    Account* active = nullptr;
    QHash<QString, int> roles;
    int sequence = 0;
};

} // namespace encryption_test
