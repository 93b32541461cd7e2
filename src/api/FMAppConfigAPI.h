#pragma once

#include "api/FMAPIRequest.h"

// "config" on the endpoint base: the client configuration. The application
// asks for it through the older facade; this names the endpoint only.
class FMAppConfigAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMAppConfigAPI)
    Q_PROPERTY(bool isRequested MEMBER isRequested)
public:
    bool isRequested = false;

    QString apiUrl() const override { return QStringLiteral("config"); }
};
