#include "http/JXSessionSecrets.h"

#include "security/JXKeyChainStore.h"

#include <QCoreApplication>
#include <QHash>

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

void JXSessionSecrets::setValue(const QString& key, const QString& value) {
    if (key.isEmpty()) return;
    State& s = state();
    if (value.isEmpty()) {
        remove(key);
        return;
    }
    if (auto it = s.cache.constFind(key); it != s.cache.constEnd() && *it == value) return;
    s.cache.insert(key, value);
    if (s.useKeychain) JXKeyChainStore::save(serviceName(key), value);
}

void JXSessionSecrets::remove(const QString& key) {
    if (key.isEmpty()) return;
    State& s = state();
    if (auto it = s.cache.constFind(key); it != s.cache.constEnd() && it->isEmpty()) return;
    s.cache.insert(key, QString());
    if (s.useKeychain) JXKeyChainStore::deleteKeyData(serviceName(key));
}

void JXSessionSecrets::setUseKeychain(bool on) {
    state().useKeychain = on;
    state().cache.clear();
}

void JXSessionSecrets::setServicePrefix(const QString& prefix) {
    state().prefix = prefix;
    state().cache.clear();
}

void JXSessionSecrets::forgetCache() { state().cache.clear(); }
