/*
 * Holds the account's own DH and RSA keys and does the key work behind end-to-end messages. For
 * one-to-one chats, the own private key and a peer's public key give a shared secret, which is
 * cached; the secret and the message id give a content key, which encrypts the text and goes into
 * the MAC. For rooms, a random room key takes the place of the secret and is wrapped once for
 * local storage and once per member with RSA. Failures come back as empty values, so callers must
 * test each result. Setting a new private DH key drops the cached secrets.
 */
#include "encryption/JXMsgUtil.h"

#include "foundation/FMBuildSettings.h"
#include "foundation/FMData.h"
#include "foundation/FMString.h"
#include "security/AESUtil.h"
#include "security/ECkeyUtils.h"
#include "encryption/FMEncryptionTransport.h"
#include "foundation/FMIdentity.h"
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "foundation/versionManage.h"
#include "security/JXSecurityUtil.h"
#include "security/MD5Util.h"

#include <QUuid>

namespace {

// Static inside a function, so the lock exists before its first use even when another static
// object asks for it during start-up.
std::mutex& slotLock() {
    static std::mutex m;
    return m;
}
std::shared_ptr<JXMsgUtil>& slot() {
    static std::shared_ptr<JXMsgUtil> s;
    return s;
}

// An id given as a text or a number, as text; null for anything else.
QString idText(const QVariant& id) {
    switch (id.typeId()) {
    case QMetaType::QString:
        return id.toString();
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Short: case QMetaType::UShort:
        return QString::number(id.toLongLong());
    case QMetaType::Double: case QMetaType::Float: {
        const double d = id.toDouble();
        // Ids go into MACs as text, so the same id must read the same whether it came as a text or
        // a number: 100200.0 becomes "100200", like the integer. A fraction gets 17 digits, enough
        // to tell any two doubles apart.
        if (d == double(qint64(d))) return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    default:
        return {};
    }
}

// The MAC key is used as the UTF-8 bytes of its text, and a base64 part inside it is not decoded
// first. Empty means that no MAC could be made.
QString hmacText(const QString& content, const QString& macKeyText) {
    const QByteArray mac =
        JXSecurityUtil::sharedManager()->getHMACMD5(content.toUtf8(), macKeyText.toUtf8());
    if (mac.isEmpty()) return {};
    return FMData::base64EncodedString(mac);
}

// Wrapping and unwrapping both derive the key here; a change would make the room keys already
// stored unreadable.
QByteArray roomWrapKey(const QString& roomId) {
    return MD5Util::getMD5DataWithString(FMBuildSettings::clientApiKey() + roomId);
}

// Enough to hold every peer of a busy account; beyond it the cache starts over.
constexpr qsizetype kMaxCachedSecrets = 4096;

} // namespace

// Defined with the key notices.
void installKeyNoticeObserver();

std::shared_ptr<JXMsgUtil> JXMsgUtil::sharedManager() {
    static std::once_flag observing;
    std::shared_ptr<JXMsgUtil> manager;
    {
        std::lock_guard<std::mutex> lock(slotLock());
        if (!slot()) slot() = std::make_shared<JXMsgUtil>();
        manager = slot();
    }
    // Runs after the slot's lock is released, so the installation does not hold up other threads
    // that want the manager. The flag limits it to once, even if the manager is replaced later.
    std::call_once(observing, installKeyNoticeObserver);
    return manager;
}

// Code that already holds the old manager keeps it alive through its own pointer. After a null,
// the next sharedManager call creates a new one.
void JXMsgUtil::setSharedManager(std::shared_ptr<JXMsgUtil> manager) {
    std::lock_guard<std::mutex> lock(slotLock());
    slot() = std::move(manager);
}

// --- own keys ---------------------------------------------------------------------

void JXMsgUtil::setDhPrivatePem(const QString& pem) {
    // The PEM and the raw form are always set as a pair, the second derived from the first,
    // because the methods here read the PEM while others may ask for the raw key.
    m_dhPrivatePem = pem;
    m_dhPrivateKey = ECkeyUtils::getKeyFromPemKey(pem, true);
    std::lock_guard<std::mutex> lock(m_secretLock);
    m_secrets.clear(); // the secrets belong to the old key
}

void JXMsgUtil::setDhPrivateKey(const QString& key) {
    m_dhPrivateKey = key;
    m_dhPrivatePem = ECkeyUtils::getPemKeyFromKey(key, true);
    std::lock_guard<std::mutex> lock(m_secretLock);
    // The cache is looked up by the peer's key alone, so secrets made with the former own key
    // would be returned as if they still applied.
    m_secrets.clear();
}

void JXMsgUtil::setDhPublicPem(const QString& pem) {
    m_dhPublicPem = pem;
    m_dhPublicKey = ECkeyUtils::getKeyFromPemKey(pem, false);
}

void JXMsgUtil::setDhPublicKey(const QString& key) {
    m_dhPublicKey = key;
    m_dhPublicPem = ECkeyUtils::getPemKeyFromKey(key, false);
}

bool JXMsgUtil::generatekeyPairsDH() {
    ECkeyUtils ec;
    ec.generatekeyPairs();
    const auto pair = ec.eckeyPairs();
    // Checked before any setter runs, so a failed generation leaves the present keys in place.
    if (!pair || pair->privateKey.isEmpty() || pair->publicKey.isEmpty()) return false;
    setDhPrivatePem(pair->privatePem);
    // Each setter also rewrites the other form, so the later call decides: the PEM kept in the end
    // is the one derived from the raw key.
    setDhPrivateKey(pair->privateKey);
    setDhPublicPem(pair->publicPem);
    setDhPublicKey(pair->publicKey);
    return true;
}

bool JXMsgUtil::generatekeyPairsRSA() {
    const auto rsa = JXSecurityUtil::sharedManager();
    const JXKeyRef privateKey = rsa->getRSAPrivateKey();
    if (!privateKey) return false;
    const JXKeyRef publicKey = rsa->getRSAPublicKeyWithPrivateKey(privateKey);
    const QByteArray privateBits = rsa->getKeyBitsFromKey(privateKey);
    const QString publicText = rsa->getKeyForJavaServer(rsa->getKeyBitsFromKey(publicKey));
    // The results stay in locals until both halves exist, so a failure never leaves a new private
    // key beside an old public one.
    if (privateBits.isEmpty() || publicText.isEmpty()) return false;
    m_rsaPrivateKey = FMData::base64EncodedString(privateBits);
    m_rsaPublicKey = publicText;
    return true;
}

// --- content keys, one-to-one content, MACs ----------------------------------------------

QByteArray JXMsgUtil::getMsgContentKeyWithMsgId(const QString& msgId, const QString& key) {
    // The hash of an empty key would still look like a proper key. Returning empty instead lets a
    // missing secret or room key stop the callers.
    if (msgId.isEmpty() || key.isEmpty()) return {};
    return MD5Util::getMD5DataWithString(FMBuildSettings::clientApiKey() + msgId + key);
}

// The derivation runs outside the lock. Two threads may then compute the same secret at once,
// which costs time but stores the same value.
QString JXMsgUtil::shareKeyWithPublicKey(const QString& peerPublicKey) {
    if (peerPublicKey.isEmpty() || m_dhPrivatePem.isEmpty()) return {};
    {
        std::lock_guard<std::mutex> lock(m_secretLock);
        const auto it = m_secrets.constFind(peerPublicKey);
        if (it != m_secrets.constEnd()) return *it;
    }
    const QString peerPem = ECkeyUtils::getPemKeyFromKey(peerPublicKey, false);
    QString secret = ECkeyUtils::getShareKeyFromPeerPubPem(peerPem, m_dhPrivatePem, 32);
    // A failure is cached too, so a peer key that cannot be used is not derived again for each
    // message. It is forgotten when the cache is emptied.
    if (secret.isNull()) secret = QString(""); // remembered as "no secret"
    std::lock_guard<std::mutex> lock(m_secretLock);
    // When 4096 entries are held, the next new peer empties the whole cache; the secrets dropped
    // are simply derived again when needed.
    if (m_secrets.size() >= kMaxCachedSecrets) m_secrets.clear();
    m_secrets.insert(peerPublicKey, secret);
    return secret;
}

// An empty result means that some step failed, and encryptMsg then refuses the message.
QString JXMsgUtil::encryptContentWithPublicKey(const QString& publicKey, const QString& content,
                                               const QString& msgId) {
    const QString secret = shareKeyWithPublicKey(publicKey);
    if (secret.isEmpty()) return {};
    const QByteArray contentKey = getMsgContentKeyWithMsgId(msgId, secret);
    if (contentKey.isEmpty()) return {};
    const QByteArray cipher = AESUtil::encryptAESData(content.toUtf8(), contentKey);
    if (cipher.isEmpty()) return {};
    return FMData::base64EncodedString(cipher);
}

// The secret is the one the peer got from its private key and this account's public key. Does not
// check the MAC; decryptEndToEnd does that before calling.
QString JXMsgUtil::decryptContentWithPublicKey(const QString& publicKey, const QString& content,
                                               const QString& msgId) {
    if (publicKey.isEmpty() || content.isEmpty() || msgId.isEmpty() || m_dhPrivatePem.isEmpty()) return {};
    const QString secret = shareKeyWithPublicKey(publicKey);
    if (secret.isEmpty()) return {};
    const QByteArray contentKey = getMsgContentKeyWithMsgId(msgId, secret);
    const QByteArray plain = AESUtil::decryptAESData(FMString::fm_base64DataValue(content), contentKey);
    return FMString::initWithUTF8Data(plain);
}

QString JXMsgUtil::getChatMsgMacWithContent(const QString& content, const QVariant& fromUserId,
                                            const QVariant& toUserId, int isEncrypt, const QString& msgId,
                                            const QString& publicKey) {
    const QString from = idText(fromUserId);
    const QString to = idText(toUserId);
    if (from.isEmpty() || to.isEmpty() || m_dhPrivatePem.isEmpty() || msgId.isEmpty()) return {};
    const QString secret = shareKeyWithPublicKey(publicKey);
    if (secret.isEmpty()) return {};
    const QString keyString = FMData::base64EncodedString(getMsgContentKeyWithMsgId(msgId, secret));
    // The parts are joined without separators in a fixed order, which both sides must keep. From
    // 100 to 200 with isEncrypt 3, the key text starts with "1002003", followed by the message id
    // and the base64 content key.
    return hmacText(content, from + to + QString::number(isEncrypt) + msgId + keyString);
}

QString JXMsgUtil::getRoomMsgMacWithContent(const QString& content, const QVariant& fromUserId,
                                            const QVariant& toUserId, int isEncrypt, const QString& msgId,
                                            const QString& randomKey) {
    const QString from = idText(fromUserId);
    // Unlike the one-to-one MAC, an unusable receiver id does not stop this one; it adds nothing
    // to the key text. randomKey is the base64 content key of the message, already derived by the
    // caller.
    if (from.isEmpty() || msgId.isEmpty() || randomKey.isEmpty()) return {};
    return hmacText(content, from + idText(toUserId) + QString::number(isEncrypt) + msgId + randomKey);
}

// --- room keys -----------------------------------------------------------------------

QString JXMsgUtil::makeRoomKey() {
    // Gives 32 lower-case hex digits without braces or dashes. The key is handled as this text
    // everywhere, not as 16 raw bytes.
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}

// Makes the form kept in a row's chatKeyGroup. It is tied to the room id, so a copy cannot be
// moved to another room's row.
QString JXMsgUtil::encryptRoomMsgKey(const QString& roomId, const QString& roomKey) {
    if (roomId.isEmpty() || roomKey.isEmpty()) return {};
    const QByteArray cipher = AESUtil::encryptAESData(roomKey.toUtf8(), roomWrapKey(roomId));
    if (cipher.isEmpty()) return {};
    return FMData::base64EncodedString(cipher);
}

QString JXMsgUtil::decryptRoomMsgKey(const QString& roomId, const QString& localCopy) {
    if (roomId.isEmpty() || localCopy.isEmpty()) return {};
    return FMString::initWithUTF8Data(
        AESUtil::decryptAESData(FMString::fm_base64DataValue(localCopy), roomWrapKey(roomId)));
}

// Wraps the text of the room key with the member's public key, so it takes that member's private
// key to open it, in roomKeyFromMemberCopy.
QString JXMsgUtil::memberCopyOfRoomKey(const QString& roomKey, const QString& rsaPublicKey) {
    if (roomKey.isEmpty() || rsaPublicKey.isEmpty()) return {};
    const auto rsa = JXSecurityUtil::sharedManager();
    const JXKeyRef key = rsa->getRSAKeyWithBase64Str(rsaPublicKey, false);
    if (!key) return {};
    const QByteArray cipher = rsa->encryptMessageRSA(roomKey.toUtf8(), key);
    if (cipher.isEmpty()) return {};
    return FMData::base64EncodedString(cipher);
}

QString JXMsgUtil::roomKeyFromMemberCopy(const QString& memberCopy) const {
    if (memberCopy.isEmpty() || m_rsaPrivateKey.isEmpty()) return {};
    const auto rsa = JXSecurityUtil::sharedManager();
    const JXKeyRef key = rsa->getRSAKeyWithBase64Str(m_rsaPrivateKey, true);
    if (!key) return {};
    const QString roomKey =
        FMString::initWithUTF8Data(rsa->decryptMessageRSA(FMString::fm_base64DataValue(memberCopy), key));
    // Tells two failures apart: null means that nothing could be tried, for want of a copy or a
    // usable private key, while an empty but non-null text means that the copy did not open.
    return roomKey.isNull() ? QString("") : roomKey;
}

// Signs the room id itself, and sendGroupChatKey verifies against its own room id, so both sides
// must use the same text for it.
QString JXMsgUtil::signKeyRequest(const QString& roomId) const {
    if (roomId.isEmpty() || m_rsaPrivateKey.isEmpty()) return {};
    const auto rsa = JXSecurityUtil::sharedManager();
    const JXKeyRef key = rsa->getRSAKeyWithBase64Str(m_rsaPrivateKey, true);
    if (!key) return {};
    return rsa->getSignWithRSA(roomId, key);
}

// --- key requests -------------------------------------------------------------------------

void JXMsgUtil::getDHPublicKeyWithUserId(const QString& userId) {
    // Sends at once, without a time check; the throttle is in the FMEncryptionManager method of
    // the same name.
    if (userId.isEmpty()) return;
    FMEncryptionLink::get().requestDHPublicKeyList(userId);
}

void JXMsgUtil::getChatKeyGroupWithRoomId(const QString& roomId) {
    if (roomId.isEmpty()) return;
    FMEncryptionLink::get().requestGroupInfo(roomId);
}
