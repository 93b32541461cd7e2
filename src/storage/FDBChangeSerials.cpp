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
    QHash<QString, quint64> tables; // by lower-cased name
};

Serials& serials() {
    static Serials s;
    return s;
}

void rowWillChange(void*, sqlite3*, int, const char*, const char* table, sqlite3_int64, sqlite3_int64) {
    if (table) FDBChangeSerials::tableChanged(QString::fromUtf8(table));
}

void rolledBack(void*) { FDBChangeSerials::everyTableChanged(); }

} // namespace

namespace FDBChangeSerials {

quint64 ofTable(const QString& tableName) {
    FDBDatabase::shared()->settleBeforeStatement();
    Serials& s = serials();
    std::lock_guard<std::mutex> lock(s.lock);
    return std::max(s.everyTable, s.tables.value(tableName.toLower()));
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
    std::lock_guard<std::mutex> lock(s.lock);
    s.tables.insert(tableName.toLower(), ++s.last);
}

void everyTableChanged() {
    Serials& s = serials();
    std::lock_guard<std::mutex> lock(s.lock);
    s.everyTable = ++s.last;
    s.tables.clear();
}

} // namespace FDBChangeSerials
