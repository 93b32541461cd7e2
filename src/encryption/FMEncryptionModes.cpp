// The four encryption modes of messages and previews, the throttled key
// requests, and the answers to group key requests.

#include "encryption/FMEncryptionManager.h"
#include "foundation/FMDate.h"

#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "storage/JXUserPublicKeyObj.h"
#include "foundation/FMBuildSettings.h"
#include "foundation/FMData.h"
#include "foundation/FMString.h"
#include "security/AESUtil.h"
#include "security/DESUtil.h"
#include "security/FMEncryption.h"
#include "encryption/FMEncryptionHooks.h"
#include "encryption/JXMsgUtil.h"
#include "security/JXSecurityUtil.h"
#include "security/MD5Util.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/JXMessageObject.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

using MessagePtr = std::shared_ptr<JXMessageObject>;

constexpr int kTypeKeyRequest = 804;
constexpr int kTypeKeyReply = 805;

std::shared_ptr<FMUserModel> readRow(const QString& id) {
    if (id.isEmpty()) return nullptr;
    return FDBModel::FDB_read<FMUserModel>(id);
}

// What the modes read of a conversation row, for every message sent or
// received: only these columns (the whole row costs most of a message's
// decryption). Read-only; rows that are written back are read whole.
struct KeyRow {
    QString userId;
    QString roomId;
    uint encryptType = 0;
    bool isSecretGroup = false;
    bool isLostChatKeyGroup = false;
    QString chatKeyGroup;
    QString dhMsgPublicKey;
    bool isGroup = false;
};

bool flagValue(const QVariant& v);

std::optional<KeyRow> readKeyRow(const QString& id) {
    static const QString table = FDBSharedTables::friendTableName();
    if (id.isEmpty() || !FDBModel::tableExists(table)) return std::nullopt;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT userId, roomId, encryptType, isSecretGroup, isLostChatKeyGroup, chatKeyGroup, "
                       "dhMsgPublicKey FROM %1 WHERE userId = ? LIMIT 1")
            .arg(FDBTableName::quoted(table)),
        {id});
    if (!rows || rows->isEmpty()) return std::nullopt;
    const QVariantMap& r = rows->first();
    KeyRow row;
    row.userId = r.value(QStringLiteral("userId")).toString();
    row.roomId = r.value(QStringLiteral("roomId")).toString();
    row.encryptType = uint(r.value(QStringLiteral("encryptType")).toLongLong());
    row.isSecretGroup = flagValue(r.value(QStringLiteral("isSecretGroup")));
    row.isLostChatKeyGroup = flagValue(r.value(QStringLiteral("isLostChatKeyGroup")));
    row.chatKeyGroup = r.value(QStringLiteral("chatKeyGroup")).toString();
    row.dhMsgPublicKey = r.value(QStringLiteral("dhMsgPublicKey")).toString();
    FMUserModel shape; // the one rule of what a group row is
    shape.userId = row.userId;
    shape.roomId = row.roomId;
    row.isGroup = shape.isGroup();
    return row;
}

bool isKeyNotice(int type) {
    return type == kTypeKeyRequest || type == kTypeKeyReply;
}

bool flagValue(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return false;
    if (v.typeId() == QMetaType::QString) return v.toString().toLongLong() != 0 || v.toString() == "true";
    return v.toDouble() != 0;
}

// The AES-mode key: MD5 of the client API key and the message id.
QByteArray aesModeKey(const QString& msgId) {
    return MD5Util::getMD5DataWithString(FMBuildSettings::clientApiKey() + msgId);
}

// The 3DES-mode key text: MD5 (hex) of the client API key, the send time in
// whole milliseconds and the message id.
QString desModeKey(const QVariant& timeSend, const QString& msgId) {
    const QString millis = QString::number(FMDate::fm_millisecondsFromSeconds(timeSend.toDouble()));
    return FMString::fm_encryptMD5(FMBuildSettings::clientApiKey() + millis + msgId);
}

QString aesDecryptText(const QString& base64, const QByteArray& key) {
    if (key.isEmpty()) return {};
    return FMString::initWithUTF8Data(AESUtil::decryptAESData(FMString::fm_base64DataValue(base64), key));
}

QString unusableKeyError() {
    return FMEncryptionHooks::localized(QStringLiteral("密钥不可用，消息未发送"));
}

// A received end-to-end message that did not verify: flagged, its received
// form queued and kept, the placeholder shown, the key asked for.
MessagePtr failVerification(const MessagePtr& c, const QString& chatId, const std::function<void()>& request) {
    c->isVerifySignatureFailed = true;
    auto queued = std::make_shared<JXMessageObject>();
    queued->copy(*c);
    JXMsgUtil::sharedManager()->addVerifyFailedMessage(chatId, queued);
    c->content = FMEncryptionManager::placeholder();
    if (request) request();
    return c;
}

MessagePtr decryptEndToEnd(const MessagePtr& c) {
    if (!FMEncryptionHooks::secureChatOn() || isKeyNotice(c->typeValue())) return c;
    const auto util = JXMsgUtil::sharedManager();
    const auto manager = FMEncryptionManager::sharedInstance();
    const bool mine = FMString::isEqualToUserId(c->fromUserId(), FMEncryptionHooks::myUserId());
    const QString chatId = (mine || c->getIsGroup()) ? c->toUserId() : c->fromUserId();
    const auto row = readKeyRow(chatId);

    if (c->getIsGroup()) {
        if (!row || !row->isSecretGroup) return c;
        const QString roomId = row->roomId;
        const auto roomRequest = [manager, roomId] { manager->getChatKeyGroupWithRoomId(roomId); };
        if (roomId.isEmpty() || c->content.isEmpty()) {
            c->isVerifySignatureFailed = true;
            return c;
        }
        // No local copy yet: the ciphertext is not shown, and the room's
        // information (which carries this member's copy) is asked for.
        if (row->chatKeyGroup.isEmpty()) return failVerification(c, row->userId, roomRequest);
        const QString roomKey = JXMsgUtil::decryptRoomMsgKey(roomId, row->chatKeyGroup);
        if (roomKey.isEmpty()) return failVerification(c, row->userId, roomRequest);
        const QByteArray contentKey = JXMsgUtil::getMsgContentKeyWithMsgId(c->messageId, roomKey);
        const QString text = aesDecryptText(c->content, contentKey);
        const QString mac =
            JXMsgUtil::getRoomMsgMacWithContent(c->content, c->fromUserId(), c->toUserId(), int(c->encryptType()),
                                                c->messageId, FMData::base64EncodedString(contentKey));
        if (!text.isEmpty() && !mac.isEmpty() && mac == c->signature && !row->isLostChatKeyGroup) {
            c->content = text;
            return c;
        }
        return failVerification(c, row->userId, roomRequest);
    }

    // One-to-one. Without a row the peer's keys are still asked for by id.
    const QString peerId = row ? row->userId : chatId;
    const auto keyRequest = [manager, peerId] { manager->getDHPublicKeyWithUserId(peerId); };
    const auto verifiesWith = [&](const QString& key) {
        const QString mac = util->getChatMsgMacWithContent(c->content, c->fromUserId(), c->toUserId(),
                                                           int(c->encryptType()), c->messageId, key);
        return !mac.isEmpty() && mac == c->signature;
    };
    const auto openWith = [&](const QString& key) {
        const QString text = util->decryptContentWithPublicKey(key, c->content, c->messageId);
        if (!text.isEmpty()) c->content = text;
        return c;
    };
    if (peerId.isEmpty()) return c;
    const QString current = row ? row->dhMsgPublicKey : QString();
    if (!current.isEmpty() && verifiesWith(current)) return openWith(current);
    // Made with an older key of the peer?
    for (const auto& entry : JXUserPublicKeyObj::sharedManager()->fetchPublicKeyWithUserId(peerId)) {
        if (entry.publicKey.isEmpty() || entry.publicKey == current) continue;
        if (verifiesWith(entry.publicKey)) return openWith(entry.publicKey);
    }
    return failVerification(c, peerId, keyRequest);
}

} // namespace

void FMEncryptionManager::install() {
    JXMsgUtil::sharedManager();
    JXMessageObject::setEncryptionHooks(
        [](const MessagePtr& msg) -> MessagePtr {
            QString error;
            MessagePtr c = encryptMsg(msg, &error);
            if (!c) {
                if (const auto& refused = FMEncryptionHooks::encryptionRefused()) refused(msg, error);
            }
            return c;
        },
        [](const MessagePtr& msg) { return decryptMsg(msg); });
}

// --- names and sets ----------------------------------------------------------------------

bool FMEncryptionManager::isNoEncryptMsg(int type) {
    if (type == 26 || type == 202 || type == kTypeKeyRequest) return true;
    if (type >= 100 && type <= 104) return true;
    if (type >= 110 && type <= 118) return true;
    if (type >= 120 && type <= 124) return true;
    return type == 140 || (type >= 142 && type <= 145);
}

QString FMEncryptionManager::getNameWithEncryptType(int encryptType) {
    switch (encryptType) {
    case EncryptTypeNone: return FMEncryptionHooks::localized(QStringLiteral("消息明文传输"));
    case EncryptTypeDES3: return FMEncryptionHooks::localized(QStringLiteral("消息3DES加密传输"));
    case EncryptTypeAES: return FMEncryptionHooks::localized(QStringLiteral("消息AES加密传输"));
    case EncryptTypeEndToEnd: return FMEncryptionHooks::localized(QStringLiteral("消息端到端加密传输"));
    default: return {};
    }
}

QString FMEncryptionManager::placeholder() {
    return QStringLiteral("[%1]").arg(FMEncryptionHooks::localized(QStringLiteral("密文消息")));
}

// --- outgoing -------------------------------------------------------------------------------

FMEncryptionManager::MessagePtr FMEncryptionManager::encryptMsg(const MessagePtr& msg, QString* error) {
    return encryptMsg(msg, false, error);
}

FMEncryptionManager::MessagePtr FMEncryptionManager::encryptMsg(const MessagePtr& msg, bool isAgain,
                                                                QString* error) {
    if (!msg) return nullptr;
    auto c = msg->copyModel();
    const auto plain = [&c] {
        c->setEncryptType(EncryptTypeNone);
        c->isEncrypt = false;
        return c;
    };
    const auto row = readKeyRow(c->toUserId());
    if (!row) return plain();
    c->setEncryptType(row->encryptType);
    c->isEncrypt = row->encryptType != 0;
    if (isNoEncryptMsg(c->typeValue()) || c->encryptType() == EncryptTypeNone) return plain();
    const bool secureOn = FMEncryptionHooks::secureChatOn();
    if (row->isGroup && row->isSecretGroup && secureOn && !isAgain) {
        c->setEncryptType(EncryptTypeEndToEnd);
        c->isEncrypt = true;
    }
    // Where end-to-end cannot apply, the message goes out in the row's own
    // mode, 3DES when the row says end-to-end.
    const auto fallback = [&] {
        c->setEncryptType(EncryptTypeDES3);
        return encryptMsg(c, true, error);
    };

    quint64 mode = c->encryptType();
    if (isAgain && mode == EncryptTypeEndToEnd) {
        mode = EncryptTypeDES3;
        c->setEncryptType(mode);
    }
    switch (mode) {
    case EncryptTypeAES: {
        const QByteArray cipher = AESUtil::encryptAESData(c->content.toUtf8(), aesModeKey(c->messageId));
        c->content = FMData::base64EncodedString(cipher, true);
        return c;
    }
    case EncryptTypeDES3:
        c->content = DESUtil::encryptDESStr(c->content, desModeKey(c->timeSend, c->messageId));
        return c;
    case EncryptTypeEndToEnd:
        break;
    default:
        return c;
    }

    // End-to-end. With the service's switch off there are no usable keys:
    // never send the plain text labelled as encrypted.
    if (!secureOn) return fallback();
    const auto util = JXMsgUtil::sharedManager();
    const auto refuse = [&](const std::function<void()>& askForKey) -> MessagePtr {
        if (error) *error = unusableKeyError();
        if (askForKey) askForKey();
        return nullptr;
    };
    if (c->getIsGroup()) {
        if (!row->isSecretGroup || isKeyNotice(c->typeValue()) || row->chatKeyGroup.isEmpty()) return fallback();
        const QString roomKey = JXMsgUtil::decryptRoomMsgKey(row->roomId, row->chatKeyGroup);
        const QByteArray contentKey = JXMsgUtil::getMsgContentKeyWithMsgId(c->messageId, roomKey);
        const QByteArray cipher =
            contentKey.isEmpty() ? QByteArray() : AESUtil::encryptAESData(c->content.toUtf8(), contentKey);
        if (cipher.isEmpty()) {
            const QString roomId = row->roomId;
            return refuse([roomId] { sharedInstance()->getChatKeyGroupWithRoomId(roomId); });
        }
        const QString ciphertext = FMData::base64EncodedString(cipher);
        c->signature = JXMsgUtil::getRoomMsgMacWithContent(ciphertext, c->fromUserId(), c->toUserId(),
                                                           EncryptTypeEndToEnd, c->messageId,
                                                           FMData::base64EncodedString(contentKey));
        if (c->signature.isEmpty()) return refuse(nullptr);
        c->content = ciphertext;
        return c;
    }
    const QString peerKey = row->dhMsgPublicKey;
    if (peerKey.isEmpty()) return fallback();
    const QString ciphertext = util->encryptContentWithPublicKey(peerKey, c->content, c->messageId);
    const QString signature = ciphertext.isEmpty()
                                  ? QString()
                                  : util->getChatMsgMacWithContent(ciphertext, c->fromUserId(), c->toUserId(),
                                                                   EncryptTypeEndToEnd, c->messageId, peerKey);
    if (signature.isEmpty()) {
        // A peer key that does not read may have been replaced; without an
        // own key there is nothing to ask the service for.
        if (util->dhPrivatePem().isEmpty()) return refuse(nullptr);
        const QString peerId = row->userId;
        return refuse([peerId] { sharedInstance()->getDHPublicKeyWithUserId(peerId); });
    }
    c->content = ciphertext;
    c->signature = signature;
    return c;
}

// --- incoming -------------------------------------------------------------------------------

FMEncryptionManager::MessagePtr FMEncryptionManager::decryptMsg(const MessagePtr& msg) {
    if (!msg || msg->encryptType() == EncryptTypeNone || !msg->isEncrypt || isNoEncryptMsg(msg->typeValue()))
        return msg;
    auto c = msg->copyModel();
    switch (c->encryptType()) {
    case EncryptTypeAES: {
        const QString text = aesDecryptText(c->content, aesModeKey(c->messageId));
        c->content = text.isEmpty() ? placeholder() : text;
        return c;
    }
    case EncryptTypeDES3: {
        const QString text = DESUtil::decryptDESStr(c->content, desModeKey(c->timeSend, c->messageId));
        c->content = text.isEmpty() ? placeholder() : text;
        return c;
    }
    case EncryptTypeEndToEnd:
        return decryptEndToEnd(c);
    default:
        return c;
    }
}

std::shared_ptr<JXUserObject> FMEncryptionManager::decryptFriendLastMsg(const std::shared_ptr<JXUserObject>& row) {
    if (!row || row->lastMsgEncryptType == 0 || row->content.isEmpty()) return row;
    const int type = int(row->type().toLongLong());
    if (isNoEncryptMsg(type)) return row;
    auto c = std::dynamic_pointer_cast<JXUserObject>(row->copy());
    if (!c) return row;
    switch (c->lastMsgEncryptType) {
    case EncryptTypeEndToEnd: {
        if (!FMEncryptionHooks::secureChatOn() || isKeyNotice(type)) return c;
        if (c->isGroup && flagValue(c->isSecretGroup())) {
            if (!c->chatKeyGroup.isEmpty()) {
                const QString roomKey = JXMsgUtil::decryptRoomMsgKey(c->roomId, c->chatKeyGroup);
                if (roomKey.isEmpty()) {
                    // The local copy is unusable: forget it and mark the key lost.
                    c->chatKeyGroup = QString("");
                    c->setIsLostChatKeyGroup(1);
                    c->FDB_writeWithKeys({QStringLiteral("chatKeyGroup"), QStringLiteral("isLostChatKeyGroup")});
                }
                const QByteArray contentKey = JXMsgUtil::getMsgContentKeyWithMsgId(c->lastMsgId, roomKey);
                const QString text = aesDecryptText(c->content, contentKey);
                if (!flagValue(c->isLostChatKeyGroup())) {
                    c->content = text.isNull() ? QString("") : text;
                    return c;
                }
            }
            sharedInstance()->getChatKeyGroupWithRoomId(c->roomId);
            return c;
        }
        if (c->isGroup) return c;
        const QString text =
            JXMsgUtil::sharedManager()->decryptContentWithPublicKey(c->dhMsgPublicKey, c->content, c->lastMsgId);
        if (!text.isEmpty()) c->content = text;
        else sharedInstance()->getDHPublicKeyWithUserId(c->userId);
        return c;
    }
    case EncryptTypeAES: {
        const QString text = aesDecryptText(c->content, aesModeKey(c->lastMsgId));
        if (!text.isEmpty()) c->content = text;
        return c;
    }
    case EncryptTypeDES3: {
        const QString text = DESUtil::decryptDESStr(c->content, desModeKey(c->timeSend(), c->lastMsgId));
        if (!text.isEmpty()) c->content = text;
        return c;
    }
    default:
        return c;
    }
}

// --- throttled key requests ---------------------------------------------------------------

namespace {
// At most one request per id per 10 whole seconds.
bool mayRequest(QHash<QString, double>& times, const QString& id) {
    if (id.isEmpty()) return false;
    const double now = FMEncryptionHooks::now();
    const auto it = times.constFind(id);
    if (it != times.constEnd() && qint64(std::floor(now)) - qint64(std::floor(*it)) <= 9) return false;
    times.insert(id, now);
    return true;
}
} // namespace

void FMEncryptionManager::getDHPublicKeyWithUserId(const QString& userId) {
    if (mayRequest(getKeyTimes, userId)) JXMsgUtil::sharedManager()->getDHPublicKeyWithUserId(userId);
}

void FMEncryptionManager::getChatKeyGroupWithRoomId(const QString& roomId) {
    if (mayRequest(getKeyTimes, roomId)) JXMsgUtil::sharedManager()->getChatKeyGroupWithRoomId(roomId);
}

// --- group keys -------------------------------------------------------------------------------

void FMEncryptionManager::sendGroupChatKey(const MessagePtr& request, const std::shared_ptr<FMUserModel>& room) {
    if (!request || !room) return;
    const QString requester = request->fromUserId();
    const QString roomId = room->roomId;
    const auto& askKey = FMEncryptionHooks::requestGroupMemberRsaPublicKey();
    if (requester.isEmpty() || roomId.isEmpty() || !askKey) return;
    const auto failed = [] { FMEncryptionHooks::showSuccess()(FMEncryptionHooks::localized(QStringLiteral("发送失败"))); };
    askKey(roomId, requester, [request, room, requester, roomId, failed](const QString& rsaPublicKey) {
        if (rsaPublicKey.isEmpty()) return;
        const auto rsa = JXSecurityUtil::sharedManager();
        const JXKeyRef publicKey = rsa->getRSAKeyWithBase64Str(rsaPublicKey, false);
        if (!publicKey) return;
        // The requester signed the room's server id with its RSA key.
        if (!rsa->verifyRSA(roomId, request->content, publicKey)) return failed();
        // The request must concern this room.
        if (!request->objectId.isEmpty() && request->objectId != room->userId) return failed();
        const QString roomKey = JXMsgUtil::decryptRoomMsgKey(roomId, room->chatKeyGroup);
        const QString memberCopy = JXMsgUtil::memberCopyOfRoomKey(roomKey, rsaPublicKey);
        if (roomKey.isEmpty() || memberCopy.isEmpty()) return failed();
        const auto& send = FMEncryptionHooks::sendMessage();
        if (!send) return failed();

        const auto answer = [&](const QString& to, const QString& content) {
            auto m = std::make_shared<JXMessageObject>();
            m->setFromUserId(FMEncryptionHooks::myUserId());
            m->fromUserName = FMEncryptionHooks::myNickname() ? FMEncryptionHooks::myNickname()() : QString();
            m->setToUserId(to);
            m->timeSend = FMEncryptionHooks::now();
            m->type = qint64(kTypeKeyReply);
            m->content = content;
            m->objectId = room->userId;
            m->setMsgId();
            return m;
        };
        // Tell the room the request is answered ...
        auto notice = answer(room->userId, request->messageId);
        notice->setIsGroup(true);
        if (room->userType() == 2) {
            notice->toUserName = room->userNickname();
            notice->subType = qint64(3);
        }
        send(notice, room->userId);
        // ... and hand the requester its copy, as a record of its own (the
        // first may still sit in the send pool under its id).
        auto copy = answer(requester, memberCopy);
        send(copy, QString());
        FMEncryptionHooks::showSuccess()(FMEncryptionHooks::localized(QStringLiteral("发送成功")));
    });
}

FMEncryptionManager::NewRoomKeys FMEncryptionManager::keysForNewSecretGroup() {
    const auto util = JXMsgUtil::sharedManager();
    const QString me = FMEncryptionHooks::myUserId();
    if (util->rsaPublicKey().isEmpty() || me.isEmpty()) return {};
    NewRoomKeys out;
    out.roomKey = JXMsgUtil::makeRoomKey();
    const QString copy = JXMsgUtil::memberCopyOfRoomKey(out.roomKey, util->rsaPublicKey());
    if (copy.isEmpty()) return {};
    out.keys = QString::fromUtf8(QJsonDocument(QJsonObject{{me, copy}}).toJson(QJsonDocument::Compact));
    return out;
}

QString FMEncryptionManager::keysForNewMembers(const QString& roomId, const QStringList& userIds) {
    if (!FMEncryptionHooks::secureChatOn() || roomId.isEmpty()) return {};
    const auto rooms = FDBModel::FDB_readWhereKey<FMUserModel>(QStringLiteral("roomId"), roomId);
    if (!rooms || rooms->isEmpty() || rooms->first()->chatKeyGroup.isEmpty()) return {};
    const QString roomKey = JXMsgUtil::decryptRoomMsgKey(roomId, rooms->first()->chatKeyGroup);
    // A copy that does not unwrap must not be handed out as the room key.
    if (roomKey.isEmpty()) return {};
    QJsonObject keys;
    for (const QString& userId : userIds) {
        const auto user = readRow(userId);
        if (!user || user->rsaMsgPublicKey.isEmpty()) continue;
        const QString copy = JXMsgUtil::memberCopyOfRoomKey(roomKey, user->rsaMsgPublicKey);
        if (!copy.isEmpty()) keys.insert(userId, copy);
    }
    return QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact));
}
