/*
 * Two implementations of FMIdentity that differ in where their answers live. FixedIdentity answers
 * from its own public fields, so a test changes an answer by assigning a field, and two instances
 * share nothing unless their timeDiff points at the same number. HttpSessionIdentity has no fields
 * of its own: each call goes to the JXServer singleton, the current FMAccountProfile or
 * JXSessionSecrets, so its instances all see the same account and a setter called on one shows
 * through the others.
 */
#pragma once

// Signed-in accounts for tests: a fixed one per session object, and one that
// reads the HTTP session's state as the application's account session does.

#include "foundation/FMIdentity.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "storage/JXUserObject.h"
#include "storage/FMAccountProfile.h"

#include <QString>

#include <functional>

namespace quibtest {

// An account whose values the test sets; each session of a test has its own.
class FixedIdentity : public FMIdentity {
public:
    FixedIdentity() = default;
    FixedIdentity(QString id, QString token, QString pw = QString())
        : user(std::move(id)), token(std::move(token)), pw(std::move(pw)) {}

    QString userId() const override { return user; }
    QString nickname() const override { return nick; }
    QString accessToken() const override { return token; }
    // The token is empty and the count raised before the callback runs, so onClearToken sees the
    // finished state. A call with the token already empty still counts.
    void clearAccessToken() override {
        token.clear();
        ++tokenCleared;
        if (onClearToken) onClearToken();
    }
    QString password() const override { return pw; }
    QString temporaryPassword() const override { return typed; }
    void setTemporaryPassword(const QString& value) override { typed = value; }
    double timeDifference() const override { return timeDiff ? *timeDiff : 0; }
    // Independent of the id: a default-constructed identity is signed in with an empty userId()
    // until the test sets either field.
    bool isSignedIn() const override { return signedIn; }
    double lastOfflineTime() const override { return offline; }
    void setLastOfflineTime(double seconds) override { offline = seconds; }

    QString user, token, pw, nick, typed;
    bool signedIn = true;
    // Borrowed, so the number must outlive its use here. Pointed at a double holding 0 that later
    // becomes 1500, timeDifference() returns 1500 from then on; null gives 0.
    const double* timeDiff = nullptr;   // read at each call when set (ms)
    double offline = 0;
    int tokenCleared = 0;
    std::function<void()> onClearToken;
};

// The signed-in account as the HTTP session holds it.
class HttpSessionIdentity : public FMIdentity {
public:
    QString userId() const override {
        // Looked up once per call, so the null check and the read concern the same profile; with
        // no profile the answer is an empty string.
        const auto me = FMAccountProfile::current();
        return me ? me->userId : QString();
    }
    QString nickname() const override {
        const auto me = FMAccountProfile::current();
        return me ? me->userNickname() : QString();
    }
    QString accessToken() const override { return JXServer::sharedInstance()->accessToken(); }
    // The token is held in two places, the server object and the secrets under kToken; clearing
    // just one would leave the other to be read again.
    void clearAccessToken() override {
        JXServer::sharedInstance()->setAccessToken(QString());
        JXSessionSecrets::remove(QString::fromLatin1(JXSessionSecrets::kToken));
    }
    QString password() const override {
        const auto me = FMAccountProfile::current();
        return me ? me->password : QString();
    }
    QString temporaryPassword() const override { return JXServer::sharedInstance()->temporaryPWD(); }
    void setTemporaryPassword(const QString& value) override { JXServer::sharedInstance()->setTemporaryPWD(value); }
    double timeDifference() const override { return JXServer::sharedInstance()->timeDifference; }
    double timeUncertainty() const override { return JXServer::sharedInstance()->signingContext().timeUncertainty(); }
    bool isSignedIn() const override { return JXServer::sharedInstance()->isLogin; }
    double lastOfflineTime() const override { return JXServer::sharedInstance()->lastOfflineTime(); }
    void setLastOfflineTime(double seconds) override { JXServer::sharedInstance()->setLastOfflineTime(seconds); }
};

} // namespace quibtest
