#pragma once

#include "storage/FDBDatabase.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"

#include <QMetaProperty>

#include <QSet>
#include <QString>
#include <QStringList>

// Deleting a message keeps its row as a tombstone: the id still blocks a
// re-delivered copy, and its time and sequence number keep paging and gap
// detection right. Everything that carries what was said or sent is erased
// with the flag, so a cleared or burnt message does not stay readable in the
// database file.
namespace FDBMessageErase {

// The columns such a delete erases (each a field of the message record).
inline const QStringList& erasedColumns() {
    static const QStringList columns = {"content",    "fileName",   "fileMD5",  "objectId", "signature",
                                        "location_x", "location_y", "fileSize", "timeLen"};
    return columns;
}

// The SET list of such a delete on `table` ("UPDATE <table> SET " +
// assignments(table) + ...), naming only the columns the table has.
inline QString assignments(const QString& table) {
    QSet<QString> present;
    if (const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}))
        for (const QVariantMap& row : *rows) present.insert(row.value(QStringLiteral("name")).toString());
    QStringList parts{QStringLiteral("isDelete=1")};
    for (const QString& column : erasedColumns())
        if (present.contains(column)) parts << column + QStringLiteral("=NULL");
    return parts.join(QLatin1Char(','));
}

// The same delete on a record held in memory: flagged, its erased fields
// null, as the store now keeps its row.
inline void erase(JXMessageObject& m) {
    m.isDelete = true;
    const QMetaObject* meta = m.modelMetaObject();
    for (const QString& column : erasedColumns())
        meta->property(meta->indexOfProperty(column.toLatin1().constData())).writeOnGadget(&m, QVariant());
}

// A conversation row whose last message is gone shows a blank preview (one
// space, type 1) until the next message; the copy of that message kept in
// `lastMessage` loses what it carried as well. Only the record is changed;
// the caller writes "type", "content" and "lastMessage".
inline void blankPreview(FMUserModel& row) {
    row.type = 1;
    row.content = QStringLiteral(" ");
    if (row.lastMessage.isEmpty()) return;
    for (const QString& column : erasedColumns()) row.lastMessage.remove(column);
    row.lastMessage.insert(QStringLiteral("type"), 1);
    row.lastMessage.insert(QStringLiteral("content"), QStringLiteral(" "));
}

} // namespace FDBMessageErase
