#include "storage/FDBRowPlan.h"

#include "storage/FDBJSONReader.h"
#include "storage/FMBaseModel.h"
#include "storage/FMStoredJSON.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"

#include <QHash>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QSet>
#include <QVarLengthArray>
#include <limits>
#include <mutex>
#include <optional>
#include <sqlite3.h>

namespace {

// --- classes whose rows map column by column ----------------------------------------------

// The user records fill each property from one column, except that their
// normaliser (FMBaseModel::fm_processJsonBeforeToModel) reshapes a row by
// these keys and their will-transform hook rewrites the texts of the JSON
// columns one column at a time.
bool userRowsAllowed(const QStringList& columns) {
    static const QStringList reshaping = {"loc",     "phone",  "toUserId", "jid",      "settings",
                                          "friends", "member", "members",  "nickname", "name"};
    for (const QString& column : columns)
        if (reshaping.contains(column)) return false;
    return true;
}

bool userRowText(const FDBModel& record, const QString& column, QVariant& value) {
    const auto* user = dynamic_cast<const FMBaseModel*>(&record);
    if (!user) return true;
    const QVariantMap one = user->modelCustomWillTransformFromDictionary({{column, value}});
    const auto it = one.constFind(column);
    if (it == one.constEnd()) return false;
    value = it.value();
    return true;
}

// The message record maps rows with the JSON mapping alone; its
// modelCustomTransformFromDictionary then reads only these columns again.
void messageFinish(FDBModel& record, const QVariant* const* values) {
    static_cast<JXMessageObject&>(record).readStoredValues(values);
}

std::mutex g_classesLock;

QList<FDBRowPlan::DirectRows>& directRowClasses() {
    // The store's record class of table "friend" and the member tables, and
    // the conversation tables' one.
    static QList<FDBRowPlan::DirectRows> classes = [] {
        FDBRowPlan::DirectRows user;
        user.allowed = userRowsAllowed;
        user.rewrittenColumns = {"notice", "lastMessage", "notices"};
        user.rewrite = userRowText;
        FDBRowPlan::DirectRows fmUser = user;
        fmUser.cls = &FMUserModel::staticMetaObject;
        // Messages as the history reads map them: the row's dictionary as it
        // is (no stored JSON decoded), then the record's own hook.
        FDBRowPlan::DirectRows message;
        message.cls = &JXMessageObject::staticMetaObject;
        message.decodeStoredJSON = false;
        message.finishColumns = JXMessageObject::storedValueKeys();
        message.finish = messageFinish;
        return QList<FDBRowPlan::DirectRows>{fmUser, message};
    }();
    return classes;
}

std::optional<FDBRowPlan::DirectRows> directRowClass(const QMetaObject* cls) {
    std::lock_guard<std::mutex> lock(g_classesLock);
    for (const FDBRowPlan::DirectRows& entry : directRowClasses())
        if (entry.cls == cls) return entry;
    return std::nullopt;
}

// --- plans ----------------------------------------------------------------------------------

std::mutex g_plansLock;
QHash<QByteArray, std::shared_ptr<const FDBRowPlan>> g_plans;
constexpr int kMaxPlans = 512;

bool isContainerType(int type) {
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

FDBRowPlan::Kind kindOf(const QMetaType& type) {
    switch (type.id()) {
    case QMetaType::QString: return FDBRowPlan::Kind::Text;
    case QMetaType::Bool: return FDBRowPlan::Kind::Bool;
    case QMetaType::Double: return FDBRowPlan::Kind::Double;
    case QMetaType::LongLong: return FDBRowPlan::Kind::LongLong;
    case QMetaType::Int: return FDBRowPlan::Kind::Int;
    case QMetaType::QVariant: return FDBRowPlan::Kind::Variant;
    default: return FDBRowPlan::Kind::Other;
    }
}

} // namespace

void FDBRowPlan::addDirectRows(const DirectRows& entry) {
    if (!entry.cls) return;
    {
        std::lock_guard<std::mutex> lock(g_classesLock);
        auto& classes = directRowClasses();
        classes.removeIf([&entry](const DirectRows& known) { return known.cls == entry.cls; });
        classes.append(entry);
    }
    std::lock_guard<std::mutex> lock(g_plansLock);
    g_plans.clear(); // plans made before keep the road they had
}

QVariant FDBRowPlan::decodeStoredJSON(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return value;
    const QString text = value.toString();
    if (!(text.startsWith(QLatin1Char('{')) || text.startsWith(QLatin1Char('[')))) return value;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isObject() || doc.isArray()) return doc.toVariant();
    return value;
}

std::shared_ptr<const FDBRowPlan> FDBRowPlan::forColumns(const FDBModel& proto, const QStringList& columns) {
    const QMetaObject* cls = proto.modelMetaObject();
    QByteArray key(reinterpret_cast<const char*>(&cls), sizeof(cls));
    for (const QString& c : columns) {
        key += c.toUtf8();
        key += '\0';
    }
    {
        std::lock_guard<std::mutex> lock(g_plansLock);
        auto it = g_plans.constFind(key);
        if (it != g_plans.constEnd()) return it.value();
    }

    auto plan = std::make_shared<FDBRowPlan>();
    plan->m_columns = columns;
    const auto direct = directRowClass(cls);
    plan->m_direct = direct && (!direct->allowed || direct->allowed(columns));
    if (plan->m_direct) {
        plan->m_class = *direct;
        QHash<QString, int> byName; // a repeated name: the last column, as in the column map
        for (int i = 0; i < columns.size(); ++i) byName.insert(columns[i], i);
        for (const QString& name : direct->finishColumns) plan->m_finishColumns.append(byName.value(name, -1));
        QSet<QString> json; // the columns FDB_decodeRow reads back as lists and maps
        for (int i = 0; i < cls->propertyCount(); ++i) {
            const QMetaProperty p = cls->property(i);
            if (!isContainerType(p.metaType().id())) continue;
            QString column = QString::fromLatin1(p.name());
            if (column.startsWith(QLatin1Char('_'))) column.remove(0, 1);
            json.insert(column);
        }
        for (const FMModelMapping::ReadField& field : FMModelMapping::readFields(proto)) {
            for (qsizetype k = 0; k < field.keys.size(); ++k) {
                const auto it = byName.constFind(field.keys[k]);
                if (it == byName.constEnd()) continue;
                Slot slot;
                slot.column = it.value();
                slot.writer = field.writer;
                slot.kind = kindOf(field.writer.type);
                slot.decodeJSON = direct->decodeStoredJSON && json.contains(field.keys[k]);
                slot.rewritten = direct->rewrittenColumns.contains(field.keys[k]);
                slot.name = field.keys[k];
                // A dropped column hands the property on to its next name:
                // only the column map can tell whether that one is there.
                if (slot.rewritten)
                    for (qsizetype later = k + 1; later < field.keys.size(); ++later)
                        if (byName.contains(field.keys[later])) plan->m_direct = false;
                plan->m_slots.append(slot);
                break;
            }
        }
    }
    std::lock_guard<std::mutex> lock(g_plansLock);
    if (g_plans.size() >= kMaxPlans) g_plans.clear();
    g_plans.insert(key, plan);
    return plan;
}

namespace {

QString columnText(sqlite3_stmt* stmt, int column) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

// Well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF): text that reads back to the same bytes through QString.
bool isWellFormedUtf8(const unsigned char* s, int n) {
    for (int i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) { ++i; continue; }
        int extra = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) extra = 1;
        else if (c == 0xE0) { extra = 2; lo = 0xA0; }
        else if (c == 0xED) { extra = 2; hi = 0x9F; }
        else if (c >= 0xE1 && c <= 0xEF) extra = 2;
        else if (c == 0xF0) { extra = 3; lo = 0x90; }
        else if (c == 0xF4) { extra = 3; hi = 0x8F; }
        else if (c >= 0xF1 && c <= 0xF3) extra = 3;
        else return false;
        if (i + extra >= n) return false; // cut short
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (int k = 2; k <= extra; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        i += extra + 1;
    }
    return true;
}

// A stored text of a list or map column: its JSON read back (as
// FDBRowPlan::decodeStoredJSON does) straight from the stored bytes when
// they are well-formed, else through the text.
QVariant storedJSONColumn(sqlite3_stmt* stmt, int column) {
    const auto* bytes = sqlite3_column_text(stmt, column);
    const int n = sqlite3_column_bytes(stmt, column);
    if (n > 0 && (bytes[0] == '{' || bytes[0] == '[') && isWellFormedUtf8(bytes, n)) {
        const QByteArrayView stored(reinterpret_cast<const char*>(bytes), n);
        if (std::optional<QVariant> read = FDBJSONReader::read(stored)) return std::move(*read);
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), n));
        if (doc.isObject() || doc.isArray()) return doc.toVariant();
        return QString::fromUtf8(reinterpret_cast<const char*>(bytes), n);
    }
    return FDBRowPlan::decodeStoredJSON(QString::fromUtf8(reinterpret_cast<const char*>(bytes), n));
}

// Texts this short are read again rather than remembered.
constexpr int kRememberedFrom = 64;

// storedJSONColumn, remembered by the stored bytes (FMStoredJSON): a list
// read again mostly meets texts it read before.
QVariant rememberedJSONColumn(sqlite3_stmt* stmt, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int n = sqlite3_column_bytes(stmt, column);
    if (n < kRememberedFrom) return storedJSONColumn(stmt, column);
    return FMStoredJSON::remembered(QByteArrayView(bytes, n), [&] { return storedJSONColumn(stmt, column); });
}

} // namespace

namespace {

// A cell read as FDBResultSet::columnValue reads a column.
QVariant cellValue(sqlite3_value* cell) {
    switch (sqlite3_value_type(cell)) {
    case SQLITE_INTEGER: return QVariant(static_cast<qlonglong>(sqlite3_value_int64(cell)));
    case SQLITE_FLOAT: return QVariant(sqlite3_value_double(cell));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(cell)),
                                          sqlite3_value_bytes(cell)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_value_blob(cell)), sqlite3_value_bytes(cell)));
    default: return {};
    }
}

} // namespace

// Each case below is what FMModel::coerce answers for that stored value (read
// as FDBResultSet::columnValue reads it); the other combinations take coerce.
//
// Cells are read through sqlite3_column_value: one call (and one lock of the
// connection) per cell instead of one per accessor. Only values of the cell's
// own storage class are taken from it, so no conversion allocates; the
// statement is this read's alone.
void FDBRowPlan::fill(FDBModel& record, sqlite3_stmt* row) const {
    if (!m_direct) {
        QVariantMap map;
        for (int i = 0; i < m_columns.size(); ++i) map.insert(m_columns[i], FDBResultSet::columnValue(row, i));
        record.FDB_setFromRow(FDBModel::FDB_decodeRow(record.modelMetaObject(), map));
        return;
    }
    for (const Slot& slot : m_slots) {
        sqlite3_value* cell = sqlite3_column_value(row, slot.column);
        const int stored = sqlite3_value_type(cell);
        if (stored == SQLITE_NULL) continue; // NULL leaves the field as it is
        if (!slot.decodeJSON && !slot.rewritten) {
            switch (slot.kind) {
            case Kind::Text:
                if (stored == SQLITE_TEXT) {
                    QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(cell)),
                                                     sqlite3_value_bytes(cell));
                    FMModelMapping::write(record, slot.writer, &text);
                    continue;
                }
                break;
            case Kind::Bool:
                if (stored == SQLITE_INTEGER || stored == SQLITE_FLOAT) {
                    bool flag = stored == SQLITE_INTEGER ? sqlite3_value_int64(cell) != 0
                                                         : sqlite3_value_double(cell) != 0;
                    FMModelMapping::write(record, slot.writer, &flag);
                    continue;
                }
                break;
            case Kind::Double:
                if (stored == SQLITE_INTEGER || stored == SQLITE_FLOAT) {
                    double number = stored == SQLITE_INTEGER ? double(sqlite3_value_int64(cell))
                                                             : sqlite3_value_double(cell);
                    FMModelMapping::write(record, slot.writer, &number);
                    continue;
                }
                break;
            case Kind::LongLong:
                if (stored == SQLITE_INTEGER) {
                    qint64 number = sqlite3_value_int64(cell);
                    FMModelMapping::write(record, slot.writer, &number);
                    continue;
                }
                break;
            case Kind::Int:
                // In range the conversion keeps the value; anything else takes coerce.
                if (stored == SQLITE_INTEGER) {
                    const qint64 wide = sqlite3_value_int64(cell);
                    if (wide >= std::numeric_limits<int>::min() && wide <= std::numeric_limits<int>::max()) {
                        int number = int(wide);
                        FMModelMapping::write(record, slot.writer, &number);
                        continue;
                    }
                }
                break;
            case Kind::Variant: {
                QVariant value = cellValue(cell);
                FMModelMapping::write(record, slot.writer, &value);
                continue;
            }
            case Kind::Other:
                break;
            }
        }
        QVariant value;
        if (slot.decodeJSON && stored == SQLITE_TEXT) {
            value = rememberedJSONColumn(row, slot.column);
        } else {
            value = cellValue(cell);
            if (slot.decodeJSON) value = decodeStoredJSON(value);
        }
        if (slot.rewritten && value.typeId() == QMetaType::QString && m_class.rewrite &&
            !m_class.rewrite(record, slot.name, value))
            continue;
        QVariant coerced = FMModel::coerce(value, slot.writer.type);
        if (coerced.isValid()) FMModelMapping::writeCoerced(record, slot.writer, coerced);
    }
    if (m_class.finish) {
        // What the hook would find in the column map, without the map.
        const qsizetype n = m_finishColumns.size();
        QVarLengthArray<QVariant, 24> values(n);
        QVarLengthArray<const QVariant*, 24> present(n);
        for (qsizetype i = 0; i < n; ++i) {
            const int column = m_finishColumns[i];
            present[i] = nullptr;
            if (column < 0) continue;
            values[i] = cellValue(sqlite3_column_value(row, column));
            present[i] = &values[i];
        }
        m_class.finish(record, present.constData());
    }
}

namespace {

// Prepared read statements kept for the next run of the same text, the
// connection's statement cache for cursors: a statement is taken out while a
// cursor steps it (a nested read of the same text prepares its own) and put
// back reset when the cursor closes.
struct StatementPool {
    std::mutex lock;
    sqlite3* handle = nullptr;
    QHash<QByteArray, sqlite3_stmt*> idle;
    static constexpr qsizetype kMax = 64;

    void finalizeAll() {
        for (sqlite3_stmt* stmt : std::as_const(idle)) sqlite3_finalize(stmt);
        idle.clear();
    }
};

StatementPool& statementPool() {
    static StatementPool pool;
    return pool;
}

sqlite3_stmt* takeStatement(sqlite3* handle, const QByteArray& sql) {
    StatementPool& pool = statementPool();
    {
        std::lock_guard<std::mutex> lock(pool.lock);
        if (pool.handle != handle) {
            pool.finalizeAll();
            pool.handle = handle;
        }
        const auto it = pool.idle.find(sql);
        if (it != pool.idle.end()) {
            sqlite3_stmt* stmt = it.value();
            pool.idle.erase(it);
            return stmt;
        }
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(handle, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
            SQLITE_OK ||
        !stmt) {
        if (stmt) sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

void releaseStatement(sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    StatementPool& pool = statementPool();
    const char* text = sqlite3_sql(stmt);
    std::lock_guard<std::mutex> lock(pool.lock);
    const QByteArray sql(text ? text : "");
    if (text && pool.handle == sqlite3_db_handle(stmt) && !pool.idle.contains(sql) && pool.idle.size() < StatementPool::kMax) {
        pool.idle.insert(sql, stmt);
        return;
    }
    sqlite3_finalize(stmt);
}

} // namespace

void FDBRows::clearStatements() {
    StatementPool& pool = statementPool();
    std::lock_guard<std::mutex> lock(pool.lock);
    pool.finalizeAll();
    pool.handle = nullptr;
}

bool FDBRows::step(const QString& sql, const QVariantList& values, const FDBModel& proto,
                   const std::function<void(const FDBRowPlan&, sqlite3_stmt*, const FDBResultSet&)>& each) {
    if (sql.trimmed().isEmpty()) return false;
    const auto db = FDBDatabase::shared();
    sqlite3* handle = db->db();
    if (!handle) return false;
    db->settleBeforeStatement();
    sqlite3_stmt* stmt = takeStatement(handle, sql.toUtf8());
    if (!stmt) return false;
    FDBResultSet cursor(handle, stmt); // owns the statement from here on
    cursor.setRelease(releaseStatement);
    cursor.setEnded([&db] { db->statementEnded(); });
    if (!FDBResultSet::bindValues(stmt, values, nullptr)) return false;
    const auto plan = FDBRowPlan::forColumns(proto, cursor.columnNames());
    while (cursor.next()) each(*plan, stmt, cursor);
    return cursor.lastError().isEmpty();
}
