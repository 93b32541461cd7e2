#pragma once

#include "foundation/FMWiring.h"

#include <QString>

// The signed-in account as every layer below the session sees it. The
// account session implements it over its HTTP session state and secrets and
// installs it while it lives; the fallback is "nobody is signed in". Nothing
// below the session reads the account from settings.
class FMIdentity {
public:
    virtual ~FMIdentity() = default;

    // The account's user id; empty when nobody is signed in.
    virtual QString userId() const;
    virtual QString nickname() const;
    // The HTTP session's token and its forgetting (a login conflict).
    virtual QString accessToken() const;
    virtual void clearAccessToken();
    // The signed-in user record's password field (the IM authentication).
    virtual QString password() const;
    // The password typed for this login (unwraps the service's copies of the
    // private keys); cleared after use.
    virtual QString temporaryPassword() const;
    virtual void setTemporaryPassword(const QString& password);
    // Milliseconds, server clock minus local clock.
    virtual double timeDifference() const;
    // Milliseconds either side of timeDifference() within which the real
    // offset lies, as the server's replies allow it; 0 when it is taken as
    // known (set outright, or no reply yet).
    virtual double timeUncertainty() const;
    // Seconds since 1970 on the server's clock at the local `seconds`; the
    // local time itself while the offset gives no plausible time.
    double serverTime(double seconds) const;
    // The HTTP session is logged in.
    virtual bool isSignedIn() const;
    // Seconds since 1970 of the IM session's last offline moment.
    virtual double lastOfflineTime() const;
    virtual void setLastOfflineTime(double seconds);

    static FMIdentity& fallback();
};

using FMAccount = FMWired<FMIdentity>;
