#pragma once

#include "api/FMAPIRequest.h"

// "user/settings/update": switches one privacy setting of the signed-in
// account. The field named by `setType` is sent as 1 or 0; the
// account's record (FMAccountProfile) follows once the server has accepted it.
class FMSetSettingAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMSetSettingAPI)
public:
    enum SetType : quint64 {
        SetTypeIsTyping = 0,
        SetTypeFriendsVerify = 1,
        SetTypePhoneSearch = 2,
        SetTypeNameSearch = 3,
        SetTypeBeInvitedJoinRoom = 4,
        SetTypeHiding = 5,
        SetTypeMultipleDevices = 6,
    };

    quint64 setType = 0;
    bool isOpen = false;

    // The field (and user property) of `setType`; empty outside 0 to 6.
    QString getSetTypeKey() const;

    QString apiUrl() const override { return QStringLiteral("user/settings/update"); }
    bool apiIsCanRequest() const override { return !getSetTypeKey().isEmpty(); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
};
