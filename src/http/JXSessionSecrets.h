#pragma once

#include <QString>
#include <QStringList>

// The saved session values that are secrets: the session token ("myToken"),
// the login token and key, the signing key, the password and the hidden-chat
// password. They live in the keychain, never in the plain user defaults;
// values read once are kept in memory so signing a request does not go to
// the keychain every time.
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
