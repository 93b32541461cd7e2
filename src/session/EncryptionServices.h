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
    // The DH key list, room information and member RSA key endpoints are not
    // part of the client yet: those requests stay unanswered (the fallback).
};
