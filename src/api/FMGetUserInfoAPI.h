#pragma once

#include "api/FMAPIRequest.h"

#include <memory>

class FMUserModel;

// "user/get": one user's profile. For the signed-in account it installs the
// message keys and refreshes the login record, the account's record (FMAccountProfile) and the
// saved defaults; for anyone else it refreshes that user's existing row of
// table "friend" (a user without a row is not added).
class FMGetUserInfoAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMGetUserInfoAPI)
    Q_PROPERTY(QString userId MEMBER userId)
public:
    QString userId;

    // The server's word that no such user exists.
    static constexpr qint64 kNoSuchUserCode = 1010103;

    QString apiUrl() const override { return QStringLiteral("user/get"); }
    void apiRequest() override;
    void apiDoSuccess(const QVariant& data) override;
    // Another user's row (the own profile keeps the account's record and
    // its keys outside the store).
    AnswerWrites apiAnswerWrites() const override;

    // Another user's record as the last reply left it (null for the own
    // profile, an empty reply or before one): the stored row refreshed by
    // the reply, except what was written to it after the request was asked.
    // The note about the user is the friendship's "describe" only; what the
    // user wrote about themselves is its `ownDescription`.
    std::shared_ptr<FMUserModel> profile() const { return m_profile; }

private:
    void applyOwnProfile(const QVariantMap& profile);
    void applyOtherProfile(const QVariantMap& profile);

    quint64 m_askedAt = 0;
    std::shared_ptr<FMUserModel> m_profile;
};
