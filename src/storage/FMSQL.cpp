/*
 * Maps models to SQLite tables and runs the statements on the shared FDBDatabase connection.
 * FMSQLModelManager supplies table names, key names and most of the SQL. For an upsert the table
 * is made sure of and the key read from the model, then rowExists() decides between an update and
 * an insert. Failure comes back as false, a null cursor or an invalid QVariant, so callers have to
 * check what they get. The static FDB_ functions hand FDBModel records to their own mapper and
 * take other models through the singleton.
 */
#include "storage/FMSQL.h"

#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"

#include "foundation/FMModelMapping.h"

#include <QHash>
#include <QMetaProperty>
#include <mutex>

namespace {
// Table and column names cannot be bound as parameters, so they are quoted into the text; values
// go through placeholders.
QString q(const QString& identifier) { return FDBTableName::quoted(identifier); }
} // namespace

sqlite3* FMSQL::fm_openDB() { return FDBDatabase::shared()->db(); }

std::unique_ptr<FDBResultSet> FMSQL::fm_executeQuery(const QString& sql, const QVariantList& values) {
    return FDBDatabase::shared()->executeQuery(sql, values);
}

bool FMSQL::fm_executeUpdate(const QString& sql, const QVariantList& values) {
    return FDBDatabase::shared()->FDB_executeUpdate(sql, values);
}

bool FMSQL::isExistTable(const QString& tableName) {
    return FDBDatabase::shared()->isExistTable(tableName);
}

bool FMSQL::fm_isExistTable(const QMetaObject* cls, bool autoCloseDB) {
    // The answer is taken before the connection may be closed, since the lookup needs it open.
    const bool exists = isExistTable(FMSQLModelManager::getTableName(cls));
    if (autoCloseDB) FDBDatabase::shared()->close();
    return exists;
}

// Makes sure of a table before it is used, trying the cheapest answer first: a table already
// recorded needs no query, a shared one is left to FDBSharedTables, and any other is looked up and
// created when missing. True means that the caller may go on with its statement.
bool FMSQL::createTableWithTableName(const QString& tableName, const QMetaObject* cls) {
    if (tableName.isEmpty() || !cls) return false;
    auto database = FDBDatabase::shared();
    if (database->isKnownTable(tableName)) return true;
    if (FDBSharedTables::isSharedTable(tableName))
        return FDBSharedTables::createIfNeeded(tableName, FMSQLModelManager::getMapperList(cls));
    // The key index is made only along with a new table; a table found already there is just
    // recorded.
    if (!database->isExistTable(tableName)) {
        const QString sql = FMSQLModelManager::getCreateTableSQLWithTableName(tableName, cls);
        if (sql.isEmpty() || !database->FDB_executeUpdate(sql)) return false; // not recorded: tried again next time
        // Every upsert looks its key up first.
        const QString key = FMSQLModelManager::getKeyName(cls);
        // A key that is not among the mapped columns gets no index, as the statement would name a
        // column the table lacks. A table t with key k gets the index t_k. The index only speeds
        // up lookups, so its result does not decide whether the table counts as made.
        if (FMSQLModelManager::getMapperList(cls).contains(key))
            database->FDB_executeUpdate(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                                            .arg(q(tableName + QLatin1Char('_') + key), q(tableName), q(key)));
    }
    database->rememberTable(tableName);
    return true;
}

bool FMSQL::fm_createTable(const QMetaObject* cls, bool) {
    return createTableWithTableName(FMSQLModelManager::getTableName(cls), cls);
}

bool FMSQL::deleteTable(const QString& tableName) {
    return FDBDatabase::shared()->deleteTable(tableName);
}

// Removes the rows but keeps the table and its index, unlike deleteTable().
bool FMSQL::deleteAll(const QString& tableName) {
    if (tableName.isEmpty()) return false;
    return fm_executeUpdate(QStringLiteral("DELETE FROM %1").arg(q(tableName)));
}

std::unique_ptr<FDBResultSet> FMSQL::searchAllFromTable(const QString& tableName) {
    if (tableName.isEmpty()) return nullptr;
    return fm_executeQuery(QStringLiteral("SELECT * FROM %1").arg(q(tableName)));
}

std::unique_ptr<FDBResultSet> FMSQL::searchFromTable(const QString& tableName, const QString& keyName,
                                                     const QVariant& keyValue) {
    // A null cursor means the query was not run, which differs from a cursor without rows; callers
    // test for it before stepping.
    if (tableName.isEmpty() || keyName.isEmpty()) return nullptr;
    return fm_executeQuery(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(q(tableName), q(keyName)), {keyValue});
}

std::unique_ptr<FDBResultSet> FMSQL::fm_search(const QMetaObject* cls, const QString& keyName,
                                               const QVariant& keyValue, bool) {
    // Making the table first lets a search for a class that has stored nothing yet find no rows
    // instead of failing on a missing table.
    if (!fm_createTable(cls)) return nullptr;
    return searchFromTable(FMSQLModelManager::getTableName(cls), keyName, keyValue);
}

std::unique_ptr<FDBResultSet> FMSQL::fm_searchAll(const QMetaObject* cls, bool) {
    if (!fm_createTable(cls)) return nullptr;
    return searchAllFromTable(FMSQLModelManager::getTableName(cls));
}

// Gives an invalid QVariant in three cases: the model has no such column value, the value cannot
// be turned into text, or the text is empty. The writers below refuse such a model, because its
// row could not be found again by key.
QVariant FMSQL::keyTextOf(const FMModel& model, const QString& keyName) {
    const QVariant v = FMSQLModelManager::columnValue(model, keyName);
    if (!v.isValid()) return {};
    const QVariant text = FMModel::coerce(v, QMetaType(QMetaType::QString));
    if (!text.isValid() || text.toString().isEmpty()) return {};
    return text;
}

bool FMSQL::rowExists(const QString& tableName, const QString& keyName, const QVariant& keyValue) {
    bool found = false;
    // The flag stays false unless the query delivers a row; the row's content is not looked at.
    FDBDatabase::shared()->FDB_enumerateQuery(FDBColumnPlan::existsText(tableName, keyName), {keyValue},
                                              [&found](const QVariantMap&) { found = true; });
    return found;
}

// The statements FMSQLModelManager's builders make for the row.
bool FMSQL::upsert(const QString& tableName, const FMModel& model, const QString& keyName, const QVariant& keyValue) {
    if (tableName.isEmpty()) return false;
    const auto plan = FMSQLModelManager::columnPlan(model.modelMetaObject());
    // The plan yields the values together with a record of which columns are present. Both go to
    // the statement builder, so that placeholders and values stay in step.
    FDBColumnPlan::Values row = plan->values(model);
    if (row.values.isEmpty()) return false;
    if (rowExists(tableName, keyName, keyValue)) {
        if (keyName.isEmpty()) return false;
        // The key goes last because the WHERE placeholder follows those of the SET list: two
        // present columns make three bound values, the third being the key.
        row.values.append(keyValue);
        return fm_executeUpdate(plan->updateText(tableName, row.present, keyName), row.values);
    }
    return fm_executeUpdate(plan->insertText(tableName, row.present, FDBColumnPlan::OnConflict::Replace), row.values);
}

bool FMSQL::fm_insert(const FMModel& model, const QString& keyName, bool) {
    const QMetaObject* cls = model.modelMetaObject();
    if (!fm_createTable(cls)) return false;
    const QVariant keyValue = keyTextOf(model, keyName);
    if (!keyValue.isValid()) return false;
    return upsert(FMSQLModelManager::getTableName(cls), model, keyName, keyValue);
}

bool FMSQL::insertIntoTable(const QString& tableName, const FMModel& model, const QString& keyName) {
    const QVariant keyValue = keyTextOf(model, keyName);
    // The key is checked before the table is made, so a model without one does not leave an empty
    // table behind.
    if (!keyValue.isValid() || !createTableWithTableName(tableName, model.modelMetaObject())) return false;
    return upsert(tableName, model, keyName, keyValue);
}

// The type of the second argument picks the overload: a QStringList names the columns to insert,
// while a QString names the key of a full upsert. No existing row is looked up here; writeModel()
// does that before it calls this.
bool FMSQL::fm_insert(const FMModel& model, const QStringList& insertKeys) {
    if (!fm_createTable(model.modelMetaObject())) return false;
    const FMSQLStatement statement = FMSQLModelManager::getInsertSQL(model, insertKeys);
    return !statement.isEmpty() && fm_executeUpdate(statement);
}

bool FMSQL::writeModel(const FMModel& model, const QStringList& keyValues) {
    const QMetaObject* cls = model.modelMetaObject();
    if (keyValues.isEmpty() || !fm_createTable(cls)) return false;
    const QString keyName = FMSQLModelManager::getKeyName(cls);
    const QVariant keyValue = keyTextOf(model, keyName);
    if (!keyValue.isValid()) return false;
    // Both branches write only the columns named in keyValues. The existing row is found by the
    // class's own key, whether or not the caller listed it.
    if (rowExists(FMSQLModelManager::getTableName(cls), keyName, keyValue))
        return fm_update(model, keyName, keyValue, keyValues);
    return fm_insert(model, keyValues);
}

// Makes the table if needed but does not check that a row matches, so a missing row is not
// inserted. The statement is empty when the builder has nothing to run, and that counts as
// failure.
bool FMSQL::updateIntoTable(const QString& tableName, const FMModel& model, const QString& keyName,
                            const QVariant& keyValue) {
    if (!createTableWithTableName(tableName, model.modelMetaObject())) return false;
    const FMSQLStatement statement =
        FMSQLModelManager::getUpdateSQLIntoTableName(tableName, model, keyName, keyValue);
    return !statement.isEmpty() && fm_executeUpdate(statement);
}

bool FMSQL::fm_update(const FMModel& model, const QString& keyName, const QVariant& keyValue, bool) {
    if (!fm_createTable(model.modelMetaObject())) return false;
    const FMSQLStatement statement = FMSQLModelManager::getUpdateSQL(model, keyName, keyValue);
    return !statement.isEmpty() && fm_executeUpdate(statement);
}

bool FMSQL::fm_update(const FMModel& model, const QString& keyName, const QVariant& keyValue,
                      const QStringList& updateKeys, bool) {
    if (!fm_createTable(model.modelMetaObject())) return false;
    // Passing updateKeys limits the SET list to those columns; the overload above leaves the
    // choice to the builder.
    const FMSQLStatement statement = FMSQLModelManager::getUpdateSQL(model, keyName, keyValue, updateKeys);
    return !statement.isEmpty() && fm_executeUpdate(statement);
}

// The table is not made first, in contrast to the updates: there is nothing to delete in a table
// that does not exist.
bool FMSQL::fm_delete(const QMetaObject* cls, const QString& keyName, const QVariant& keyValue, bool) {
    const FMSQLStatement statement = FMSQLModelManager::getDeleteSQL(cls, keyName, keyValue);
    return !statement.isEmpty() && fm_executeUpdate(statement);
}

bool FMSQL::deleteFromTable(const QString& tableName, const QString& keyName, const QVariant& keyValue) {
    const FMSQLStatement statement = FMSQLModelManager::getDeleteSQLWithTableName(tableName, keyName, keyValue);
    return !statement.isEmpty() && fm_executeUpdate(statement);
}

// Updates a row that is already stored and creates neither table nor row: a missing table, key or
// row gives false. FDB_writeWithKeys() is the one that may insert. The cast comes first because an
// FDBModel record brings its own way of writing.
bool FMSQL::FDB_update(FMModel& model) {
    if (auto* record = dynamic_cast<FDBModel*>(&model)) return record->FDB_update();
    const QMetaObject* cls = model.modelMetaObject();
    const QString table = FMSQLModelManager::getTableName(cls);
    const QString keyName = FMSQLModelManager::getKeyName(cls);
    if (keyName.isEmpty() || !FDBModel::tableExists(table)) return false;
    const QVariant keyValue = keyTextOf(model, keyName);
    if (!keyValue.isValid() || !sharedInstance()->fm_openDB()) return false;
    auto self = sharedInstance();
    if (!self->rowExists(table, keyName, keyValue)) return false;
    return self->fm_update(model, keyName, keyValue);
}

bool FMSQL::FDB_writeWithKeys(FMModel& model, const QStringList& keys) {
    if (auto* record = dynamic_cast<FDBModel*>(&model)) return record->FDB_writeWithKeys(keys);
    return sharedInstance()->writeModel(model, keys);
}
