#pragma once

// The raw references' write: one prepared statement, every row bound and
// stepped in one transaction. A function of its own (not inlined) so that an
// instruction count can be taken of it alone.

#include "storage/FDBResultSet.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariantList>
#include <sqlite3.h>

// The account connection's journal and sync settings: a commit of the same
// rows then writes and syncs what the store's commit does (the log, and the
// pages copied back when it checkpoints) rather than the file alone.
inline void useAccountJournal(sqlite3* db) {
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
}

// A reference's database file and its log, gone before a run of its own.
inline void removeRawDatabase(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
}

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
