/*
 * Builds the password login's first request; mac must be filled, as from getMacParams(), before
 * sending, because apiParams() copies that field and never computes it.
 */
#include "api/FMEncryptGetLoginCodeAPI.h"

#include "api/FMLoginMac.h"
#include "http/FMRequestSigning.h"

QString FMEncryptGetLoginCodeAPI::getMacParams() const {
    return FMLoginMac::mac(FMRequestSigning::clientApiKey() + areaCode + telephone + salt,
                           FMLoginMac::passwordDigestKey(password));
}

QVariantMap FMEncryptGetLoginCodeAPI::apiParams() const {
    return {{"salt", salt}, {"deviceId", QStringLiteral("mac")}, {"mac", mac}, {"areaCode", areaCode},
            {"account", telephone}};
}
