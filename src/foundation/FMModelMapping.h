#pragma once

// Property access of the model mapping, resolved once per class for readers
// that fill many records (the JSON mapping, the store's row readers): which
// properties a class reads under which JSON names, and writes of a value of
// the property's own type without a QVariant in between.

#include "foundation/FMModel.h"

#include <QList>
#include <QMetaObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace FMModelMapping {

// A property's write resolved once.
struct PropertyWriter {
    const QMetaObject* owner = nullptr; // the class that declares the property
    int local = -1;                     // its index within that class
    int index = -1;                     // its index in the model's class
    QMetaType type;
    static PropertyWriter of(const QMetaObject* cls, int index);
};

// One property as FMModel::setFromJSON reads it: the JSON names tried in
// order (the first present one is read).
struct ReadField {
    PropertyWriter writer;
    QString name;
    QStringList keys;
};

// The properties setFromJSON fills for the model's class (writable, not in
// the blacklist), in property order. Worked out once per class: the mapper
// and the blacklist are class-level answers.
const QList<ReadField>& readFields(const FMModel& model);

// One property as FMModel::toJSONMap writes it: its index and JSON name.
struct WriteField {
    int index = -1;
    QString key;
};

// The properties toJSONMap writes for the model's class (every one not in
// the blacklist), in JSON name order; worked out once per class as above.
const QList<WriteField>& writeFields(const FMModel& model);

// `data` points at a value of the property's type (for a QVariant property,
// at the QVariant).
inline void write(FMModel& model, const PropertyWriter& w, void* data) {
    int status = -1, flags = 0;
    void* argv[] = {data, nullptr, &status, &flags};
    // A model is its own gadget (see FMModel).
    w.owner->d.static_metacall(reinterpret_cast<QObject*>(static_cast<void*>(&model)), QMetaObject::WriteProperty,
                               w.local, argv);
}

// A value FMModel::coerce made for the property: straight in when it has the
// property's type, else through the property's own conversion.
void writeCoerced(FMModel& model, const PropertyWriter& w, QVariant& value);

} // namespace FMModelMapping
