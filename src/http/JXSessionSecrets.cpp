/*
 * Keeps the session's secrets in one process-wide cache in front of the key chain store. Reads
 * load a key on first use and remember the answer, even an empty one; writes change the cache at
 * once and reach the store asynchronously, so a later read sees the new value without waiting.
 * Preloading fills the cache early to spare those first blocking reads. With the key chain
 * switched off, values live in memory only.
 */
#include "http/JXSessionSecrets.h"

#include "security/JXKeyChainStore.h"

#include <QCoreApplication>
#include <QHash>

#include <memory>

namespace {
struct State {
    bool useKeychain = true;
    QString prefix;
    // Present key = known (an empty text means "nothing stored").
    QHash<QString, QString> cache;
};
State& state() {
    static State s;
    return s;
}
} // namespace

const QStringList& JXSessionSecrets::keys() {
    static const QStringList k{kToken, kLoginToken, kLoginKey, kHttpKey, kPassword, kHideChatPassword};
    return k;
}

bool JXSessionSecrets::isSecretKey(const QString& key) { return keys().contains(key); }

QString JXSessionSecrets::serviceName(const QString& key) {
    // The store entry is "prefix.key", or the bare key when neither a prefix nor an application
    // name is set. Changing either name points to different entries.
    const QString prefix = state().prefix.isEmpty() ? QCoreApplication::applicationName() : state().prefix;
    return prefix.isEmpty() ? key : prefix + "." + key;
}

QString JXSessionSecrets::value(const QString& key) {
    if (key.isEmpty()) return {};
    State& s = state();
    if (auto it = s.cache.constFind(key); it != s.cache.constEnd()) return *it;
    QString stored;
    if (s.useKeychain) stored = JXKeyChainStore::load(serviceName(key)).toString();
    s.cache.insert(key, stored);
    return stored;
}

bool JXSessionSecrets::isLoaded(const QString& key) { return state().cache.contains(key); }

void JXSessionSecrets::preload(QObject* context, std::function<void()> done) {
    State& s = state();
    QStringList missing;
    for (const QString& key : keys())
        if (!s.cache.contains(key)) missing << key;
    if (!s.useKeychain) {
        for (const QString& key : missing) s.cache.insert(key, QString());
        missing.clear();
    }
    if (missing.isEmpty()) {
        if (done) done();
        return;
    }
    // All the load callbacks share this counter; the one that brings it to 0 calls done, whatever
    // order they finish in.
    auto remaining = std::make_shared<int>(int(missing.size()));
    for (const QString& key : missing) {
        JXKeyChainStore::loadAsync(serviceName(key), context, [key, remaining, done](const QVariant& stored) {
            // A value set or removed meanwhile is newer than what was loaded.
            if (!state().cache.contains(key)) state().cache.insert(key, stored.toString());
            if (--*remaining == 0 && done) done();
        });
    }
}

void JXSessionSecrets::setValue(const QString& key, const QString& value) {
    if (key.isEmpty()) return;
    State& s = state();
    if (value.isEmpty()) {
        remove(key);
        return;
    }
    // An unchanged value causes no write, so saving the whole session repeatedly is cheap.
    if (auto it = s.cache.constFind(key); it != s.cache.constEnd() && *it == value) return;
    s.cache.insert(key, value);
    if (s.useKeychain) JXKeyChainStore::saveAsync(serviceName(key), value);
}

void JXSessionSecrets::remove(const QString& key) {
    if (key.isEmpty()) return;
    State& s = state();
    // Only a key known to be empty is skipped. One not yet loaded may still have a stored value,
    // so its deletion goes ahead.
    if (auto it = s.cache.constFind(key); it != s.cache.constEnd() && it->isEmpty()) return;
    s.cache.insert(key, QString());
    if (s.useKeychain) JXKeyChainStore::deleteAsync(serviceName(key));
}

void JXSessionSecrets::setUseKeychain(bool on) {
    state().useKeychain = on;
    // Cached answers belong to the previous mode. Nothing is copied across, so values held only in
    // memory are lost here.
    state().cache.clear();
}

void JXSessionSecrets::setServicePrefix(const QString& prefix) {
    state().prefix = prefix;
    state().cache.clear();
}

void JXSessionSecrets::forgetCache() { state().cache.clear(); }
