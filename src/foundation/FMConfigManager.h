#pragma once

#include "foundation/FMSingleton.h"

// Holds the device id the IM connection authenticates with.
class FMConfigManager : public FMSingleton {
    Q_GADGET
    FM_SINGLETON(FMConfigManager)
public:
    // 32 lower-case hexadecimal characters, made once and kept in the user
    // default "kCONFIG_XMPP_UUID_KEY" across relaunches and logouts; a stored
    // value of another form is replaced by a new id.
    QString xmpp_uuid() const;

    static constexpr const char* kUUIDKey = "kCONFIG_XMPP_UUID_KEY";

private:
    FMConfigManager() = default;
};
