#pragma once

#include <QString>

struct sqlite3;

// Serials that move whenever rows of a table may have changed on the
// account connection: any inserted, updated or deleted row, a DROP or ALTER,
// a rollback, a new connection. A reader may keep what it read while the
// serial of its table stays (taking the serial before reading). Serials are
// unique in the process, whatever the connection.
namespace FDBChangeSerials {

// The table's serial; the connection's pending writes are settled first, as
// before any statement.
quint64 ofTable(const QString& tableName);

// Called by the connection's owner.
void watch(sqlite3* handle);
void tableChanged(const QString& tableName);
void everyTableChanged();

} // namespace FDBChangeSerials
