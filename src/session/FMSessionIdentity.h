#pragma once

#include "foundation/FMIdentity.h"

#include <QString>
#include <memory>

class JXServer;

// The signed-in account as the account session knows it: the user id the
// login produced, and everything else read from the session's HTTP session
// state (the facade) and its secrets. Installed into FMAccount while the
// session lives. Until the HTTP session state is attached it answers the id
// and the quiet defaults.
class FMSessionIdentity : public FMIdentity {
public:
    explicit FMSessionIdentity(QString userId);

    void attach(std::shared_ptr<JXServer> server) { m_server = std::move(server); }
    void detach() { m_server.reset(); }

    QString userId() const override { return m_userId; }
    QString nickname() const override;
    QString accessToken() const override;
    void clearAccessToken() override;
    QString password() const override;
    QString temporaryPassword() const override;
    void setTemporaryPassword(const QString& password) override;
    double timeDifference() const override;
    bool isSignedIn() const override;
    double lastOfflineTime() const override;
    void setLastOfflineTime(double seconds) override;

private:
    QString m_userId;
    std::shared_ptr<JXServer> m_server;
};
