#pragma once

#include "foundation/FMModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

// The columns a table mapper stores for a model class, each with the
// property that holds it and that property's read resolved once (its
// declaring class, its index there, its type), and the statements that write
// them. Both mappers (FDBModel and FMSQL) read a record's stored form and
// build their statement texts here, so a class's row is written the same
// whichever mapper writes it. A plan is made once per class and column list
// and shared by every thread.
//
// Stored form of a value: a null text, an invalid or null value, an empty
// list or map is "none" (left out of inserts and updates); booleans are 0/1;
// an unsigned number past the signed range is a real (as SQLite stores it);
// a text "(null)" is the empty text; dates are seconds since 1970 as reals;
// lists and maps are compact JSON texts; bytes are a blob.
class FDBColumnPlan {
public:
    struct Column {
        QString name;
        QString quoted;
        int property = -1; // in the class; -1 when no property stores the column
        // The property's read: its declaring class, its index there, its type.
        const QMetaObject* owner = nullptr;
        int local = -1;
        int type = 0;
    };

    // The plan for these columns of `cls`, in this order (a name that no
    // property bears is a column without a value).
    static std::shared_ptr<const FDBColumnPlan> of(const QMetaObject* cls, const QStringList& columns);
    // A mapper's plan for `cls`, under the mapper's own name: `columns` is
    // asked once, when the class is first met.
    static std::shared_ptr<const FDBColumnPlan> forClass(const QMetaObject* cls, const char* mapper,
                                                         const std::function<QStringList()>& columns);

    const QList<Column>& columns() const { return m_columns; }

    // The properties of `cls` and of its bases below FMModel or FDBModel
    // (five classes at most), a leading "_" dropped, bases first, each once.
    static QStringList propertyNames(const QMetaObject* cls);
    // The one column choice of both mappers: of a class's `names` (its
    // propertyNames, unless the class lists its own), those not `ignored`
    // and no secret column (FDBTableName::isSecretColumn).
    static QStringList mappedColumns(QStringList names, const QStringList& ignored);

    // A value in its stored form, the one conversion both mappers write,
    // bind and compare with: none, an integer, a real, a text or a blob.
    // Read without a QVariant for the common types.
    struct Cell {
        enum Kind : char { None, Integer, Real, Text, Blob } kind = None;
        qint64 integer = 0;
        double real = 0;
        QString text;
        QByteArray blob;
        bool isNone() const { return kind == None; }
        // As a bound value (invalid for none).
        QVariant toVariant() const;
    };
    static Cell storedCell(const QVariant& value);
    static Cell storedCell(const FMModel& record, const Column& column);

    // The stored form of a value (see above) as a bound value; invalid for "none".
    static QVariant storedForm(const QVariant& value) { return storedCell(value).toVariant(); }
    // The record's value of a column in its stored form.
    static QVariant storedValue(const FMModel& record, const Column& column) {
        return storedCell(record, column).toVariant();
    }
    // The same for a column named by its property (a leading "_" may be left off).
    static QVariant storedValue(const FMModel& record, const QString& column);
    // Index of the property that stores a column in `cls` (-1 when none).
    static int propertyIndex(const QMetaObject* cls, const QString& column);

    // The columns of `record` that hold a value ('1' in `present`, column by
    // column) and those values, in column order.
    struct Values {
        QByteArray present;
        QVariantList values;
    };
    Values values(const FMModel& record) const;

    // Statement texts for the columns marked in `present`, one "?" per
    // column in column order, made once per table and set of columns.
    enum class OnConflict { Fail, Replace };
    QString insertText(const QString& table, const QByteArray& present, OnConflict onConflict = OnConflict::Fail) const;
    // ... then one "?" for the `where` column's value.
    QString updateText(const QString& table, const QByteArray& present, const QString& where) const;
    // Whether a row's `key` column holds the one value bound.
    static QString existsText(const QString& table, const QString& key);

private:
    FDBColumnPlan(const QMetaObject* cls, const QStringList& columns);

    QList<Column> m_columns;
};
