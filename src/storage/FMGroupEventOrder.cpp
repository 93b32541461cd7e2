/*
 * Remembers, per group and setting, the time of the event last accepted, and turns away events
 * dated earlier. The comparison and the write are separate statements, so they hold together only
 * inside the caller's transaction.
 */
#include "storage/FMGroupEventOrder.h"

#include "storage/FDBDatabase.h"
#include "storage/FDBModel.h"

namespace {

const QString kTable = QStringLiteral("GroupEventOrder");

bool ensureTable() {
    if (FDBModel::tableExists(kTable)) return true;
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("CREATE TABLE IF NOT EXISTS GroupEventOrder (jid TEXT NOT NULL, setting TEXT NOT NULL, "
                       "time REAL NOT NULL, PRIMARY KEY (jid, setting))"));
}

} // namespace

namespace FMGroupEventOrder {

bool takes(const QString& jid, const QString& setting, double time) {
    // With no group or setting there is no row to compare against: the event passes and no time is
    // kept.
    if (jid.isEmpty() || setting.isEmpty()) return true;
    const auto db = FDBDatabase::shared();
    if (FDBModel::tableExists(kTable)) {
        const auto rows = db->FDB_executeQuery(
            QStringLiteral("SELECT time FROM GroupEventOrder WHERE jid = ? AND setting = ?"), {jid, setting});
        // A failed read refuses the event, since a newer time may be stored.
        if (!rows) return false;
        // Told at the same time: no order between them, the later read takes it.
        if (!rows->isEmpty() && rows->first().value(QStringLiteral("time")).toDouble() > time) return false;
    }
    // With 100 stored, 99 was refused above; 100 or 101 replaces the row.
    return ensureTable() &&
           db->FDB_executeUpdate(
               QStringLiteral("INSERT OR REPLACE INTO GroupEventOrder (jid, setting, time) VALUES (?, ?, ?)"),
               {jid, setting, time});
}

} // namespace FMGroupEventOrder
