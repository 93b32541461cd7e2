#include "security/JXKeyChainStore.h"
#include "foundation/FMLog.h"

#include <QDataStream>
#include <QDebug>
#include <QIODevice>
#include <QUuid>

#include <libsecret/secret.h>

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "quib.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

QByteArray archiveValue(const QVariant& value) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << value;
    return data;
}

} // namespace

QVariantMap JXKeyChainStore::getKeychainQuery(const QString& service) {
    return {{"class", "generic password"}, {"service", service}, {"account", service},
            {"accessible", "after first unlock"}};
}

void JXKeyChainStore::save(const QString& service, const QVariant& data) {
    if (service.isEmpty()) return;
    deleteKeyData(service);
    const QByteArray s = service.toUtf8();
    // The secret is text: carry the archive as Base64.
    const QByteArray value = archiveValue(data).toBase64();
    GError* error = nullptr;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, s.constData(), value.constData(),
                               nullptr, &error, "service", s.constData(), "account", s.constData(), nullptr);
    if (error) g_error_free(error);
}

QVariant JXKeyChainStore::load(const QString& service) {
    if (service.isEmpty()) return {};
    const QByteArray s = service.toUtf8();
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.constData(),
                                               "account", s.constData(), nullptr);
    if (error) {
        g_error_free(error);
        return {};
    }
    if (!value) return {};
    const QByteArray data = QByteArray::fromBase64(QByteArray(value));
    secret_password_free(value);
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_4);
    QVariant out;
    in >> out;
    if (in.status() != QDataStream::Ok) {
        qCWarning(lcSecurity).noquote() << QStringLiteral("Unarchiveof %1 failed: %2").arg(service, "unreadable archive");
        return {};
    }
    return out;
}

void JXKeyChainStore::deleteKeyData(const QString& service) {
    if (service.isEmpty()) return;
    const QByteArray s = service.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account", s.constData(),
                               nullptr);
    if (error) g_error_free(error);
}

QString JXKeyChainStore::getUUIDByKeyChain() {
    const QString stored = load(kDeviceSerialService).toString();
    if (!stored.isEmpty()) return stored;
    // No advertising identifier on this platform: a new random serial.
    const QString serial = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    save(kDeviceSerialService, serial);
    return serial;
}
