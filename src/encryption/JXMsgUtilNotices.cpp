// The failed-verification queue, the replies that bring keys (key list, room
// information) and the key notices 803, 805 and 806.

#include "foundation/FMAfterCommit.h"
#include "foundation/FMChanges.h"
#include "foundation/FMLog.h"
#include "encryption/JXMsgUtil.h"

#include "storage/FMUserModel.h"
#include "storage/JXUserPublicKeyObj.h"
#include "foundation/FMData.h"
#include "foundation/FMDispatch.h"
#include "foundation/FMString.h"
#include "security/AESUtil.h"
#include "encryption/FMEncryptionTransport.h"
#include "foundation/FMIdentity.h"
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "foundation/versionManage.h"
#include "encryption/FMEncryptionManager.h"
#include "encryption/FMVerifyFailedStore.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"
#include "storage/FDBServer.h"
#include "storage/JXMessageObject.h"
#include "storage/FMStoreDecryptor.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>

namespace {

using MessagePtr = std::shared_ptr<JXMessageObject>;

constexpr int kTypeKeysChanged = 803;
constexpr int kTypeKeyRequest = 804;
constexpr int kTypeKeyReply = 805;
constexpr int kTypeWipeHistory = 806;

std::shared_ptr<FMUserModel> readRow(const QString& id) {
    if (id.isEmpty()) return nullptr;
    return FDBModel::FDB_read<FMUserModel>(id);
}

bool flagValue(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return false;
    if (v.typeId() == QMetaType::QString) return v.toString().toLongLong() != 0 || v.toString() == "true";
    return v.toDouble() != 0;
}

QString textOf(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::LongLong: case QMetaType::ULongLong: return QString::number(v.toLongLong());
    case QMetaType::Double: return QString::number(qint64(v.toDouble()));
    default: return {};
    }
}

void notifyHistoryChanged(const QString& chatId) { FMStoreReadable::conversationChanged(chatId); }

// A failed message of a chat, as its received form is kept: by the chat the
// server delivered it in, its sender and its id.
FMMessageKey formKey(const QString& chatId, const JXMessageObject& record) {
    return {chatId, record.fromUserId(), record.messageId};
}

// The received form of a failed message: what was kept, else the record's.
JXMsgUtil::MessagePtr withReceivedForm(const MessagePtr& record, const QString& chatId) {
    if (const auto kept = FMVerifyFailedStore::received(formKey(chatId, *record))) {
        record->content = kept->content;
        record->signature = kept->signature;
    }
    return record;
}

// Queued records and stored failed messages of a chat, once each: those the
// store flags and those whose received form is kept (a queue does not
// survive a restart; the kept forms do).
QList<MessagePtr> failedMessagesOf(const QList<MessagePtr>& queued, const QString& chatId) {
    QList<MessagePtr> out;
    QList<MessagePtr> all = queued;
    const auto store = JXMessageObject::sharedInstance();
    all += store->fetchVerifySignatureFailedMessageListUserId(chatId);
    const auto row = readRow(chatId);
    for (const FMMessageKey& kept : FMVerifyFailedStore::messages(chatId)) {
        const auto stored = store->getMsgWithMsgId(kept);
        if (!stored) continue;
        if (row) stored->setIsGroup(row->isGroup());
        all << stored;
    }
    QSet<FMMessageKey> seen;
    for (const MessagePtr& m : all) {
        if (!m || m->messageId.isEmpty() || seen.contains(formKey(chatId, *m))) continue;
        seen.insert(formKey(chatId, *m));
        out << withReceivedForm(m, chatId);
    }
    return out;
}

// Key notices and re-verified messages are not new: they never count as unread.
void updateConversationRow(const MessagePtr& msg) {
    msg->updateUserLastMessage(0);
}

// A failed message of a chat that now verified: readable, unflagged,
// written, shown; its form alone goes (another sender's of the id stays).
// Verified: the flag now, the content (announced) by `announceVerified`.
void markVerified(const MessagePtr& record, const QString& chatId, const QString& text) {
    record->content = text;
    record->isVerifySignatureFailed = false;
    record->updateVerifySignatureFailed();
    FMVerifyFailedStore::forget(formKey(chatId, *record));
}

void announceVerified(const MessagePtr& record) { record->updateAnnouncing(FMMessageUpdate::Edited); }

// The sender of a notice; empty when its record names two different senders
// (the address of the connection and the sender field).
QString senderOf(const MessagePtr& msg) {
    const QString claimed = msg->fromUserId();
    const QString address = msg->fromId.section(QLatin1Char('/'), 0, 0);
    if (claimed.isEmpty()) return {};
    if (!address.isEmpty() && !FMString::isEqualToUserId(address, claimed)) return {};
    return claimed;
}

std::optional<int> roleInRoom(const QString& roomJid, const QString& userId) {
    if (roomJid.isEmpty() || userId.isEmpty()) return std::nullopt;
    return FDBServer::fetchGroupMemberRole(roomJid, userId);
}

FMSubscription& noticeSubscription() {
    static FMSubscription subscription;
    return subscription;
}

} // namespace

// The shared instance hears the key notices the IM layer announces.
void installKeyNoticeObserver() {
    noticeSubscription() = FMChangeHub::shared().messages().subscribe([](const FMMessageUpdate& u) {
        if (!u.has(FMMessageUpdate::New)) return;
        const auto msg = u.record.value<std::shared_ptr<JXMessageObject>>();
        if (msg) JXMsgUtil::sharedManager()->newMsgCome(msg);
    });
}

// --- the queue ---------------------------------------------------------------------------------

void JXMsgUtil::addVerifyFailedMessage(const QString& chatId, const MessagePtr& received) {
    if (chatId.isEmpty() || !received) return;
    // A record that comes round again from the store holds the placeholder:
    // its received form is the one kept earlier.
    if (received->content == FMEncryptionManager::placeholder()) withReceivedForm(received, chatId);
    else FMVerifyFailedStore::keep(formKey(chatId, *received), received->content, received->signature);
    // Queued once its record's transaction is kept: a slice tried again
    // queues it once, and one rolled back not at all.
    FMAfterCommit::run([this, chatId, received] { verifyFailedDic[chatId].append(received); });
}

// --- key list reply ----------------------------------------------------------------------------

void JXMsgUtil::didReceiveDHPublicKeyList(const QVariantMap& data) {
    const QString userId = textOf(data.value(QStringLiteral("userId")));
    if (userId.isEmpty()) return;
    const QVariant listValue = data.value(QStringLiteral("publicKeyList"));
    const QVariantList list = listValue.typeId() == QMetaType::QVariantList ? listValue.toList() : QVariantList();
    const auto history = JXUserPublicKeyObj::sharedManager();
    history->deletePublicKeyWIthUserId(userId);
    for (const QVariant& item : list) {
        const QVariantMap entry = item.toMap();
        const QString key = textOf(entry.value(QStringLiteral("key")));
        if (key.isEmpty()) continue;
        double time = entry.value(QStringLiteral("time")).toDouble();
        if (time >= 1e12 && time <= 9999999999999.0) time /= 1000.0;
        JXUserPublicKeyObj record;
        record.userId = userId;
        record.publicKey = key;
        record.keyCreateTime = QDateTime::fromMSecsSinceEpoch(qint64(time * 1000.0));
        record.insert();
    }
    verifyQueuedChatMessages(userId);

    // Once the keys are kept (the writes run again whole when a lock stops them).
    std::weak_ptr<JXMsgUtil> weak = sharedManager();
    FMAfterCommit::run([weak, userId] {
        FMDispatch::mainAfter(500, [weak, userId] {
            if (auto self = weak.lock()) {
                self->verifyFailedDic.remove(userId);
                self->getDHListIds.removeAll(userId);
            }
            const auto row = readRow(userId);
            if (row && !row->dhMsgPublicKey.isEmpty()) return notifyHistoryChanged(userId);
            FMEncryptionLink::get().requestUserInfo(userId, [userId] { notifyHistoryChanged(userId); });
        });
    });
}

void JXMsgUtil::verifyQueuedChatMessages(const QString& userId) {
    const auto keys = JXUserPublicKeyObj::sharedManager()->fetchPublicKeyWithUserId(userId);
    for (const MessagePtr& record : failedMessagesOf(verifyFailedDic.value(userId), userId)) {
        for (const auto& entry : keys) {
            if (entry.publicKey.isEmpty()) continue;
            const QString mac = getChatMsgMacWithContent(record->content, record->fromUserId(), record->toUserId(),
                                                         int(record->encryptType()), record->messageId,
                                                         entry.publicKey);
            if (mac.isEmpty() || mac != record->signature) continue;
            const QString text = decryptContentWithPublicKey(entry.publicKey, record->content, record->messageId);
            markVerified(record, userId, text.isNull() ? QString("") : text);
            announceVerified(record);
            break;
        }
    }
}

// --- room information reply --------------------------------------------------------------------

void JXMsgUtil::verifyRoomMessages(const QString& chatId, const QString& roomId, const QList<MessagePtr>& records,
                                   bool fromStore) {
    const auto row = readRow(chatId);
    if (!row) return;
    const QList<MessagePtr> candidates = fromStore ? failedMessagesOf(records, chatId) : records;
    for (const MessagePtr& record : candidates) {
        const QString roomKey = decryptRoomMsgKey(roomId, row->chatKeyGroup);
        const QByteArray contentKey = getMsgContentKeyWithMsgId(record->messageId, roomKey);
        if (contentKey.isEmpty()) continue;
        const QString mac = getRoomMsgMacWithContent(record->content, record->fromUserId(), record->toUserId(),
                                                     FMEncryptionManager::EncryptTypeEndToEnd, record->messageId,
                                                     FMData::base64EncodedString(contentKey));
        if (mac.isEmpty() || mac != record->signature) continue;
        const QString text = FMString::initWithUTF8Data(
            AESUtil::decryptAESData(FMString::fm_base64DataValue(record->content), contentKey));
        markVerified(record, chatId, text.isNull() ? QString("") : text);
        // Only the conversation's newest verified message is its preview: an
        // older one that verifies late must not replace a newer preview.
        const MessagePtr newest =
            JXMessageObject::sharedInstance()->fetchNotVerifySignatureFailedLastMsgWithUserId(chatId);
        const bool isNewest = !newest || newest->messageId.isEmpty() || newest->messageId == record->messageId ||
                              record->timeSend.toDouble() > newest->timeSend.toDouble();
        if (isNewest) updateConversationRow(record);
        announceVerified(record);
    }
}

void JXMsgUtil::didReceiveGroupInfo(const QVariantMap& data) {
    const QString jid = textOf(data.value(QStringLiteral("jid")));
    const auto row = readRow(jid);
    if (!row || !row->isSecretGroup) return;
    const QString roomId = row->roomId;
    const QString memberCopy = textOf(data.value(QStringLiteral("member")).toMap().value(QStringLiteral("chatKeyGroup")));
    // Without an own RSA key no copy could be read, nor an answer to a request.
    if (m_rsaPrivateKey.isEmpty() || roomId.isEmpty()) return;

    const QString roomKey = roomKeyFromMemberCopy(memberCopy);
    if (!roomKey.isEmpty()) {
        row->chatKeyGroup = encryptRoomMsgKey(roomId, roomKey);
        row->setIsLostChatKeyGroup(0);
        row->FDB_update();
        verifyRoomMessages(row->userId, roomId, verifyFailedDic.value(row->userId), true);
        notifyHistoryChanged(row->userId);
    } else if (!flagValue(row->isLostChatKeyGroup())) {
        // No usable copy (none, or made for an RSA key replaced since): ask
        // the room once; the mark stays until a key arrives.
        row->setIsLostChatKeyGroup(1);
        row->FDB_update();
        sendKeyRequest(row->userId, roomId);
    }
    // Forgotten once what the reply wrote is kept: a write a lock stops is
    // made again from the start, and finds them still waiting.
    std::weak_ptr<JXMsgUtil> weak = sharedManager();
    FMAfterCommit::run([weak, id = row->userId] {
        if (const auto self = weak.lock()) {
            self->verifyFailedDic.remove(id);
            self->getDHListIds.removeAll(id);
        }
    });
}

void JXMsgUtil::sendKeyRequest(const QString& roomJid, const QString& roomId) {
    const QString signature = signKeyRequest(roomId);
    if (signature.isEmpty()) return;
    auto m = std::make_shared<JXMessageObject>();
    m->setFromUserId(FMAccount::get().userId());
    m->fromUserName = FMAccount::get().nickname();
    m->setToUserId(roomJid);
    m->objectId = roomJid;
    m->timeSend = TimeUtil::now();
    m->type = qint64(kTypeKeyRequest);
    m->content = signature;
    m->setIsGroup(true);
    m->setMsgId();
    m->insert();
    updateConversationRow(m);
    FMEncryptionLink::get().sendMessage(m, roomJid);
}

// --- key notices -------------------------------------------------------------------------------

void JXMsgUtil::newMsgCome(const MessagePtr& msg) {
    if (!msg) return;
    const int type = msg->typeValue();
    if (type != kTypeKeysChanged && type != kTypeKeyReply && type != kTypeWipeHistory) return;
    const QString sender = senderOf(msg);
    if (sender.isEmpty()) {
        qCWarning(lcEncryption).noquote() << QStringLiteral("Key notice %1 refused: inconsistent sender").arg(type);
        return;
    }
    // Heard once the notice is kept: its effects are written now, or once a
    // file another process holds is free.
    std::weak_ptr<JXMsgUtil> weak = sharedManager();
    FDBDatabase::shared()->lockWait().write([weak, msg, sender, type] {
        const auto self = weak.lock();
        if (!self) return true;
        if (type == kTypeKeysChanged) self->notice803(msg, sender);
        else if (type == kTypeKeyReply) self->notice805(msg, sender);
        else self->notice806(msg, sender);
        return true;
    });
}

void JXMsgUtil::notice803(const MessagePtr& msg, const QString& sender) {
    // The keys are always those of the sender itself.
    const QStringList parts = msg->content.split(QLatin1Char(','));
    if (msg->content.isEmpty() || parts.isEmpty()) return;
    if (const auto row = readRow(sender)) {
        row->dhMsgPublicKey = parts.first();
        row->rsaMsgPublicKey = parts.last();
        row->FDB_writeWithKeys({QStringLiteral("dhMsgPublicKey"), QStringLiteral("rsaMsgPublicKey")});
    }
    JXUserPublicKeyObj entry;
    entry.userId = sender;
    entry.publicKey = parts.first();
    entry.keyCreateTime = QDateTime::fromMSecsSinceEpoch(qint64(msg->timeSend.toDouble() * 1000.0));
    entry.insert();
}

void JXMsgUtil::notice805(const MessagePtr& msg, const QString& sender) {
    const QString roomJid = msg->objectId;
    // Only a member of the room may answer for it.
    if (!roleInRoom(roomJid, sender)) {
        qCWarning(lcEncryption).noquote() << QStringLiteral("Key notice 805 refused: sender is not a member of the room");
        return;
    }
    if (msg->getIsGroup()) {
        // The answer names the request by its id alone: the key request of
        // that id, not another sender's message that holds it.
        for (const MessagePtr& request : JXMessageObject::sharedInstance()->messagesWithId(roomJid, msg->content)) {
            if (request->typeValue() != kTypeKeyRequest) continue;
            request->generalMark |= JXMessageObject::kMarkAnsweredKeyRequest;
            request->updateGeneralMark(); // announced
        }
    } else {
        const QString roomKey = roomKeyFromMemberCopy(msg->content);
        const auto row = readRow(roomJid);
        // A copy replaces the room's key only while that key is missing or
        // asked for (the lost mark stays from the request until a key comes):
        // any member could otherwise swap a working key for one of its own.
        const bool keyMissing = row && (row->chatKeyGroup.isEmpty() ||
                                        decryptRoomMsgKey(row->roomId, row->chatKeyGroup).isEmpty());
        if (row && !keyMissing && !flagValue(row->isLostChatKeyGroup())) {
            qCWarning(lcEncryption).noquote()
                << QStringLiteral("Key notice 805 refused: the room holds a working key and asked for none");
        } else if (!roomKey.isEmpty() && row && !row->roomId.isEmpty()) {
            row->setIsLostChatKeyGroup(0);
            row->FDB_writeWithKeys({QStringLiteral("isLostChatKeyGroup")});
            row->chatKeyGroup = encryptRoomMsgKey(row->roomId, roomKey);
            row->FDB_writeWithKeys({QStringLiteral("chatKeyGroup")});
            verifyRoomMessages(row->userId, row->roomId, verifyFailedDic.value(row->userId), true);
        }
    }
    FMStoreReadable::messageChanged(*msg);
}

void JXMsgUtil::notice806(const MessagePtr& msg, const QString& sender) {
    const auto row = readRow(msg->objectId);
    if (!row) return;
    // Only the owner or an administrator wipes a room's history.
    const auto role = roleInRoom(row->userId, sender);
    if (!role || (*role != 1 && *role != 2)) {
        qCWarning(lcEncryption).noquote() << QStringLiteral("Key notice 806 refused: sender may not wipe the room's history");
        return;
    }
    FDBServer::deleteAllMsg(row->userId, 0);
    FMVerifyFailedStore::forgetChat(row->userId);
    verifyFailedDic.remove(row->userId);
    auto blank = std::make_shared<JXMessageObject>();
    blank->setIsGroup(true);
    blank->setToUserId(row->userId);
    blank->content = QStringLiteral(" ");
    updateConversationRow(blank);
}
