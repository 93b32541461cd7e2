/*
 * Hashes texts and bytes with MD5 through FMCrypto. The text's hexadecimal form is built from its
 * raw digest, so the two agree; an empty but non-null input is still hashed.
 */
#include "security/MD5Util.h"

#include "security/FMCrypto.h"

QByteArray MD5Util::getMD5DataWithString(const QString& string) {
    if (string.isNull())
        return {};
    return FMCrypto::digest("MD5", FMCrypto::utf8UpToNul(string.toUtf8()));
}

QString MD5Util::getMD5StringWithString(const QString& string) {
    if (string.isNull())
        return {};
    return QString::fromLatin1(getMD5DataWithString(string).toHex());
}

QString MD5Util::getMD5StringWithData(const QByteArray& data) {
    if (data.isNull())
        return {};
    return QString::fromLatin1(FMCrypto::digest("MD5", data).toHex());
}
