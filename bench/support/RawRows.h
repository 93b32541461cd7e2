#pragma once

// The raw references' write: one prepared statement, every row bound and
// stepped in one transaction. A function of its own (not inlined) so that an
// instruction count can be taken of it alone.

#include "storage/FDBResultSet.h"

#include <QByteArray>
#include <QList>
#include <QVariantList>
#include <sqlite3.h>

[[gnu::noinline]] inline void writeRowsRaw(sqlite3* db, const QByteArray& sql, const QList<QVariantList>& rows) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const QVariantList& values : rows) {
        FDBResultSet::bindValues(stmt, values, nullptr);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(stmt);
}
