#include "foundation/FMConfigManager.h"

#include <QSettings>
#include <QUuid>

#include <mutex>

QString FMConfigManager::xmpp_uuid() const {
    static std::mutex mutex; // two first callers must not make two ids
    std::lock_guard<std::mutex> lock(mutex);
    QSettings settings;
    const QString key = QString::fromLatin1(kUUIDKey);
    const QVariant stored = settings.value(key);
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty()) return stored.toString();

    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).toLower();
    settings.setValue(key, id);
    settings.sync();
    return id;
}
