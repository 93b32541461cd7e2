/*
 * Steps one prepared statement as a cursor, turns its cells into QVariants, and binds QVariants to
 * statement parameters. A held m_stmt means the cursor is open; close() clears it, after which
 * next() and the value readers answer false or empty. Parameters are bound before the first
 * next(), and a row's values are read between one next() and the following one. Reads by name go
 * through columnIndex() to columnValue(), and both bindValues() overloads end in bindValue() for
 * whatever they don't handle themselves.
 */
#include "storage/FDBResultSet.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QStringEncoder>
#include <algorithm>
#include <limits>
#include <sqlite3.h>
#include <utility>

FDBResultSet::FDBResultSet(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}

FDBResultSet::~FDBResultSet() { close(); }

// Safe to repeat: the second call finds no statement and returns, so the destructor can follow an
// explicit close().
void FDBResultSet::close() {
    if (!m_stmt) return;
    if (m_release) m_release(m_stmt);
    else sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    // Runs last, when the statement is already released and isClosed() is true. The callback is
    // moved out first, so it runs once at most.
    if (const auto ended = std::exchange(m_ended, nullptr)) ended();
}

// False means either the end or a failure; only a failure fills m_error. Callers stop at the first
// false, because the statement stays open and stepping a finished one can start it over.
bool FDBResultSet::next() {
    if (!m_stmt) return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}

int FDBResultSet::columnCount() const { return m_stmt ? sqlite3_column_count(m_stmt) : 0; }

// Read from the statement once and then kept, so names asked for before close() remain available
// after it; asked for first after close(), the list is empty.
QStringList FDBResultSet::columnNames() const {
    if (m_names.isEmpty() && m_stmt) {
        const int n = sqlite3_column_count(m_stmt);
        for (int i = 0; i < n; ++i) m_names << QString::fromUtf8(sqlite3_column_name(m_stmt, i));
    }
    return m_names;
}

// An exact match wins over one that differs in case: with columns "ID" and "id", asking for "id"
// gives 1, while "Id" falls to the second pass and gives 0. -1 when neither pass finds it.
int FDBResultSet::columnIndex(const QString& column) const {
    const QStringList names = columnNames();
    const int i = names.indexOf(column);
    if (i >= 0) return i;
    for (int j = 0; j < names.size(); ++j)
        if (names[j].compare(column, Qt::CaseInsensitive) == 0) return j;
    return -1;
}

QVariantMap FDBResultSet::resultDictionary() const {
    QVariantMap row;
    if (!m_stmt) return row;
    const QStringList names = columnNames();
    // With a repeated column name the last value stays in the map, whereas objectForColumn() reads
    // the first such column.
    for (int i = 0; i < names.size(); ++i) row.insert(names[i], columnValue(m_stmt, i));
    return row;
}

QVariant FDBResultSet::objectForColumn(const QString& column) const {
    const int i = columnIndex(column);
    // An unknown name gives the same invalid QVariant as a stored NULL, so columnIsNull() is true
    // for both.
    return i < 0 ? QVariant() : objectForColumnIndex(i);
}

QVariant FDBResultSet::objectForColumnIndex(int index) const {
    // SQLite leaves reads outside the column range undefined, so the index is checked here.
    if (!m_stmt || index < 0 || index >= sqlite3_column_count(m_stmt)) return {};
    return columnValue(m_stmt, index);
}

QVariant FDBResultSet::columnValue(sqlite3_stmt* stmt, int i) {
    // The storage class is asked for before any value is read, and each case uses the accessor of
    // that class, so SQLite converts nothing in place.
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        return QVariant(QByteArray(data, sqlite3_column_bytes(stmt, i)));
    }
    default:
        return {};
    }
}

namespace {

// The texts bound from bytes of their own: at most this many characters.
constexpr qsizetype kShortText = 256;

// Writes an ASCII text's bytes (its characters) to `out`; false, leaving
// `out` partly written, when it holds another character.
bool narrowAscii(const QString& s, char* out) {
    const QChar* in = s.constData();
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (in[i].unicode() >= 0x80) return false;
        out[i] = char(in[i].unicode());
    }
    return true;
}

} // namespace

int FDBResultSet::bindValue(sqlite3_stmt* stmt, int idx, const QVariant& v) {
    if (!v.isValid()) return sqlite3_bind_null(stmt, idx);
    switch (v.typeId()) {
    case QMetaType::Nullptr:
        return sqlite3_bind_null(stmt, idx);
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, idx, v.toBool() ? 1 : 0);
    // The common integer types read as they are held (toLongLong converts).
    case QMetaType::Int:
        return sqlite3_bind_int64(stmt, idx, *static_cast<const int*>(v.constData()));
    case QMetaType::LongLong:
        return sqlite3_bind_int64(stmt, idx, *static_cast<const qlonglong*>(v.constData()));
    case QMetaType::UInt: case QMetaType::Long:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::ULong: case QMetaType::Char:
    case QMetaType::SChar: case QMetaType::UChar:
        return sqlite3_bind_int64(stmt, idx, v.toLongLong());
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // SQLite integers are signed 64-bit. A value up to 9223372036854775807 stays exact; above
        // that it becomes a double and may be rounded.
        return u > static_cast<qulonglong>(std::numeric_limits<qint64>::max())
                   ? sqlite3_bind_double(stmt, idx, static_cast<double>(u))
                   : sqlite3_bind_int64(stmt, idx, static_cast<qint64>(u));
    }
    case QMetaType::Double:
        return sqlite3_bind_double(stmt, idx, *static_cast<const double*>(v.constData()));
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, idx, v.toDouble());
    case QMetaType::QString: {
        const QString& s = *static_cast<const QString*>(v.constData());
        // A null string is stored as NULL, an empty one that isn't null as empty text.
        if (s.isNull()) return sqlite3_bind_null(stmt, idx);
        // Most texts bound are short and ASCII (ids, addresses, names): their
        // bytes are their characters, narrowed on the stack and copied by
        // SQLite into its own small-allocation memory.
        if (char ascii[kShortText]; s.size() <= kShortText && narrowAscii(s, ascii))
            return sqlite3_bind_text64(stmt, idx, ascii, sqlite3_uint64(s.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        // A text with surrogates keeps QString::toUtf8's bytes (a lone one
        // becomes '?'), which stored rows were written and compared with.
        if (std::any_of(s.cbegin(), s.cend(), [](QChar c) { return c.isSurrogate(); })) {
            const QByteArray utf8 = s.toUtf8();
            return sqlite3_bind_text64(stmt, idx, utf8.constData(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        // Encoded once, straight into a buffer SQLite takes over (and frees,
        // even when the bind fails): no copy of the text, no second copy of
        // its bytes.
        char* bytes = static_cast<char*>(sqlite3_malloc64(sqlite3_uint64(s.size()) * 3 + 1));
        // Without surrogates a UTF-16 unit takes at most three UTF-8 bytes, so the encoder can't
        // run past the buffer.
        if (!bytes) return SQLITE_NOMEM;
        QStringEncoder toUtf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        char* const end = toUtf8.appendToBuffer(bytes, s);
        // The length is what was written, not what was allocated: 299 ASCII characters and one "é"
        // bind 301 bytes out of 901.
        return sqlite3_bind_text64(stmt, idx, bytes, sqlite3_uint64(end - bytes), sqlite3_free, SQLITE_UTF8);
    }
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        if (b.isNull()) return sqlite3_bind_null(stmt, idx);
        return sqlite3_bind_blob64(stmt, idx, b.constData(), b.size(), SQLITE_TRANSIENT);
    }
    case QMetaType::QDateTime: {
        const QDateTime d = v.toDateTime();
        // Seconds since the epoch with milliseconds as the fraction: 1500 ms is stored as 1.5. The
        // time zone isn't kept.
        return d.isValid() ? sqlite3_bind_double(stmt, idx, d.toMSecsSinceEpoch() / 1000.0)
                           : sqlite3_bind_null(stmt, idx);
    }
    case QMetaType::QVariantMap: case QMetaType::QVariantList: case QMetaType::QStringList:
    case QMetaType::QJsonObject: case QMetaType::QJsonArray: {
        const QByteArray json = QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact);
        return sqlite3_bind_text64(stmt, idx, json.constData(), json.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default: {
        const QByteArray utf8 = v.toString().toUtf8();
        return sqlite3_bind_text64(stmt, idx, utf8.constData(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

bool FDBResultSet::bindValues(sqlite3_stmt* stmt, const QVariantList& values, QString* error, Texts& texts) {
    // The plain overload repeats the count check, fills in the error and returns false.
    if (sqlite3_bind_parameter_count(stmt) != values.size()) return bindValues(stmt, values, error);
    // Room for every short text at once: the bytes never move once bound.
    qsizetype room = 0;
    // An upper bound: short texts that turn out not to be ASCII are counted too, though their room
    // stays unused.
    for (const QVariant& v : values)
        if (v.typeId() == QMetaType::QString && static_cast<const QString*>(v.constData())->size() <= kShortText)
            room += static_cast<const QString*>(v.constData())->size();
    // Binding again with the same Texts overwrites these bytes, so it serves one bound statement
    // at a time.
    texts.m_bytes.resize(room);
    char* next = texts.m_bytes.data();
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        int rc;
        if (const QString* s = v.typeId() == QMetaType::QString ? static_cast<const QString*>(v.constData()) : nullptr;
            s && !s->isNull() && s->size() <= kShortText && narrowAscii(*s, next)) {
            rc = sqlite3_bind_text64(stmt, i + 1, next, sqlite3_uint64(s->size()), SQLITE_STATIC, SQLITE_UTF8);
            // Moves on only after a text was narrowed, so the partial bytes of a refused one are
            // overwritten. For "ab", "é", "cd" the room is 5: "ab" goes at 0, "é" through
            // bindValue(), "cd" at 2.
            next += s->size();
        } else {
            rc = bindValue(stmt, i + 1, v);
        }
        if (rc != SQLITE_OK) {
            if (error) *error = QString::fromUtf8(sqlite3_errstr(rc));
            return false;
        }
    }
    return true;
}

bool FDBResultSet::bindValues(sqlite3_stmt* stmt, const QVariantList& values, QString* error) {
    // This is the largest parameter number, so a statement using ?1 twice expects one value.
    // SQLite would run unbound parameters as NULL, hence the refusal of a short list.
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != values.size()) {
        if (error)
            *error = QStringLiteral("the statement has %1 parameters, %2 values were given")
                         .arg(expected).arg(values.size());
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        // SQLite numbers parameters from 1, the list from 0. After a failure the earlier
        // parameters stay bound.
        const int rc = bindValue(stmt, i + 1, values[i]);
        if (rc != SQLITE_OK) {
            if (error) *error = QString::fromUtf8(sqlite3_errstr(rc));
            return false;
        }
    }
    return true;
}
