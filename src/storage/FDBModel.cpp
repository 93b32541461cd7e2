#include "storage/FDBModel.h"
#include "foundation/FMLog.h"

#include "storage/FDBSharedTables.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QMetaProperty>
#include <functional>
#include <mutex>

namespace {

constexpr int kMaxClassWalk = 5;

// Column sets depend on the class only: worked out once per class.
std::mutex g_columnsLock;
QHash<const QMetaObject*, QList<FDBModel::ColumnInfo>> g_columns;
// Column name (property name, or without its leading "_") -> property index.
QHash<const QMetaObject*, QHash<QString, int>> g_propertyIndex;

// Statement texts of whole-record writes by class, table, key column and
// the columns that have a value: a class's rows mostly have the same
// columns, so each text is joined once.
std::mutex g_statementsLock;
QHash<QByteArray, QString> g_statements;
constexpr qsizetype kMaxStatements = 1024;

QString statementText(const QByteArray& key, const std::function<QString()>& build) {
    {
        std::lock_guard<std::mutex> lock(g_statementsLock);
        const auto it = g_statements.constFind(key);
        if (it != g_statements.constEnd()) return it.value();
    }
    QString text = build();
    std::lock_guard<std::mutex> lock(g_statementsLock);
    if (g_statements.size() >= kMaxStatements) g_statements.clear();
    g_statements.insert(key, text);
    return text;
}

QByteArray statementKey(const char* kind, const QMetaObject* cls, const QString& table, const QString& where,
                        const QByteArray& present) {
    QByteArray key(kind);
    key += '\0';
    key.append(reinterpret_cast<const char*>(&cls), sizeof(cls));
    key += table.toUtf8();
    key += '\0';
    key += where.toUtf8();
    key += '\0';
    key += present;
    return key;
}

QString propertyColumnName(const char* name) {
    QString s = QString::fromLatin1(name);
    if (s.startsWith(QLatin1Char('_'))) s.remove(0, 1);
    return s;
}

} // namespace

std::optional<QString> FDBModel::classInfo(const QMetaObject* mo, const char* name) {
    if (!mo) return std::nullopt;
    const int i = mo->indexOfClassInfo(name);
    if (i < 0) return std::nullopt;
    return QString::fromUtf8(mo->classInfo(i).value());
}

QStringList FDBModel::classInfoList(const QMetaObject* mo, const char* name) {
    QStringList out;
    const auto text = classInfo(mo, name);
    if (!text) return out;
    for (const QString& part : text->split(QLatin1Char(','))) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

QString FDBModel::FDB_defaultTableName() const {
    const auto hook = classInfo(modelMetaObject(), "FDB_defaultTableName");
    return hook ? *hook : QString::fromLatin1(modelMetaObject()->className());
}

QString FDBModel::FDB_defaultPrimaryKey() const {
    return classInfo(modelMetaObject(), "FDB_defaultPrimaryKey").value_or(QString());
}

QStringList FDBModel::FDB_ignoreProperyNameList() const {
    return classInfoList(modelMetaObject(), "FDB_ignoreProperyNameList");
}

QString FDBModel::FDB_tableName() const {
    return m_tableName ? *m_tableName : FDB_defaultTableName();
}

QString FDBModel::FDB_primaryKey() const {
    return m_primaryKey ? *m_primaryKey : FDB_defaultPrimaryKey();
}

QStringList FDBModel::FDB_keysSet() const {
    QStringList names;
    for (const ColumnInfo& c : columnInfo()) names << c.name;
    return names;
}

QList<FDBModel::ColumnInfo> FDBModel::columnInfo() const {
    const QMetaObject* cls = modelMetaObject();
    {
        std::lock_guard<std::mutex> lock(g_columnsLock);
        auto it = g_columns.constFind(cls);
        if (it != g_columns.constEnd()) return it.value();
    }
    QList<QStringList> perClass;
    const QMetaObject* mo = cls;
    for (int walked = 0; mo && walked < kMaxClassWalk; ++walked, mo = mo->superClass()) {
        if (qstrcmp(mo->className(), "FDBModel") == 0 || qstrcmp(mo->className(), "FMModel") == 0) break;
        QStringList names;
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i)
            names << propertyColumnName(mo->property(i).name());
        perClass.prepend(names);
    }
    const QStringList ignore = FDB_ignoreProperyNameList();
    QStringList seen;
    QList<ColumnInfo> columns;
    for (const QStringList& names : perClass)
        for (const QString& n : names)
            if (!ignore.contains(n) && !seen.contains(n) && !FDBTableName::isSecretColumn(n)) {
                seen << n;
                columns.append({n, FDBTableName::quoted(n), propertyIndexForColumn(cls, n)});
            }
    std::lock_guard<std::mutex> lock(g_columnsLock);
    g_columns.insert(cls, columns);
    return columns;
}

QVariant FDBModel::FDB_storageValue(const QVariant& v) {
    if (!v.isValid()) return {};
    switch (v.typeId()) {
    case QMetaType::Nullptr:
        return {};
    case QMetaType::QString: {
        const QString s = v.toString();
        if (s.isNull()) return {};
        if (s == QLatin1String("(null)")) return QString(QLatin1String(""));
        return s;
    }
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Double: case QMetaType::Float:
        return v;
    case QMetaType::QDateTime: {
        const QDateTime d = v.toDateTime();
        return d.isValid() ? QVariant(d.toMSecsSinceEpoch() / 1000.0) : QVariant();
    }
    case QMetaType::QVariantMap: case QMetaType::QVariantList: case QMetaType::QStringList:
    case QMetaType::QVariantHash: {
        if ((v.typeId() == QMetaType::QVariantMap && v.toMap().isEmpty()) ||
            (v.typeId() == QMetaType::QVariantHash && v.toHash().isEmpty()) ||
            (v.typeId() != QMetaType::QVariantMap && v.typeId() != QMetaType::QVariantHash && v.toList().isEmpty()))
            return {};
        return QString::fromUtf8(QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact));
    }
    case QMetaType::QByteArray:
        return v.toByteArray().isNull() ? QVariant() : v;
    default:
        return v.canConvert<QString>() ? QVariant(v.toString()) : QVariant();
    }
}

QVariantMap FDBModel::FDB_decodeRow(const QMetaObject* cls, const QVariantMap& row) {
    QVariantMap out = row;
    if (!cls) return out;
    for (int i = 0; i < cls->propertyCount(); ++i) {
        const QMetaProperty p = cls->property(i);
        const int type = p.metaType().id();
        if (type != QMetaType::QVariantMap && type != QMetaType::QVariantList && type != QMetaType::QStringList)
            continue;
        QString column = QString::fromLatin1(p.name());
        if (column.startsWith(QLatin1Char('_'))) column.remove(0, 1);
        // Read without detaching: most rows need no change.
        const auto it = out.constFind(column);
        if (it == out.constEnd() || it.value().typeId() != QMetaType::QString) continue;
        const QString text = it.value().toString();
        if (!(text.startsWith(QLatin1Char('{')) || text.startsWith(QLatin1Char('[')))) continue;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (doc.isObject() || doc.isArray()) out.insert(column, doc.toVariant());
    }
    return out;
}

int FDBModel::propertyIndexForColumn(const QMetaObject* cls, const QString& column) {
    if (!cls || column.isEmpty()) return -1;
    std::lock_guard<std::mutex> lock(g_columnsLock);
    auto it = g_propertyIndex.find(cls);
    if (it == g_propertyIndex.end()) {
        QHash<QString, int> map;
        for (int i = 0; i < cls->propertyCount(); ++i) {
            const QString name = QString::fromLatin1(cls->property(i).name());
            map.insert(name, i);
            if (name.startsWith(QLatin1Char('_')) && !map.contains(name.mid(1))) map.insert(name.mid(1), i);
        }
        it = g_propertyIndex.insert(cls, map);
    }
    return it.value().value(column, -1);
}

QVariant FDBModel::FDB_valueForKey(const QString& column) const {
    const QMetaObject* mo = modelMetaObject();
    const int i = propertyIndexForColumn(mo, column);
    if (i < 0) return {};
    return FDB_storageValue(mo->property(i).readOnGadget(gadget()));
}

bool FDBModel::tableExists(const QString& table) {
    if (table.isEmpty()) return false;
    auto database = FDBDatabase::shared();
    if (database->isKnownTable(table)) return true;
    if (!database->isExistTable(table)) return false;
    database->rememberTable(table);
    return true;
}

bool FDBModel::FDB_isExistTable(const QString& tableName) const {
    return FDBDatabase::shared()->isExistTable(tableName);
}

bool FDBModel::FDB_createTable() {
    const QString table = FDB_tableName();
    if (table.isEmpty()) return false;
    auto database = FDBDatabase::shared();
    if (database->isKnownTable(table)) return true;
    if (FDBSharedTables::isSharedTable(table)) return FDBSharedTables::createIfNeeded(table, FDB_keysSet());
    if (tableExists(table)) return true; // a table made by the other mapper is used as found

    const QString key = FDB_primaryKey();
    QStringList parts;
    if (key.isEmpty() || key == QLatin1String("_FDBID"))
        parts << QStringLiteral("\"_FDBID\" INTEGER PRIMARY KEY AUTOINCREMENT");
    else
        // TEXT, not a numeric type: ids like 007 or 20-digit ids keep their text.
        parts << FDBTableName::quoted(key) + QStringLiteral(" TEXT PRIMARY KEY");
    for (const QString& column : FDB_keysSet())
        if (column != key) parts << FDBTableName::quoted(column);
    QString error;
    const bool ok = database->FDB_executeUpdate(
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(FDBTableName::quoted(table), parts.join(',')), {},
        &error);
    if (ok) database->rememberTable(table);
    else qCWarning(lcStorage).noquote() << "FDBModel FDB_createTable error :" << error;
    return ok;
}

bool FDBModel::FDB_isExist() const {
    const QString table = FDB_tableName();
    const QString key = FDB_primaryKey();
    if (key.isEmpty() || !tableExists(table)) return false;
    const QVariant value = FDB_valueForKey(key);
    if (!value.isValid()) return false;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1").arg(FDBTableName::quoted(table), FDBTableName::quoted(key)),
        {value});
    return rows && !rows->isEmpty();
}

bool FDBModel::FDB_insert() {
    if (FDB_isExist()) return false;
    return insertRow();
}

bool FDBModel::insertRow() {
    const QString table = FDB_tableName();
    if (table.isEmpty()) return false;
    const QMetaObject* mo = modelMetaObject();
    const QList<ColumnInfo> columns = columnInfo();
    QByteArray present(columns.size(), '0');
    QVariantList values;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const ColumnInfo& column = columns[i];
        if (column.property < 0) continue;
        const QVariant v = FDB_storageValue(mo->property(column.property).readOnGadget(gadget()));
        if (!v.isValid()) continue;
        present[i] = '1';
        values << v;
    }
    if (values.isEmpty()) return false;
    auto names = [&] {
        QStringList out;
        for (qsizetype i = 0; i < columns.size(); ++i)
            if (present[i] == '1') out << columns[i].quoted;
        return out;
    };
    const QString sql = statementText(statementKey("insert", mo, table, QString(), present), [&] {
        const QStringList quoted = names();
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(FDBTableName::quoted(table), quoted.join(','),
                 QStringList(quoted.size(), QStringLiteral("?")).join(','));
    });
    QString error;
    const bool ok = FDB_executeUpdate(sql, values, &error);
    // Column names only: values may be passwords or keys.
    if (!ok) qCWarning(lcStorage).noquote() << "FDBModel FDB_insert error :" << error << names().join(',');
    return ok;
}

bool FDBModel::FDB_update() {
    if (!FDB_isExist()) return false;
    return updateRow();
}

bool FDBModel::updateRow() {
    const QString key = FDB_primaryKey();
    return updateRowWhere(key, FDB_valueForKey(key), "FDB_update");
}

bool FDBModel::FDB_updateWhereKey(const QString& column, const QVariant& value) {
    if (column.isEmpty() || !FDB_isExist()) return false;
    return updateRowWhere(column, FDB_storageValue(value), "FDB_updateWhereKey");
}

// Every present column of this record written to the rows whose `where`
// column holds `keyValue` (already in its stored form).
bool FDBModel::updateRowWhere(const QString& where, const QVariant& keyValue, const char* what) {
    const QString table = FDB_tableName();
    const QMetaObject* mo = modelMetaObject();
    const QList<ColumnInfo> columns = columnInfo();
    QByteArray present(columns.size(), '0');
    QVariantList values;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const ColumnInfo& column = columns[i];
        if (column.property < 0) continue;
        const QVariant v = FDB_storageValue(mo->property(column.property).readOnGadget(gadget()));
        if (!v.isValid()) continue;
        present[i] = '1';
        values << v;
    }
    if (values.isEmpty() || !keyValue.isValid()) return false;
    values << keyValue;
    const QString sql = statementText(statementKey("update", mo, table, where, present), [&] {
        QStringList sets;
        for (qsizetype i = 0; i < columns.size(); ++i)
            if (present[i] == '1') sets << columns[i].quoted + QStringLiteral("=?");
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3=?")
            .arg(FDBTableName::quoted(table), sets.join(','), FDBTableName::quoted(where));
    });
    QString error;
    const bool ok = FDB_executeUpdate(sql, values, &error);
    if (!ok) qCWarning(lcStorage).noquote() << "FDBModel" << what << "error :" << error;
    return ok;
}

bool FDBModel::FDB_updateWithKeys(const QStringList& keys) {
    const QString key = FDB_primaryKey();
    const QString table = FDB_tableName();
    if (keys.isEmpty() || key.isEmpty() || table.isEmpty()) return false;
    QStringList sets;
    QVariantList values;
    for (const QString& column : keys) {
        const QVariant v = FDB_valueForKey(column);
        if (!v.isValid()) continue;
        sets << FDBTableName::quoted(column) + QStringLiteral("=?");
        values << v;
    }
    const QVariant keyValue = FDB_valueForKey(key);
    if (sets.isEmpty() || !keyValue.isValid()) return false;
    values << keyValue;
    QString error;
    const bool ok = FDB_executeUpdate(QStringLiteral("UPDATE %1 SET %2 WHERE %3=?")
                                          .arg(FDBTableName::quoted(table), sets.join(','), FDBTableName::quoted(key)),
                                      values, &error);
    if (!ok) qCWarning(lcStorage).noquote() << "FDBModel FDB_updateWithKeys error :" << error;
    return ok;
}

bool FDBModel::FDB_write() {
    return FDB_isExist() ? updateRow() : insertRow();
}

bool FDBModel::FDB_writeWithKeys(const QStringList& keys) {
    return FDB_isExist() ? FDB_updateWithKeys(keys) : insertRow();
}

bool FDBModel::FDB_delete() {
    const QString table = FDB_tableName();
    const QString key = FDB_primaryKey();
    if (key.isEmpty() || !tableExists(table)) return false;
    const QVariant keyValue = FDB_valueForKey(key);
    if (!keyValue.isValid()) return false;
    QString error;
    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(FDBTableName::quoted(table), FDBTableName::quoted(key)),
        {keyValue}, &error);
    if (!ok) qCWarning(lcStorage).noquote() << "FDBModel FDB_delete error :" << error;
    return ok;
}

std::optional<QList<QVariantMap>> FDBModel::FDB_executeQuery(const QString& sql, const QVariantList& values,
                                                             QString* error) {
    if (!tableExists(FDB_tableName())) return std::nullopt;
    return FDBDatabase::shared()->FDB_executeQuery(sql, values, error);
}

bool FDBModel::FDB_executeUpdate(const QString& sql, const QVariantList& values, QString* error) {
    FDB_createTable();
    return FDBDatabase::shared()->FDB_executeUpdate(sql, values, error);
}
