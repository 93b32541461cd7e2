#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QObject;

// Generic-password items in the desktop's Secret Service, addressed by a
// service name that is also the account name. The value is the archive of one
// object. Errors are not reported: a failed save is ignored, a failed load
// answers nothing.
//
// The Secret Service answers over D-Bus and may prompt, so the main thread
// never calls it directly: the *Async calls run on one worker thread, in the
// order they were made, and hand results to the main thread (dropped when
// `context`, an object of the main thread, is gone by then). The plain calls
// run there too and wait for their turn; they are for tools, tests and values
// a caller has no way to preload.
class JXKeyChainStore {
public:
    using Loaded = std::function<void(const QVariant&)>;
    static void loadAsync(const QString& service, QObject* context, Loaded done);
    static void saveAsync(const QString& service, const QVariant& data);
    static void deleteAsync(const QString& service);
    // Runs `work` on the worker, after every call queued before it; inside
    // it the plain calls below run at once. `done` gets its result on the
    // main thread, as for loadAsync.
    static void runAsync(std::function<QVariant()> work, QObject* context, Loaded done);
    // Returns once every call queued before it has run.
    static void waitForPending();
    // Calls made while held wait, in order, and start when released (or
    // when a plain call or waitForPending needs them): a launch keeps the
    // worker, its module and its D-Bus connection out of the way of the
    // first paint.
    static void holdWorker();
    static void releaseWorker();
    // How many calls wait for the release (none reached the worker yet).
    static int heldCalls();
    // Runs on the worker before every Secret Service call, with the item's
    // name: tests make the keyring slow with it. Empty: nothing.
    static void setBeforeCall(std::function<void(const QString& service)> hook);

    static QVariantMap getKeychainQuery(const QString& service);
    static void save(const QString& service, const QVariant& data);
    static QVariant load(const QString& service);
    static void deleteKeyData(const QString& service);
    // The device serial: kept once made, answered unchanged later. Answered
    // from memory once preloaded (the application does so at launch, off the
    // main thread), else by waiting for the keychain.
    static QString getUUIDByKeyChain();
    static void preloadDeviceSerial();

    static constexpr const char* kDeviceSerialService = "com.chat.im.push.usernamepassword";
};
