#pragma once

#include "foundation/FMSingleton.h"

// The user defaults, written through to disk after every change. Every
// operation needs a non-empty key and otherwise does nothing (or answers an
// invalid value).
class FMUserDefault : public FMSingleton {
    Q_GADGET
    FM_SINGLETON(FMUserDefault)
public:
    // An invalid value removes the key.
    static void setObject(const QVariant& value, const QString& key);
    static void setValue(const QVariant& value, const QString& key);
    static QVariant objectForKey(const QString& key);
    static QVariant valueForKey(const QString& key);
    static void removeObjectForKey(const QString& key);
    // Removes every key except "isFirst".
    static void clearAll();

private:
    FMUserDefault() = default;
};
