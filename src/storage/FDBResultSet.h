#pragma once

#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// An open row cursor on the account connection: step it with next(), read the
// current row by column name, close it (or let it go) when done.
class FDBResultSet {
public:
    FDBResultSet(sqlite3* db, sqlite3_stmt* stmt);
    ~FDBResultSet();
    FDBResultSet(const FDBResultSet&) = delete;
    FDBResultSet& operator=(const FDBResultSet&) = delete;

    // Moves to the next row; false at the end or on an error (see lastError()).
    bool next();
    void close();
    // Hands the statement to `release` at close instead of finalizing it
    // (a pool that reuses prepared statements).
    void setRelease(void (*release)(sqlite3_stmt*)) { m_release = release; }
    // Called once the statement is let go (the connection may have work that
    // waited for its reader to end).
    void setEnded(std::function<void()> ended) { m_ended = std::move(ended); }
    bool isClosed() const { return m_stmt == nullptr; }

    int columnCount() const;
    QStringList columnNames() const;
    // The current row: column name -> number, text, bytes, or an invalid
    // QVariant for NULL.
    QVariantMap resultDictionary() const;
    QVariant objectForColumn(const QString& column) const;
    QVariant objectForColumnIndex(int index) const;
    QString stringForColumn(const QString& column) const { return objectForColumn(column).toString(); }
    qint64 longLongIntForColumn(const QString& column) const { return objectForColumn(column).toLongLong(); }
    int intForColumn(const QString& column) const { return objectForColumn(column).toInt(); }
    double doubleForColumn(const QString& column) const { return objectForColumn(column).toDouble(); }
    bool columnIsNull(const QString& column) const { return !objectForColumn(column).isValid(); }

    QString lastError() const { return m_error; }

    // Binding and reading shared with FDBDatabase.
    static bool bindValues(sqlite3_stmt* stmt, const QVariantList& values, QString* error);
    // Bytes a statement's short ASCII texts are bound from, held by a caller
    // that steps and resets (or clears) the statement before it lets go of
    // them: SQLite reads them in place instead of copying each.
    class Texts {
    public:
        Texts() = default;
        Texts(const Texts&) = delete;
        Texts& operator=(const Texts&) = delete;

    private:
        friend class FDBResultSet;
        QVarLengthArray<char, 1024> m_bytes;
    };
    static bool bindValues(sqlite3_stmt* stmt, const QVariantList& values, QString* error, Texts& texts);
    // One value at a 1-based parameter index; SQLite's result code.
    static int bindValue(sqlite3_stmt* stmt, int index, const QVariant& value);
    static QVariant columnValue(sqlite3_stmt* stmt, int index);

private:
    int columnIndex(const QString& column) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    void (*m_release)(sqlite3_stmt*) = nullptr;
    std::function<void()> m_ended;
    mutable QStringList m_names;
    QString m_error;
};
