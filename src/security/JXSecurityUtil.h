#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// RSA primitives of the end-to-end scheme and the keyed digest HMAC-MD5 used
// by every MAC of the system. One shared instance.
class JXSecurityUtil {
public:
    static std::shared_ptr<JXSecurityUtil> sharedManager();

    // SHA-1 of the text's UTF-8 bytes up to the first NUL: 20 bytes.
    QByteArray sha1(const QString& string) const;
    // HMAC-MD5 (RFC 2104) of the data under the key: 16 bytes.
    QByteArray getHMACMD5(const QByteArray& data, const QByteArray& key) const;

private:
    JXSecurityUtil() = default;
};
