#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// The saved session values that are secrets: the session token ("myToken"),
// the login token and key, the signing key, the password and the hidden-chat
// password. They live in the keychain, never in the plain user defaults;
// values read once are kept in memory so signing a request does not go to
// the keychain every time.
//
// The keychain is never waited on by the application's main thread: writes
// go out asynchronously (in order), and the application preloads every value
// at launch (preload) before anything reads it. A read of a value that was
// not loaded yet still answers, by waiting for the keychain.
class JXSessionSecrets {
public:
    static constexpr char kToken[] = "myToken";
    static constexpr char kLoginToken[] = "myLoginToken";
    static constexpr char kLoginKey[] = "myLoginKey";
    static constexpr char kHttpKey[] = "myHttpKey";
    static constexpr char kPassword[] = "myUserPassword";
    static constexpr char kHideChatPassword[] = "myHideChatPassword";

    static const QStringList& keys();
    static bool isSecretKey(const QString& key);

    // The stored text, or the empty text.
    static QString value(const QString& key);
    // Whether the value is held in memory (reading it does not wait).
    static bool isLoaded(const QString& key);
    // Loads every value not held yet without blocking; `done` runs on the
    // main thread once all are held (at once when nothing is missing), unless
    // `context` is gone by then.
    static void preload(QObject* context, std::function<void()> done);
    // Stores the text; an empty text removes the value.
    static void setValue(const QString& key, const QString& value);
    static void remove(const QString& key);

    // Where the values are kept: the keychain (the default) or this process's
    // memory only. Switching drops what is held in memory.
    static void setUseKeychain(bool on);
    // Keychain items are named "<prefix>.<key>"; the prefix defaults to the
    // application name.
    static void setServicePrefix(const QString& prefix);
    static QString serviceName(const QString& key);
    // Forgets the values held in memory (the keychain keeps them).
    static void forgetCache();
};
