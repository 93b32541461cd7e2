#pragma once

#include "foundation/FMModel.h"
#include "storage/FDBColumnPlan.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

struct sqlite3_stmt;

// First model-to-table mapper: a model class is a table of the account
// database. Its properties (and those of its bases below FDBModel, five classes
// at most) are the columns, less the ignore list; the key column is the
// class's primary key. Every value travels as a bound parameter.
//
// Class-level hooks: give them as Q_CLASSINFO entries ("FDB_defaultTableName",
// "FDB_defaultPrimaryKey", "FDB_ignoreProperyNameList" as a comma-separated
// list) or override the virtual functions. Without hooks the table is named
// after the class and keyed by the row number "_FDBID".
//
// Column values take their stored form from FDBColumnPlan, which also builds
// the statements: "none" is left out of inserts and updates (an update never
// sets a column to NULL).
class FDBModel : public FMModel {
    Q_GADGET
    FM_MODEL(FDBModel)
    Q_PROPERTY(quint64 _FDBID MEMBER m_FDBID)
public:
    quint64 m_FDBID = 0; // the row number of a keyless class, once read back

    virtual QString FDB_defaultTableName() const;
    virtual QString FDB_defaultPrimaryKey() const;
    virtual QStringList FDB_ignoreProperyNameList() const;

    // This instance's table and key (from the class defaults until set).
    virtual QString FDB_tableName() const;
    void setFDB_tableName(const QString& name) { m_tableName = name; }
    QString FDB_primaryKey() const;
    void setFDB_primaryKey(const QString& key) { m_primaryKey = key; }
    // The column names, in property order (bases first).
    QStringList FDB_keysSet() const;

    virtual bool FDB_createTable();
    bool FDB_isExistTable(const QString& tableName) const;
    bool FDB_isExist() const;
    bool FDB_insert();
    bool FDB_update();
    bool FDB_updateWithKeys(const QStringList& keys);
    bool FDB_write();
    bool FDB_writeWithKeys(const QStringList& keys);
    // Like FDB_update, but the rows changed are those whose `column` holds
    // `value`; this instance's own row must exist first.
    bool FDB_updateWhereKey(const QString& column, const QVariant& value);
    virtual bool FDB_delete();
    QVariant FDB_valueForKey(const QString& column) const;
    // The stored form of every column, in FDB_keysSet() order (invalid for
    // "none"): what an insert or update writes.
    QVariantList FDB_columnValues() const;

    // One stored row, column by column of the class (FDB_keysSet() order),
    // each value exactly as SQLite holds it, packed in one buffer: a row of a
    // wide table costs one allocation, not one per column.
    class StoredRow {
    public:
        qsizetype columnCount() const { return m_columns; }

    private:
        friend class FDBModel;
        // Per column a type byte (0: the row has no such column, else
        // SQLITE_INTEGER, _FLOAT, _TEXT, _BLOB or _NULL), then 8 bytes for an
        // integer or real, or a 4-byte length and the bytes of a text or blob.
        QByteArray m_data;
        qsizetype m_columns = 0;
    };
    // Reads stored rows of a query's result for the columns of `proto`'s class;
    // made once per result column list.
    class StoredRowReader {
    public:
        StoredRowReader(const FDBModel& proto, const QStringList& resultColumns);
        StoredRow read(sqlite3_stmt* row) const;

    private:
        QList<int> m_positions; // per column of the class, its result index or -1
    };

    // For callers that read the table's stored keys in the same transaction,
    // so no existence query runs per record:
    // Inserts this record, its key known to be absent.
    bool FDB_insertNew();
    // Whether this record's key value is the one `stored` holds.
    bool FDB_isStoredRow(const StoredRow& stored) const;
    // The update FDB_update makes of the row `stored` was read from (still
    // current, and the only row of its key), writing only the columns whose
    // stored value would change: the row ends exactly as after FDB_update.
    // Nothing is written, and false comes back, when FDB_isStoredRow(stored)
    // does not hold.
    bool FDB_updateChanged(const StoredRow& stored);

    // Runs on the shared connection when this instance's table exists.
    std::optional<QList<QVariantMap>> FDB_executeQuery(const QString& sql, const QVariantList& values = {},
                                                       QString* error = nullptr);
    // Makes sure of the table, then runs the statement.
    bool FDB_executeUpdate(const QString& sql, const QVariantList& values = {}, QString* error = nullptr);

    // Fills this record from a table row; a subclass may normalise first.
    virtual void FDB_setFromRow(const QVariantMap& row) { setFromJSON(row); }

    // Rows of `table` whose `key` column equals `value`, as new records of T.
    // Nothing for an empty argument or a missing table; an empty list when no
    // row matched.
    template <class T>
    static std::optional<QList<std::shared_ptr<T>>> FDB_readFromTable(const QString& table, const QString& key,
                                                                      const QString& value);
    template <class T>
    static std::optional<QList<std::shared_ptr<T>>> FDB_readWhereKey(const QString& key, const QString& value) {
        T proto;
        return FDB_readFromTable<T>(proto.FDB_tableName(), key, value);
    }
    // The record whose primary key equals `value`, or null.
    template <class T>
    static std::shared_ptr<T> FDB_read(const QString& value) {
        T proto;
        const QString key = proto.FDB_primaryKey().isEmpty() ? QStringLiteral("_FDBID") : proto.FDB_primaryKey();
        const auto list = FDB_readFromTable<T>(proto.FDB_tableName(), key, value);
        return list && !list->isEmpty() ? list->first() : nullptr;
    }
    template <class T>
    static bool FDB_createTableOf() {
        T proto;
        return proto.FDB_createTable();
    }

    // Class-info hook of this class or its bases: the value, or nothing.
    static std::optional<QString> classInfo(const QMetaObject* mo, const char* name);
    static QStringList classInfoList(const QMetaObject* mo, const char* name);

    // A row as the JSON mapping should see it: the JSON texts of list and map
    // properties (how they are stored) parsed back, so they read back.
    static QVariantMap FDB_decodeRow(const QMetaObject* cls, const QVariantMap& row);
    // Whether a table exists (remembered once seen).
    static bool tableExists(const QString& table);

    using ColumnInfo = FDBColumnPlan::Column;
    // This mapper's columns of the record's class.
    std::shared_ptr<const FDBColumnPlan> columnPlan() const;

    // Inserts records into one table, each key known to be absent (what
    // FDB_insertNew does for one), for a caller writing many rows in one
    // transaction: the statement for a set of columns is prepared once and
    // each row's values are bound to it by position, so a row costs no
    // statement text and no value list. A record of another class or table
    // takes FDB_insertNew's road.
    class RowInserter {
    public:
        RowInserter(const FDBModel& proto, const QString& table);
        ~RowInserter();
        RowInserter(const RowInserter&) = delete;
        RowInserter& operator=(const RowInserter&) = delete;
        bool insert(FDBModel& record);

    private:
        struct Prepared {
            QByteArray present; // per column '1' when the statement binds it
            sqlite3_stmt* stmt = nullptr;
        };
        sqlite3_stmt* statementFor(FDBModel& record);

        const QMetaObject* m_class;
        QString m_table;
        std::shared_ptr<const FDBColumnPlan> m_plan;
        QList<ColumnInfo> m_columns;
        QList<Prepared> m_prepared;
        // One bound value in its stored form; a text's UTF-8 bytes lie in m_text.
        struct Bound {
            FDBColumnPlan::Cell cell;
            qsizetype at = 0, size = 0;
        };

        // One row's values, kept between rows for their room.
        QByteArray m_present;
        QList<Bound> m_cells;
        QByteArray m_text; // the row's texts as UTF-8, bound where they lie
    };

private:
    QList<ColumnInfo> columnInfo() const;
    QVariant columnValue(const ColumnInfo& column) const;
    bool insertRow();
    bool updateRow();
    bool updateRowWhere(const QString& where, const QVariant& keyValue, const char* what);
    bool updateColumns(const FDBColumnPlan& plan, const QVariantList& values, const QByteArray& present,
                       const QString& where, const QVariant& keyValue, const char* what);

    std::optional<QString> m_tableName;
    std::optional<QString> m_primaryKey;
};

template <class T>
std::optional<QList<std::shared_ptr<T>>> FDBModel::FDB_readFromTable(const QString& table, const QString& key,
                                                                     const QString& value) {
    static_assert(std::is_base_of_v<FDBModel, T>, "records of the first mapper derive from FDBModel");
    if (table.isEmpty() || key.isEmpty() || value.isEmpty()) return std::nullopt;
    if (!tableExists(table)) return std::nullopt;
    QList<std::shared_ptr<T>> out;
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(FDBTableName::quoted(table), FDBTableName::quoted(key)),
        {value}, [&out](const QVariantMap& row) {
            auto record = std::make_shared<T>();
            record->FDB_setFromRow(FDB_decodeRow(record->modelMetaObject(), row));
            out.append(std::move(record));
        });
    return out;
}
