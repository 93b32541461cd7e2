/*
 * Creates an RSA pair while the parameters are being built, wraps its private half under the
 * password and authenticates both halves with one MAC. Since each apiParams() call makes other
 * keys, the values of one call belong together and must not be mixed with those of another.
 */
#include "api/FMEncryptUploadLoginPublicPrivateKeyAPI.h"

#include "api/FMLoginMac.h"
#include "foundation/FMData.h"
#include "http/FMRequestSigning.h"
#include "security/AESUtil.h"
#include "security/JXSecurityUtil.h"

QVariantMap FMEncryptUploadLoginPublicPrivateKeyAPI::apiParams() const {
    const auto util = JXSecurityUtil::sharedManager();
    // The private key stays on the server only, wrapped: nothing of it is
    // kept on the device.
    const JXKeyRef privateKey = util->getRSAPrivateKey();
    const JXKeyRef publicKey = util->getRSAPublicKeyWithPrivateKey(privateKey);
    const QString publicText = util->getKeyForJavaServer(util->getKeyBitsFromKey(publicKey));
    const QByteArray wrapped = AESUtil::encryptAESData(util->getKeyBitsFromKey(privateKey),
                                                       FMLoginMac::passwordKey(password));
    const QString privateText = wrapped.isEmpty() ? QString("") : FMData::base64EncodedString(wrapped);
    // Covers the Base64 texts exactly as sent, private before public; the server must join them in
    // this same order.
    const QString mac = FMLoginMac::mac(FMRequestSigning::clientApiKey() + userId + privateText + publicText + salt,
                                        FMLoginMac::passwordDigestKey(password));
    return {{"userId", userId}, {"salt", salt}, {"mac", mac}, {"privateKey", privateText}, {"publicKey", publicText}};
}
