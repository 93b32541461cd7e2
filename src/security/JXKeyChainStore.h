#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// Generic-password items in the desktop's Secret Service, addressed by a
// service name that is also the account name. The value is the archive of one
// object. Errors are not reported: a failed save is ignored, a failed load
// answers nothing.
class JXKeyChainStore {
public:
    static QVariantMap getKeychainQuery(const QString& service);
    static void save(const QString& service, const QVariant& data);
    static QVariant load(const QString& service);
    static void deleteKeyData(const QString& service);
    // The device serial: kept once made, answered unchanged later.
    static QString getUUIDByKeyChain();

    static constexpr const char* kDeviceSerialService = "com.chat.im.push.usernamepassword";
};
