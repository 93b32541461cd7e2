/*
 * Stores records that wait for an answer as JSON rows and finds them again by kind and subject.
 * Each public function passes through ensureTable() first, which makes the table on first use and
 * moves the rows of the older rename table into it; when that fails they return false or an empty
 * list. keep() writes the record, waiting() rebuilds it, and forget() removes it by message id and
 * sender, so those two must not change while the record waits.
 */
#include "storage/FMWaitingQuestions.h"

#include "foundation/FMLog.h"
#include "storage/FDBDatabase.h"
#include "storage/JXMessageObject.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The SQL texts spell the table's name out, so a change here must be made in them too.
const QString kTable = QStringLiteral("WaitingQuestions");
// What builds before this table kept: one waiting rename per group.
const QString kRenamesBefore = QStringLiteral("GroupRenameWaiting");

bool ensureTable() {
    const auto db = FDBDatabase::shared();
    if (db->isKnownTable(kTable)) return true;
    // One transaction holds the creation, the copy and the drop, and the drop is tried only after
    // the copy succeeded, so a failed copy does not cost the old rows.
    const bool ok = db->FDB_inTransaction([&db] {
        // "record": the record's JSON form, as a conversation row keeps its last message.
        if (!db->FDB_executeUpdate(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS WaitingQuestions (kind INTEGER NOT NULL, subject TEXT NOT NULL, "
                "slot TEXT NOT NULL, messageId TEXT NOT NULL, fromUserId TEXT NOT NULL, nameBefore TEXT, "
                "record TEXT NOT NULL, PRIMARY KEY (kind, subject, slot))")))
            return false;
        // Without the old table, creation alone is enough. The literal 1 in the copy below is
        // Kind::GroupRename and must stay equal to it.
        if (!db->isExistTable(kRenamesBefore)) return true;
        // A rename waited per group, in the slot of its sender now.
        return db->FDB_executeUpdate(QStringLiteral(
                   "INSERT OR REPLACE INTO WaitingQuestions (kind, subject, slot, messageId, fromUserId, nameBefore, "
                   "record) SELECT 1, jid, fromUserId, messageId, fromUserId, nameBefore, rename "
                   "FROM GroupRenameWaiting")) &&
               db->FDB_executeUpdate(QStringLiteral("DROP TABLE GroupRenameWaiting"));
    });
    // Remembered only after success, so a failed attempt is made again at the next call.
    if (ok) db->rememberTable(kTable);
    return ok;
}

// A bound null is SQL NULL: an empty text stays a text.
QString text(const QString& s) { return s.isNull() ? QString(QLatin1String("")) : s; }

} // namespace

namespace FMWaitingQuestions {

bool keep(Kind kind, const QString& subject, const QString& slot, const JXMessageObject& record,
          const QString& nameBefore) {
    if (subject.isEmpty() || record.messageId.isEmpty() || !ensureTable()) return false;
    const QString json = QString::fromUtf8(QJsonDocument(record.toJSONObject()).toJson(QJsonDocument::Compact));
    // Replacing a slot deletes its row and inserts a new one with a higher rowid, which waiting()
    // sorts by: slots A and B, then A again, come back as B, A.
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("INSERT OR REPLACE INTO WaitingQuestions (kind, subject, slot, messageId, fromUserId, "
                       "nameBefore, record) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {int(kind), subject, text(slot), record.messageId, text(record.fromUserId()), text(nameBefore), json});
}

QList<Waiting> waiting(Kind kind, const QString& subject) {
    QList<Waiting> out;
    if (subject.isEmpty() || !ensureTable()) return out;
    const auto db = FDBDatabase::shared();
    bool unreadable = false;
    db->FDB_enumerateQuery(
        QStringLiteral("SELECT nameBefore, record FROM WaitingQuestions WHERE kind = ? AND subject = ? ORDER BY rowid"),
        {int(kind), subject}, [&](const QVariantMap& row) {
            const QJsonDocument record = QJsonDocument::fromJson(row.value(QStringLiteral("record")).toString().toUtf8());
            if (!record.isObject()) {
                unreadable = true;
                // Ends the callback for this row alone; the rows after it are still read, and the
                // delete waits until the query is done.
                return;
            }
            out << Waiting{JXMessageObject::modelWithJSON<JXMessageObject>(record.object().toVariantMap()),
                           row.value(QStringLiteral("nameBefore")).toString()};
        });
    if (unreadable) {
        // Nothing to ask with: those rows go.
        qCWarning(lcStorage) << "a waiting record could not be read back";
        // json_type raises an error on malformed text, so the CASE asks json_valid first and gives
        // NULL. IS NOT also matches NULL, where <> would not: the records "x" and "[1]" go, "{}"
        // stays.
        db->FDB_executeUpdate(QStringLiteral("DELETE FROM WaitingQuestions WHERE kind = ? AND subject = ? AND "
                                             "(CASE WHEN json_valid(record) THEN json_type(record) END) IS NOT 'object'"),
                              {int(kind), subject});
    }
    return out;
}

QStringList subjects(Kind kind) {
    QStringList out;
    if (!ensureTable()) return out;
    // DISTINCT, as a subject has one row for each of its slots.
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("SELECT DISTINCT subject FROM WaitingQuestions WHERE kind = ? ORDER BY subject"), {int(kind)},
        [&out](const QVariantMap& row) { out << row.value(QStringLiteral("subject")).toString(); });
    return out;
}

bool renamed(const QString& jid, const QString& name) {
    if (jid.isEmpty() || !ensureTable()) return false;
    // Updates the group's waiting renames in all slots, whoever sent them.
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("UPDATE WaitingQuestions SET nameBefore = ? WHERE kind = ? AND subject = ?"),
        {text(name), int(Kind::GroupRename), jid});
}

bool forget(Kind kind, const QString& subject, const JXMessageObject& record) {
    if (subject.isEmpty() || !ensureTable()) return false;
    // The sender goes through text() as in keep(), so a record without one matches its stored
    // empty text; a bound NULL would match nothing.
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("DELETE FROM WaitingQuestions WHERE kind = ? AND subject = ? AND messageId = ? AND "
                       "fromUserId = ?"),
        {int(kind), subject, record.messageId, text(record.fromUserId())});
}

} // namespace FMWaitingQuestions
