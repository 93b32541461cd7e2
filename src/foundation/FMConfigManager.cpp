#include "foundation/FMConfigManager.h"

#include <QRegularExpression>
#include <QSettings>
#include <QUuid>

#include <mutex>

namespace {

// The form this client makes: anything else found in the settings (a text
// edited by hand, one cut short) is replaced rather than sent as the device.
bool isDeviceId(const QVariant& stored) {
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return stored.typeId() == QMetaType::QString && form.match(stored.toString()).hasMatch();
}

} // namespace

QString FMConfigManager::xmpp_uuid() const {
    static std::mutex mutex; // two first callers must not make two ids
    std::lock_guard<std::mutex> lock(mutex);
    QSettings settings;
    const QString key = QString::fromLatin1(kUUIDKey);
    const QVariant stored = settings.value(key);
    if (isDeviceId(stored)) return stored.toString();

    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).toLower();
    settings.setValue(key, id);
    settings.sync();
    return id;
}
