#include "security/JXKeyChainStore.h"
#include "foundation/FMLog.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QDebug>
#include <QIODevice>
#include <QUuid>

#include <libsecret/secret.h>

#include <future>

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

// One worker, so calls run one at a time in the order they were made.
QThreadPool& worker() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool; // lives for the process: queued writes must finish
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

template <class F>
auto runOnWorker(F f) -> decltype(f()) {
    using R = decltype(f());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    std::future<R> result = task->get_future();
    worker().start([task] { (*task)(); });
    return result.get();
}

QVariant loadNow(const QString& service);
void saveNow(const QString& service, const QVariant& data);
void deleteNow(const QString& service);

} // namespace

void JXKeyChainStore::loadAsync(const QString& service, QObject* context, Loaded done) {
    QPointer<QObject> target(context);
    worker().start([service, target, done = std::move(done)] {
        const QVariant value = loadNow(service);
        if (!done) return;
        // Posted to the application object: `target` is only looked at on
        // the main thread, where it lives and may be deleted.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [target, done, value] { if (target) done(value); }, Qt::QueuedConnection);
    });
}

void JXKeyChainStore::saveAsync(const QString& service, const QVariant& data) {
    worker().start([service, data] { saveNow(service, data); });
}

void JXKeyChainStore::deleteAsync(const QString& service) {
    worker().start([service] { deleteNow(service); });
}

void JXKeyChainStore::waitForPending() { runOnWorker([] { return 0; }); }

void JXKeyChainStore::save(const QString& service, const QVariant& data) {
    runOnWorker([&] { saveNow(service, data); return 0; });
}

QVariant JXKeyChainStore::load(const QString& service) {
    return runOnWorker([&] { return loadNow(service); });
}

void JXKeyChainStore::deleteKeyData(const QString& service) {
    runOnWorker([&] { deleteNow(service); return 0; });
}

QVariantMap JXKeyChainStore::getKeychainQuery(const QString& service) {
    return {{"class", "generic password"}, {"service", service}, {"account", service},
            {"accessible", "after first unlock"}};
}

namespace {

void saveNow(const QString& service, const QVariant& data) {
    if (service.isEmpty()) return;
    deleteNow(service);
    const QByteArray s = service.toUtf8();
    // The secret is text: carry the archive as Base64.
    const QByteArray value = archiveValue(data).toBase64();
    GError* error = nullptr;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, s.constData(), value.constData(),
                               nullptr, &error, "service", s.constData(), "account", s.constData(), nullptr);
    if (error) g_error_free(error);
}

QVariant loadNow(const QString& service) {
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

void deleteNow(const QString& service) {
    if (service.isEmpty()) return;
    const QByteArray s = service.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account", s.constData(),
                               nullptr);
    if (error) g_error_free(error);
}

} // namespace

QString JXKeyChainStore::getUUIDByKeyChain() {
    const QString stored = load(kDeviceSerialService).toString();
    if (!stored.isEmpty()) return stored;
    // No advertising identifier on this platform: a new random serial.
    const QString serial = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    save(kDeviceSerialService, serial);
    return serial;
}
