#include "security/JXKeyChainStore.h"
#include "foundation/FMLog.h"
#include "security/FMKeychainCalls.h"
#include "security/FMModule.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QDebug>
#include <QIODevice>
#include <QUuid>

#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace {

// The Secret Service's calls, from the keychain module, loaded by the worker
// on its first call (never by the main thread at launch).
const FMKeychainCalls* calls() {
    static const FMKeychainCalls* const c = FMModule::callTable<FMKeychainCalls>(
        QStringLiteral("quib_keychain.so"), kFMKeychainCallsGetter, kFMKeychainCallsVersion);
    return c;
}

QByteArray archiveValue(const QVariant& value) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << value;
    return data;
}

// Set on the worker's thread: a plain call made by a task there runs at once
// (waiting for its own turn would wait for ever).
thread_local bool tOnWorker = false;

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
std::function<void(const QString&)>& beforeCallHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}
void beforeCall(const QString& service) {
    std::function<void(const QString&)> hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = beforeCallHook();
    }
    if (hook) hook(service);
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

// While held, calls wait here, in order, without a thread or the module.
struct Hold {
    std::mutex mutex;
    bool held = false;
    std::vector<std::function<void()>> queued;
};

Hold& hold() {
    static Hold h;
    return h;
}

// Under the hold's lock: what waited goes to the worker, in order.
void releaseLocked(Hold& h) {
    h.held = false;
    for (auto& task : h.queued) worker().start(std::move(task));
    h.queued.clear();
}

// A caller that waits for `task` releases a hold (or it would wait forever).
void submit(std::function<void()> job, bool waitedFor = false) {
    std::function<void()> task = [job = std::move(job)] {
        tOnWorker = true;
        job();
        tOnWorker = false;
    };
    Hold& h = hold();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.held && waitedFor) releaseLocked(h);
    if (h.held)
        h.queued.push_back(std::move(task));
    else
        worker().start(std::move(task));
}

template <class F>
auto runOnWorker(F f) -> decltype(f()) {
    using R = decltype(f());
    if (tOnWorker) return f();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    std::future<R> result = task->get_future();
    submit([task] { (*task)(); }, true);
    return result.get();
}

QVariant loadNow(const QString& service);
void saveNow(const QString& service, const QVariant& data);
void deleteNow(const QString& service);

// Hands `value` to `done` on the main thread unless `target` is gone by then.
void deliver(QPointer<QObject> target, const JXKeyChainStore::Loaded& done, const QVariant& value) {
    if (!done) return;
    // Posted to the application object: `target` is only looked at on
    // the main thread, where it lives and may be deleted.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [target, done, value] { if (target) done(value); }, Qt::QueuedConnection);
}

} // namespace

void JXKeyChainStore::loadAsync(const QString& service, QObject* context, Loaded done) {
    QPointer<QObject> target(context);
    submit([service, target, done = std::move(done)] {
        deliver(target, done, loadNow(service));
    });
}

void JXKeyChainStore::runAsync(std::function<QVariant()> work, QObject* context, Loaded done) {
    QPointer<QObject> target(context);
    submit([target, work = std::move(work), done = std::move(done)] {
        const QVariant value = work ? work() : QVariant();
        deliver(target, done, value);
    });
}

void JXKeyChainStore::saveAsync(const QString& service, const QVariant& data) {
    submit([service, data] { saveNow(service, data); });
}

void JXKeyChainStore::deleteAsync(const QString& service) {
    submit([service] { deleteNow(service); });
}

void JXKeyChainStore::holdWorker() {
    Hold& h = hold();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.held = true;
}

void JXKeyChainStore::releaseWorker() {
    Hold& h = hold();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.held) releaseLocked(h);
}

int JXKeyChainStore::heldCalls() {
    Hold& h = hold();
    std::lock_guard<std::mutex> lock(h.mutex);
    return int(h.queued.size());
}

void JXKeyChainStore::setBeforeCall(std::function<void(const QString& service)> hook) {
    std::lock_guard<std::mutex> lock(hookMutex());
    beforeCallHook() = std::move(hook);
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
    beforeCall(service);
    const FMKeychainCalls* keychain = calls();
    if (!keychain) return;
    const QByteArray s = service.toUtf8();
    // The secret is text: carry the archive as Base64.
    const QByteArray value = archiveValue(data).toBase64();
    keychain->store(s.constData(), value.constData());
}

QVariant loadNow(const QString& service) {
    if (service.isEmpty()) return {};
    beforeCall(service);
    const FMKeychainCalls* keychain = calls();
    if (!keychain) return {};
    const QByteArray s = service.toUtf8();
    char* value = keychain->lookup(s.constData());
    if (!value) return {};
    const QByteArray data = QByteArray::fromBase64(QByteArray(value));
    keychain->release(value);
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
    beforeCall(service);
    const FMKeychainCalls* keychain = calls();
    if (!keychain) return;
    const QByteArray s = service.toUtf8();
    keychain->clear(s.constData());
}

} // namespace

namespace {

struct SerialCache {
    std::mutex mutex;
    QString serial;
};

SerialCache& serialCache() {
    static SerialCache c;
    return c;
}

} // namespace

QString JXKeyChainStore::getUUIDByKeyChain() {
    {
        SerialCache& c = serialCache();
        std::lock_guard<std::mutex> lock(c.mutex);
        if (!c.serial.isEmpty()) return c.serial;
    }
    QString serial = load(kDeviceSerialService).toString();
    if (serial.isEmpty()) {
        // No advertising identifier on this platform: a new random serial.
        serial = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        save(kDeviceSerialService, serial);
    }
    SerialCache& c = serialCache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.serial = serial;
    return serial;
}

void JXKeyChainStore::preloadDeviceSerial() {
    // On the worker the plain calls run at once; the result stays in memory.
    submit([] { getUUIDByKeyChain(); });
}
