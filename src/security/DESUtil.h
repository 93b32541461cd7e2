#pragma once

#include <QString>

// Three-key 3DES-CBC with PKCS#7 padding under the deployment's fixed IV
// (FMBuildSettings::kDES3IV), over UTF-8 text, with Base64 ciphertext. The
// key is the first 24 bytes of the key text's UTF-8 form (zero-filled when
// shorter). The IV argument is accepted for the callers' sake and not used.
class DESUtil {
public:
    // Plain Base64; the empty text when the text or the key is empty or
    // encryption fails.
    static QString encryptDESStr(const QString& string, const QString& key, const QString& desiv = QString());
    // The plaintext; the empty text when the input or key is empty or the
    // decryption fails, a null QString when the plaintext is not UTF-8.
    static QString decryptDESStr(const QString& string, const QString& key, const QString& desiv = QString());
};
