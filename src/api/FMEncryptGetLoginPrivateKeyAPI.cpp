/*
 * Asks for the wrapped login key with a MAC keyed by the password, then uses the same password to
 * unwrap the reply and the unwrapped key to decrypt loginCode. All four fields must therefore be
 * set before sending, and password and loginCode must stay unchanged until the reply is handled.
 */
#include "api/FMEncryptGetLoginPrivateKeyAPI.h"

#include "api/FMLoginMac.h"
#include "foundation/FMData.h"
#include "foundation/FMString.h"
#include "http/FMRequestSigning.h"
#include "security/AESUtil.h"
#include "security/JXSecurityUtil.h"

QVariantMap FMEncryptGetLoginPrivateKeyAPI::apiParams() const {
    const QString mac = FMLoginMac::mac(FMRequestSigning::clientApiKey() + userId + salt,
                                        FMLoginMac::passwordDigestKey(password));
    return {{"userId", userId}, {"salt", salt}, {"mac", mac}};
}

QByteArray FMEncryptGetLoginPrivateKeyAPI::decryptLoginCode(const QString& wrappedPrivateKey, const QString& password,
                                                            const QString& loginCode) {
    if (wrappedPrivateKey.isEmpty() || loginCode.isEmpty()) return {};
    const QByteArray der = AESUtil::decryptAESData(FMString::fm_base64DataValue(wrappedPrivateKey),
                                                   FMLoginMac::passwordKey(password));
    if (der.isEmpty()) return {};
    const auto util = JXSecurityUtil::sharedManager();
    // The unwrapped bytes are turned back into Base64 because the key import takes text.
    const JXKeyRef key = util->getRSAKeyWithBase64Str(FMData::base64EncodedString(der), true);
    if (!key.isPrivate()) return {};
    return util->decryptMessageRSA(FMString::fm_base64DataValue(loginCode), key);
}

void FMEncryptGetLoginPrivateKeyAPI::apiDoSuccess(const QVariant& data) {
    // Stays an invalid QVariant unless a non-empty code comes out, so the completion must check
    // for a value even on success.
    QVariant result;
    if (data.typeId() == QMetaType::QVariantMap) {
        const QVariant privateKey = data.toMap().value("privateKey");
        if (privateKey.typeId() == QMetaType::QString) {
            const QByteArray code = decryptLoginCode(privateKey.toString(), password, loginCode);
            if (!code.isEmpty()) result = code;
        }
    }
    FMAPIRequest::apiDoSuccess(result);
}
