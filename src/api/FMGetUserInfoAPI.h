#pragma once

#include "api/FMAPIRequest.h"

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

    QString apiUrl() const override { return QStringLiteral("user/get"); }
    void apiDoSuccess(const QVariant& data) override;

private:
    void applyOwnProfile(const QVariantMap& profile);
    void applyOtherProfile(const QVariantMap& profile);
};
