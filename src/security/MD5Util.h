#pragma once

#include <QByteArray>
#include <QString>

// MD5 (RFC 1321) of texts and data. A text is hashed as its UTF-8 bytes up to
// the first NUL. A null argument answers null.
class MD5Util {
public:
    // 32 lower-case hexadecimal characters.
    static QString getMD5StringWithString(const QString& string);
    // The same digest as 16 raw bytes: the key derivation of every AES key.
    static QByteArray getMD5DataWithString(const QString& string);
    // MD5 of all the bytes, 32 lower-case hexadecimal characters.
    static QString getMD5StringWithData(const QByteArray& data);
};
