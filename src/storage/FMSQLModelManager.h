#pragma once

#include "foundation/FMModel.h"
#include "storage/FDBColumnPlan.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

// A statement text of the second mapper with the values to bind to its "?"
// parameters, in order. Values are never written into the text.
struct FMSQLStatement {
    QString sql;
    QVariantList values;
    bool isEmpty() const { return sql.isEmpty(); }
};

// Class-level builders of the second mapper's statements.
//
// A model class names its table and key through Q_CLASSINFO entries
// "fmsql_tableName" and "fmsql_keyName" (both default to the class name), and
// may give "fmsql_ignorePropertyNameList" or "fmsql_onlyMapperPropertyNameList"
// (comma-separated property names). Columns are chosen as the first mapper
// chooses them (FDBColumnPlan::mappedColumns).
class FMSQLModelManager {
public:
    static QString getTableName(const QMetaObject* cls);
    static QString getKeyName(const QMetaObject* cls);
    static QStringList getIgnoreList(const QMetaObject* cls);
    static QStringList getIvarList(const QMetaObject* cls);
    static QStringList getMapperList(const QMetaObject* cls);
    // The mapped columns as this mapper stores them (its one plan per class).
    static std::shared_ptr<const FDBColumnPlan> columnPlan(const QMetaObject* cls);
    // The stored form of a value; invalid for "none" (left out).
    static QVariant transformValueType(const QVariant& value);

    // "CREATE TABLE IF NOT EXISTS t (_id INTEGER PRIMARY KEY AUTOINCREMENT, ...)";
    // the key column, when mapped, is declared TEXT. Empty when the class maps
    // no column.
    static QString getCreateTableSQL(const QMetaObject* cls);
    static QString getCreateTableSQLWithTableName(const QString& tableName, const QMetaObject* cls);

    static FMSQLStatement getInsertSQL(const FMModel& model);
    static FMSQLStatement getInsertSQLWithTableName(const QString& tableName, const FMModel& model);
    static FMSQLStatement getInsertSQL(const FMModel& model, const QStringList& insertKeys);
    static FMSQLStatement getUpdateSQL(const FMModel& model, const QString& keyName, const QVariant& keyValue);
    static FMSQLStatement getUpdateSQLIntoTableName(const QString& tableName, const FMModel& model,
                                                    const QString& keyName, const QVariant& keyValue);
    static FMSQLStatement getUpdateSQL(const FMModel& model, const QString& keyName, const QVariant& keyValue,
                                       const QStringList& updateKeys);
    static FMSQLStatement getDeleteSQL(const QMetaObject* cls, const QString& keyName, const QVariant& keyValue);
    static FMSQLStatement getDeleteSQLWithTableName(const QString& tableName, const QString& keyName,
                                                    const QVariant& keyValue);
    static FMSQLStatement getSearchSQL(const QMetaObject* cls, const QString& keyName, const QVariant& keyValue);
    static FMSQLStatement getSearchAllSQL(const QMetaObject* cls);

    static QStringList computeMapperList(const QMetaObject* cls);
    // The model's value of a mapped column (through its property).
    static QVariant columnValue(const FMModel& model, const QString& column);
};
