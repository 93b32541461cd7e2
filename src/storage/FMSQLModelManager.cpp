/*
 * Turns a model class or object into SQL text plus the values to bind; no statement is run here.
 * Table and key names come from the class's meta-object entries, and the columns from
 * getMapperList, which columnPlan wraps in a plan that writes the text and reads the model's
 * values. The insert and update builders all end in the two helpers below, while delete and search
 * need no plan. When a builder lacks a needed name or has no value to store, it returns an empty
 * statement, so check isEmpty before running one. The only state kept here is the column cache,
 * guarded by its mutex.
 */
#include "storage/FMSQLModelManager.h"

#include "storage/FDBModel.h"
#include "storage/FDBTableName.h"

#include <QHash>
#include <mutex>

namespace {

QString q(const QString& identifier) { return FDBTableName::quoted(identifier); }

// The update or insert of `plan`'s columns that hold a value.
FMSQLStatement updateStatement(const QString& table, const FMModel& model, const FDBColumnPlan& plan,
                               const QString& keyName, const QVariant& keyValue) {
    FDBColumnPlan::Values row = plan.values(model);
    // This test has to come before the key value is appended: afterwards the list would never be
    // empty, and a model with nothing to store would still produce an update.
    if (table.isEmpty() || row.values.isEmpty() || keyName.isEmpty()) return {};
    // Goes last because the bound values follow the order of the "?" marks. With two columns
    // holding "a" and 5 and the key value "k1", the list becomes "a", 5, "k1".
    row.values << keyValue;
    return {plan.updateText(table, row.present, keyName), row.values};
}

FMSQLStatement insertStatement(const QString& table, const FMModel& model, const FDBColumnPlan& plan) {
    const FDBColumnPlan::Values row = plan.values(model);
    if (table.isEmpty() || row.values.isEmpty()) return {};
    // The text is built from the same `present` columns the values were read for, which keeps
    // marks and values in step when a column without a value is left out.
    return {plan.insertText(table, row.present, FDBColumnPlan::OnConflict::Replace), row.values};
}

} // namespace

QString FMSQLModelManager::getTableName(const QMetaObject* cls) {
    if (!cls) return {};
    // Without the entry the class name is used, so renaming such a class also changes the table
    // its statements address.
    return FDBModel::classInfo(cls, "fmsql_tableName").value_or(QString::fromLatin1(cls->className()));
}

QString FMSQLModelManager::getKeyName(const QMetaObject* cls) {
    if (!cls) return {};
    return FDBModel::classInfo(cls, "fmsql_keyName").value_or(QString::fromLatin1(cls->className()));
}

QStringList FMSQLModelManager::getIgnoreList(const QMetaObject* cls) {
    return FDBModel::classInfoList(cls, "fmsql_ignorePropertyNameList");
}

QStringList FMSQLModelManager::getIvarList(const QMetaObject* cls) { return FDBColumnPlan::propertyNames(cls); }

// Returns the cached columns of a class, computing them on first use. The meta-object's address is
// the cache key.
QStringList FMSQLModelManager::getMapperList(const QMetaObject* cls) {
    if (!cls) return {};
    // Class-level and fixed: worked out once per class.
    static std::mutex lock;
    static QHash<const QMetaObject*, QStringList> cache;
    {
        // The lock is held only for the lookup and released before the columns are computed. Two
        // threads may therefore both compute a new class; each gets an equal list and the later
        // insert simply overwrites the earlier one.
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
    // A class that names its columns stores only those.
    if (FDBModel::classInfo(cls, "fmsql_onlyMapperPropertyNameList"))
        return FDBColumnPlan::mappedColumns(FDBModel::classInfoList(cls, "fmsql_onlyMapperPropertyNameList"), {});
    // Reached only without the "only" entry. When that entry exists, the ignore list is not
    // consulted at all.
    return FDBColumnPlan::mappedColumns(getIvarList(cls), getIgnoreList(cls));
}

std::shared_ptr<const FDBColumnPlan> FMSQLModelManager::columnPlan(const QMetaObject* cls) {
    // The plan takes its columns from the callback, so it follows the same rules as getMapperList.
    // The "FMSQL" argument names this mapper.
    return FDBColumnPlan::forClass(cls, "FMSQL", [cls] { return getMapperList(cls); });
}

QVariant FMSQLModelManager::transformValueType(const QVariant& value) { return FDBColumnPlan::storedForm(value); }

QVariant FMSQLModelManager::columnValue(const FMModel& model, const QString& column) {
    return FDBColumnPlan::storedValue(model, column);
}

QString FMSQLModelManager::getCreateTableSQL(const QMetaObject* cls) {
    return getCreateTableSQLWithTableName(getTableName(cls), cls);
}

QString FMSQLModelManager::getCreateTableSQLWithTableName(const QString& tableName, const QMetaObject* cls) {
    const QStringList columns = getMapperList(cls);
    // A null class ends here too, since getMapperList gives it no columns.
    if (tableName.isEmpty() || columns.isEmpty()) return {};
    const QString key = getKeyName(cls);
    // Each column adds its own leading comma after _id. Columns userId and name with key userId
    // give, quoting aside, "(_id INTEGER PRIMARY KEY AUTOINCREMENT , userId TEXT, name)".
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
    // The plan returned by columnPlan is a temporary, but it lives until the whole call has
    // finished, so the helper may use it by reference.
    return insertStatement(tableName, model, *columnPlan(model.modelMetaObject()));
}

FMSQLStatement FMSQLModelManager::getInsertSQL(const FMModel& model, const QStringList& insertKeys) {
    const QMetaObject* cls = model.modelMetaObject();
    // Builds a plan from `insertKeys` in place of the class's mapped columns.
    return insertStatement(getTableName(cls), model, *FDBColumnPlan::of(cls, insertKeys));
}

FMSQLStatement FMSQLModelManager::getUpdateSQL(const FMModel& model, const QString& keyName, const QVariant& keyValue) {
    return getUpdateSQLIntoTableName(getTableName(model.modelMetaObject()), model, keyName, keyValue);
}

FMSQLStatement FMSQLModelManager::getUpdateSQLIntoTableName(const QString& tableName, const FMModel& model,
                                                            const QString& keyName, const QVariant& keyValue) {
    return updateStatement(tableName, model, *columnPlan(model.modelMetaObject()), keyName, keyValue);
}

FMSQLStatement FMSQLModelManager::getUpdateSQL(const FMModel& model, const QString& keyName, const QVariant& keyValue,
                                               const QStringList& updateKeys) {
    const QMetaObject* cls = model.modelMetaObject();
    return updateStatement(getTableName(cls), model, *FDBColumnPlan::of(cls, updateKeys), keyName, keyValue);
}

FMSQLStatement FMSQLModelManager::getDeleteSQL(const QMetaObject* cls, const QString& keyName,
                                               const QVariant& keyValue) {
    return getDeleteSQLWithTableName(getTableName(cls), keyName, keyValue);
}

FMSQLStatement FMSQLModelManager::getDeleteSQLWithTableName(const QString& tableName, const QString& keyName,
                                                            const QVariant& keyValue) {
    // An empty key name yields no statement, never a delete without its condition.
    if (tableName.isEmpty() || keyName.isEmpty()) return {};
    // Both names go into one arg call, so a "%2" inside the table name is not mistaken for the
    // second placeholder.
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
