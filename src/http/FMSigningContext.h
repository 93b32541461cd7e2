#pragma once

#include <QByteArray>
#include <QString>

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
    void setTimeDifference(double ms) { m_timeDifference = ms; }

    // Forgets everything (sign-out).
    void clear() { *this = FMSigningContext(); }

private:
    QString m_userId;
    QString m_accessToken;
    QString m_httpKey;
    double m_timeDifference = 0;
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
