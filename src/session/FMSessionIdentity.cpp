/*
 * Answers questions about the account from the HTTP session state that server() returns, and falls
 * back to an empty string, 0 or false when there is none. Nickname and password come from the
 * current account profile, but only while server() gives a state. FMLoginIdentity reuses these
 * methods by overriding server(), and replaces only the source of the user id besides.
 */
#include "session/FMSessionIdentity.h"

#include "http/JXServer.h"
#include "foundation/FMSingleton.h"
#include "http/JXSessionSecrets.h"
#include "storage/FMAccountProfile.h"
#include "storage/JXUserObject.h"

FMSessionIdentity::FMSessionIdentity(QString userId) : m_userId(std::move(userId)) {}

std::shared_ptr<JXServer> FMSessionIdentity::server() const { return m_server; }

// Asked anew on each call, so the answers follow whichever state is current instead of an attached
// one.
std::shared_ptr<JXServer> FMLoginIdentity::server() const { return FMSingletonSlot<JXServer>::peek(); }

// The base class was built with an empty id here, so the id has to come from the current profile.
QString FMLoginIdentity::userId() const {
    return server() ? FMAccountProfile::current()->userId : QString();
}

QString FMSessionIdentity::nickname() const {
    return server() ? FMAccountProfile::current()->userNickname() : QString();
}

QString FMSessionIdentity::accessToken() const { return server() ? server()->accessToken() : QString(); }

void FMSessionIdentity::clearAccessToken() {
    // A login conflict: the token is dead here and in the keychain.
    if (server()) server()->setAccessToken(QString());
    // Runs without an attached state too, so the stored token is removed even after detach().
    JXSessionSecrets::remove(QString::fromLatin1(JXSessionSecrets::kToken));
}

QString FMSessionIdentity::password() const {
    return server() ? FMAccountProfile::current()->password : QString();
}

QString FMSessionIdentity::temporaryPassword() const { return server() ? server()->temporaryPWD() : QString(); }

void FMSessionIdentity::setTemporaryPassword(const QString& password) {
    // With no state the password is dropped, not kept for a later attach().
    if (server()) server()->setTemporaryPWD(password);
}

double FMSessionIdentity::timeDifference() const {
    return server() ? server()->signingContext().timeDifference() : 0;
}

double FMSessionIdentity::timeUncertainty() const {
    return server() ? server()->signingContext().timeUncertainty() : 0;
}

bool FMSessionIdentity::isSignedIn() const { return server() && server()->isLogin; }

double FMSessionIdentity::lastOfflineTime() const { return server() ? server()->lastOfflineTime() : 0; }

void FMSessionIdentity::setLastOfflineTime(double seconds) {
    if (server()) server()->setLastOfflineTime(seconds);
}
