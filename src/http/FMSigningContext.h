#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

// What a signed request is signed with: the account's user id, the session
// token, the signing key and the server clock offset. The HTTP session state
// (JXServer) holds one; the account session sets its user id, the login sets
// the token and key, replies carrying the server time set the offset. Both
// request stacks read only this, never the user defaults. Main thread only.
class FMSigningContext {
public:
    QString userId() const { return m_userId; }
    void setUserId(QString userId) { m_userId = std::move(userId); }

    QString accessToken() const { return m_accessToken; }
    void setAccessToken(QString token) { m_accessToken = std::move(token); }

    // Base64 of the signing key, as the login hands it out.
    QString httpKey() const { return m_httpKey; }
    void setHttpKey(QString key) { m_httpKey = std::move(key); }
    // The HMAC key of the session: the Base64 key decoded (empty when it
    // does not decode).
    QByteArray sessionKey() const;

    // Milliseconds, server clock minus local clock.
    double timeDifference() const { return m_timeDifference; }
    // Sets the offset as known for certain (forgets what replies allowed).
    void setTimeDifference(double ms) {
        m_timeDifference = ms;
        m_bounds.reset();
    }
    // A reply's server time, stamped while the request was out: after
    // `sentMs` and before `answeredMs` on the local clock. The offset lies
    // between the two readings, whatever the way out and back took; the
    // bounds narrow with each reply, and the offset is their middle. Bounds
    // that no longer meet (the local clock was set) start again.
    void takeServerTime(double serverMs, double sentMs, double answeredMs);
    // Milliseconds either side of the offset that the replies still allow:
    // half their bounds' span; 0 for an offset set outright.
    double timeUncertainty() const { return m_bounds ? (m_bounds->high - m_bounds->low) / 2 : 0; }

    // Forgets everything (sign-out).
    void clear() { *this = FMSigningContext(); }

private:
    QString m_userId;
    QString m_accessToken;
    QString m_httpKey;
    double m_timeDifference = 0;
    struct Bounds {
        double low;
        double high;
    };
    std::optional<Bounds> m_bounds;
};

// A member of the facade that reads and writes one value of its signing
// context: `server->httpKey = key` is a call of the context's setter, so the
// value has one home whichever spelling a caller uses.
template <class T, T (FMSigningContext::*Get)() const, void (FMSigningContext::*Set)(T)>
class FMSigningValue {
public:
    explicit FMSigningValue(FMSigningContext* context) : m_context(context) {}
    FMSigningValue(const FMSigningValue&) = delete;
    FMSigningValue& operator=(const FMSigningValue& other) { return *this = other.value(); }
    FMSigningValue& operator=(const T& value) {
        (m_context->*Set)(value);
        return *this;
    }
    T value() const { return (m_context->*Get)(); }
    operator T() const { return value(); }

private:
    FMSigningContext* m_context;
};
