#pragma once

#include "foundation/FMModelMapping.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBModel.h"
#include "storage/FDBResultSet.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Rows read straight into records. Before, each row became a map of all its
// columns and the record was filled from the map by property name. A plan,
// made once per record class and column list, gives each property the column
// the record's row mapping (FDB_setFromRow) would read it from - the first of
// its JSON names among the columns - so a row goes from the cursor into the
// record with no map and no name lookups.
//
// Only classes registered as mapping rows column by column take that road
// (the store's record classes are, see FDBRowPlan.cpp); a subclass is not
// included with its base. Every other class, and a row with columns that make
// a class reshape it, keeps the column map, so any record comes out exactly
// as before.
class FDBRowPlan {
public:
    // A class whose row mapping fills each property from one column (the
    // first of its JSON names among the columns), apart from what is named here.
    struct DirectRows {
        const QMetaObject* cls = nullptr;
        // FDBModel::FDB_decodeRow applies before the mapping (stored JSON of
        // list and map properties read back).
        bool decodeStoredJSON = true;
        // Rows with these columns map column by column (null: any).
        bool (*allowed)(const QStringList& columns) = nullptr;
        // Columns whose text the class's hook may rewrite or drop (false),
        // one column at a time, before the mapping.
        QStringList rewrittenColumns;
        bool (*rewrite)(const FDBModel& record, const QString& column, QVariant& value) = nullptr;
        // The hook after the mapping, handed the values of these columns in
        // this order (null: no such column).
        QStringList finishColumns;
        void (*finish)(FDBModel& record, const QVariant* const* values) = nullptr;
    };
    // Registers (or replaces) a class's promise.
    static void addDirectRows(const DirectRows& entry);

    // The plan for `proto`'s class and these result columns (shared).
    static std::shared_ptr<const FDBRowPlan> forColumns(const FDBModel& proto, const QStringList& columns);

    // Fills `record` (of the plan's class) from the statement's current row.
    void fill(FDBModel& record, sqlite3_stmt* row) const;

    // Whether rows go column by column (else through the column map).
    bool isDirect() const { return m_direct; }
    const QStringList& columns() const { return m_columns; }

    // The stored JSON text of a list or map property read back as a list or
    // map (FDBModel::FDB_decodeRow's rule for one value); anything else as it is.
    static QVariant decodeStoredJSON(const QVariant& value);

    enum class Kind { Text, Bool, Double, LongLong, Int, Variant, Other };
    struct Slot {
        int column = -1;
        FMModelMapping::PropertyWriter writer;
        Kind kind = Kind::Other;
        bool decodeJSON = false; // stored as the JSON text of a list or map property
        bool rewritten = false;  // a text the class's row hook may rewrite or drop
        QString name;            // the column's name
    };

private:
    bool m_direct = false;
    QStringList m_columns;
    QList<Slot> m_slots;
    DirectRows m_class;
    QList<int> m_finishColumns; // per finish column, its index or -1
};

// Queries whose rows become records of one class, each filled as it is read.
namespace FDBRows {

// Runs the query on the account connection (a statement of its own, like a
// cursor) and hands over each row with the plan for `proto`'s class. false
// when there is no connection or the statement fails.
bool step(const QString& sql, const QVariantList& values, const FDBModel& proto,
          const std::function<void(const FDBRowPlan&, sqlite3_stmt*, const FDBResultSet&)>& row);

// Each row of the query as a new record of T, with the cursor positioned on
// that row for the columns a caller reads itself.
// Finalizes the prepared statements kept for reuse (the connection closes).
void clearStatements();

template <class T>
bool enumerate(const QString& sql, const QVariantList& values,
               const std::function<void(std::shared_ptr<T>, const FDBResultSet&)>& each) {
    static_assert(std::is_base_of_v<FDBModel, T>, "rows become records of the first mapper's classes");
    const T proto;
    return step(sql, values, proto, [&](const FDBRowPlan& plan, sqlite3_stmt* stmt, const FDBResultSet& cursor) {
        auto record = std::make_shared<T>();
        plan.fill(*record, stmt);
        if (each) each(std::move(record), cursor);
    });
}

template <class T>
QList<std::shared_ptr<T>> read(const QString& sql, const QVariantList& values = {}) {
    QList<std::shared_ptr<T>> out;
    enumerate<T>(sql, values, [&out](std::shared_ptr<T> record, const FDBResultSet&) { out.append(std::move(record)); });
    return out;
}

} // namespace FDBRows
