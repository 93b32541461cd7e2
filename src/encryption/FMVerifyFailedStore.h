#pragma once

#include "foundation/FMMessageKey.h"

#include <QList>
#include <QString>
#include <optional>

// The received form (content and MAC) of end-to-end messages that failed
// verification, kept in the account database until they verify. The stored
// message shows the placeholder instead, so without this a later key could
// never verify it again. One form per message: its conversation, sender and
// id (two senders may use one id, in one conversation or two).
class FMVerifyFailedStore {
public:
    struct Received {
        QString content;
        QString signature;
    };
    // Keeps (or replaces) the received form of a message.
    static bool keep(const FMMessageKey& message, const QString& content, const QString& signature);
    static std::optional<Received> received(const FMMessageKey& message);
    // Drops it once the message verified.
    static bool forget(const FMMessageKey& message);
    // The messages of a conversation whose received form is kept.
    static QList<FMMessageKey> messages(const QString& chatId);
    // Drops everything kept for a conversation (its history was wiped).
    static bool forgetChat(const QString& chatId);
};
