#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class JXMessageObject;

// What the message encryption needs from its neighbours: the server switch and
// the texts of the configuration, the typed password of the login, sending a
// control message over the IM session, the key requests of the API, the
// success overlay, and the message store. Each is plugged in at start-up by
// the part that owns it; until then the fallback noted below applies, so the
// encryption also runs on its own (tests, tools).
class FMEncryptionHooks {
public:
    using MessagePtr = std::shared_ptr<JXMessageObject>;

    // --- configuration --------------------------------------------------------
    // The server switch of end-to-end work. Fallback: the client configuration.
    static std::function<bool()>& isOpenSecureChat();
    // The localised text of a key. Fallback: the constants database.
    static std::function<QString(const QString& key)>& localizedText();
    // Seconds since 1970. Fallback: the system clock.
    static std::function<double()>& clock();

    // --- login ----------------------------------------------------------------
    // The password typed for this login (the unwrapping key of the service's
    // copies of the private keys) and its clearing. Fallback: a value held here.
    static std::function<QString()>& temporaryPWD();
    static std::function<void(const QString&)>& setTemporaryPWD();
    // The own nickname (the user default "myUserNickname" as fallback).
    static std::function<QString()>& myNickname();

    // --- IM session -----------------------------------------------------------
    // Sends a message; roomName is the room's jid for a group message, empty
    // for a one-to-one message. Fallback: nothing is sent.
    static std::function<void(const MessagePtr& msg, const QString& roomName)>& sendMessage();

    // --- API requests -----------------------------------------------------------
    // "authkeys/getDHMsgKeyList": the endpoint hands its reply to
    // JXMsgUtil::didReceiveDHPublicKeyList.
    static std::function<void(const QString& userId)>& requestDHPublicKeyList();
    // "room/get": the endpoint hands its reply to JXMsgUtil::didReceiveGroupInfo.
    static std::function<void(const QString& roomId)>& requestGroupInfo();
    // "room/getMemberRsaPublicKey": answers the member's RSA public key (the
    // empty text when the reply has none).
    static std::function<void(const QString& roomId, const QString& userId,
                              std::function<void(const QString& rsaPublicKey)> done)>&
    requestGroupMemberRsaPublicKey();
    // "user/get": `done` runs when the request ends, whatever its outcome.
    static std::function<void(const QString& userId, std::function<void()> done)>& requestUserInfo();

    // --- UI -------------------------------------------------------------------
    // The success overlay. Fallback: a console line.
    static std::function<void(const QString& text)>& showSuccess();
    // An outgoing message the encryption refused to let out (its wire form
    // is empty): the sender marks it failed. Fallback: the text is shown.
    static std::function<void(const MessagePtr& msg, const QString& error)>& encryptionRefused();

    // --- message store ----------------------------------------------------------
    // Stores a new message in its conversation's table; false when not stored.
    static std::function<bool(const MessagePtr& msg)>& insertMessage();
    // Writes the message's content and its failed-verification flag.
    static std::function<void(const MessagePtr& msg)>& updateMessage();
    // Brings the message's conversation row up to date from it.
    static std::function<void(const MessagePtr& msg)>& updateUserLastMessage();
    // The stored message of that id in the conversation's table, or null.
    static std::function<MessagePtr(const QString& msgId, const QString& chatId)>& getMsgWithMsgId();
    // Writes the message's `generalMark`.
    static std::function<void(const MessagePtr& msg)>& updateGeneralMark();
    // The conversation's stored messages that failed verification.
    static std::function<QList<MessagePtr>(const QString& chatId)>& fetchVerifySignatureFailedMessageList();
    // The conversation's newest stored message that did not fail verification.
    static std::function<MessagePtr(const QString& chatId)>& fetchNotVerifySignatureFailedLastMsg();
    // Marks every message of the conversation deleted.
    static std::function<void(const QString& chatId)>& deleteAllMsg();

    // --- rooms ------------------------------------------------------------------
    // The role of a user in a room (1 owner, 2 administrator, 3 member, 4
    // invisible), nothing when the user is not a member of the room.
    static std::function<std::optional<int>(const QString& roomJid, const QString& userId)>& groupMemberRole();

    // Convenience readers with the fallbacks applied.
    static bool secureChatOn();
    static QString localized(const QString& key);
    static double now();
    // The user default "myUserId".
    static QString myUserId();

    // Puts every hook back to its fallback (tests).
    static void resetAll();
};
