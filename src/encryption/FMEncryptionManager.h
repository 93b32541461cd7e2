#pragma once

#include "foundation/FMSingleton.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class JXMessageObject;
class QObject;
class FMUserModel;
class FMStoreDecryptor;

// The one place that applies a conversation's encryption mode (0 plain, 1
// 3DES, 2 AES, 3 end-to-end) to messages and previews, answers group key
// requests, and keeps the user's private keys on the device.
//
// Device copies of the private keys live in the system keychain, wrapped
// under a random key that is itself a keychain item of the account; nothing
// secret goes to the user defaults or the log.
class FMEncryptionManager : public FMSingleton {
    Q_GADGET
    FM_ACCOUNT_SINGLETON(FMEncryptionManager)
public:
    using MessagePtr = std::shared_ptr<JXMessageObject>;

    enum EncryptType { EncryptTypeNone = 0, EncryptTypeDES3 = 1, EncryptTypeAES = 2, EncryptTypeEndToEnd = 3 };

    // What the store reads made readable by these modes; the application
    // installs it as the store's FMStoreDecryptor.
    static FMStoreDecryptor& storeDecryptor();

    // --- modes --------------------------------------------------------------------
    // The copy that goes on the wire; `msg` is never changed. Null when the
    // message must not be sent at all (an end-to-end key that cannot be used):
    // `error` then gets the text to show, and the message counts as failed.
    static MessagePtr encryptMsg(const MessagePtr& msg, QString* error = nullptr);
    static MessagePtr encryptMsg(const MessagePtr& msg, bool isAgain, QString* error);
    // The copy the wire mapping sends: encryptMsg, and a refused message is
    // reported to FMEncryptionTransport::encryptionRefused.
    static MessagePtr encryptForWire(const MessagePtr& msg);
    // The message itself when there is nothing to decrypt, else a readable
    // copy (or one holding the placeholder and flagged, when verification
    // failed; its received form is kept until it verifies).
    static MessagePtr decryptMsg(const MessagePtr& msg);
    // The conversation row itself, or a copy whose preview is readable.
    static std::shared_ptr<FMUserModel> decryptFriendLastMsg(const std::shared_ptr<FMUserModel>& row);
    // Types that always travel plain: read receipts, call signalling, recall,
    // group key requests.
    static bool isNoEncryptMsg(int type);
    // Localised display name of a mode; null outside 0-3.
    static QString getNameWithEncryptType(int encryptType);
    // "[" + the localised "密文消息" + "]": what a message shows that cannot be
    // read.
    static QString placeholder();

    // --- throttled key requests (at most one per id per 10 whole seconds) -------------
    void getDHPublicKeyWithUserId(const QString& userId);
    void getChatKeyGroupWithRoomId(const QString& roomId);
    // Id -> seconds since 1970 of its last request.
    QHash<QString, double> getKeyTimes;

    // --- group keys ------------------------------------------------------------------
    // Answers a key request (804) from a member of the room `room`: checks the
    // requester's signature over the room's server id with the requester's RSA
    // public key, then tells the room (805) and sends the requester a member
    // copy of the room key (805). The outcome is reported, not returned.
    static void sendGroupChatKey(const MessagePtr& request, const std::shared_ptr<FMUserModel>& room);
    // The "keys" parameter of creating a secret group: a new room key and the
    // creator's member copy. Empty when the own RSA public key is missing.
    struct NewRoomKeys {
        QString roomKey;
        QString keys; // JSON text {"<own id>": "<member copy>"}
    };
    static NewRoomKeys keysForNewSecretGroup();
    // The "keys" parameter of adding members: a member copy for every user
    // whose row holds an RSA public key (JSON text of an object; "{}" for
    // none). Empty when the switch is off or the room's key is not held.
    static QString keysForNewMembers(const QString& roomId, const QStringList& userIds);

    // --- key storage -----------------------------------------------------------------
    // Loads the own keys from the user-information reply of the signed-in
    // user: public keys from the reply, private keys from the device copies or
    // else from the service's copies (unwrapped with the typed password, which
    // is then cleared), writing the device copies. Nothing while the secure
    // chat switch is off. The keychain is read off the main thread: `done`
    // runs on the main thread once the keys are installed (at once when the
    // switch is off), unless `context` is gone by then.
    static void saveEncryptionKey(const QVariantMap& userInfo, QObject* context, std::function<void()> done);
    // The password digest the account requests send: MD5 (hex) of the AES
    // encryption of MD5(password) under MD5(password).
    static QString encryptPassword(const QString& password);
    // The service's copy of a private key (Base64 DER): AES under
    // MD5(password), plain Base64. Empty for a missing key or password.
    static QString wrapPrivateKeyForService(const QString& privateKeyBase64, const QString& password);
    // Keychain names of the device copies of one account.
    static QString devicePrivateKeyDHName(const QString& userId);
    static QString devicePrivateKeyRSAName(const QString& userId);
    static QString deviceWrapKeyName(const QString& userId);

private:
    FMEncryptionManager() = default;
};
