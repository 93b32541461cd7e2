#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>

// Root of the model classes. A model's content is its Q_PROPERTY list (declare
// them with MEMBER so the field is the property); archiving, copying, hashing,
// equality, description and the JSON mapping all walk that list.
//
// Subclasses use Q_GADGET and FM_MODEL(Class), single inheritance only: the
// property accessors are handed the object's address as the gadget pointer.
class FMModel {
    Q_GADGET
public:
    FMModel() = default;
    FMModel(const FMModel&) = default;
    FMModel& operator=(const FMModel&) = default;
    virtual ~FMModel() = default;

    virtual const QMetaObject* modelMetaObject() const { return &staticMetaObject; }
    virtual std::shared_ptr<FMModel> copy() const { return std::make_shared<FMModel>(*this); }

    // JSON mapping hooks: property name -> JSON names (the first present one is
    // read, the first is written), and properties left out of the mapping.
    virtual QHash<QString, QStringList> modelCustomPropertyMapper() const { return {}; }
    virtual QStringList modelPropertyBlacklist() const { return {}; }
    // Per-class adjustments after the property walk: reading sees the whole
    // dictionary once every property is set; writing may edit the finished map
    // (before booleans are turned into numbers).
    virtual bool modelCustomTransformFromDictionary(const QVariantMap& json) { return true; }
    virtual bool modelCustomTransformToDictionary(QVariantMap& json) const { return true; }

    // Every property (names from the mapper) into and out of a JSON object.
    // Missing or wrong-typed values leave the field at its default. `set`,
    // when given, gets the names of the properties the object gave a value.
    void setFromJSON(const QVariantMap& json, QStringList* set = nullptr);
    void setFromJSON(const QJsonObject& json) { setFromJSON(json.toVariantMap()); }
    QVariantMap toJSONMap(bool boolsAsNumbers = false) const;
    QJsonObject toJSONObject(bool boolsAsNumbers = false) const;
    // Compact JSON text with booleans written as 1 and 0.
    QString fm_modelToJSONString() const;

    template <class T>
    static std::shared_ptr<T> modelWithJSON(const QVariantMap& json) {
        auto m = std::make_shared<T>();
        m->setFromJSON(json);
        return m;
    }

    // Property-wise values, by property name (not JSON name).
    QVariantMap propertyValues() const;
    QVariant value(const char* property) const;
    bool setValue(const char* property, const QVariant& v);

    // Keyed archive of every property; unarchive reads it back into this model.
    QByteArray archive() const;
    bool unarchive(const QByteArray& data);

    size_t hash() const;
    bool isEqual(const FMModel& other) const;
    bool operator==(const FMModel& other) const { return isEqual(other); }
    QString description() const;

    // Converts a loose JSON value to the property's type; invalid when it
    // cannot be converted (the field then keeps its default).
    static QVariant coerce(const QVariant& v, QMetaType target);

protected:
    void* gadget() { return this; }
    const void* gadget() const { return this; }
};

#define FM_MODEL(Class)                                                                  \
public:                                                                                  \
    const QMetaObject* modelMetaObject() const override { return &staticMetaObject; }   \
    std::shared_ptr<FMModel> copy() const override { return std::make_shared<Class>(*this); } \
    std::shared_ptr<Class> copyModel() const { return std::static_pointer_cast<Class>(copy()); } \
                                                                                         \
private:
