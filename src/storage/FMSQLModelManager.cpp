#include "storage/FMSQLModelManager.h"

#include "storage/FDBModel.h"
#include "storage/FDBTableName.h"

#include <QHash>
#include <QMetaProperty>
#include <mutex>

namespace {

QString q(const QString& identifier) { return FDBTableName::quoted(identifier); }

FMSQLStatement updateStatement(const QString& table, const FMModel& model, const QStringList& columns,
                               const QString& keyName, const QVariant& keyValue) {
    QStringList sets;
    QVariantList values;
    for (const QString& column : columns) {
        const QVariant v = FMSQLModelManager::columnValue(model, column);
        if (!v.isValid()) continue;
        sets << q(column) + QStringLiteral(" = ?");
        values << v;
    }
    if (table.isEmpty() || sets.isEmpty() || keyName.isEmpty()) return {};
    values << keyValue;
    return {QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?;").arg(q(table), sets.join(QStringLiteral(",")), q(keyName)),
            values};
}

FMSQLStatement insertStatement(const QString& table, const FMModel& model, const QStringList& columns) {
    QStringList names, marks;
    QVariantList values;
    for (const QString& column : columns) {
        const QVariant v = FMSQLModelManager::columnValue(model, column);
        if (!v.isValid()) continue;
        names << q(column);
        marks << QStringLiteral("?");
        values << v;
    }
    if (table.isEmpty() || names.isEmpty()) return {};
    return {QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3);")
                .arg(q(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
            values};
}

} // namespace

QString FMSQLModelManager::getTableName(const QMetaObject* cls) {
    if (!cls) return {};
    return FDBModel::classInfo(cls, "fmsql_tableName").value_or(QString::fromLatin1(cls->className()));
}

QString FMSQLModelManager::getKeyName(const QMetaObject* cls) {
    if (!cls) return {};
    return FDBModel::classInfo(cls, "fmsql_keyName").value_or(QString::fromLatin1(cls->className()));
}

QStringList FMSQLModelManager::getIgnoreList(const QMetaObject* cls) {
    return FDBModel::classInfoList(cls, "fmsql_ignorePropertyNameList");
}

QStringList FMSQLModelManager::getIvarList(const QMetaObject* cls) {
    QList<QStringList> perClass;
    for (const QMetaObject* mo = cls; mo; mo = mo->superClass()) {
        if (qstrcmp(mo->className(), "FMModel") == 0 || qstrcmp(mo->className(), "FDBModel") == 0) break;
        QStringList names;
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            QString n = QString::fromLatin1(mo->property(i).name());
            if (n.startsWith(QLatin1Char('_'))) n.remove(0, 1);
            names << n;
        }
        perClass.prepend(names);
    }
    QStringList out;
    for (const QStringList& names : perClass)
        for (const QString& n : names)
            if (!out.contains(n)) out << n;
    return out;
}

QStringList FMSQLModelManager::getMapperList(const QMetaObject* cls) {
    if (!cls) return {};
    // Class-level and fixed: worked out once per class.
    static std::mutex lock;
    static QHash<const QMetaObject*, QStringList> cache;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = cache.constFind(cls);
        if (it != cache.constEnd()) return it.value();
    }
    const QStringList columns = computeMapperList(cls);
    std::lock_guard<std::mutex> guard(lock);
    cache.insert(cls, columns);
    return columns;
}

QStringList FMSQLModelManager::computeMapperList(const QMetaObject* cls) {
    QStringList columns;
    if (FDBModel::classInfo(cls, "fmsql_onlyMapperPropertyNameList")) {
        columns = FDBModel::classInfoList(cls, "fmsql_onlyMapperPropertyNameList");
    } else {
        columns = getIvarList(cls);
        for (const QString& ignored : getIgnoreList(cls)) columns.removeAll(ignored);
    }
    columns.removeIf([](const QString& c) { return FDBTableName::isSecretColumn(c); });
    return columns;
}

QVariant FMSQLModelManager::transformValueType(const QVariant& value) {
    return FDBModel::FDB_storageValue(value);
}

QVariant FMSQLModelManager::columnValue(const FMModel& model, const QString& column) {
    if (column.isEmpty()) return {};
    const QMetaObject* mo = model.modelMetaObject();
    const int i = FDBModel::propertyIndexForColumn(mo, column);
    if (i < 0) return {};
    return transformValueType(mo->property(i).readOnGadget(&model));
}

QString FMSQLModelManager::getCreateTableSQL(const QMetaObject* cls) {
    return getCreateTableSQLWithTableName(getTableName(cls), cls);
}

QString FMSQLModelManager::getCreateTableSQLWithTableName(const QString& tableName, const QMetaObject* cls) {
    const QStringList columns = getMapperList(cls);
    if (tableName.isEmpty() || columns.isEmpty()) return {};
    const QString key = getKeyName(cls);
    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (_id INTEGER PRIMARY KEY AUTOINCREMENT ").arg(q(tableName));
    for (const QString& column : columns)
        sql += QStringLiteral(", ") + q(column) + (column == key ? QStringLiteral(" TEXT") : QString());
    sql += QLatin1Char(')');
    return sql;
}

FMSQLStatement FMSQLModelManager::getInsertSQL(const FMModel& model) {
    return getInsertSQLWithTableName(getTableName(model.modelMetaObject()), model);
}

FMSQLStatement FMSQLModelManager::getInsertSQLWithTableName(const QString& tableName, const FMModel& model) {
    return insertStatement(tableName, model, getMapperList(model.modelMetaObject()));
}

FMSQLStatement FMSQLModelManager::getInsertSQL(const FMModel& model, const QStringList& insertKeys) {
    return insertStatement(getTableName(model.modelMetaObject()), model, insertKeys);
}

FMSQLStatement FMSQLModelManager::getUpdateSQL(const FMModel& model, const QString& keyName, const QVariant& keyValue) {
    return getUpdateSQLIntoTableName(getTableName(model.modelMetaObject()), model, keyName, keyValue);
}

FMSQLStatement FMSQLModelManager::getUpdateSQLIntoTableName(const QString& tableName, const FMModel& model,
                                                            const QString& keyName, const QVariant& keyValue) {
    return updateStatement(tableName, model, getMapperList(model.modelMetaObject()), keyName, keyValue);
}

FMSQLStatement FMSQLModelManager::getUpdateSQL(const FMModel& model, const QString& keyName, const QVariant& keyValue,
                                               const QStringList& updateKeys) {
    return updateStatement(getTableName(model.modelMetaObject()), model, updateKeys, keyName, keyValue);
}

FMSQLStatement FMSQLModelManager::getDeleteSQL(const QMetaObject* cls, const QString& keyName,
                                               const QVariant& keyValue) {
    return getDeleteSQLWithTableName(getTableName(cls), keyName, keyValue);
}

FMSQLStatement FMSQLModelManager::getDeleteSQLWithTableName(const QString& tableName, const QString& keyName,
                                                            const QVariant& keyValue) {
    if (tableName.isEmpty() || keyName.isEmpty()) return {};
    return {QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(q(tableName), q(keyName)), {keyValue}};
}

FMSQLStatement FMSQLModelManager::getSearchSQL(const QMetaObject* cls, const QString& keyName,
                                               const QVariant& keyValue) {
    const QString table = getTableName(cls);
    if (table.isEmpty() || keyName.isEmpty()) return {};
    return {QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(q(table), q(keyName)), {keyValue}};
}

FMSQLStatement FMSQLModelManager::getSearchAllSQL(const QMetaObject* cls) {
    const QString table = getTableName(cls);
    if (table.isEmpty()) return {};
    return {QStringLiteral("SELECT * FROM %1").arg(q(table)), {}};
}
