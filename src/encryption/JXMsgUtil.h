#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

class JXMessageObject;

// The signed-in user's end-to-end keys and the primitives the encryption modes
// and the room keys are built from.
//
// Each user has a secp256k1 pair (the "DH" pair, for ECDH with a peer) and a
// 1024-bit RSA pair (to hand room keys to group members). Public halves travel
// unwrapped; private halves are kept wrapped (FMEncryptionManager).
//
// Derived values: the ECDH secret with a peer (32 bytes, plain Base64); the
// content key of a message, MD5 of client API key + message id + key text (the
// secret's Base64, or the room key); the MAC, HMAC-MD5 of the Base64 content
// under sender + receiver + encrypt type + message id + Base64 of the content
// key. The ECDH secret of a peer key is computed once and kept for as long as
// the own private key stays the same: a page of messages from one peer parses
// the keys and derives the secret once.
//
// Runs on the main thread (the key fields and the queue take no lock); only
// the secret cache is guarded, for the few callers elsewhere.
class JXMsgUtil {
public:
    using MessagePtr = std::shared_ptr<JXMessageObject>;

    static std::shared_ptr<JXMsgUtil> sharedManager();
    // Puts another instance in place of the shared one. Several simulated
    // users share one process in the tests; the application never calls it.
    static void setSharedManager(std::shared_ptr<JXMsgUtil> manager);

    JXMsgUtil() = default;
    JXMsgUtil(const JXMsgUtil&) = delete;
    JXMsgUtil& operator=(const JXMsgUtil&) = delete;

    // --- own keys -----------------------------------------------------------------
    // The secp256k1 keys in both forms, kept in step: setting the bare form
    // rebuilds the PEM and the other way round.
    QString dhPrivatePem() const { return m_dhPrivatePem; }
    QString dhPrivateKey() const { return m_dhPrivateKey; }
    QString dhPublicPem() const { return m_dhPublicPem; }
    QString dhPublicKey() const { return m_dhPublicKey; }
    void setDhPrivatePem(const QString& pem);
    void setDhPrivateKey(const QString& key);
    void setDhPublicPem(const QString& pem);
    void setDhPublicKey(const QString& key);
    // RSA: plain Base64 of the PKCS#1 private key DER, and of the X.509
    // SubjectPublicKeyInfo DER (the form published to the service).
    QString rsaPrivateKey() const { return m_rsaPrivateKey; }
    QString rsaPublicKey() const { return m_rsaPublicKey; }
    void setRsaPrivateKey(const QString& key) { m_rsaPrivateKey = key; }
    void setRsaPublicKey(const QString& key) { m_rsaPublicKey = key; }

    // New pairs (registration, password reset). False when generation failed
    // (the keys then stay as they were).
    bool generatekeyPairsDH();
    bool generatekeyPairsRSA();

    // --- content keys, one-to-one content, MACs --------------------------------------
    // 16 bytes; empty unless both texts are non-empty.
    static QByteArray getMsgContentKeyWithMsgId(const QString& msgId, const QString& key);
    // The ECDH secret with the peer's bare secp256k1 public key (plain Base64);
    // empty when the own private key is missing or a key cannot be read.
    QString shareKeyWithPublicKey(const QString& peerPublicKey);
    // Plain Base64 of the AES ciphertext; null when no secret can be made.
    QString encryptContentWithPublicKey(const QString& publicKey, const QString& content, const QString& msgId);
    // Null when an argument is missing or there is no secret; the empty text
    // when decryption fails; null when the plaintext is not UTF-8.
    QString decryptContentWithPublicKey(const QString& publicKey, const QString& content, const QString& msgId);
    // Ids may be texts or numbers (taken as their decimal text). Null when the
    // MAC cannot be made.
    QString getChatMsgMacWithContent(const QString& content, const QVariant& fromUserId, const QVariant& toUserId,
                                     int isEncrypt, const QString& msgId, const QString& publicKey);
    // The receiver id is left out of the key when missing. randomKey: the
    // plain Base64 of the content key.
    static QString getRoomMsgMacWithContent(const QString& content, const QVariant& fromUserId,
                                            const QVariant& toUserId, int isEncrypt, const QString& msgId,
                                            const QString& randomKey);

    // --- room keys ---------------------------------------------------------------------
    // A new room key: a random UUID, lower case, without "-".
    static QString makeRoomKey();
    // The local copy of a room key, wrapped under MD5(client API key + room's
    // server id); null without a room id or key.
    static QString encryptRoomMsgKey(const QString& roomId, const QString& roomKey);
    // The room key of a local copy; the empty text when it does not unwrap,
    // null when the result is not UTF-8 or an argument is missing.
    static QString decryptRoomMsgKey(const QString& roomId, const QString& localCopy);
    // A member copy: plain Base64 of the room key RSA-encrypted under the
    // member's public key (X.509 Base64); empty when the key does not import.
    static QString memberCopyOfRoomKey(const QString& roomKey, const QString& rsaPublicKey);
    // The room key of a member copy under the own RSA private key; empty when
    // it does not decrypt.
    QString roomKeyFromMemberCopy(const QString& memberCopy) const;
    // The signature a key request (804) carries: the room's server id signed
    // with the own RSA private key; empty without one.
    QString signKeyRequest(const QString& roomId) const;

    // --- key requests (unthrottled; FMEncryptionManager throttles) ---------------------
    void getDHPublicKeyWithUserId(const QString& userId);
    void getChatKeyGroupWithRoomId(const QString& roomId);

    // --- failed verifications --------------------------------------------------------
    // Chat id (peer id or room jid) -> received messages whose MAC did not
    // verify or whose key was missing, as received.
    QHash<QString, QList<MessagePtr>> verifyFailedDic;
    // Chat ids whose key reply is awaited; the replies remove theirs.
    QStringList getDHListIds;
    // Queues a copy of a received message that failed verification and keeps
    // its received content and signature in the store until it verifies.
    void addVerifyFailedMessage(const QString& chatId, const MessagePtr& received);

    // --- replies of the key requests ---------------------------------------------------
    // The "authkeys/getDHMsgKeyList" reply data ("userId", "publicKeyList" of
    // {"key", "time"}): replaces the user's key history and verifies the
    // user's queued messages again; the queue entry goes 0.5 s later.
    void didReceiveDHPublicKeyList(const QVariantMap& data);
    // The "room/get" reply data as far as the room key goes: recovers this
    // member's copy ("member"."chatKeyGroup") or marks the key lost and asks
    // the room once (804); verifies the room's queued messages again.
    void didReceiveGroupInfo(const QVariantMap& data);

    // --- key notices -------------------------------------------------------------------
    // 803 (a user's new public keys), 805 (a room key answer) and 806 (wipe a
    // room's history); other types are ignored. Each is accepted only from a
    // sender entitled to send it.
    void newMsgCome(const MessagePtr& msg);

private:
    void verifyQueuedChatMessages(const QString& userId);
    void verifyRoomMessages(const QString& chatId, const QString& roomId, const QList<MessagePtr>& records,
                            bool fromStore);
    void notice803(const MessagePtr& msg, const QString& sender);
    void notice805(const MessagePtr& msg, const QString& sender);
    void notice806(const MessagePtr& msg, const QString& sender);
    void sendKeyRequest(const QString& roomJid, const QString& roomId);

    QString m_dhPrivatePem;
    QString m_dhPrivateKey;
    QString m_dhPublicPem;
    QString m_dhPublicKey;
    QString m_rsaPrivateKey;
    QString m_rsaPublicKey;

    std::mutex m_secretLock;
    QHash<QString, QString> m_secrets; // peer bare key -> secret (empty: none)
};
