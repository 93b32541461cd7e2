#include "security/DESUtil.h"

#include "foundation/FMBuildSettings.h"
#include "foundation/FMData.h"
#include "foundation/FMString.h"
#include "security/FMCrypto.h"


QString DESUtil::encryptDESStr(const QString& string, const QString& key, const QString&) {
    if (string.isEmpty() || key.isEmpty())
        return QStringLiteral("");
    bool ok = false;
    const QByteArray out = FMCrypto::cipher("DES-EDE3-CBC", FMCrypto::fitKey(key.toUtf8(), 24),
                                            FMBuildSettings::des3IV(), string.toUtf8(), true, &ok);
    if (!ok)
        return QStringLiteral("");
    return FMData::base64EncodedString(out);
}

QString DESUtil::decryptDESStr(const QString& string, const QString& key, const QString&) {
    if (string.isEmpty() || key.isEmpty())
        return QStringLiteral("");
    const QByteArray cipherText = FMData::base64DecodedData(string);
    if (cipherText.isEmpty() || cipherText.size() % 8 != 0)
        return QStringLiteral("");
    bool ok = false;
    const QByteArray plain = FMCrypto::cipher("DES-EDE3-CBC", FMCrypto::fitKey(key.toUtf8(), 24),
                                              FMBuildSettings::des3IV(), cipherText, false, &ok);
    if (!ok)
        return QStringLiteral("");
    return FMString::initWithUTF8Data(plain);
}
