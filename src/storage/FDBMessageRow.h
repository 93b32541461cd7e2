#pragma once

#include "foundation/FMMessageKey.h"

#include <QString>
#include <QVariantList>

// The condition that picks one message's row out of its conversation's
// table: its id from its sender. The tables key by id alone; the sender
// column tells apart two senders' messages of one id (a missing sender and
// an empty one count as the same).
namespace FDBMessageRow {

// The sender's half, for a statement that names the id itself.
inline QString sender() { return QStringLiteral("ifnull(fromUserId,'')=?"); }
// The same against a value the statement names (a joined row's column).
inline QString senderIs(const QString& value) { return QStringLiteral("ifnull(fromUserId,'')=") + value; }
inline QString where() { return QStringLiteral("messageId=? AND ") + sender(); }

// What `where` binds, in its order.
inline QVariantList values(const QString& senderId, const QString& messageId) {
    return {messageId, senderId.isNull() ? QStringLiteral("") : senderId};
}
inline QVariantList values(const FMMessageKey& key) { return values(key.senderId, key.messageId); }

} // namespace FDBMessageRow
