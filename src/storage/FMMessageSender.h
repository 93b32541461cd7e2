#pragma once

#include "foundation/FMWiring.h"

#include <QString>
#include <memory>

class JXMessageObject;

// How the store sends what it makes itself (read receipts, forwarded copies):
// the IM session sits above the store and implements this. The fallback sends
// nothing.
class FMMessageSender {
public:
    virtual ~FMMessageSender() = default;

    // Sends `msg`; `roomName` is the group's jid for a group message, else empty.
    virtual void sendMessage(const std::shared_ptr<JXMessageObject>& msg, const QString& roomName);

    static FMMessageSender& fallback();
};

using FMSender = FMWired<FMMessageSender>;
