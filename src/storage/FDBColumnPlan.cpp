#include "storage/FDBColumnPlan.h"

#include "foundation/FMModelMapping.h"
#include "storage/FDBTableName.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QMetaProperty>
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
        key = QLatin1Char('\1') + QString::fromLatin1(mapper);
    } else {
        names = columns();
        key = names.join(QLatin1Char('\n'));
    }
    {
        std::lock_guard<std::mutex> lock(g_plansLock);
        if (const auto it = g_plans.constFind({cls, key}); it != g_plans.constEnd()) return it.value();
    }
    if (mapper) names = columns();
    auto plan = std::shared_ptr<const FDBColumnPlan>(new FDBColumnPlan(cls, names));
    std::lock_guard<std::mutex> lock(g_plansLock);
    // Made twice by two threads at once: the first kept is the one.
    if (const auto it = g_plans.constFind({cls, key}); it != g_plans.constEnd()) return it.value();
    g_plans.insert({cls, key}, plan);
    return plan;
}

int FDBColumnPlan::propertyIndex(const QMetaObject* cls, const QString& column) {
    if (!cls || column.isEmpty()) return -1;
    std::lock_guard<std::mutex> lock(g_propertiesLock);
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

QVariant FDBColumnPlan::storedForm(const QVariant& v) {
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

void FDBColumnPlan::readProperty(const FMModel& record, const Column& column, void* data) {
    int status = -1;
    void* argv[] = {data, nullptr, &status};
    // A model is its own gadget (see FMModel).
    column.owner->d.static_metacall(reinterpret_cast<QObject*>(const_cast<void*>(static_cast<const void*>(&record))),
                                    QMetaObject::ReadProperty, column.local, argv);
}

QVariant FDBColumnPlan::storedValue(const FMModel& record, const Column& column) {
    if (column.property < 0) return {};
    const auto read = [&]<typename T>(T value) {
        readProperty(record, column, &value);
        return value;
    };
    switch (column.owner ? column.type : 0) {
    case QMetaType::QString: {
        const QString s = read(QString());
        if (s.isNull()) return {};
        if (s == QLatin1String("(null)")) return QString(QLatin1String(""));
        return s;
    }
    case QMetaType::Bool: return read(false) ? 1 : 0;
    case QMetaType::Int: return read(0);
    case QMetaType::UInt: return read(0u);
    case QMetaType::LongLong: return read(qlonglong(0));
    case QMetaType::ULongLong: return read(qulonglong(0));
    case QMetaType::Double: return read(0.0);
    case QMetaType::QVariant: return storedForm(read(QVariant()));
    default:
        return storedForm(record.modelMetaObject()->property(column.property).readOnGadget(static_cast<const void*>(&record)));
    }
}

QVariant FDBColumnPlan::storedValue(const FMModel& record, const QString& column) {
    const QMetaObject* mo = record.modelMetaObject();
    const int i = propertyIndex(mo, column);
    if (i < 0) return {};
    return storedForm(mo->property(i).readOnGadget(static_cast<const void*>(&record)));
}

FDBColumnPlan::Values FDBColumnPlan::values(const FMModel& record) const {
    Values out;
    out.present.fill('0', m_columns.size());
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        QVariant v = storedValue(record, m_columns[i]);
        if (!v.isValid()) continue;
        out.present[i] = '1';
        out.values.append(std::move(v));
    }
    return out;
}

QString FDBColumnPlan::insertText(const QString& table, const QByteArray& present, OnConflict onConflict) const {
    const char kind = onConflict == OnConflict::Replace ? 'r' : 'i';
    return statementText(textKey(kind, this, table, {}, present), [&] {
        QStringList quoted;
        for (qsizetype i = 0; i < m_columns.size(); ++i)
            if (i < present.size() && present[i] == '1') quoted << m_columns[i].quoted;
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
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3=?").arg(q(table), sets.join(QLatin1Char(',')), q(where));
    });
}

QString FDBColumnPlan::existsText(const QString& table, const QString& key) {
    return statementText(textKey('e', nullptr, table, key, {}), [&] {
        return QStringLiteral("SELECT 1 FROM %1 WHERE %2=? LIMIT 1").arg(q(table), q(key));
    });
}
