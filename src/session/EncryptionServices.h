#pragma once

#include "encryption/FMEncryptionTransport.h"

// The message encryption's way out of the client: control messages over the
// IM session and the key requests of the API. The application installs one
// as the FMEncryptionTransport while it runs.
class EncryptionServices : public FMEncryptionTransport {
public:
    // The key holder starts listening for key notices.
    EncryptionServices();

    void sendMessage(const MessagePtr& msg, const QString& roomName) override;
    // "user/get".
    void requestUserInfo(const QString& userId, std::function<void()> done) override;
    // "authkeys/getDHMsgKeyList": the reply re-verifies the user's held messages.
    void requestDHPublicKeyList(const QString& userId) override;
    // "room/getMemberRsaPublicKey": the key is stored on the member's row.
    void requestGroupMemberRsaPublicKey(const QString& roomId, const QString& userId,
                                        std::function<void(const QString& rsaPublicKey)> done) override;
    // "room/get": its reply recovers this member's copy of the room key.
    void requestGroupInfo(const QString& roomId) override;
};
