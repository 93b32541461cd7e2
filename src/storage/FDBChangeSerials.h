#pragma once

#include <QHash>
#include <QString>
#include <mutex>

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

// The name a table is known by: in lower case (SQLite's names are not case
// sensitive), the name itself when it has no capitals.
QString tableKey(const QString& tableName);

// Called by the connection's owner.
void watch(sqlite3* handle);
void tableChanged(const QString& tableName);
void everyTableChanged();

} // namespace FDBChangeSerials

// Values read from one table, each kept by its key until the table's serial
// moves (then all are read again). Any thread.
template <class Value>
class FDBKeptByTable {
public:
    explicit FDBKeptByTable(QString table) : m_table(std::move(table)) {}

    template <class Read>
    Value value(const QString& key, Read read) {
        return value(serial(), key, read);
    }
    // The table's serial, taken before reading: once for several keys.
    quint64 serial() const { return FDBChangeSerials::ofTable(m_table); }
    template <class Read>
    Value value(quint64 serial, const QString& key, Read read) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (serial != m_serial || m_values.size() >= kMaxKept) {
                m_values.clear();
                m_serial = serial;
            }
            if (const auto it = m_values.constFind(key); it != m_values.cend()) return *it;
        }
        Value v = read(key);
        std::lock_guard<std::mutex> lock(m_lock);
        if (serial == m_serial) m_values.insert(key, v); // read before a change stays unkept
        return v;
    }

private:
    static constexpr qsizetype kMaxKept = 1024;
    const QString m_table;
    std::mutex m_lock;
    quint64 m_serial = 0; // serials are unique in the process, whatever the connection
    QHash<QString, Value> m_values;
};
