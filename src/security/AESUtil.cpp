/*
 * Both directions refuse an empty key, fit any other to 16 bytes and share one cipher routine.
 */
#include "security/AESUtil.h"

#include "foundation/FMBuildSettings.h"
#include "security/FMCrypto.h"

QByteArray AESUtil::encryptAESData(const QByteArray& data, const QByteArray& key) {
    if (key.isEmpty())
        return {};
    return FMCrypto::cipher("AES-128-CBC", FMCrypto::fitKey(key, 16), FMBuildSettings::aesIV(), data, true);
}

QByteArray AESUtil::decryptAESData(const QByteArray& data, const QByteArray& key) {
    // Ciphertext comes in whole blocks: 32 bytes pass, 20 do not.
    if (key.isEmpty() || data.isEmpty() || data.size() % 16 != 0)
        return {};
    return FMCrypto::cipher("AES-128-CBC", FMCrypto::fitKey(key, 16), FMBuildSettings::aesIV(), data, false);
}
