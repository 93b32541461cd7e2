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

const QString kReceivedFormTable = QStringLiteral("VerifyFailedContent");

bool flagValue(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return false;
    if (v.typeId() == QMetaType::QString) return v.toString().toLongLong() != 0 || v.toString() == "true";
    return v.toDouble() != 0;
}

bool ensureReceivedFormTable() {
    auto db = FDBDatabase::shared();
    if (db->isKnownTable(kReceivedFormTable)) return true;
    const bool ok = db->FDB_executeUpdate(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS VerifyFailedContent (messageId TEXT PRIMARY KEY NOT NULL, chatId TEXT, "
        "content TEXT, signature TEXT)"));
    if (ok) db->rememberTable(kReceivedFormTable);
    return ok;
}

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

bool FDBServer::keepReceivedForm(const QString& messageId, const QString& chatId, const QString& content,
                                 const QString& signature) {
    if (messageId.isEmpty() || content.isEmpty() || !ensureReceivedFormTable()) return false;
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("INSERT OR REPLACE INTO VerifyFailedContent (messageId, chatId, content, signature) "
                       "VALUES (?, ?, ?, ?)"),
        {messageId, chatId, content, signature.isNull() ? QString("") : signature});
}

std::optional<FDBServer::ReceivedForm> FDBServer::fetchReceivedForm(const QString& messageId) {
    if (messageId.isEmpty() || !ensureReceivedFormTable()) return std::nullopt;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT content, signature FROM VerifyFailedContent WHERE messageId = ?"), {messageId});
    if (!rows || rows->isEmpty()) return std::nullopt;
    return ReceivedForm{rows->first().value("content").toString(), rows->first().value("signature").toString()};
}

bool FDBServer::forgetReceivedForm(const QString& messageId) {
    if (messageId.isEmpty() || !ensureReceivedFormTable()) return false;
    return FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("DELETE FROM VerifyFailedContent WHERE messageId = ?"),
                                                    {messageId});
}

QStringList FDBServer::fetchReceivedFormIds(const QString& chatId) {
    QStringList ids;
    if (chatId.isEmpty() || !ensureReceivedFormTable()) return ids;
    FDBDatabase::shared()->FDB_enumerateQuery(QStringLiteral("SELECT messageId FROM VerifyFailedContent WHERE chatId = ?"),
                                              {chatId}, [&ids](const QVariantMap& row) {
                                                  ids << row.value(QStringLiteral("messageId")).toString();
                                              });
    return ids;
}

bool FDBServer::forgetReceivedFormsOfChat(const QString& chatId) {
    if (chatId.isEmpty() || !ensureReceivedFormTable()) return false;
    return FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("DELETE FROM VerifyFailedContent WHERE chatId = ?"),
                                                    {chatId});
}
