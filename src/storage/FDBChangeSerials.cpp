#include "storage/FDBChangeSerials.h"

#include "storage/FDBDatabase.h"

#include <QHash>
#include <algorithm>
#include <mutex>
// The row-change hook; the system library is built with it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

namespace {

struct Serials {
    std::mutex lock;
    quint64 last = 0;
    quint64 everyTable = 0;
    QHash<QString, quint64> tables; // by FDBChangeSerials::tableKey
    // The table the last row change named, as SQLite wrote it and as a key:
    // a run of rows of one table converts its name once.
    QByteArray lastName;
    QString lastKey;
};

Serials& serials() {
    static Serials s;
    return s;
}

void rowWillChange(void*, sqlite3*, int, const char*, const char* table, sqlite3_int64, sqlite3_int64) {
    if (!table) return;
    Serials& s = serials();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.lastName != table) {
        s.lastName = table;
        s.lastKey = FDBChangeSerials::tableKey(QString::fromUtf8(table));
    }
    s.tables.insert(s.lastKey, ++s.last);
}

void rolledBack(void*) { FDBChangeSerials::everyTableChanged(); }

} // namespace

namespace FDBChangeSerials {

quint64 ofTable(const QString& tableName) {
    FDBDatabase::shared()->settleBeforeStatement();
    Serials& s = serials();
    const QString key = tableKey(tableName);
    std::lock_guard<std::mutex> lock(s.lock);
    return std::max(s.everyTable, s.tables.value(key));
}

QString tableKey(const QString& tableName) {
    for (const QChar c : tableName)
        if (c.isUpper()) return tableName.toLower();
    return tableName;
}

void watch(sqlite3* handle) {
    // Unlike the plain update hook this one also sees rows replaced on a
    // conflict and keeps a DELETE without WHERE from skipping its rows.
    sqlite3_preupdate_hook(handle, &rowWillChange, nullptr);
    sqlite3_rollback_hook(handle, &rolledBack, nullptr);
    everyTableChanged();
}

void tableChanged(const QString& tableName) {
    Serials& s = serials();
    const QString key = tableKey(tableName);
    std::lock_guard<std::mutex> lock(s.lock);
    s.tables.insert(key, ++s.last);
}

void everyTableChanged() {
    Serials& s = serials();
    std::lock_guard<std::mutex> lock(s.lock);
    s.everyTable = ++s.last;
    s.tables.clear();
}

} // namespace FDBChangeSerials
