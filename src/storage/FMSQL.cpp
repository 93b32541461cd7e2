#include "storage/FMSQL.h"

#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"

#include "foundation/FMModelMapping.h"

#include <QHash>
#include <QMetaProperty>
#include <mutex>

namespace {
QString q(const QString& identifier) { return FDBTableName::quoted(identifier); }

// A class's mapped columns with their property reads resolved once: a row
// of a class with a hundred properties read through names and
// QMetaProperty cost more than its statement.
struct MappedColumn {
    QString quoted;
    int property = -1;
    const QMetaObject* owner = nullptr;
    int local = -1;
    int type = 0;
};

std::shared_ptr<const QList<MappedColumn>> mappedColumns(const QMetaObject* cls) {
    static std::mutex lock;
    static QHash<const QMetaObject*, std::shared_ptr<const QList<MappedColumn>>> plans;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (const auto it = plans.constFind(cls); it != plans.constEnd()) return it.value();
    }
    auto columns = std::make_shared<QList<MappedColumn>>();
    for (const QString& name : FMSQLModelManager::getMapperList(cls)) {
        MappedColumn c{q(name), FDBModel::propertyIndexForColumn(cls, name)};
        if (c.property >= 0) {
            const auto access = FMModelMapping::PropertyWriter::of(cls, c.property);
            c.owner = access.owner;
            c.local = access.local;
            c.type = access.type.id();
        }
        columns->append(c);
    }
    std::lock_guard<std::mutex> guard(lock);
    return *plans.insert(cls, std::move(columns));
}

// The property's value read into `data`, a value of the property's own type.
void readProperty(const FMModel& model, const MappedColumn& column, void* data) {
    int status = -1;
    void* argv[] = {data, nullptr, &status};
    column.owner->d.static_metacall(reinterpret_cast<QObject*>(const_cast<void*>(static_cast<const void*>(&model))),
                                    QMetaObject::ReadProperty, column.local, argv);
}

// FMSQLModelManager::columnValue of the column: the stored form, invalid for
// "none"; the common types are read without a QVariant of the property.
QVariant storedValue(const FMModel& model, const MappedColumn& column) {
    if (column.property < 0) return {};
    switch (column.owner ? column.type : 0) {
    case QMetaType::QString: {
        QString s;
        readProperty(model, column, &s);
        if (s.isNull()) return {};
        if (s == QLatin1String("(null)")) return QString(QLatin1String(""));
        return s;
    }
    case QMetaType::QVariant: {
        QVariant v;
        readProperty(model, column, &v);
        return FDBModel::FDB_storageValue(v);
    }
    case QMetaType::Int: {
        int n = 0;
        readProperty(model, column, &n);
        return n;
    }
    case QMetaType::Bool: {
        bool b = false;
        readProperty(model, column, &b);
        return b ? 1 : 0;
    }
    case QMetaType::Double: {
        double d = 0;
        readProperty(model, column, &d);
        return d;
    }
    case QMetaType::LongLong: {
        qlonglong n = 0;
        readProperty(model, column, &n);
        return n;
    }
    default:
        return FDBModel::FDB_storageValue(model.modelMetaObject()->property(column.property).readOnGadget(&model));
    }
}

// The texts of the upsert's statements for a table and a set of present
// columns, made once: the same few serve every row of a list.
class UpsertTexts {
public:
    QString insert(const QString& table, const QList<MappedColumn>& columns, const QByteArray& present) {
        return text('i', table, present, [&] {
            QString names, marks;
            for (qsizetype i = 0; i < columns.size(); ++i) {
                if (present[i] != '1') continue;
                if (!names.isEmpty()) {
                    names += QStringLiteral(", ");
                    marks += QStringLiteral(", ");
                }
                names += columns[i].quoted;
                marks += QLatin1Char('?');
            }
            return QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3);").arg(q(table), names, marks);
        });
    }
    QString update(const QString& table, const QString& keyName, const QList<MappedColumn>& columns,
                   const QByteArray& present) {
        return text('u', table + QLatin1Char('\n') + keyName, present, [&] {
            QString sets;
            for (qsizetype i = 0; i < columns.size(); ++i) {
                if (present[i] != '1') continue;
                if (!sets.isEmpty()) sets += QLatin1Char(',');
                sets += columns[i].quoted + QStringLiteral(" = ?");
            }
            return QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?;").arg(q(table), sets, q(keyName));
        });
    }
    QString exists(const QString& table, const QString& keyName) {
        return text('e', table + QLatin1Char('\n') + keyName, {}, [&] {
            return QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1").arg(q(table), q(keyName));
        });
    }

private:
    template <class Make>
    QString text(char kind, const QString& table, const QByteArray& present, Make make) {
        QString key;
        key.reserve(table.size() + present.size() + 2);
        key += QLatin1Char(kind);
        key += table;
        key += QLatin1Char('\n');
        key += QLatin1String(present);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (const auto it = m_texts.constFind(key); it != m_texts.constEnd()) return it.value();
        }
        const QString made = make();
        std::lock_guard<std::mutex> guard(m_lock);
        // Every group has a member table of its own: the texts stay few.
        if (m_texts.size() >= kMost) m_texts.clear();
        m_texts.insert(key, made);
        return made;
    }
    static constexpr qsizetype kMost = 512;
    std::mutex m_lock;
    QHash<QString, QString> m_texts;
};

UpsertTexts& upsertTexts() {
    static UpsertTexts texts;
    return texts;
}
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
    const bool exists = isExistTable(FMSQLModelManager::getTableName(cls));
    if (autoCloseDB) FDBDatabase::shared()->close();
    return exists;
}

bool FMSQL::createTableWithTableName(const QString& tableName, const QMetaObject* cls) {
    if (tableName.isEmpty() || !cls) return false;
    auto database = FDBDatabase::shared();
    if (database->isKnownTable(tableName)) return true;
    if (FDBSharedTables::isSharedTable(tableName))
        return FDBSharedTables::createIfNeeded(tableName, FMSQLModelManager::getMapperList(cls));
    if (!database->isExistTable(tableName)) {
        const QString sql = FMSQLModelManager::getCreateTableSQLWithTableName(tableName, cls);
        if (sql.isEmpty() || !database->FDB_executeUpdate(sql)) return false; // not recorded: tried again next time
        // Every upsert looks its key up first.
        const QString key = FMSQLModelManager::getKeyName(cls);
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
    if (tableName.isEmpty() || keyName.isEmpty()) return nullptr;
    return fm_executeQuery(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(q(tableName), q(keyName)), {keyValue});
}

std::unique_ptr<FDBResultSet> FMSQL::fm_search(const QMetaObject* cls, const QString& keyName,
                                               const QVariant& keyValue, bool) {
    if (!fm_createTable(cls)) return nullptr;
    return searchFromTable(FMSQLModelManager::getTableName(cls), keyName, keyValue);
}

std::unique_ptr<FDBResultSet> FMSQL::fm_searchAll(const QMetaObject* cls, bool) {
    if (!fm_createTable(cls)) return nullptr;
    return searchAllFromTable(FMSQLModelManager::getTableName(cls));
}

QVariant FMSQL::keyTextOf(const FMModel& model, const QString& keyName) {
    const QVariant v = FMSQLModelManager::columnValue(model, keyName);
    if (!v.isValid()) return {};
    const QVariant text = FMModel::coerce(v, QMetaType(QMetaType::QString));
    if (!text.isValid() || text.toString().isEmpty()) return {};
    return text;
}

bool FMSQL::rowExists(const QString& tableName, const QString& keyName, const QVariant& keyValue) {
    bool found = false;
    FDBDatabase::shared()->FDB_enumerateQuery(upsertTexts().exists(tableName, keyName), {keyValue},
                                              [&found](const QVariantMap&) { found = true; });
    return found;
}

// The statements FMSQLModelManager's builders make for the row (the same
// columns, texts and values), their texts made once per set of columns.
bool FMSQL::upsert(const QString& tableName, const FMModel& model, const QString& keyName, const QVariant& keyValue) {
    if (tableName.isEmpty()) return false;
    const auto columns = mappedColumns(model.modelMetaObject());
    QByteArray present(columns->size(), '0');
    QVariantList values;
    for (qsizetype i = 0; i < columns->size(); ++i) {
        QVariant v = storedValue(model, columns->at(i));
        if (!v.isValid()) continue;
        present[i] = '1';
        values.append(std::move(v));
    }
    if (values.isEmpty()) return false;
    if (rowExists(tableName, keyName, keyValue)) {
        if (keyName.isEmpty()) return false;
        values.append(keyValue);
        return fm_executeUpdate(upsertTexts().update(tableName, keyName, *columns, present), values);
    }
    return fm_executeUpdate(upsertTexts().insert(tableName, *columns, present), values);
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
    if (!keyValue.isValid() || !createTableWithTableName(tableName, model.modelMetaObject())) return false;
    return upsert(tableName, model, keyName, keyValue);
}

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
    if (rowExists(FMSQLModelManager::getTableName(cls), keyName, keyValue))
        return fm_update(model, keyName, keyValue, keyValues);
    return fm_insert(model, keyValues);
}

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
    const FMSQLStatement statement = FMSQLModelManager::getUpdateSQL(model, keyName, keyValue, updateKeys);
    return !statement.isEmpty() && fm_executeUpdate(statement);
}

bool FMSQL::fm_delete(const QMetaObject* cls, const QString& keyName, const QVariant& keyValue, bool) {
    const FMSQLStatement statement = FMSQLModelManager::getDeleteSQL(cls, keyName, keyValue);
    return !statement.isEmpty() && fm_executeUpdate(statement);
}

bool FMSQL::deleteFromTable(const QString& tableName, const QString& keyName, const QVariant& keyValue) {
    const FMSQLStatement statement = FMSQLModelManager::getDeleteSQLWithTableName(tableName, keyName, keyValue);
    return !statement.isEmpty() && fm_executeUpdate(statement);
}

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
