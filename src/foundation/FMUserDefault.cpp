#include "foundation/FMUserDefault.h"

#include <QSettings>

namespace {
// One settings object per thread: making one per call costs file-system work,
// and the objects of one process see each other's changes at once.
QSettings& settingsForThread() {
    thread_local QSettings settings;
    return settings;
}
} // namespace

void FMUserDefault::setObject(const QVariant& value, const QString& key) {
    if (key.isEmpty()) return;
    QSettings& settings = settingsForThread();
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
    return settingsForThread().value(key);
}

QVariant FMUserDefault::valueForKey(const QString& key) {
    return objectForKey(key);
}

void FMUserDefault::removeObjectForKey(const QString& key) {
    if (key.isEmpty()) return;
    QSettings& settings = settingsForThread();
    settings.remove(key);
    settings.sync();
}

void FMUserDefault::clearAll() {
    QSettings& settings = settingsForThread();
    for (const QString& key : settings.allKeys()) {
        if (key == QLatin1String("isFirst")) continue;
        settings.remove(key);
        settings.sync();
    }
}
