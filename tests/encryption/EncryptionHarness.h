#pragma once

// Several simulated users in one process. Each has its own account database
// (switching the signed-in id switches the database file, and with it the
// real message store), its own key holder; the IM session and the API are
// replaced by a fake transport, and a message travels as the serialised wire
// record, as it would over the socket.

#include "support/ReportsShown.h"
#include "support/TestAccount.h"
#include "support/Wait.h"
#include "EncryptionTestSupport.h"

#include "storage/FMUserModel.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMNotification.h"
#include "im/Message.pb.h"
#include "encryption/FMEncryptionManager.h"
#include "encryption/FMEncryptionTransport.h"
#include "foundation/FMUserInterface.h"
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/FMStoreDecryptor.h"
#include "storage/JXMessageObject.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>

namespace encryption_test {

using MessagePtr = std::shared_ptr<JXMessageObject>;

// One user's message store: the real store over the account's database,
// read back by message id.
struct MessageStore {
    // A stored message as the store holds it (its failed-verification flag
    // included), or null.
    static MessagePtr storedMessage(const QString& id) {
        auto db = FDBDatabase::shared();
        const auto tables = db->FDB_executeQuery(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'msg_%'"));
        if (!tables) return nullptr;
        for (const QVariantMap& t : *tables) {
            const QString table = t.value("name").toString();
            const auto rows = db->FDB_executeQuery(
                QStringLiteral("SELECT * FROM %1 WHERE messageId = ? AND isDelete = 0").arg(FDBTableName::quoted(table)),
                {id});
            if (!rows || rows->isEmpty()) continue;
            auto m = std::make_shared<JXMessageObject>();
            m->fromRs(rows->first());
            m->isVerifySignatureFailed = rows->first().value("isVerifySignatureFailed").toLongLong() == 1;
            m->generalMark = rows->first().value("generalMark").toLongLong();
            return m;
        }
        return nullptr;
    }
    struct ById {
        // Stores a received record as the session does, flag included.
        void insert(const QString&, const MessagePtr& m) {
            EXPECT_TRUE(m->insert());
            if (m->isVerifySignatureFailed) m->updateVerifySignatureFailed();
        }
        MessagePtr value(const QString& id) const { return storedMessage(id); }
        bool contains(const QString& id) const { return storedMessage(id) != nullptr; }
    } byId;

    // The chats whose every stored message is deleted (none when nothing was
    // stored for them).
    static QStringList wipedChatsAmong(const QStringList& chats) {
        QStringList out;
        for (const QString& chat : chats) {
            const QString table = FDBTableName::messageTable(chat);
            if (!FDBModel::tableExists(table)) continue;
            const auto rows = FDBDatabase::shared()->FDB_executeQuery(
                QStringLiteral("SELECT count(*) AS n, sum(isDelete = 0) AS live FROM %1").arg(FDBTableName::quoted(table)));
            if (rows && !rows->isEmpty() && rows->first().value("n").toLongLong() > 0 &&
                rows->first().value("live").toLongLong() == 0)
                out << chat;
        }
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
    // Member roles known to the harness ("jid|userId"), written into the
    // member tables of this user's rooms.
    const QHash<QString, int>* roles = nullptr;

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
        writeMembers(jid, roomId);
        return r;
    }
    std::shared_ptr<FMUserModel> row(const QString& id) const { return FDBModel::FDB_read<FMUserModel>(id); }
    // The room's member table as the harness's roles say.
    void writeMembers(const QString& jid, const QString& roomId) const {
        if (!roles || roomId.isEmpty()) return;
        QVariantList members;
        for (auto it = roles->constBegin(); it != roles->constEnd(); ++it)
            if (it.key().section('|', 0, 0) == jid)
                members << QVariantMap{{"userId", it.key().section('|', 1)}, {"role", it.value()}};
        FDBServer::writeGroupMemberList(roomId, members);
    }
};

// The encryption's way out, recorded per signed-in account.
class FakeTransport : public FMEncryptionTransport {
public:
    explicit FakeTransport(Account*& active) : m_active(active) {}
    void sendMessage(const MessagePtr& m, const QString& room) override { m_active->sent << Sent{m, room}; }
    void requestDHPublicKeyList(const QString& id) override { m_active->keyListRequests << id; }
    void requestGroupInfo(const QString& id) override { m_active->roomRequests << id; }
    void requestGroupMemberRsaPublicKey(const QString& roomId, const QString& userId,
                                        std::function<void(const QString&)> done) override {
        if (memberRsaKey) memberRsaKey(roomId, userId, std::move(done));
    }
    void encryptionRefused(const MessagePtr&, const QString& e) override { m_active->refusals << e; }

    // What "room/getMemberRsaPublicKey" answers; nothing when unset.
    std::function<void(const QString&, const QString&, std::function<void(const QString&)>)> memberRsaKey;

private:
    Account*& m_active;
};

class OverlayLog : public FMUserInterface {
public:
    explicit OverlayLog(Account*& active) : m_active(active) {}
    void hudShowSuccess(const QString& text) override { m_active->overlays << text; }

private:
    Account*& m_active;
};

// Runs the hooks against whichever account is signed in.
class Harness : public ::testing::Test {
protected:
    void SetUp() override {
        quibtest::setWallTime([this] { return clockNow; });
        // Texts in the language their keys are written in.
        savedLanguage = QSettings().value("kLocalLanguage");
        QSettings().setValue("kLocalLanguage", "zh");
        JXConstant::destroyInstance();
    }
    // The account the store and the records see as signed in.
    quibtest::SignedIn signedIn;

    void TearDown() override {
        if (savedLanguage.isValid()) QSettings().setValue("kLocalLanguage", savedLanguage);
        else QSettings().remove("kLocalLanguage");
        JXConstant::destroyInstance();
        quibtest::setWallTime(nullptr);
        JXMsgUtil::setSharedManager(nullptr);
    }

    // Signs the account in: its id, its database, its keys, its throttle.
    void activate(Account& a) {
        if (active) active->manager = FMEncryptionManager::sharedInstance();
        QSettings().setValue("myUserId", a.id());
        signedIn.account.id = a.id();
        signedIn.account.nick = a.id() + "-nick";
        FMFileManager::sharedManager()->setFileDBPath(QString());
        FDBDatabase::shared()->close();
        FDBDatabase::shared()->setAccountId(a.id());
        JXMsgUtil::setSharedManager(a.keys());
        FMEncryptionManager::sharedInstance()->destroyInstance();
        if (a.manager) FMEncryptionManager::sharedInstance()->getKeyTimes = a.manager->getKeyTimes;
        a.roles = &roles;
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
    static bool waitUntil(const std::function<bool()>& done, int ms = 5000) { return quibtest::waitUntil(done, ms); }

    // A member's role in the room, in the member table of every room row the
    // signed-in account holds (and of rooms added later).
    void setRole(const QString& room, const Account& a, int role) {
        roles[room + "|" + a.id()] = role;
        if (!active) return;
        if (const auto row = active->row(room)) active->writeMembers(room, row->roomId);
    }

    QVariant savedLanguage;
    SecureSwitch secureOn{true};
    double clockNow = 1700000000.0;
    Account* active = nullptr;
    FakeTransport transport{active};
    FMScopedWiring<FMEncryptionTransport> transportWired{&transport};
    OverlayLog overlayLog{active};
    FMScopedWiring<FMUserInterface> overlaysWired{&overlayLog};
    quibtest::ReportsShown overlaysWiredReports;
    FMScopedWiring<FMStoreDecryptor> decryptorWired{&FMEncryptionManager::storeDecryptor()};
    QHash<QString, int> roles;
    int sequence = 0;
};

} // namespace encryption_test
