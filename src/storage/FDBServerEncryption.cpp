// What the message encryption reads and keeps in the account database: the
// key columns of conversation rows, group roles, and the received form of
// messages that failed verification.

#include "storage/FDBServer.h"

#include "storage/FDBChangeSerials.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBModel.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/FMUserModel.h"


namespace {

// The received forms, one per message: its conversation, sender and id.
const QString kReceivedFormTable = QStringLiteral("VerifyFailedForm");
// Where databases written before kept them by message id alone.
const QString kFormsByIdTable = QStringLiteral("VerifyFailedContent");

bool flagValue(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return false;
    if (v.typeId() == QMetaType::QString) return v.toString().toLongLong() != 0 || v.toString() == "true";
    return v.toDouble() != 0;
}

// The senders of the stored messages a form kept by id alone belongs to:
// those of that id in its conversation the store holds as failed, else the
// only message of that id there. Several failed ones each take it, as the
// read by id gave it to each (the check of the form tells which it is).
QStringList sendersOfFormKeptById(FDBDatabase& db, const QString& chatId, const QString& messageId) {
    const QString table = FDBTableName::messageTable(chatId);
    if (table.isEmpty() || !db.isExistTable(table)) return {};
    QStringList failed, all;
    // Every column: a table older than the flag has none to read.
    db.FDB_enumerateQuery(QStringLiteral("SELECT * FROM %1 WHERE messageId = ? AND isDelete = 0")
                              .arg(FDBTableName::quoted(table)),
                          {messageId}, [&](const QVariantMap& row) {
                              const QString sender = row.value(QStringLiteral("fromUserId")).toString();
                              all << sender;
                              if (flagValue(row.value(QStringLiteral("isVerifySignatureFailed")))) failed << sender;
                          });
    if (!failed.isEmpty()) return failed;
    return all.size() == 1 ? all : QStringList();
}

// A database that kept the forms by message id alone: each moves to the
// message it belongs to, and the old table goes. A form no stored message
// holds any more has nothing left to verify.
bool moveFormsKeptById(FDBDatabase& db) {
    if (!db.isExistTable(kFormsByIdTable)) return true;
    const auto rows = db.FDB_executeQuery(QStringLiteral("SELECT messageId, chatId, content, signature FROM %1")
                                              .arg(FDBTableName::quoted(kFormsByIdTable)));
    if (!rows) return false;
    for (const QVariantMap& row : *rows) {
        const QString id = row.value(QStringLiteral("messageId")).toString();
        const QString chatId = row.value(QStringLiteral("chatId")).toString();
        if (id.isEmpty() || chatId.isEmpty()) continue;
        for (const QString& sender : sendersOfFormKeptById(db, chatId, id))
            if (!db.FDB_executeUpdate(
                    QStringLiteral("INSERT OR IGNORE INTO VerifyFailedForm (chatId, senderId, messageId, content, "
                                   "signature) VALUES (?, ?, ?, ?, ?)"),
                    {chatId, sender, id, row.value(QStringLiteral("content")).toString(),
                     row.value(QStringLiteral("signature")).toString()}))
                return false;
    }
    return db.deleteTable(kFormsByIdTable);
}

bool ensureReceivedFormTable() {
    auto db = FDBDatabase::shared();
    if (db->isKnownTable(kReceivedFormTable)) return true;
    const bool ok = db->FDB_inTransaction([&] {
        return db->FDB_executeUpdate(
                   QStringLiteral("CREATE TABLE IF NOT EXISTS VerifyFailedForm (chatId TEXT NOT NULL, senderId TEXT "
                                  "NOT NULL, messageId TEXT NOT NULL, content TEXT, signature TEXT, "
                                  "PRIMARY KEY (chatId, senderId, messageId))")) &&
               moveFormsKeptById(*db);
    });
    if (ok) db->rememberTable(kReceivedFormTable);
    return ok;
}

// The key's columns as the table holds them (a missing sender is the empty one).
QVariantList keyValues(const FMMessageKey& message) {
    return {message.conversationId, message.senderId.isNull() ? QStringLiteral("") : message.senderId,
            message.messageId};
}

bool isWhole(const FMMessageKey& message) { return !message.messageId.isEmpty() && !message.conversationId.isEmpty(); }

} // namespace

namespace {

std::optional<FDBServer::EncryptionKeyRow> readEncryptionKeyRow(const QString& userId) {
    static const QString table = FDBSharedTables::friendTableName();
    if (!FDBModel::tableExists(table)) return std::nullopt;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT userId, roomId, encryptType, isSecretGroup, isLostChatKeyGroup, chatKeyGroup, "
                       "dhMsgPublicKey FROM %1 WHERE userId = ? LIMIT 1")
            .arg(FDBTableName::quoted(table)),
        {userId});
    if (!rows || rows->isEmpty()) return std::nullopt;
    const QVariantMap& r = rows->first();
    FDBServer::EncryptionKeyRow row;
    row.userId = r.value(QStringLiteral("userId")).toString();
    row.roomId = r.value(QStringLiteral("roomId")).toString();
    row.encryptType = uint(r.value(QStringLiteral("encryptType")).toLongLong());
    row.isSecretGroup = flagValue(r.value(QStringLiteral("isSecretGroup")));
    row.isLostChatKeyGroup = flagValue(r.value(QStringLiteral("isLostChatKeyGroup")));
    row.chatKeyGroup = r.value(QStringLiteral("chatKeyGroup")).toString();
    row.dhMsgPublicKey = r.value(QStringLiteral("dhMsgPublicKey")).toString();
    FMUserModel shape; // the one rule of what a group row is
    shape.userId = row.userId;
    shape.roomId = row.roomId;
    row.isGroup = shape.isGroup();
    return row;
}

} // namespace

std::optional<FDBServer::EncryptionKeyRow> FDBServer::fetchEncryptionKeyRow(const QString& userId) {
    if (userId.isEmpty()) return std::nullopt;
    // Every message sent asks for its conversation's key row.
    static FDBKeptByTable<std::optional<EncryptionKeyRow>> kept(FDBSharedTables::friendTableName());
    return kept.value(userId, readEncryptionKeyRow);
}

std::optional<int> FDBServer::fetchGroupMemberRole(const QString& roomJid, const QString& userId) {
    const auto room = fetchEncryptionKeyRow(roomJid);
    if (!room || userId.isEmpty()) return std::nullopt;
    const QString table = FDBTableName::groupMemberTable(room->roomId);
    if (table.isEmpty() || !FDBModel::tableExists(table)) return std::nullopt;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT role FROM %1 WHERE userId = ? LIMIT 1").arg(FDBTableName::quoted(table)), {userId});
    if (!rows || rows->isEmpty()) return std::nullopt;
    const QVariant role = rows->first().value(QStringLiteral("role"));
    if (!role.isValid() || role.isNull()) return std::nullopt;
    bool ok = false;
    const int value = role.toString().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

bool FDBServer::keepReceivedForm(const FMMessageKey& message, const QString& content, const QString& signature) {
    if (!isWhole(message) || content.isEmpty() || !ensureReceivedFormTable()) return false;
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("INSERT OR REPLACE INTO VerifyFailedForm (chatId, senderId, messageId, content, signature) "
                       "VALUES (?, ?, ?, ?, ?)"),
        keyValues(message) + QVariantList{content, signature.isNull() ? QString("") : signature});
}

std::optional<FDBServer::ReceivedForm> FDBServer::fetchReceivedForm(const FMMessageKey& message) {
    if (!isWhole(message) || !ensureReceivedFormTable()) return std::nullopt;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral(
            "SELECT content, signature FROM VerifyFailedForm WHERE chatId = ? AND senderId = ? AND messageId = ?"),
        keyValues(message));
    if (!rows || rows->isEmpty()) return std::nullopt;
    return ReceivedForm{rows->first().value("content").toString(), rows->first().value("signature").toString()};
}

bool FDBServer::forgetReceivedForm(const FMMessageKey& message) {
    if (!isWhole(message) || !ensureReceivedFormTable()) return false;
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("DELETE FROM VerifyFailedForm WHERE chatId = ? AND senderId = ? AND messageId = ?"),
        keyValues(message));
}

QList<FMMessageKey> FDBServer::fetchReceivedFormKeys(const QString& chatId) {
    QList<FMMessageKey> keys;
    if (chatId.isEmpty() || !ensureReceivedFormTable()) return keys;
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("SELECT senderId, messageId FROM VerifyFailedForm WHERE chatId = ?"), {chatId},
        [&](const QVariantMap& row) {
            keys.append({chatId, row.value(QStringLiteral("senderId")).toString(),
                         row.value(QStringLiteral("messageId")).toString()});
        });
    return keys;
}

bool FDBServer::forgetReceivedFormsOfChat(const QString& chatId) {
    if (chatId.isEmpty() || !ensureReceivedFormTable()) return false;
    return FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("DELETE FROM VerifyFailedForm WHERE chatId = ?"),
                                                    {chatId});
}
