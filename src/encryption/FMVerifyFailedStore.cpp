#include "encryption/FMVerifyFailedStore.h"

#include "storage/FDBDatabase.h"

bool FMVerifyFailedStore::ensureTable() {
    auto db = FDBDatabase::shared();
    if (db->isKnownTable(kTableName)) return true;
    const bool ok = db->FDB_executeUpdate(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS VerifyFailedContent (messageId TEXT PRIMARY KEY NOT NULL, chatId TEXT, "
        "content TEXT, signature TEXT)"));
    if (ok) db->rememberTable(kTableName);
    return ok;
}

bool FMVerifyFailedStore::keep(const QString& messageId, const QString& chatId, const QString& content,
                               const QString& signature) {
    if (messageId.isEmpty() || content.isEmpty() || !ensureTable()) return false;
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("INSERT OR REPLACE INTO VerifyFailedContent (messageId, chatId, content, signature) "
                       "VALUES (?, ?, ?, ?)"),
        {messageId, chatId, content, signature.isNull() ? QString("") : signature});
}

std::optional<FMVerifyFailedStore::Received> FMVerifyFailedStore::received(const QString& messageId) {
    if (messageId.isEmpty() || !ensureTable()) return std::nullopt;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT content, signature FROM VerifyFailedContent WHERE messageId = ?"), {messageId});
    if (!rows || rows->isEmpty()) return std::nullopt;
    return Received{rows->first().value("content").toString(), rows->first().value("signature").toString()};
}

bool FMVerifyFailedStore::forget(const QString& messageId) {
    if (messageId.isEmpty() || !ensureTable()) return false;
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("DELETE FROM VerifyFailedContent WHERE messageId = ?"), {messageId});
}

bool FMVerifyFailedStore::forgetChat(const QString& chatId) {
    if (chatId.isEmpty() || !ensureTable()) return false;
    return FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("DELETE FROM VerifyFailedContent WHERE chatId = ?"),
                                                    {chatId});
}
