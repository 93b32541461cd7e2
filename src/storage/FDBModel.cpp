/*
 * Carries one record object to and from its table row. A write first settles table and key names,
 * then takes columns, values and statement text from the class's FDBColumnPlan, and ends in
 * FDB_executeUpdate, which makes the table beforehand. Bulk callers have a second road:
 * StoredRowReader packs a result row into one buffer, FDB_updateChanged compares it with the
 * record, and RowInserter reuses prepared statements. The buffer and the presence strings carry no
 * column names, so reader, walker and record must go through the same column list in the same
 * order.
 */
#include "storage/FDBModel.h"
#include "foundation/FMLog.h"

#include "foundation/FMModelMapping.h"
#include "storage/FDBSharedTables.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QMetaProperty>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <sqlite3.h>

namespace {

// The column plan of this mapper (FDBColumnPlan::forClass).
constexpr char kMapper[] = "FDBModel";

// `present` runs parallel to `columns` and must be at least as long. For columns a, b, c and "101"
// the log names a and c.
void logInsertError(const QString& error, const QList<FDBModel::ColumnInfo>& columns, const QByteArray& present) {
    // Column names only: values may be passwords or keys.
    QStringList names;
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (present[i] == '1') names << columns[i].quoted;
    qCWarning(lcStorage).noquote() << "FDBModel FDB_insert error :" << error << names.join(',');
}

} // namespace

// Qt's lookup climbs from the class to its bases, so the nearest class with the entry wins. An
// entry with an empty value comes back as an empty string, which is not the same as nothing.
std::optional<QString> FDBModel::classInfo(const QMetaObject* mo, const char* name) {
    if (!mo) return std::nullopt;
    const int i = mo->indexOfClassInfo(name);
    if (i < 0) return std::nullopt;
    return QString::fromUtf8(mo->classInfo(i).value());
}

// Blank parts are dropped, so "a, ,b" gives a and b.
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

// Only a missing entry falls back to the class name. An entry that is present but empty yields an
// empty table name, and createTable and insertRow then refuse.
QString FDBModel::FDB_defaultTableName() const {
    const auto hook = classInfo(modelMetaObject(), "FDB_defaultTableName");
    return hook ? *hook : QString::fromLatin1(modelMetaObject()->className());
}

// An empty key means the rows cannot be found by value: FDB_isExist is then false, so FDB_write
// inserts on each call and FDB_update does nothing.
QString FDBModel::FDB_defaultPrimaryKey() const {
    return classInfo(modelMetaObject(), "FDB_defaultPrimaryKey").value_or(QString());
}

QStringList FDBModel::FDB_ignoreProperyNameList() const {
    return classInfoList(modelMetaObject(), "FDB_ignoreProperyNameList");
}

// A name that was set wins even when it is empty.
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

// The callback goes through the virtual FDB_ignoreProperyNameList, so a subclass override shapes
// the columns as well as a class-info entry does.
std::shared_ptr<const FDBColumnPlan> FDBModel::columnPlan() const {
    return FDBColumnPlan::forClass(modelMetaObject(), kMapper, [this] {
        return FDBColumnPlan::mappedColumns(FDBColumnPlan::propertyNames(modelMetaObject()),
                                            FDB_ignoreProperyNameList());
    });
}

QList<FDBModel::ColumnInfo> FDBModel::columnInfo() const { return columnPlan()->columns(); }

QVariantMap FDBModel::FDB_decodeRow(const QMetaObject* cls, const QVariantMap& row) {
    QVariantMap out = row;
    if (!cls) return out;
    for (int i = 0; i < cls->propertyCount(); ++i) {
        const QMetaProperty p = cls->property(i);
        const int type = p.metaType().id();
        // Only these three types are stored as JSON text; a plain string property that happens to
        // hold "[1]" must stay a string.
        if (type != QMetaType::QVariantMap && type != QMetaType::QVariantList && type != QMetaType::QStringList)
            continue;
        QString column = QString::fromLatin1(p.name());
        // One leading underscore is not part of the column name looked up here: property _tags is
        // sought in the row as tags.
        if (column.startsWith(QLatin1Char('_'))) column.remove(0, 1);
        // Read without detaching: most rows need no change.
        const auto it = out.constFind(column);
        if (it == out.constEnd() || it.value().typeId() != QMetaType::QString) continue;
        const QString text = it.value().toString();
        // A cheap test that spares the parser ordinary text. Text with a space before the bracket
        // fails it and stays a string.
        if (!(text.startsWith(QLatin1Char('{')) || text.startsWith(QLatin1Char('[')))) continue;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        // Text that does not parse is left in the row as it was. The parsed kind is not matched
        // against the property, so an object found under a list property goes in as a map.
        if (doc.isObject() || doc.isArray()) out.insert(column, doc.toVariant());
    }
    return out;
}

QVariant FDBModel::FDB_valueForKey(const QString& column) const {
    return FDBColumnPlan::storedValue(*this, column);
}

QVariant FDBModel::columnValue(const ColumnInfo& column) const { return FDBColumnPlan::storedValue(*this, column); }

QVariantList FDBModel::FDB_columnValues() const {
    QVariantList out;
    for (const ColumnInfo& column : columnInfo()) out << columnValue(column);
    return out;
}

// Only a found table is remembered. A missing one is looked up again on the next call, so a table
// created in the meantime is noticed.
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

// The order of the checks matters: a remembered table returns at once, a shared one is left to
// FDBSharedTables, and an existing one is accepted without comparing its columns with the class.
// Only then is a new table laid out.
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
    // These columns get no declared type, so SQLite applies no conversion and keeps each value in
    // the storage class it was bound with. With an empty key nothing is skipped here.
    for (const QString& column : FDB_keysSet())
        if (column != key) parts << FDBTableName::quoted(column);
    QString error;
    // Goes straight to the database: this class's own FDB_executeUpdate calls FDB_createTable
    // first and would recurse.
    const bool ok = database->FDB_executeUpdate(
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(FDBTableName::quoted(table), parts.join(',')), {},
        &error);
    // A failed creation is not remembered, so the next write tries again.
    if (ok) database->rememberTable(table);
    else qCWarning(lcStorage).noquote() << "FDBModel FDB_createTable error :" << error;
    return ok;
}

// False covers more than an absent row: no key, no table, a record without a key value and a
// failed query all give it, and FDB_write goes on to insert in each of these cases.
bool FDBModel::FDB_isExist() const {
    const QString table = FDB_tableName();
    const QString key = FDB_primaryKey();
    if (key.isEmpty() || !tableExists(table)) return false;
    const QVariant value = FDB_valueForKey(key);
    if (!value.isValid()) return false;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(FDBColumnPlan::existsText(table, key), {value});
    return rows && !rows->isEmpty();
}

// False means either that the row was already there or that the insert failed.
bool FDBModel::FDB_insert() {
    if (FDB_isExist()) return false;
    return insertRow();
}

bool FDBModel::FDB_insertNew() { return insertRow(); }

namespace {

// One column of a StoredRow, as the walk over its buffer reads it.
struct StoredValue {
    int type = 0;
    qint64 integer = 0;
    double real = 0;
    // Points into the StoredRow's buffer: good only while that buffer lives, and not
    // zero-terminated, so `size` must go with it.
    const char* bytes = nullptr;
    qint32 size = 0;
};

// Walks a StoredRow's buffer column by column.
class StoredWalk {
public:
    explicit StoredWalk(const QByteArray& data) : m_at(data.constData()), m_end(data.constData() + data.size()) {}
    // Each call uses up exactly one column, so a caller must also call it for columns it ignores.
    // An integer moves the position by 1 + 8 = 9 bytes, the text "abc" by 1 + 4 + 3 = 8. Past the
    // end it returns type 0.
    StoredValue next() {
        StoredValue v;
        if (m_at >= m_end) return v;
        v.type = static_cast<unsigned char>(*m_at++);
        switch (v.type) {
        case SQLITE_INTEGER:
            // Copied rather than read through a cast pointer, because a value behind a one-byte
            // type is rarely aligned.
            std::memcpy(&v.integer, m_at, sizeof v.integer);
            m_at += sizeof v.integer;
            break;
        case SQLITE_FLOAT:
            std::memcpy(&v.real, m_at, sizeof v.real);
            m_at += sizeof v.real;
            break;
        case SQLITE_TEXT: case SQLITE_BLOB:
            std::memcpy(&v.size, m_at, sizeof v.size);
            m_at += sizeof v.size;
            v.bytes = m_at;
            m_at += v.size;
            break;
        // A NULL and a column the row lacks have no payload; the type byte is all there is to
        // skip.
        default:
            break;
        }
        return v;
    }

private:
    const char* m_at;
    const char* m_end;
};

bool isAscii(const char* bytes, qint32 size) {
    for (qint32 i = 0; i < size; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    return true;
}

// Whether binding `bound` would leave the column holding exactly `stored`.
// Same storage class and same bytes: a column's type affinity converts a
// bound value the way it converted the stored one, so equal values stay
// equal. Anything unsure counts as a change.
bool storesAs(const StoredValue& stored, const FDBColumnPlan::Cell& bound) {
    using Cell = FDBColumnPlan::Cell;
    switch (bound.kind) {
    // The storage class must match too: the integer 7 over a stored text '7' counts as a change.
    case Cell::Integer: return stored.type == SQLITE_INTEGER && stored.integer == bound.integer;
    // Compares bits instead of using ==, so 0.0 and -0.0, equal as numbers, count as a change.
    case Cell::Real: return stored.type == SQLITE_FLOAT && std::memcmp(&bound.real, &stored.real, sizeof bound.real) == 0;
    case Cell::Text: {
        if (stored.type != SQLITE_TEXT) return false;
        const QString& s = bound.text;
        if (s.size() > stored.size) return false; // UTF-8 takes a byte per unit at least
        // ASCII bytes are the same characters in either form.
        if (isAscii(stored.bytes, stored.size)) return s == QLatin1StringView(stored.bytes, stored.size);
        return s.toUtf8() == QByteArrayView(stored.bytes, stored.size);
    }
    case Cell::Blob: return stored.type == SQLITE_BLOB && bound.blob == QByteArrayView(stored.bytes, stored.size);
    case Cell::None: break;
    }
    return false;
}

} // namespace

// The name lookup is done once here, so read() only follows indexes. A column missing from the
// result gets -1, and the match is case-sensitive.
FDBModel::StoredRowReader::StoredRowReader(const FDBModel& proto, const QStringList& resultColumns) {
    for (const ColumnInfo& column : proto.columnInfo()) m_positions << int(resultColumns.indexOf(column.name));
}

// Copies the values out, so the StoredRow stays valid after the statement steps on.
// StoredWalk::next reads this layout back; a change to one needs the same change in the other.
FDBModel::StoredRow FDBModel::StoredRowReader::read(sqlite3_stmt* row) const {
    StoredRow out;
    out.m_columns = m_positions.size();
    QByteArray& data = out.m_data;
    // Nine bytes is a type byte plus an 8-byte number, so ten columns reserve 90. Longer texts and
    // blobs make the buffer grow.
    data.reserve(m_positions.size() * 9);
    auto append = [&data](const void* p, qsizetype n) { data.append(static_cast<const char*>(p), n); };
    for (const int at : m_positions) {
        // A missing column still takes its type byte; without it the later columns would be read
        // one place off.
        if (at < 0) {
            data.append(char(0));
            continue;
        }
        // One call into the connection per column; the value is read as held.
        sqlite3_value* held = sqlite3_column_value(row, at);
        // The type is asked before the value, since fetching a value in another form may convert
        // it and leave the type undefined.
        const int type = sqlite3_value_type(held);
        data.append(char(type));
        switch (type) {
        case SQLITE_INTEGER: {
            const qint64 v = sqlite3_value_int64(held);
            append(&v, sizeof v);
            break;
        }
        case SQLITE_FLOAT: {
            const double v = sqlite3_value_double(held);
            append(&v, sizeof v);
            break;
        }
        case SQLITE_TEXT: case SQLITE_BLOB: {
            const void* bytes = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(held))
                                                    : sqlite3_value_blob(held);
            // The length is asked after the pointer: fetching the text may convert it to UTF-8,
            // and the count must be that of the converted bytes.
            const qint32 size = sqlite3_value_bytes(held);
            append(&size, sizeof size);
            // SQLite gives a null pointer for an empty blob, so only the zero length is written.
            if (size > 0) append(bytes, size);
            break;
        }
        default:
            break;
        }
    }
    return out;
}

bool FDBModel::FDB_isStoredRow(const StoredRow& stored) const {
    const QString key = FDB_primaryKey();
    if (key.isEmpty()) return false;
    const QList<ColumnInfo> columns = columnInfo();
    // Catches an empty StoredRow or one read for a class of another width. Two classes with
    // equally many columns are not told apart here.
    if (stored.m_columns != columns.size()) return false;
    StoredWalk walk(stored.m_data);
    for (const ColumnInfo& column : columns) {
        // Must come before the name test: the walk has to pass each column ahead of the key to
        // reach the key's value.
        const StoredValue v = walk.next();
        if (column.name != key) continue;
        const FDBColumnPlan::Cell keyValue = FDBColumnPlan::storedCell(*this, column);
        return !keyValue.isNone() && storesAs(v, keyValue);
    }
    return false;
}

bool FDBModel::FDB_updateChanged(const StoredRow& stored) {
    // Once this holds, the key in the row equals the record's, so the loop below does not mark the
    // key column as changed.
    if (!FDB_isStoredRow(stored)) return false;
    const QString key = FDB_primaryKey();
    const auto plan = columnPlan();
    const QList<ColumnInfo>& columns = plan->columns();
    QByteArray present(columns.size(), '0');
    QVariantList values;
    bool any = false;
    StoredWalk walk(stored.m_data);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const ColumnInfo& column = columns[i];
        const StoredValue was = walk.next();
        // Comes after walk.next(), so a column without a property is skipped in the buffer too.
        if (column.property < 0) continue;
        const FDBColumnPlan::Cell v = FDBColumnPlan::storedCell(*this, column);
        if (v.isNone()) continue;
        any = true; // FDB_update writes nothing for a record without values
        if (storesAs(was, v)) continue;
        // With columns id, name, age, a stored row 'x', 'Ann', 30 and a record x, Ann, 31,
        // `present` ends as "001" and `values` holds only 31.
        present[i] = '1';
        values << v.toVariant();
    }
    if (!any) return false;
    if (values.isEmpty()) return true; // the row already holds every value
    return updateColumns(*plan, values, present, key, FDB_valueForKey(key), "FDB_update");
}

bool FDBModel::insertRow() {
    const QString table = FDB_tableName();
    if (table.isEmpty()) return false;
    const auto plan = columnPlan();
    const FDBColumnPlan::Values row = plan->values(*this);
    // A record whose columns are all "none" has nothing to insert and counts as a failure, without
    // a log line.
    if (row.values.isEmpty()) return false;
    QString error;
    const bool ok = FDB_executeUpdate(plan->insertText(table, row.present), row.values, &error);
    if (!ok) logInsertError(error, plan->columns(), row.present);
    return ok;
}

// m_columns is filled from m_plan, which works because m_plan is declared, and so initialised,
// before it.
FDBModel::RowInserter::RowInserter(const FDBModel& proto, const QString& table)
    : m_class(proto.modelMetaObject()), m_table(table), m_plan(proto.columnPlan()), m_columns(m_plan->columns()) {}

// The inserter owns the statements it prepared. A copy would finalize them a second time, hence
// the deleted copy operations.
FDBModel::RowInserter::~RowInserter() {
    for (const Prepared& prepared : std::as_const(m_prepared)) sqlite3_finalize(prepared.stmt);
}

// Relies on insert() having just filled m_present. Each pattern of present columns has its own
// statement: rows with "111" and "101" need two, and later rows of either pattern reuse them.
sqlite3_stmt* FDBModel::RowInserter::statementFor(FDBModel& record) {
    for (const Prepared& prepared : std::as_const(m_prepared))
        if (prepared.present == m_present) return prepared.stmt;
    // The table must exist before the prepare, which fails on an unknown table. The result is not
    // checked, as a failure shows up in the prepare.
    record.FDB_createTable(); // what each write through FDB_executeUpdate makes sure of
    QString error;
    sqlite3_stmt* stmt = FDBDatabase::shared()->prepareUpdate(m_plan->insertText(m_table, m_present), &error);
    if (!stmt) {
        logInsertError(error, m_columns, m_present);
        return nullptr;
    }
    // Only a successful prepare is kept; after a failure the next record of this pattern tries
    // again.
    m_prepared.append({m_present, stmt});
    return stmt;
}

namespace {

// Appends `s` to `out` as UTF-8: ASCII byte by byte, anything else as
// QString::toUtf8 makes it (what FDBResultSet::bindValue binds).
void appendUtf8(QByteArray& out, const QString& s) {
    const qsizetype at = out.size();
    out.resize(at + s.size());
    char* to = out.data() + at;
    for (const QChar c : s) {
        if (c.unicode() >= 0x80) {
            // Throws away the ASCII bytes written so far and converts the whole string. For "aé"
            // room for 2 bytes is made, 'a' is written, then the buffer shrinks back and the 3
            // UTF-8 bytes are appended.
            out.resize(at);
            out += s.toUtf8();
            return;
        }
        *to++ = char(c.unicode());
    }
}

} // namespace

bool FDBModel::RowInserter::insert(FDBModel& record) {
    if (record.modelMetaObject() != m_class || m_table.isEmpty() || record.FDB_tableName() != m_table)
        return record.FDB_insertNew();
    // The values insertRow binds, in the same order; texts go into one
    // buffer (it may move while it grows) and are bound where they lie.
    m_present.fill('0', m_columns.size());
    // Emptied, but its room is kept for the next row.
    m_text.resize(0);
    if (m_cells.size() < m_columns.size()) m_cells.resize(m_columns.size());
    qsizetype count = 0;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const ColumnInfo& column = m_columns[i];
        if (column.property < 0) continue;
        // Cells are packed without gaps, so their index gives the parameter number. With id, a
        // "none" name and age, `present` is "101", and cells 0 and 1 hold id and age for
        // parameters 1 and 2. A "none" leaves `count` alone, so the next column overwrites its
        // slot.
        Bound& bound = m_cells[count];
        bound.cell = FDBColumnPlan::storedCell(record, column);
        if (bound.cell.isNone()) continue;
        if (bound.cell.kind == FDBColumnPlan::Cell::Text) {
            // An offset and not a pointer, so it still holds after a later text makes the buffer
            // move.
            bound.at = m_text.size();
            appendUtf8(m_text, bound.cell.text);
            bound.size = m_text.size() - bound.at;
        }
        m_present[i] = '1';
        ++count;
    }
    if (count == 0) return false;
    sqlite3_stmt* stmt = statementFor(record);
    if (!stmt) return false;
    int rc = SQLITE_OK;
    // Stops at the first failed bind. Each parameter of the statement is bound anew for each row,
    // so nothing from the row before is left in it. SQLite refuses to bind a stepped statement
    // that was not reset, so reuse depends on stepUpdate leaving it reset.
    for (qsizetype i = 0; i < count && rc == SQLITE_OK; ++i) {
        Bound& bound = m_cells[i];
        const FDBColumnPlan::Cell& cell = bound.cell;
        const int index = int(i) + 1;
        switch (cell.kind) {
        case FDBColumnPlan::Cell::Integer: rc = sqlite3_bind_int64(stmt, index, cell.integer); break;
        case FDBColumnPlan::Cell::Real: rc = sqlite3_bind_double(stmt, index, cell.real); break;
        // SQLITE_STATIC makes SQLite read the bytes in place, so m_text must not change between
        // here and the step below.
        case FDBColumnPlan::Cell::Text:
            // Never a null pointer: an empty text binds as '' and not as NULL.
            rc = sqlite3_bind_text64(stmt, index, m_text.constData() + bound.at, sqlite3_uint64(bound.size),
                                     SQLITE_STATIC, SQLITE_UTF8);
            break;
        case FDBColumnPlan::Cell::Blob:
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on
            // the cell, which is cleared below.
            rc = sqlite3_bind_blob64(stmt, index, cell.blob.constData(), sqlite3_uint64(cell.blob.size()),
                                     SQLITE_TRANSIENT);
            break;
        case FDBColumnPlan::Cell::None: break;
        }
    }
    QString error;
    if (rc != SQLITE_OK) error = QString::fromUtf8(sqlite3_errstr(rc));
    // A failed bind skips the step, so a half-bound row is not written.
    const bool ok = rc == SQLITE_OK && FDBDatabase::shared()->stepUpdate(stmt, &error);
    if (!ok) logInsertError(error, m_columns, m_present);
    // Nothing of this row kept past it.
    for (qsizetype i = 0; i < count; ++i) m_cells[i].cell = FDBColumnPlan::Cell();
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
    // The value is brought to its stored form first, so that it is compared in the form the column
    // holds.
    return updateRowWhere(column, FDBColumnPlan::storedForm(value), "FDB_updateWhereKey");
}

// Every present column of this record written to the rows whose `where`
// column holds `keyValue` (already in its stored form).
bool FDBModel::updateRowWhere(const QString& where, const QVariant& keyValue, const char* what) {
    const auto plan = columnPlan();
    const FDBColumnPlan::Values row = plan->values(*this);
    // Without a valid key value there is no row to aim at, so no statement runs.
    if (row.values.isEmpty() || !keyValue.isValid()) return false;
    return updateColumns(*plan, row.values, row.present, where, keyValue, what);
}

// `values` are those of the plan's columns marked in `present`, in column order.
bool FDBModel::updateColumns(const FDBColumnPlan& plan, const QVariantList& values, const QByteArray& present,
                             const QString& where, const QVariant& keyValue, const char* what) {
    QVariantList bound = values;
    // The condition's value goes last, behind the values to set: for name and age the list is
    // name, age, key.
    bound << keyValue;
    QString error;
    const bool ok = FDB_executeUpdate(plan.updateText(FDB_tableName(), present, where), bound, &error);
    if (!ok) qCWarning(lcStorage).noquote() << "FDBModel" << what << "error :" << error;
    return ok;
}

// Builds a plan of just the named columns, while the key value still comes from the record,
// whether or not `keys` lists it. It does not check that the row exists; FDB_writeWithKeys does
// that first.
bool FDBModel::FDB_updateWithKeys(const QStringList& keys) {
    const QString key = FDB_primaryKey();
    const QString table = FDB_tableName();
    if (keys.isEmpty() || key.isEmpty() || table.isEmpty()) return false;
    const auto plan = FDBColumnPlan::of(modelMetaObject(), keys);
    const FDBColumnPlan::Values row = plan->values(*this);
    const QVariant keyValue = FDB_valueForKey(key);
    if (row.values.isEmpty() || !keyValue.isValid()) return false;
    return updateColumns(*plan, row.values, row.present, key, keyValue, "FDB_updateWithKeys");
}

// Calls updateRow and insertRow directly, because FDB_update and FDB_insert would each repeat the
// existence query.
bool FDBModel::FDB_write() {
    return FDB_isExist() ? updateRow() : insertRow();
}

// `keys` limits only an update. A record not yet in the table is inserted with all its present
// values.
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
    // Runs on the database directly, so a delete does not create the table as FDB_executeUpdate of
    // this class would.
    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(FDBTableName::quoted(table), FDBTableName::quoted(key)),
        {keyValue}, &error);
    if (!ok) qCWarning(lcStorage).noquote() << "FDBModel FDB_delete error :" << error;
    return ok;
}

std::optional<QList<QVariantMap>> FDBModel::FDB_executeQuery(const QString& sql, const QVariantList& values,
                                                             QString* error) {
    // Checks this record's own table, whatever table `sql` names. When it is missing, nothing
    // comes back and `error` is left untouched.
    if (!tableExists(FDB_tableName())) return std::nullopt;
    return FDBDatabase::shared()->FDB_executeQuery(sql, values, error);
}

bool FDBModel::FDB_executeUpdate(const QString& sql, const QVariantList& values, QString* error) {
    // The result is ignored: if the table could not be made, the statement that needs it fails and
    // reports through `error`.
    FDB_createTable();
    return FDBDatabase::shared()->FDB_executeUpdate(sql, values, error);
}
