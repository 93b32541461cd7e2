#pragma once

#include "foundation/FMWiring.h"

#include <QString>

#include <functional>
#include <memory>

class JXMessageObject;

// What the message encryption asks of the parts above it: sending its control
// messages over the IM session, the key requests of the API, and telling the
// user of an outgoing message it refused. The session implements it; the
// fallback sends nothing, asks nothing and reports the refusal's text.
class FMEncryptionTransport {
public:
    using MessagePtr = std::shared_ptr<JXMessageObject>;

    virtual ~FMEncryptionTransport() = default;

    // Sends a message; roomName is the room's jid for a group message, empty
    // for a one-to-one message.
    virtual void sendMessage(const MessagePtr& msg, const QString& roomName);
    // "authkeys/getDHMsgKeyList": the reply goes to
    // JXMsgUtil::didReceiveDHPublicKeyList.
    virtual void requestDHPublicKeyList(const QString& userId);
    // "room/get": the reply goes to JXMsgUtil::didReceiveGroupInfo.
    virtual void requestGroupInfo(const QString& roomId);
    // "room/getMemberRsaPublicKey": `done` gets the member's RSA public key
    // (empty when the reply has none); never runs when nothing was asked.
    virtual void requestGroupMemberRsaPublicKey(const QString& roomId, const QString& userId,
                                                std::function<void(const QString& rsaPublicKey)> done);
    // "user/get": `done` runs once when the request ends, whatever its outcome
    // (at once when nothing is asked).
    virtual void requestUserInfo(const QString& userId, std::function<void()> done);
    // An outgoing message whose wire form the encryption refused (a key it
    // cannot use); the sender marks it failed itself.
    virtual void encryptionRefused(const MessagePtr& msg, const QString& error);

    static FMEncryptionTransport& fallback();
};

using FMEncryptionLink = FMWired<FMEncryptionTransport>;
