#include "foundation/FMUserDefault.h"

#include <QSettings>

void FMUserDefault::setObject(const QVariant& value, const QString& key) {
    if (key.isEmpty()) return;
    QSettings settings;
    if (value.isValid())
        settings.setValue(key, value);
    else
        settings.remove(key);
    settings.sync();
}

void FMUserDefault::setValue(const QVariant& value, const QString& key) {
    setObject(value, key);
}

QVariant FMUserDefault::objectForKey(const QString& key) {
    if (key.isEmpty()) return {};
    return QSettings().value(key);
}

QVariant FMUserDefault::valueForKey(const QString& key) {
    return objectForKey(key);
}

void FMUserDefault::removeObjectForKey(const QString& key) {
    if (key.isEmpty()) return;
    QSettings settings;
    settings.remove(key);
    settings.sync();
}

void FMUserDefault::clearAll() {
    QSettings settings;
    for (const QString& key : settings.allKeys()) {
        if (key == QLatin1String("isFirst")) continue;
        settings.remove(key);
        settings.sync();
    }
}
