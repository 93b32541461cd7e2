#pragma once

#include "foundation/FMSingleton.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// Common parameters, signing and the reply envelope test of the request
// builder (FMNetworking).
class FMNetworkingConfig : public FMSingleton {
    Q_GADGET
    FM_SINGLETON(FMNetworkingConfig)
public:
    // The API base, read from the configuration at every call.
    QString apiHost() const;
    // "clientVersion", "language" and, when signed in, "access_token".
    QVariantMap defaultParams() const;
    QVariantMap publicHeaderParams() const { return defaultParams(); }
    QVariantMap publicUrlParams() const { return defaultParams(); }
    QVariantMap publicBodyParams() const { return defaultParams(); }
    QString downloadCachePath() const { return {}; }

    // The parameters plus "access_token", "salt" and "secret" when a session
    // token is present; unchanged (unsigned) without one.
    QVariantMap secretParams(const QVariant& params) const;
    // Values in case-insensitive key order, "salt" and "access_token" skipped.
    QString getParamStr(const QVariant& params) const;
    // The salt: server-corrected milliseconds, cut to a whole number.
    static QString builderSalt();
    // The session token the builder signs with (the signing context's), empty
    // when none.
    static QString sessionToken();

    // Calls `complete` once, synchronously: (true, reply) when the reply is a
    // dictionary whose "resultCode" has the integer value 1, else (false, reply).
    static void responseHandle(const QVariant& response, const std::function<void(bool, const QVariant&)>& complete);

private:
    FMNetworkingConfig() = default;
};
