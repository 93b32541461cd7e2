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
    double timeUncertainty() const override;
    bool isSignedIn() const override;
    double lastOfflineTime() const override;
    void setLastOfflineTime(double seconds) override;

protected:
    // The HTTP session state the answers are read from.
    virtual std::shared_ptr<JXServer> server() const;

private:
    QString m_userId;
    std::shared_ptr<JXServer> m_server;
};

// The account a login in progress speaks for, before its account session
// exists: whatever the current HTTP session state holds (the login fills
// it), e.g. for unwrapping the message keys with the typed password. The
// application installs it at launch; a session's identity takes over while
// the session lives.
class FMLoginIdentity : public FMSessionIdentity {
public:
    FMLoginIdentity() : FMSessionIdentity(QString()) {}
    QString userId() const override;

protected:
    std::shared_ptr<JXServer> server() const override;
};
