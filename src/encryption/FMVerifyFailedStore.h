#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The received form (content and MAC) of end-to-end messages that failed
// verification, kept in the account database until they verify. The stored
// message shows the placeholder instead, so without this a later key could
// never verify it again. Table "VerifyFailedContent", keyed by message id.
class FMVerifyFailedStore {
public:
    struct Received {
        QString content;
        QString signature;
    };
    // Keeps (or replaces) the received form of a message.
    static bool keep(const QString& messageId, const QString& chatId, const QString& content,
                     const QString& signature);
    static std::optional<Received> received(const QString& messageId);
    // Drops it once the message verified.
    static bool forget(const QString& messageId);
    // The ids of the messages of a conversation whose received form is kept.
    static QStringList messageIds(const QString& chatId);
    // Drops everything kept for a conversation (its history was wiped).
    static bool forgetChat(const QString& chatId);

    static constexpr const char* kTableName = "VerifyFailedContent";
};
