#include "session/FMSessionIdentity.h"

#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "storage/JXUserObject.h"

FMSessionIdentity::FMSessionIdentity(QString userId) : m_userId(std::move(userId)) {}

QString FMSessionIdentity::nickname() const {
    return m_server && m_server->myself ? m_server->myself->userNickname : QString();
}

QString FMSessionIdentity::accessToken() const { return m_server ? m_server->accessToken() : QString(); }

void FMSessionIdentity::clearAccessToken() {
    // A login conflict: the token is dead here and in the keychain.
    if (m_server) m_server->setAccessToken(QString());
    JXSessionSecrets::remove(QString::fromLatin1(JXSessionSecrets::kToken));
}

QString FMSessionIdentity::password() const {
    return m_server && m_server->myself ? m_server->myself->password : QString();
}

QString FMSessionIdentity::temporaryPassword() const { return m_server ? m_server->temporaryPWD() : QString(); }

void FMSessionIdentity::setTemporaryPassword(const QString& password) {
    if (m_server) m_server->setTemporaryPWD(password);
}

double FMSessionIdentity::timeDifference() const {
    return m_server ? m_server->signingContext().timeDifference() : 0;
}

bool FMSessionIdentity::isSignedIn() const { return m_server && m_server->isLogin; }

double FMSessionIdentity::lastOfflineTime() const { return m_server ? m_server->lastOfflineTime() : 0; }

void FMSessionIdentity::setLastOfflineTime(double seconds) {
    if (m_server) m_server->setLastOfflineTime(seconds);
}
