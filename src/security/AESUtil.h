#pragma once

#include <QByteArray>

// AES-128-CBC with PKCS#7 padding under the deployment's fixed IV
// (FMBuildSettings::kAESIV). Only the first 16 bytes of the key count; a
// shorter key is zero-filled, an empty key fails. Failure answers empty data.
class AESUtil {
public:
    // Output length: the input length rounded up to the next multiple of 16
    // (a whole padding block when already a multiple; 16 for empty input).
    static QByteArray encryptAESData(const QByteArray& data, const QByteArray& key);
    // Empty on a wrong key, bad padding or a length not a multiple of 16.
    static QByteArray decryptAESData(const QByteArray& data, const QByteArray& key);
};
