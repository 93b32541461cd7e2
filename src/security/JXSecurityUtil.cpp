#include "security/JXSecurityUtil.h"

#include "security/FMCrypto.h"

std::shared_ptr<JXSecurityUtil> JXSecurityUtil::sharedManager() {
    static const std::shared_ptr<JXSecurityUtil> instance(new JXSecurityUtil);
    return instance;
}

QByteArray JXSecurityUtil::sha1(const QString& string) const {
    return FMCrypto::digest("SHA1", FMCrypto::utf8UpToNul(string.toUtf8()));
}

QByteArray JXSecurityUtil::getHMACMD5(const QByteArray& data, const QByteArray& key) const {
    return FMCrypto::hmac("MD5", key, data);
}
