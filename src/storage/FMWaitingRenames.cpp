/*
 * Holds one waiting rename per group as a JSON row, with the name the group had before it. Callers
 * keep() a rename as it comes, list the groups(), read each back with waiting(), and forget() it
 * once answered. The table is made on first use by ensureTable(), which each function calls before
 * its query. FMWaitingQuestions copies this table by its column names and then drops it, so a
 * change of columns here must be matched there.
 */
#include "storage/FMWaitingRenames.h"

#include "foundation/FMLog.h"
#include "storage/FDBDatabase.h"
#include "storage/JXMessageObject.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kTable = QStringLiteral("GroupRenameWaiting");

bool ensureTable() {
    const auto db = FDBDatabase::shared();
    if (db->isKnownTable(kTable)) return true;
    // "rename": the event's JSON form, as a conversation row keeps its last message.
    const bool ok = db->FDB_executeUpdate(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS GroupRenameWaiting (jid TEXT PRIMARY KEY NOT NULL, messageId TEXT NOT NULL, "
        "fromUserId TEXT NOT NULL, nameBefore TEXT, rename TEXT NOT NULL)"));
    // Marked as known only when the statement succeeded, so a failure is tried again at the next
    // call.
    if (ok) db->rememberTable(kTable);
    return ok;
}

// A bound null is SQL NULL: an empty text stays a text.
QString text(const QString& s) { return s.isNull() ? QString(QLatin1String("")) : s; }

} // namespace

namespace FMWaitingRenames {

bool keep(const QString& jid, const JXMessageObject& rename, const QString& nameBefore) {
    // A rename without a message id is refused, since forget() finds the row by that id.
    if (jid.isEmpty() || rename.messageId.isEmpty() || !ensureTable()) return false;
    const QString record = QString::fromUtf8(QJsonDocument(rename.toJSONObject()).toJson(QJsonDocument::Compact));
    // The jid is the primary key, so REPLACE leaves one row per group, with the newest rename's
    // id, sender and former name together.
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("INSERT OR REPLACE INTO GroupRenameWaiting (jid, messageId, fromUserId, nameBefore, rename) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {jid, rename.messageId, text(rename.fromUserId()), text(nameBefore), record});
}

std::optional<Waiting> waiting(const QString& jid) {
    if (jid.isEmpty() || !ensureTable()) return std::nullopt;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT nameBefore, rename FROM GroupRenameWaiting WHERE jid = ?"), {jid});
    // A failed query and a group without a row look the same to the caller.
    if (!rows || rows->isEmpty()) return std::nullopt;
    // Refers into `rows`, which has to live until the former name is read at the end.
    const QVariantMap& row = rows->first();
    const QJsonDocument record = QJsonDocument::fromJson(row.value(QStringLiteral("rename")).toString().toUtf8());
    // Text that does not parse and JSON of another shape, such as a list, both end here.
    if (!record.isObject()) {
        // Nothing to ask with: the row goes.
        qCWarning(lcStorage) << "a waiting group rename could not be read back";
        FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("DELETE FROM GroupRenameWaiting WHERE jid = ?"), {jid});
        return std::nullopt;
    }
    return Waiting{JXMessageObject::modelWithJSON<JXMessageObject>(record.object().toVariantMap()),
                   row.value(QStringLiteral("nameBefore")).toString()};
}

QStringList groups() {
    QStringList jids;
    if (!ensureTable()) return jids;
    FDBDatabase::shared()->FDB_enumerateQuery(QStringLiteral("SELECT jid FROM GroupRenameWaiting ORDER BY jid"), {},
                                              [&jids](const QVariantMap& row) {
                                                  jids << row.value(QStringLiteral("jid")).toString();
                                              });
    return jids;
}

bool renamed(const QString& jid, const QString& name) {
    if (jid.isEmpty() || !ensureTable()) return false;
    // An update and no insert: a group without a waiting rename gets no row from this.
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("UPDATE GroupRenameWaiting SET nameBefore = ? WHERE jid = ?"),
        {text(name), jid});
}

bool forget(const QString& jid, const JXMessageObject& rename) {
    if (jid.isEmpty() || !ensureTable()) return false;
    // With M1 kept and then M2 for the same group, a late forget of M1 matches no row and M2 goes
    // on waiting.
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("DELETE FROM GroupRenameWaiting WHERE jid = ? AND messageId = ? AND fromUserId = ?"),
        {jid, rename.messageId, text(rename.fromUserId())});
}

} // namespace FMWaitingRenames
