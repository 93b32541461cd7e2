/*
 * Maps model objects to and from loosely typed JSON maps, binary archives and readable text by
 * walking the property list of the class's meta-object. What a class reads and writes is worked
 * out on first use and cached per meta-object for the whole process, behind a mutex, so later
 * objects cost only lookups. Reading picks one JSON value per property, passes it through coerce
 * and writes it, then lets the class's own hook run. Writing reads the properties, runs the
 * opposite hook and only then turns booleans into numbers. Archiving, equality and description go
 * by property name instead and ignore the JSON names and the blacklist.
 */
#include "foundation/FMModel.h"
#include "foundation/FMModelMapping.h"

#include <QDataStream>
#include <QIODevice>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <mutex>
#include <unordered_map>
#include <limits>

namespace {

// Decimal text of a JSON number: integers without a fraction or exponent, so a
// numeric id 10086 reads as "10086".
QString numberText(double d) {
    // The bound is 2^53, below which a double holds whole numbers exactly and the cast to qint64
    // cannot overflow. Fractions, larger values and non-finite ones take the general form below:
    // 1.5 gives "1.5".
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.007199254740992e15)
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', 17);
}

// Bool is not counted as a number, because coerce and its callers give it rules of its own.
bool isNumeric(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Short: case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Booleans become 1/0 wherever they sit, texts are left alone.
QVariant boolsToNumbers(const QVariant& v) {
    // Recurses through maps and lists only, so a boolean in a list inside a map is reached too.
    // Other containers come back unchanged.
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QVariantMap: {
        QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) it.value() = boolsToNumbers(it.value());
        return m;
    }
    case QMetaType::QVariantList: {
        QVariantList l = v.toList();
        for (auto& e : l) e = boolsToNumbers(e);
        return l;
    }
    default:
        return v;
    }
}

} // namespace

// Tries the conversions allowed for the target type and answers an invalid variant when none fits,
// which callers take as "leave the field alone". The result may still differ from the property's
// exact type, as for Float, so writers must be ready to convert once more.
QVariant FMModel::coerce(const QVariant& v, QMetaType target) {
    // A JSON null arrives as a null variant and counts as no value, whatever the target.
    if (!v.isValid() || v.isNull()) return {};
    const int t = target.id();
    const bool numeric = isNumeric(v);
    const bool isBool = v.typeId() == QMetaType::Bool;
    const bool isText = v.typeId() == QMetaType::QString;
    switch (t) {
    case QMetaType::QString:
        if (isText) return v;
        if (numeric) return numberText(v.toDouble());
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::ULongLong) return v.toString();
        if (isBool) return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        return {};
    case QMetaType::Bool:
        if (isBool) return v;
        if (numeric) return v.toDouble() != 0;
        if (isText) {
            // Words are tried before numbers: " Yes " gives true, "0" false, "2" true, while
            // "maybe" or an empty text gives nothing.
            const QString s = v.toString().trimmed().toLower();
            if (s == "true" || s == "yes") return true;
            if (s == "false" || s == "no") return false;
            bool ok = false;
            const double d = s.toDouble(&ok);
            return ok ? QVariant(d != 0) : QVariant();
        }
        return {};
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort: {
        double d = 0;
        if (numeric) {
            // Signed integers skip the detour through double, which would round large ids above
            // 2^53.
            if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
                QVariant out = v;
                return out.convert(target) ? out : QVariant();
            }
            d = v.toDouble();
        } else if (isBool) {
            d = v.toBool() ? 1 : 0;
        } else if (isText) {
            bool ok = false;
            const QString s = v.toString().trimmed();
            // Whole-number text is parsed as an integer first to keep every digit:
            // "9007199254740993" would end in 992 as a double. Text such as "12.7" fails here, is
            // read as a double and is cut to 12.
            const qlonglong ll = s.toLongLong(&ok);
            if (ok) { QVariant out(ll); return out.convert(target) ? out : QVariant(); }
            d = s.toDouble(&ok);
            if (!ok) return {};
        } else {
            return {};
        }
        // Text such as "nan" or "inf" parses as a double, and casting such a value to an integer
        // is undefined.
        if (!std::isfinite(d)) return {};
        // Truncates toward zero, so -3.9 gives -3. The clamp stays just inside the 64-bit range to
        // keep the cast defined: 1e30 becomes 9200000000000000000.
        QVariant out(static_cast<qlonglong>(std::trunc(std::clamp(d, -9.2e18, 9.2e18))));
        return out.convert(target) ? out : QVariant();
    }
    case QMetaType::Double: case QMetaType::Float: {
        // A Float target gets a double as well; writeCoerced and setValue leave the narrowing to
        // the property's own write.
        if (numeric) return QVariant(v.toDouble()).value<double>();
        if (isBool) return v.toBool() ? 1.0 : 0.0;
        if (isText) {
            bool ok = false;
            const double d = v.toString().trimmed().toDouble(&ok);
            return ok ? QVariant(d) : QVariant();
        }
        return {};
    }
    case QMetaType::QVariantMap:
        return v.typeId() == QMetaType::QVariantMap ? v : QVariant();
    case QMetaType::QVariantList:
        return v.typeId() == QMetaType::QVariantList ? v : QVariant();
    case QMetaType::QStringList:
        if (v.typeId() == QMetaType::QStringList) return v;
        if (v.typeId() == QMetaType::QVariantList) {
            QStringList out;
            for (const auto& e : v.toList()) {
                const QVariant s = coerce(e, QMetaType(QMetaType::QString));
                // One element without a text form rejects the whole list, so no shortened list is
                // stored: [1, "a", true] gives "1", "a", "1", but a null or a nested map in it
                // gives nothing.
                if (!s.isValid()) return {};
                out << s.toString();
            }
            return out;
        }
        return {};
    case QMetaType::QVariant:
        return v;
    case QMetaType::QByteArray:
        if (v.typeId() == QMetaType::QByteArray) return v;
        if (isText) return v.toString().toUtf8();
        return {};
    default: {
        if (v.metaType() == target) return v;
        QVariant out = v;
        // A failed convert leaves a cleared value of the target type in `out`, so an invalid
        // variant is returned in its place.
        return out.convert(target) ? out : QVariant();
    }
    }
}

// Finds the class that declares the property, since the generated accessor takes an index counted
// within that class. If a parent has 3 properties, index 4 of the subclass becomes local 1 of the
// subclass, and index 1 stays local 1 of the parent. A bad index gives a writer with a null owner,
// which must not be passed to write().
FMModelMapping::PropertyWriter FMModelMapping::PropertyWriter::of(const QMetaObject* cls, int index) {
    PropertyWriter w;
    if (!cls || index < 0 || index >= cls->propertyCount()) return w;
    const QMetaObject* owner = cls;
    while (owner && index < owner->propertyOffset()) owner = owner->superClass();
    if (!owner) return w;
    w.owner = owner;
    w.local = index - owner->propertyOffset();
    w.index = index;
    w.type = cls->property(index).metaType();
    return w;
}

namespace {

// A value worked out once per class and kept for the process (never removed:
// the values are handed out by reference).
template <class Value>
class PerClass {
public:
    // Looks up, builds and stores in three steps, with the lock held only for the first and last.
    // Classes are told apart by meta-object alone, so a subclass that does not override
    // modelMetaObject shares its parent's entry.
    template <class Build>
    const Value& get(const QMetaObject* mo, Build build) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_values.find(mo);
            if (it != m_values.end()) return *it->second;
        }
        // Built without the lock, because the builder calls virtual methods and may ask another
        // cache. Two threads may both build the value for one class.
        auto value = std::make_unique<Value>(build());
        std::lock_guard<std::mutex> lock(m_lock);
        auto& slot = m_values[mo];
        // The first value stored wins and a late duplicate is dropped, so a reference already
        // handed out is never replaced.
        if (!slot) slot = std::move(value);
        return *slot;
    }

private:
    std::mutex m_lock;
    std::unordered_map<const QMetaObject*, std::unique_ptr<Value>> m_values;
};

PerClass<QList<FMModelMapping::ReadField>> g_readFields;
struct KeyUse {
    int field = -1; // index in FMModelMapping::readFields()
    int rank = 0;
};
PerClass<QHash<QString, QList<KeyUse>>> g_readKeys;
PerClass<QList<FMModelMapping::WriteField>> g_writeFields;
// Property indexes by name: a search of the class's properties per call cost
// more than the write itself where rows are filled by name.
PerClass<QHash<QByteArray, int>> g_propertyIndexes;

int propertyIndex(const QMetaObject* mo, const char* property) {
    const QHash<QByteArray, int>& byName = g_propertyIndexes.get(mo, [mo] {
        QHash<QByteArray, int> out;
        // A name declared again in a subclass has the higher index and replaces the inherited one.
        for (int i = 0; i < mo->propertyCount(); ++i) out.insert(QByteArray(mo->property(i).name()), i);
        return out;
    });
    // Wraps the caller's characters without copying them, which is fine for a key used only during
    // the lookup. An unknown name gives -1.
    return byName.value(QByteArray::fromRawData(property, qsizetype(qstrlen(property))), -1);
}

} // namespace

const QList<FMModelMapping::ReadField>& FMModelMapping::readFields(const FMModel& model) {
    const QMetaObject* mo = model.modelMetaObject();
    return g_readFields.get(mo, [&] {
        QList<ReadField> fields;
        const auto mapper = model.modelCustomPropertyMapper();
        const auto blacklist = model.modelPropertyBlacklist();
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            const QString name = QString::fromLatin1(p.name());
            // Read-only properties are skipped here, yet writeFields keeps them: they appear in
            // the JSON but are not filled from it.
            if (!p.isWritable() || blacklist.contains(name)) continue;
            fields.append({PropertyWriter::of(mo, i), name, mapper.value(name, QStringList{name})});
        }
        return fields;
    });
}

namespace {

// The read fields by JSON name: per name, the fields reading it and its rank
// among each one's names (0: tried first). Worked out once per class, so an
// object is mapped with one lookup per key it holds.
const QHash<QString, QList<KeyUse>>& readKeys(const FMModel& model) {
    // One JSON name may serve several fields. With field 0 reading "id" then "uid" and field 1
    // reading "uid", the entry for "uid" holds {0, 1} and {1, 0}.
    return g_readKeys.get(model.modelMetaObject(), [&] {
        QHash<QString, QList<KeyUse>> byKey;
        const QList<FMModelMapping::ReadField>& fields = FMModelMapping::readFields(model);
        for (int f = 0; f < int(fields.size()); ++f)
            for (int rank = 0; rank < int(fields[f].keys.size()); ++rank) byKey[fields[f].keys[rank]].append({f, rank});
        return byKey;
    });
}

} // namespace

const QList<FMModelMapping::WriteField>& FMModelMapping::writeFields(const FMModel& model) {
    const QMetaObject* mo = model.modelMetaObject();
    return g_writeFields.get(mo, [&] {
        QList<WriteField> fields;
        const auto mapper = model.modelCustomPropertyMapper();
        const auto blacklist = model.modelPropertyBlacklist();
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QString name = QString::fromLatin1(mo->property(i).name());
            if (blacklist.contains(name)) continue;
            const QStringList keys = mapper.value(name);
            fields.append({i, keys.isEmpty() ? name : keys.first()});
        }
        // In key order (property order among equal keys, so the later
        // property still wins): the map is then filled at its end, with no search.
        std::stable_sort(fields.begin(), fields.end(),
                         [](const WriteField& a, const WriteField& b) { return a.key < b.key; });
        return fields;
    });
}

void FMModelMapping::writeCoerced(FMModel& model, const PropertyWriter& w, QVariant& value) {
    // This test must come first: for a QVariant property the accessor expects the address of the
    // variant itself, while value.metaType() would name the type held inside it.
    if (w.type.id() == QMetaType::QVariant) {
        write(model, w, &value);
    } else if (value.metaType() == w.type) {
        write(model, w, value.data());
    } else {
        // Reached when coerce gave a near type, such as a double for a float property;
        // writeOnGadget converts it.
        model.modelMetaObject()->property(w.index).writeOnGadget(static_cast<void*>(&model), value);
    }
}

// Chooses by name first and converts afterwards. If the object holds both "id" and "uid" for a
// field that lists them in that order, "id" is used even when its value cannot be converted. Names
// added to `set` come from this walk alone, not from what the hook changes.
void FMModel::setFromJSON(const QVariantMap& json, QStringList* set) {
    const QList<FMModelMapping::ReadField>& fields = FMModelMapping::readFields(*this);
    const QHash<QString, QList<KeyUse>>& byKey = readKeys(*this);
    // Per field, the value of the first of its names the object holds: one
    // lookup per key of the object, not a search of the object per name.
    struct Chosen {
        int rank = std::numeric_limits<int>::max();
        const QVariant* value = nullptr;
    };
    // Up to 256 fields fit without a heap allocation. The pointers refer into `json`, which must
    // stay unchanged until the writes are done.
    QVarLengthArray<Chosen, 256> chosen(fields.size());
    for (auto it = json.cbegin(); it != json.cend(); ++it) {
        const auto uses = byKey.constFind(it.key());
        if (uses == byKey.constEnd()) continue;
        for (const KeyUse& use : *uses)
            if (use.rank < chosen[use.field].rank) chosen[use.field] = {use.rank, &it.value()};
    }
    // Written in property order, as the fields are listed.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        // A property without a usable value keeps what it holds, so filling a model a second time
        // merges into the earlier content.
        if (!chosen[i].value) continue;
        QVariant v = coerce(*chosen[i].value, fields[i].writer.type);
        if (!v.isValid()) continue;
        FMModelMapping::writeCoerced(*this, fields[i].writer, v);
        if (set) set->append(fields[i].name);
    }
    modelCustomTransformFromDictionary(json);
}

QVariantMap FMModel::toJSONMap(bool boolsAsNumbers) const {
    QVariantMap out;
    const QMetaObject* mo = modelMetaObject();
    for (const FMModelMapping::WriteField& field : FMModelMapping::writeFields(*this))
        out.insert(out.cend(), field.key, mo->property(field.index).readOnGadget(gadget()));
    // The hook gets real booleans, and those it adds are converted below with the rest.
    modelCustomTransformToDictionary(out);
    if (boolsAsNumbers)
        for (auto it = out.begin(); it != out.end(); ++it) it.value() = boolsToNumbers(it.value());
    return out;
}

QJsonObject FMModel::toJSONObject(bool boolsAsNumbers) const {
    return QJsonObject::fromVariantMap(toJSONMap(boolsAsNumbers));
}

QString FMModel::fm_modelToJSONString() const {
    return QString::fromUtf8(QJsonDocument(toJSONObject(true)).toJson(QJsonDocument::Compact));
}

// Takes in read-only and blacklisted properties too, so archives and comparisons cover more than
// the JSON does.
QVariantMap FMModel::propertyValues() const {
    QVariantMap out;
    const QMetaObject* mo = modelMetaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        out.insert(QString::fromLatin1(p.name()), p.readOnGadget(gadget()));
    }
    return out;
}

QVariant FMModel::value(const char* property) const {
    const QMetaObject* mo = modelMetaObject();
    const int i = propertyIndex(mo, property);
    return i < 0 ? QVariant() : mo->property(i).readOnGadget(gadget());
}

// Returns false, with the model untouched, for an unknown name or a value coerce cannot convert.
bool FMModel::setValue(const char* property, const QVariant& v) {
    const QMetaObject* mo = modelMetaObject();
    const int i = propertyIndex(mo, property);
    if (i < 0) return false;
    const QMetaProperty p = mo->property(i);
    // A value already of the property's type skips coerce, so its null check does not apply to it.
    const QVariant c = v.metaType() == p.metaType() ? v : coerce(v, p.metaType());
    return c.isValid() && p.writeOnGadget(gadget(), c);
}

QByteArray FMModel::archive() const {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // Fixes the stream format independently of the Qt release in use; unarchive must set the same
    // version to read the bytes.
    out.setVersion(QDataStream::Qt_6_4);
    out << QByteArray(modelMetaObject()->className()) << propertyValues();
    return data;
}

bool FMModel::unarchive(const QByteArray& data) {
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_4);
    QByteArray cls;
    QVariantMap values;
    in >> cls >> values;
    // Checked before anything is written, so a damaged archive or one of another class leaves the
    // model as it was.
    if (in.status() != QDataStream::Ok || cls != modelMetaObject()->className()) return false;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        setValue(it.key().toLatin1().constData(), it.value());
    return true;
}

size_t FMModel::hash() const {
    // Covers the class name and the values, so changing a property can change the hash; a model
    // should not be altered while it serves as a hash key.
    return qHash(archive());
}

bool FMModel::isEqual(const FMModel& other) const {
    if (this == &other) return true;
    // The meta-object alone is not enough, since a subclass that does not override modelMetaObject
    // reports its parent's.
    if (typeid(*this) != typeid(other) || modelMetaObject() != other.modelMetaObject()) return false;
    return propertyValues() == other.propertyValues();
}

QString FMModel::description() const {
    QString out = QStringLiteral("<%1>: {").arg(QString::fromLatin1(modelMetaObject()->className()));
    const QVariantMap values = propertyValues();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QVariant& v = it.value();
        QString text;
        // Tested before the general text conversion, which would give "true" or "false".
        if (v.typeId() == QMetaType::Bool) text = v.toBool() ? "YES" : "NO";
        else if (v.canConvert<QString>()) text = v.toString();
        else text = QString::fromUtf8(QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact));
        // Both arguments go in one arg() call, so a value containing "%1" or "%2" is not taken for
        // a placeholder.
        out += QStringLiteral("\n\t%1: %2").arg(it.key(), text);
    }
    out += values.isEmpty() ? QStringLiteral("}") : QStringLiteral("\n}");
    return out;
}
