// The four encryption modes of messages and previews, the throttled key
// requests, and the answers to group key requests.

#include "encryption/FMEncryptionManager.h"
#include "foundation/FMAfterCommit.h"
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
#include "encryption/FMEncryptionTransport.h"
#include "foundation/FMIdentity.h"
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "foundation/versionManage.h"
#include "encryption/JXMsgUtil.h"
#include "security/JXSecurityUtil.h"
#include "security/MD5Util.h"
#include "foundation/FMReports.h"
#include "storage/FDBServer.h"
#include "storage/FMStoreDecryptor.h"
#include "storage/JXMessageObject.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

using MessagePtr = std::shared_ptr<JXMessageObject>;

// Both types stay out of end-to-end when read. Only the request is also in isNoEncryptMsg: a reply
// written to a secret room starts out as end-to-end and is turned back to the fallback mode by the
// isKeyNotice test in encryptMsg.
constexpr int kTypeKeyRequest = 804;
constexpr int kTypeKeyReply = 805;

// An empty id gives null without a read, so callers have one null test for a missing id and a
// missing row.
std::shared_ptr<FMUserModel> readRow(const QString& id) {
    if (id.isEmpty()) return nullptr;
    return FDBModel::FDB_read<FMUserModel>(id);
}

using KeyRow = FDBServer::EncryptionKeyRow;

// No row means different things to the callers: encryptMsg sends in plain, a group message is
// returned as it came, and a one-to-one message is still checked against the peer's stored keys.
std::optional<KeyRow> readKeyRow(const QString& id) {
    return FDBServer::fetchEncryptionKeyRow(id);
}

bool isKeyNotice(int type) {
    return type == kTypeKeyRequest || type == kTypeKeyReply;
}

// Accepts the forms a flag may take in a row. A text is true when it is a nonzero whole number or
// exactly "true", so "1" is true while "0", "false" and "abc" are not, since toLongLong gives 0
// for text it cannot parse.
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
    // The reader rebuilds this text from the message's own time and id. A timeSend altered after
    // encryption gives other milliseconds, so another key, and the content no longer opens.
    const QString millis = QString::number(FMDate::fm_millisecondsFromSeconds(timeSend.toDouble()));
    return FMString::fm_encryptMD5(FMBuildSettings::clientApiKey() + millis + msgId);
}

// A missing key and a failed decryption both come back as an empty text, and the callers take
// empty as "not readable".
QString aesDecryptText(const QString& base64, const QByteArray& key) {
    if (key.isEmpty()) return {};
    return FMString::initWithUTF8Data(AESUtil::decryptAESData(FMString::fm_base64DataValue(base64), key));
}

QString unusableKeyError() {
    return JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("密钥不可用，消息未发送"));
}

// A received end-to-end message that did not verify: flagged, its received
// form queued and kept, the placeholder shown, the key asked for.
MessagePtr failVerification(const MessagePtr& c, const QString& chatId, const std::function<void()>& request) {
    // Order matters here: the flag is set first so that the queued copy carries it, and the copy
    // is taken before the content is overwritten, so that it keeps the ciphertext and signature a
    // later key is tried on. Callers must therefore pass c with its content still as received.
    c->isVerifySignatureFailed = true;
    auto queued = std::make_shared<JXMessageObject>();
    queued->copy(*c);
    JXMsgUtil::sharedManager()->addVerifyFailedMessage(chatId, queued);
    c->content = FMEncryptionManager::placeholder();
    if (request) request();
    return c;
}

// Changes the copy made by decryptMsg in place and returns it. The MAC covers the ciphertext, so
// it is computed before the content is replaced, and text is shown only after a match. A room has
// one key to try; a one-to-one message is tried with the peer's current key and then with the
// older ones.
MessagePtr decryptEndToEnd(const MessagePtr& c) {
    if (!versionManage::sharedInstance()->isOpenSecureChat() || isKeyNotice(c->typeValue())) return c;
    const auto util = JXMsgUtil::sharedManager();
    const auto manager = FMEncryptionManager::sharedInstance();
    const bool mine = FMString::isEqualToUserId(c->fromUserId(), FMAccount::get().userId());
    // The conversation is the other side, not always the sender. If 100 is this account, a message
    // from 200 to 100 belongs to 200, and one from 100 to 200 belongs to 200 as well. A group
    // message belongs to its receiver, the room.
    const QString chatId = (mine || c->getIsGroup()) ? c->toUserId() : c->fromUserId();
    const auto row = readKeyRow(chatId);

    if (c->getIsGroup()) {
        if (!row || !row->isSecretGroup) return c;
        const QString roomId = row->roomId;
        const auto roomRequest = [manager, roomId] { manager->getChatKeyGroupWithRoomId(roomId); };
        // Without a room id no key can be unwrapped or asked for, and without content there is
        // nothing to verify. Such a message is only flagged: it is not queued for another try and
        // gets no placeholder.
        if (roomId.isEmpty() || c->content.isEmpty()) {
            c->isVerifySignatureFailed = true;
            return c;
        }
        // No local copy yet: the ciphertext is not shown, and the room's
        // information (which carries this member's copy) is asked for.
        if (row->chatKeyGroup.isEmpty()) return failVerification(c, row->userId, roomRequest);
        const QString roomKey = JXMsgUtil::decryptRoomMsgKey(roomId, row->chatKeyGroup);
        // A stored copy that does not unwrap is handled like a missing one: the message is queued
        // and the room's information is asked for.
        if (roomKey.isEmpty()) return failVerification(c, row->userId, roomRequest);
        const QByteArray contentKey = JXMsgUtil::getMsgContentKeyWithMsgId(c->messageId, roomKey);
        const QString text = aesDecryptText(c->content, contentKey);
        // These arguments must match those encryptMsg signed: the base64 ciphertext, both ids, the
        // mode number, the message id and the base64 of the content key, not the room key itself.
        // A change on one side makes every room message fail here.
        const QString mac =
            JXMsgUtil::getRoomMsgMacWithContent(c->content, c->fromUserId(), c->toUserId(), int(c->encryptType()),
                                                c->messageId, FMData::base64EncodedString(contentKey));
        // A matching MAC is not enough while the row marks the room key as lost; the message then
        // waits for a new key like one that failed.
        if (!text.isEmpty() && !mac.isEmpty() && mac == c->signature && !row->isLostChatKeyGroup) {
            c->content = text;
            return c;
        }
        return failVerification(c, row->userId, roomRequest);
    }

    // One-to-one. Without a row the peer's keys are still asked for by id.
    const QString peerId = row ? row->userId : chatId;
    const auto keyRequest = [manager, peerId] { manager->getDHPublicKeyWithUserId(peerId); };
    // Reads c->content at the time of the call, so it must run before openWith puts the plain text
    // there. An empty MAC means that no secret could be made, and it never counts as a match, even
    // against an empty signature.
    const auto verifiesWith = [&](const QString& key) {
        const QString mac = util->getChatMsgMacWithContent(c->content, c->fromUserId(), c->toUserId(),
                                                           int(c->encryptType()), c->messageId, key);
        return !mac.isEmpty() && mac == c->signature;
    };
    // Called with the key that has just verified, since the same shared secret is behind both the
    // MAC and the content key.
    const auto openWith = [&](const QString& key) {
        const QString text = util->decryptContentWithPublicKey(key, c->content, c->messageId);
        if (!text.isEmpty()) c->content = text;
        return c;
    };
    if (peerId.isEmpty()) return c;
    const QString current = row ? row->dhMsgPublicKey : QString();
    // The current key is tried first because it needs no read of the key history.
    if (!current.isEmpty() && verifiesWith(current)) return openWith(current);
    // Made with an older key of the peer?
    for (const auto& entry : JXUserPublicKeyObj::sharedManager()->fetchPublicKeyWithUserId(peerId)) {
        // The current key may also be in the history; it has already failed above, so it is not
        // tried twice.
        if (entry.publicKey.isEmpty() || entry.publicKey == current) continue;
        if (verifiesWith(entry.publicKey)) return openWith(entry.publicKey);
    }
    // No known key fits, so the peer may have a new one: the received form is queued and the
    // peer's key list asked for.
    return failVerification(c, peerId, keyRequest);
}

} // namespace

// Returns the message to put on the wire, or null when it must not be sent. The result may be msg
// itself, so a caller that changes it would change the stored record.
FMEncryptionManager::MessagePtr FMEncryptionManager::encryptForWire(const MessagePtr& msg) {
    // Most messages go out as they are stored: their wire form reads the
    // record in place (a copy per send was a sixth of sending).
    if (msg && msg->encryptType() == EncryptTypeNone && !msg->isEncrypt) {
        // The receiver's row still has a say over a message marked as plain: if the row names a
        // mode and the type may be encrypted, the message goes on to encryptMsg. A message with a
        // mode or flag already set goes there too, so that both can be set anew on a copy.
        const auto row = readKeyRow(msg->toUserId());
        if (!row || row->encryptType == EncryptTypeNone || isNoEncryptMsg(msg->typeValue())) return msg;
    }
    QString error;
    MessagePtr c = encryptMsg(msg, &error);
    // Null also comes back for a null message, and that is not a refusal, so only a real message
    // is reported.
    if (!c && msg) FMEncryptionLink::get().encryptionRefused(msg, error);
    return c;
}

namespace {
// What the store reads, made readable by the same modes.
class StoreDecryptor final : public FMStoreDecryptor {
public:
    std::shared_ptr<JXMessageObject> decryptMessage(const std::shared_ptr<JXMessageObject>& msg) override {
        return FMEncryptionManager::decryptMsg(msg);
    }
    std::shared_ptr<FMUserModel> decryptPreview(const std::shared_ptr<FMUserModel>& row) override {
        return FMEncryptionManager::decryptFriendLastMsg(row);
    }
};
} // namespace

FMStoreDecryptor& FMEncryptionManager::storeDecryptor() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid for whoever holds it.
    static StoreDecryptor decryptor;
    return decryptor;
}

// --- names and sets ----------------------------------------------------------------------

bool FMEncryptionManager::isNoEncryptMsg(int type) {
    // Types that travel in plain whatever the row says. encryptMsg and decryptMsg both ask here,
    // so a type added on one end only would reach the other unreadable. The ranges include their
    // ends and leave gaps: 118 is in and 119 is not, 140 and 142 are in and 141 is not.
    if (type == 26 || type == 202 || type == kTypeKeyRequest) return true;
    if (type >= 100 && type <= 104) return true;
    if (type >= 110 && type <= 118) return true;
    if (type >= 120 && type <= 124) return true;
    return type == 140 || (type >= 142 && type <= 145);
}

QString FMEncryptionManager::getNameWithEncryptType(int encryptType) {
    switch (encryptType) {
    case EncryptTypeNone: return JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("消息明文传输"));
    case EncryptTypeDES3: return JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("消息3DES加密传输"));
    case EncryptTypeAES: return JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("消息AES加密传输"));
    case EncryptTypeEndToEnd: return JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("消息端到端加密传输"));
    default: return {};
    }
}

QString FMEncryptionManager::placeholder() {
    return QStringLiteral("[%1]").arg(JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("密文消息")));
}

// --- outgoing -------------------------------------------------------------------------------

FMEncryptionManager::MessagePtr FMEncryptionManager::encryptMsg(const MessagePtr& msg, QString* error) {
    return encryptMsg(msg, false, error);
}

FMEncryptionManager::MessagePtr FMEncryptionManager::encryptMsg(const MessagePtr& msg, bool isAgain,
                                                                QString* error) {
    if (!msg) return nullptr;
    // All changes go into a copy, so the record the caller holds keeps its readable content.
    auto c = msg->copyModel();
    // Clears the mode and the flag together, so that a message sent in plain carries no trace of
    // an earlier mode.
    const auto plain = [&c] {
        c->setEncryptType(EncryptTypeNone);
        c->isEncrypt = false;
        return c;
    };
    const auto row = readKeyRow(c->toUserId());
    if (!row) return plain();
    // The receiver's row decides the mode; what the message carried before is overwritten. This
    // happens on the second pass too, which is why the fallback needs the isAgain test further
    // down.
    c->setEncryptType(row->encryptType);
    c->isEncrypt = row->encryptType != 0;
    if (isNoEncryptMsg(c->typeValue()) || c->encryptType() == EncryptTypeNone) return plain();
    const bool secureOn = versionManage::sharedInstance()->isOpenSecureChat();
    // A secret group is raised to end-to-end even when its row names another mode. On the second
    // pass this is skipped, or the fallback would come back here and call itself without end.
    if (row->isGroup && row->isSecretGroup && secureOn && !isAgain) {
        c->setEncryptType(EncryptTypeEndToEnd);
        c->isEncrypt = true;
    }
    // Where end-to-end cannot apply, the message goes out in the row's own
    // mode, 3DES when the row says end-to-end.
    const auto fallback = [&] {
        // The second pass reads the row again and overwrites this value. For a secret group whose
        // row says AES, the first pass raises it to end-to-end and the second uses AES. If the row
        // says end-to-end, the isAgain test below turns it into 3DES. The content must still be
        // plain text when this is called.
        c->setEncryptType(EncryptTypeDES3);
        return encryptMsg(c, true, error);
    };

    quint64 mode = c->encryptType();
    // With this and the skipped raise above, a second pass can never reach the end-to-end part, so
    // the fallback runs at most once per message.
    if (isAgain && mode == EncryptTypeEndToEnd) {
        mode = EncryptTypeDES3;
        c->setEncryptType(mode);
    }
    switch (mode) {
    case EncryptTypeAES: {
        // The key comes from the message id, so the id must be final before this point; a new id
        // given afterwards would leave the content unreadable.
        const QByteArray cipher = AESUtil::encryptAESData(c->content.toUtf8(), aesModeKey(c->messageId));
        c->content = FMData::base64EncodedString(cipher, true);
        return c;
    }
    case EncryptTypeDES3:
        // Here both the send time and the id go into the key, so both must be set before
        // encryption and reach the reader unchanged.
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
    // Ends the send with null instead of a weaker mode: a key exists but cannot be used. The error
    // text is optional, and askForKey is given only where a fresh key from the service could help.
    const auto refuse = [&](const std::function<void()>& askForKey) -> MessagePtr {
        if (error) *error = unusableKeyError();
        if (askForKey) askForKey();
        return nullptr;
    };
    if (c->getIsGroup()) {
        // Key notices leave end-to-end here because decryptEndToEnd hands them back unread; in
        // another mode decryptMsg can open them.
        if (!row->isSecretGroup || isKeyNotice(c->typeValue()) || row->chatKeyGroup.isEmpty()) return fallback();
        const QString roomKey = JXMsgUtil::decryptRoomMsgKey(row->roomId, row->chatKeyGroup);
        const QByteArray contentKey = JXMsgUtil::getMsgContentKeyWithMsgId(c->messageId, roomKey);
        const QByteArray cipher =
            contentKey.isEmpty() ? QByteArray() : AESUtil::encryptAESData(c->content.toUtf8(), contentKey);
        // One test covers the whole chain: a copy that does not unwrap gives an empty room key,
        // which gives an empty content key and so an empty cipher.
        if (cipher.isEmpty()) {
            const QString roomId = row->roomId;
            return refuse([roomId] { sharedInstance()->getChatKeyGroupWithRoomId(roomId); });
        }
        const QString ciphertext = FMData::base64EncodedString(cipher);
        // The MAC is made over the ciphertext, so the receiver can check it without trusting the
        // decrypted text. The mode number is part of it, so the type set on the message must stay
        // end-to-end.
        c->signature = JXMsgUtil::getRoomMsgMacWithContent(ciphertext, c->fromUserId(), c->toUserId(),
                                                           EncryptTypeEndToEnd, c->messageId,
                                                           FMData::base64EncodedString(contentKey));
        // The room key has just encrypted the content, so a new one would not help: nothing is
        // asked for.
        if (c->signature.isEmpty()) return refuse(nullptr);
        c->content = ciphertext;
        return c;
    }
    const QString peerKey = row->dhMsgPublicKey;
    if (peerKey.isEmpty()) return fallback();
    // Encryption and MAC must use the same peer key. The receiver looks for one key that matches
    // the MAC and then opens the content with that key.
    const QString ciphertext = util->encryptContentWithPublicKey(peerKey, c->content, c->messageId);
    const QString signature = ciphertext.isEmpty()
                                  ? QString()
                                  : util->getChatMsgMacWithContent(ciphertext, c->fromUserId(), c->toUserId(),
                                                                   EncryptTypeEndToEnd, c->messageId, peerKey);
    // An empty ciphertext also leaves the signature empty, so this catches a failure of either
    // step before the content is replaced.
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
    // Both the mode and the flag must be set for a message to count as encrypted. Otherwise the
    // caller gets its own object back, not a copy.
    if (!msg || msg->encryptType() == EncryptTypeNone || !msg->isEncrypt || isNoEncryptMsg(msg->typeValue()))
        return msg;
    auto c = msg->copyModel();
    switch (c->encryptType()) {
    case EncryptTypeAES: {
        // Opened text replaces the content, but the mode and the flag stay set on the copy.
        // Passing the result through here again would try to decrypt readable text and end in the
        // placeholder.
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
        // The copy is handed over to be changed in place; this path sets its own placeholder and
        // failure flag.
        return decryptEndToEnd(c);
    default:
        return c;
    }
}

// Opens the preview text of a chat row with the keys decryptMsg uses, taken from the row's
// lastMsgId and time. These must belong to the same message as the content. Rows with nothing to
// open are returned as they are, others as a copy. A failed AES or 3DES preview keeps its stored
// content instead of the placeholder.
std::shared_ptr<FMUserModel> FMEncryptionManager::decryptFriendLastMsg(const std::shared_ptr<FMUserModel>& row) {
    if (!row || row->lastMsgEncryptType == 0 || row->content.isEmpty()) return row;
    const int type = row->type;
    if (isNoEncryptMsg(type)) return row;
    auto c = std::dynamic_pointer_cast<FMUserModel>(row->copy());
    if (!c) return row;
    switch (c->lastMsgEncryptType) {
    case EncryptTypeEndToEnd: {
        if (!versionManage::sharedInstance()->isOpenSecureChat() || isKeyNotice(type)) return c;
        if (c->isGroup() && c->isSecretGroup) {
            if (!c->chatKeyGroup.isEmpty()) {
                const QString roomKey = JXMsgUtil::decryptRoomMsgKey(c->roomId, c->chatKeyGroup);
                if (roomKey.isEmpty()) {
                    // The local copy is unusable: forget it and mark the key lost.
                    c->chatKeyGroup = QString("");
                    c->setIsLostChatKeyGroup(1);
                    // Names the two changed fields, so the rest of this display copy is not meant
                    // for the store.
                    c->FDB_writeWithKeys({QStringLiteral("chatKeyGroup"), QStringLiteral("isLostChatKeyGroup")});
                }
                // After a failed unwrap the room key is empty, so the content key and the text are
                // empty too. The lost flag just set then skips the return below and leads to the
                // key request.
                const QByteArray contentKey = JXMsgUtil::getMsgContentKeyWithMsgId(c->lastMsgId, roomKey);
                const QString text = aesDecryptText(c->content, contentKey);
                if (!flagValue(c->isLostChatKeyGroup())) {
                    c->content = text.isNull() ? QString("") : text;
                    return c;
                }
            }
            // Reached when the row has no room key or the key is marked lost. Previews are read
            // often, and the time check behind this call keeps that from sending a request each
            // time.
            sharedInstance()->getChatKeyGroupWithRoomId(c->roomId);
            return c;
        }
        if (c->isGroup()) return c;
        const QString text =
            JXMsgUtil::sharedManager()->decryptContentWithPublicKey(c->dhMsgPublicKey, c->content, c->lastMsgId);
        // An unreadable preview keeps its content and asks for the peer's keys, at most once per
        // throttle period.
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
    // The gap is counted between whole seconds, not as elapsed time. After a request at 100.9, one
    // at 109.9 gives 109 - 100 = 9 and is refused, while one at 110.0 gives 10 and passes, though
    // only 9.1 seconds went by.
    if (id.isEmpty()) return false;
    const double now = TimeUtil::now();
    const auto it = times.constFind(id);
    if (it != times.constEnd() && qint64(std::floor(now)) - qint64(std::floor(*it)) <= 9) return false;
    // The time is noted when the request is allowed, not when it succeeds, so a failed request
    // also holds back the next one for its id.
    times.insert(id, now);
    return true;
}
} // namespace

// Asked for once what needs the key is kept (a received record's slice):
// the ask and its time go together, so a slice tried again asks once and
// one rolled back neither asks nor holds the next ask back.
void FMEncryptionManager::getDHPublicKeyWithUserId(const QString& userId) {
    // The id is captured by value because the work may run after the caller's string is gone. The
    // manager is looked up again at that moment and may no longer exist, in which case nothing is
    // asked.
    FMAfterCommit::run([userId] {
        const auto self = FMSingletonSlot<FMEncryptionManager>::peek();
        if (self && mayRequest(self->getKeyTimes, userId)) JXMsgUtil::sharedManager()->getDHPublicKeyWithUserId(userId);
    });
}

void FMEncryptionManager::getChatKeyGroupWithRoomId(const QString& roomId) {
    FMAfterCommit::run([roomId] {
        const auto self = FMSingletonSlot<FMEncryptionManager>::peek();
        // Room ids and user ids share one table of times, so a room and a user with the same id
        // would hold each other back.
        if (self && mayRequest(self->getKeyTimes, roomId))
            JXMsgUtil::sharedManager()->getChatKeyGroupWithRoomId(roomId);
    });
}

// --- group keys -------------------------------------------------------------------------------

void FMEncryptionManager::sendGroupChatKey(const MessagePtr& request, const std::shared_ptr<FMUserModel>& room) {
    // Answers a member who asked for the room key. It fetches the requester's RSA key, checks the
    // signed request against it, unwraps the local room key, wraps it for the requester, then
    // sends a notice to the room and the copy to the requester. The work after the fetch runs in a
    // callback, so a return from here does not mean an answer was sent.
    if (!request || !room) return;
    const QString requester = request->fromUserId();
    const QString roomId = room->roomId;
    if (requester.isEmpty() || roomId.isEmpty()) return;
    const auto failed = [] { FMReports::send(FMReport::Kind::GroupKeySendFailed); };
    // Everything is captured by value, since the reply may come long after this method has
    // returned. The shared pointers keep the request and the room alive until then.
    const auto answerWithKey = [request, room, requester, roomId, failed](const QString& rsaPublicKey) {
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
        // An empty room key also gives an empty member copy; either way no notice goes out, so the
        // room is not told of an answer that does not exist.
        if (roomKey.isEmpty() || memberCopy.isEmpty()) return failed();
        auto& transport = FMEncryptionLink::get();

        // Captures by reference, which holds because it is used only while this callback runs.
        // Each call makes a message with its own id.
        const auto answer = [&](const QString& to, const QString& content) {
            auto m = std::make_shared<JXMessageObject>();
            m->setFromUserId(FMAccount::get().userId());
            m->fromUserName = FMAccount::get().nickname();
            m->setToUserId(to);
            m->timeSend = TimeUtil::now();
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
        transport.sendMessage(notice, room->userId);
        // ... and hand the requester its copy, as a record of its own (the
        // first may still sit in the send pool under its id).
        auto copy = answer(requester, memberCopy);
        // The empty room name marks a one-to-one message, so the wrapped copy goes to the
        // requester alone.
        transport.sendMessage(copy, QString());
        // Sent once both messages are handed to the transport; it does not wait for their
        // delivery.
        FMReports::send(FMReport::Kind::GroupKeySent);
    };
    // If the transport asks nothing, the callback never runs and the request ends without an
    // answer or a failure report.
    FMEncryptionLink::get().requestGroupMemberRsaPublicKey(roomId, requester, answerWithKey);
}

// Makes the key of a new room and the creator's wrapped copy of it as JSON, for example
// {"100":"..."} for account 100. Needs the own RSA public key and a signed-in account; otherwise
// both fields are empty.
FMEncryptionManager::NewRoomKeys FMEncryptionManager::keysForNewSecretGroup() {
    const auto util = JXMsgUtil::sharedManager();
    const QString me = FMAccount::get().userId();
    if (util->rsaPublicKey().isEmpty() || me.isEmpty()) return {};
    NewRoomKeys out;
    out.roomKey = JXMsgUtil::makeRoomKey();
    const QString copy = JXMsgUtil::memberCopyOfRoomKey(out.roomKey, util->rsaPublicKey());
    // Returns an empty result rather than out, which already holds the room key: a key without a
    // copy for its creator must not be used.
    if (copy.isEmpty()) return {};
    out.keys = QString::fromUtf8(QJsonDocument(QJsonObject{{me, copy}}).toJson(QJsonDocument::Compact));
    return out;
}

// Wraps an existing room key for people who join. An empty string means that the key could not be
// had at all; {} means that it was there but no listed user could get a copy.
QString FMEncryptionManager::keysForNewMembers(const QString& roomId, const QStringList& userIds) {
    if (!versionManage::sharedInstance()->isOpenSecureChat() || roomId.isEmpty()) return {};
    const auto rooms = FDBModel::FDB_readWhereKey<FMUserModel>(QStringLiteral("roomId"), roomId);
    if (!rooms || rooms->isEmpty() || rooms->first()->chatKeyGroup.isEmpty()) return {};
    const QString roomKey = JXMsgUtil::decryptRoomMsgKey(roomId, rooms->first()->chatKeyGroup);
    // A copy that does not unwrap must not be handed out as the room key.
    if (roomKey.isEmpty()) return {};
    QJsonObject keys;
    for (const QString& userId : userIds) {
        const auto user = readRow(userId);
        // A user without a stored row or RSA key is left out and the others still get theirs, so
        // the result may hold fewer entries than userIds.
        if (!user || user->rsaMsgPublicKey.isEmpty()) continue;
        const QString copy = JXMsgUtil::memberCopyOfRoomKey(roomKey, user->rsaMsgPublicKey);
        if (!copy.isEmpty()) keys.insert(userId, copy);
    }
    return QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact));
}
