/*
 * Derives two distinct keys from one password, raw MD5 bytes and digest text, and supplies the MAC
 * and the id normalisation used beside them.
 */
#include "api/FMLoginMac.h"

#include "foundation/FMData.h"
#include "http/FMRequestSigning.h"
#include "encryption/FMEncryptionManager.h"
#include "security/JXSecurityUtil.h"
#include "security/MD5Util.h"

#include <cmath>

namespace FMLoginMac {

QByteArray passwordKey(const QString& password) { return MD5Util::getMD5DataWithString(password); }

QByteArray passwordDigestKey(const QString& password) {
    return FMEncryptionManager::encryptPassword(password).toUtf8();
}

QString mac(const QString& text, const QByteArray& key) {
    return FMData::base64EncodedString(JXSecurityUtil::sharedManager()->getHMACMD5(text.toUtf8(), key));
}

QString idText(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return value.toString();
    if (value.typeId() == QMetaType::Bool || !FMRequestSigning::isNumber(value)) return {};
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d)) return {};
    return FMRequestSigning::valueText(value);
}

} // namespace FMLoginMac
