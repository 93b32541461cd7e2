/*
 * Turns a record class and its column names into a reusable plan, reads records through it into
 * SQLite cells, and joins the INSERT, UPDATE and existence statements. forClass finds or builds
 * the plan; values then gives a mask of the columns that hold something and the values themselves,
 * and the same mask goes to insertText or updateText so that placeholders and values line up.
 * Plans, property indexes and statement texts sit in process-wide tables, each under its own
 * mutex. Text keys contain a plan's address, so a plan must never be dropped from its table.
 */
#include "storage/FDBColumnPlan.h"

#include "foundation/FMModelMapping.h"
#include "storage/FDBTableName.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QMetaProperty>
#include <limits>
#include <mutex>

namespace {

QString q(const QString& identifier) { return FDBTableName::quoted(identifier); }

// Plans by class and column list (or mapper), made once.
std::mutex g_plansLock;
QHash<QPair<const QMetaObject*, QString>, std::shared_ptr<const FDBColumnPlan>> g_plans;

// Column name (property name, or without its leading "_") -> property index.
std::mutex g_propertiesLock;
QHash<const QMetaObject*, QHash<QString, int>> g_propertyIndex;

// Statement texts by kind, plan, table, `where` column and the columns
// bound: a class's rows mostly have the same columns, so each text is joined
// once. Every group has tables of its own: the texts are let go past a limit.
std::mutex g_textsLock;
QHash<QByteArray, QString> g_texts;
constexpr qsizetype kMostTexts = 1024;

// make runs with the lock let go, so two threads may join the same text at once; that is harmless,
// as equal keys give equal texts and the second insert replaces like with like.
template <class Make>
QString statementText(const QByteArray& key, Make make) {
    {
        std::lock_guard<std::mutex> lock(g_textsLock);
        if (const auto it = g_texts.constFind(key); it != g_texts.constEnd()) return it.value();
    }
    QString text = make();
    std::lock_guard<std::mutex> lock(g_textsLock);
    if (g_texts.size() >= kMostTexts) g_texts.clear();
    g_texts.insert(key, text);
    return text;
}

// `plan` names the column list: plans are kept for good, so one address is
// one list.
QByteArray textKey(char kind, const FDBColumnPlan* plan, const QString& table, const QString& where,
                   const QByteArray& present) {
    // The kind and the address have fixed lengths and the two names end in a NUL, so table "ab"
    // with column "c" cannot share a key with "a" and "bc". The mask comes last and needs no end
    // mark.
    QByteArray key(1, kind);
    key.append(reinterpret_cast<const char*>(&plan), sizeof(plan));
    key += table.toUtf8();
    key += '\0';
    key += where.toUtf8();
    key += '\0';
    key += present;
    return key;
}

} // namespace

FDBColumnPlan::FDBColumnPlan(const QMetaObject* cls, const QStringList& columns) {
    for (const QString& name : columns) {
        // A name without a property stays in the plan with index -1: dropping it would shift the
        // later positions, which the mask counts by. It reads as None for each record.
        Column c{name, q(name), propertyIndex(cls, name)};
        if (c.property >= 0) {
            const auto access = FMModelMapping::PropertyWriter::of(cls, c.property);
            c.owner = access.owner;
            c.local = access.local;
            c.type = access.type.id();
        }
        m_columns.append(c);
    }
}

std::shared_ptr<const FDBColumnPlan> FDBColumnPlan::of(const QMetaObject* cls, const QStringList& columns) {
    return forClass(cls, nullptr, [&columns] { return columns; });
}

std::shared_ptr<const FDBColumnPlan> FDBColumnPlan::forClass(const QMetaObject* cls, const char* mapper,
                                                             const std::function<QStringList()>& columns) {
    // A mapper's plan goes under its name (a leading \1 no column list
    // starts with); any other under its column list, asked for at once.
    QStringList names;
    QString key;
    if (mapper) {
        // The columns are no part of a mapper's key: for one class and mapper name the first list
        // is kept, and a later call with other columns still gets the first plan.
        key = QLatin1Char('\1') + QString::fromLatin1(mapper);
    } else {
        names = columns();
        key = names.join(QLatin1Char('\n'));
    }
    {
        std::lock_guard<std::mutex> lock(g_plansLock);
        if (const auto it = g_plans.constFind({cls, key}); it != g_plans.constEnd()) return it.value();
    }
    // A mapper is asked only when its plan is not known yet, and with no lock held, so it may
    // itself ask for plans or property indexes without a deadlock.
    if (mapper) names = columns();
    auto plan = std::shared_ptr<const FDBColumnPlan>(new FDBColumnPlan(cls, names));
    std::lock_guard<std::mutex> lock(g_plansLock);
    // Made twice by two threads at once: the first kept is the one.
    if (const auto it = g_plans.constFind({cls, key}); it != g_plans.constEnd()) return it.value();
    g_plans.insert({cls, key}, plan);
    return plan;
}

QStringList FDBColumnPlan::propertyNames(const QMetaObject* cls) {
    // Five classes at most: the record's and four of its bases.
    constexpr int kMostClasses = 5;
    // Each class's own properties are put in front of those of the classes derived from it, so
    // base columns come first. A name met twice keeps its first place: a base with _id and name
    // under a class with name and age gives id, name, age.
    QList<QStringList> perClass;
    const QMetaObject* mo = cls;
    for (int walked = 0; mo && walked < kMostClasses; ++walked, mo = mo->superClass()) {
        if (qstrcmp(mo->className(), "FDBModel") == 0 || qstrcmp(mo->className(), "FMModel") == 0) break;
        QStringList names;
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            QString name = QString::fromLatin1(mo->property(i).name());
            if (name.startsWith(QLatin1Char('_'))) name.remove(0, 1);
            names << name;
        }
        perClass.prepend(names);
    }
    QStringList out;
    for (const QStringList& names : perClass)
        for (const QString& n : names)
            if (!out.contains(n)) out << n;
    return out;
}

QStringList FDBColumnPlan::mappedColumns(QStringList names, const QStringList& ignored) {
    // Secret columns are taken out even when the caller does not list them as ignored.
    names.removeIf([&ignored](const QString& c) { return ignored.contains(c) || FDBTableName::isSecretColumn(c); });
    return names;
}

int FDBColumnPlan::propertyIndex(const QMetaObject* cls, const QString& column) {
    if (!cls || column.isEmpty()) return -1;
    std::lock_guard<std::mutex> lock(g_propertiesLock);
    auto it = g_propertyIndex.find(cls);
    if (it == g_propertyIndex.end()) {
        QHash<QString, int> map;
        // Counts from 0 and not from propertyOffset(), so inherited properties are found too.
        for (int i = 0; i < cls->propertyCount(); ++i) {
            const QString name = QString::fromLatin1(cls->property(i).name());
            // The exact name overwrites an entry made from a stripped one, and the check below
            // keeps a stripped name from replacing an exact one. With both "_name" and "name"
            // declared, "name" leads to the latter in either order.
            map.insert(name, i);
            if (name.startsWith(QLatin1Char('_')) && !map.contains(name.mid(1))) map.insert(name.mid(1), i);
        }
        it = g_propertyIndex.insert(cls, map);
    }
    return it.value().value(column, -1);
}

namespace {

using Cell = FDBColumnPlan::Cell;

Cell integerCell(qint64 n) {
    Cell c;
    c.kind = Cell::Integer;
    c.integer = n;
    return c;
}

Cell realCell(double d) {
    Cell c;
    c.kind = Cell::Real;
    c.real = d;
    return c;
}

Cell textCell(QString s) {
    Cell c;
    // A null string is None and its column is left out of the statement; an empty one that is not
    // null is stored as empty text.
    if (s.isNull()) return c;
    c.kind = Cell::Text;
    // A text "(null)" stands for the empty text.
    if (s != QLatin1String("(null)")) c.text = std::move(s);
    else c.text = QString(QLatin1String(""));
    return c;
}

// Values read from a QVariant of the type being converted.
struct VariantSource {
    const QVariant& value;
    template <class T>
    T get() const {
        // Nothing checks the cast: T must be exactly the type the variant holds, which convert
        // ensures by choosing T from the type id.
        return *static_cast<const T*>(value.constData());
    }
    QVariant variant() const { return value; }
};

// Values read straight from a record's property, into a value of its type.
struct PropertySource {
    const FMModel& record;
    const FDBColumnPlan::Column& column;
    template <class T>
    T get() const {
        // The metacall writes the property straight into value through argv[0], with no QVariant
        // between, so T must be the property's exact type. The index is local to the owner class,
        // so the call must go to the owner's function and not to that of the record's class.
        T value{};
        int status = -1;
        void* argv[] = {&value, nullptr, &status};
        // A model is its own gadget (see FMModel).
        column.owner->d.static_metacall(
            reinterpret_cast<QObject*>(const_cast<void*>(static_cast<const void*>(&record))),
            QMetaObject::ReadProperty, column.local, argv);
        return value;
    }
    QVariant variant() const {
        return record.modelMetaObject()->property(column.property).readOnGadget(static_cast<const void*>(&record));
    }
};

Cell convert(const QVariant& value);

// The stored form of a value of `type` that `source` reads.
template <class Source>
Cell convert(int type, const Source& source) {
    switch (type) {
    case QMetaType::UnknownType: case QMetaType::Nullptr: return {};
    case QMetaType::QString: return textCell(source.template get<QString>());
    case QMetaType::Bool: return integerCell(source.template get<bool>() ? 1 : 0);
    case QMetaType::Int: return integerCell(source.template get<int>());
    case QMetaType::UInt: return integerCell(source.template get<uint>());
    case QMetaType::LongLong: return integerCell(source.template get<qlonglong>());
    case QMetaType::ULongLong: {
        // Past the signed range SQLite stores it as a real.
        const qulonglong u = source.template get<qulonglong>();
        // 9223372036854775807 still goes in as an integer; one more becomes a real, where
        // neighbouring numbers can round to the same double.
        if (u > qulonglong(std::numeric_limits<qint64>::max())) return realCell(double(u));
        return integerCell(qint64(u));
    }
    case QMetaType::Long: return integerCell(source.template get<long>());
    case QMetaType::ULong: return integerCell(qint64(source.template get<ulong>()));
    case QMetaType::Short: return integerCell(source.template get<short>());
    case QMetaType::UShort: return integerCell(source.template get<ushort>());
    case QMetaType::Double: return realCell(source.template get<double>());
    case QMetaType::Float: return realCell(source.template get<float>());
    // A field that may be unset (none) or hold a value of any type.
    case QMetaType::QVariant: return convert(source.template get<QVariant>());
    case QMetaType::QDateTime: {
        const QDateTime d = source.template get<QDateTime>();
        // Seconds since the epoch with the milliseconds as the fraction: 1500 ms is stored as 1.5.
        // An invalid date is None.
        return d.isValid() ? realCell(d.toMSecsSinceEpoch() / 1000.0) : Cell();
    }
    case QMetaType::QVariantMap: case QMetaType::QVariantHash: case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariant v = source.variant();
        const bool empty = type == QMetaType::QVariantMap    ? v.toMap().isEmpty()
                           : type == QMetaType::QVariantHash ? v.toHash().isEmpty()
                                                             : v.toList().isEmpty();
        // An empty container leaves its column out, rather than storing "{}" or "[]".
        if (empty) return {};
        return textCell(QString::fromUtf8(QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact)));
    }
    case QMetaType::QByteArray: {
        Cell c;
        c.blob = source.template get<QByteArray>();
        // As with texts, only a null array is None; an empty one that is not null becomes a blob
        // of no bytes.
        if (!c.blob.isNull()) c.kind = Cell::Blob;
        return c;
    }
    default: {
        const QVariant v = source.variant();
        return v.canConvert<QString>() ? textCell(v.toString()) : Cell();
    }
    }
}

Cell convert(const QVariant& value) {
    // Ends the recursion for a field that holds a QVariant: an unset one comes back here invalid
    // and gives None.
    if (!value.isValid()) return {};
    return convert(value.typeId(), VariantSource{value});
}

} // namespace

QVariant FDBColumnPlan::Cell::toVariant() const {
    switch (kind) {
    case Integer: return QVariant::fromValue(integer);
    case Real: return real;
    case Text: return text;
    case Blob: return blob;
    case None: break;
    }
    return {};
}

FDBColumnPlan::Cell FDBColumnPlan::storedCell(const QVariant& value) { return convert(value); }

FDBColumnPlan::Cell FDBColumnPlan::storedCell(const FMModel& record, const Column& column) {
    if (column.property < 0) return {};
    const PropertySource source{record, column};
    // Without an owner there is no metacall to read through, so the property is read as a QVariant
    // and converted by the type found in it.
    if (!column.owner) return convert(source.variant());
    return convert(column.type, source);
}

QVariant FDBColumnPlan::storedValue(const FMModel& record, const QString& column) {
    const QMetaObject* mo = record.modelMetaObject();
    // Needs no plan: the index is looked up by the record's own class, at the cost of a lock and a
    // hash lookup per call.
    const int i = propertyIndex(mo, column);
    if (i < 0) return {};
    return storedForm(mo->property(i).readOnGadget(static_cast<const void*>(&record)));
}

FDBColumnPlan::Values FDBColumnPlan::values(const FMModel& record) const {
    Values out;
    // One character per plan column, while the values hold only the set ones. Columns id, name,
    // age with a null name give the mask "101" and two values. The record must be of the plan's
    // class or derived from it, since the property indexes were taken there.
    out.present.fill('0', m_columns.size());
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const Cell c = storedCell(record, m_columns[i]);
        // An UPDATE made from this mask therefore leaves the column as it is in the row, and an
        // INSERT leaves it to the table's default; neither writes a NULL.
        if (c.isNone()) continue;
        out.present[i] = '1';
        out.values.append(c.toVariant());
    }
    return out;
}

QString FDBColumnPlan::insertText(const QString& table, const QByteArray& present, OnConflict onConflict) const {
    // The kind keeps the plain and the replacing form apart, as all other parts of their keys can
    // be equal.
    const char kind = onConflict == OnConflict::Replace ? 'r' : 'i';
    return statementText(textKey(kind, this, table, {}, present), [&] {
        QStringList quoted;
        for (qsizetype i = 0; i < m_columns.size(); ++i)
            if (i < present.size() && present[i] == '1') quoted << m_columns[i].quoted;
        // One arg() call fills all places in a single pass, so a "%1" inside a table or column
        // name is not taken for a place. The mask "101" over id, name, age gives columns id, age
        // and two question marks.
        return QStringLiteral("INSERT %1INTO %2 (%3) VALUES (%4)")
            .arg(onConflict == OnConflict::Replace ? QStringLiteral("OR REPLACE ") : QString(), q(table),
                 quoted.join(QLatin1Char(',')), QStringList(quoted.size(), QStringLiteral("?")).join(QLatin1Char(',')));
    });
}

QString FDBColumnPlan::updateText(const QString& table, const QByteArray& present, const QString& where) const {
    return statementText(textKey('u', this, table, where, present), [&] {
        QStringList sets;
        for (qsizetype i = 0; i < m_columns.size(); ++i)
            if (i < present.size() && present[i] == '1') sets << m_columns[i].quoted + QStringLiteral("=?");
        // The values are bound in mask order and the value for `where` last: "011" over id, name,
        // age with `where` id takes name, age, then id.
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3=?").arg(q(table), sets.join(QLatin1Char(',')), q(where));
    });
}

QString FDBColumnPlan::existsText(const QString& table, const QString& key) {
    // Belongs to no plan, hence the null address; the kind 'e' keeps its keys apart from the
    // others. A row found means the key exists, and LIMIT 1 stops at the first.
    return statementText(textKey('e', nullptr, table, key, {}), [&] {
        return QStringLiteral("SELECT 1 FROM %1 WHERE %2=? LIMIT 1").arg(q(table), q(key));
    });
}
