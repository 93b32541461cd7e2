// Key storage: the device copies of the private keys, their loading after
// login, the service copies and the password digest.

#include "encryption/FMEncryptionManager.h"

#include "foundation/FMData.h"
#include "foundation/FMString.h"
#include "security/AESUtil.h"
#include "security/ECkeyUtils.h"
#include "encryption/FMEncryptionTransport.h"
#include "foundation/FMIdentity.h"
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "foundation/versionManage.h"
#include "security/JXKeyChainStore.h"
#include "encryption/JXMsgUtil.h"
#include "security/JXSecurityUtil.h"
#include "security/MD5Util.h"

#include <QRandomGenerator>

namespace {

constexpr qsizetype kWrapKeyLength = 16;

QString textValue(const QVariantMap& map, const char* key) {
    const QVariant v = map.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// The random key that wraps this account's device copies; made on first need.
QByteArray deviceWrapKey(const QString& userId, bool create) {
    const QString name = FMEncryptionManager::deviceWrapKeyName(userId);
    QByteArray key = FMString::fm_base64DataValue(JXKeyChainStore::load(name).toString());
    if (key.size() == kWrapKeyLength || !create) return key.size() == kWrapKeyLength ? key : QByteArray();
    key.resize(kWrapKeyLength);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(key.data()),
                                         reinterpret_cast<quint32*>(key.data() + key.size()));
    JXKeyChainStore::save(name, FMData::base64EncodedString(key));
    // Read back: a keyring that refused the item must not get copies nobody
    // can unwrap.
    const QByteArray stored = FMString::fm_base64DataValue(JXKeyChainStore::load(name).toString());
    return stored == key ? key : QByteArray();
}

QByteArray readDeviceCopy(const QString& name, const QString& userId) {
    if (userId.isEmpty()) return {};
    const QString stored = JXKeyChainStore::load(name).toString();
    if (stored.isEmpty()) return {};
    const QByteArray wrapKey = deviceWrapKey(userId, false);
    if (wrapKey.isEmpty()) return {};
    return AESUtil::decryptAESData(FMString::fm_base64DataValue(stored), wrapKey);
}

void writeDeviceCopy(const QString& name, const QString& userId, const QByteArray& der) {
    if (userId.isEmpty() || der.isEmpty()) return;
    const QByteArray wrapKey = deviceWrapKey(userId, true);
    if (wrapKey.isEmpty()) return;
    const QByteArray cipher = AESUtil::encryptAESData(der, wrapKey);
    if (!cipher.isEmpty()) JXKeyChainStore::save(name, FMData::base64EncodedString(cipher));
}

QByteArray unwrapServiceCopy(const QString& wrapped, const QString& password) {
    if (wrapped.isEmpty() || password.isEmpty()) return {};
    return AESUtil::decryptAESData(FMString::fm_base64DataValue(wrapped), MD5Util::getMD5DataWithString(password));
}

// Whether DER bytes are a secp256k1 private key whose public half is
// `publicKey`. Both sides are compared in OpenSSL's own encoding, so two
// renderings of one key agree; a published key that does not read says
// nothing, and any readable private key is taken.
bool isDHPrivateKeyOf(const QByteArray& der, const QString& publicKey) {
    const JXKeyRef key =
        ECkeyUtils::privateKeyFromPEM(ECkeyUtils::getPemKeyFromKey(FMData::base64EncodedString(der), true));
    if (!key) return false;
    const JXKeyRef published = ECkeyUtils::publicKeyFromPEM(ECkeyUtils::getPemKeyFromKey(publicKey, false));
    if (!published) return true;
    ECkeyUtils ec;
    return ec.getPem(key, 1) == ec.getPem(published, 1);
}

bool isRSAPrivateKeyOf(const QByteArray& der, const QString& publicKey) {
    const auto rsa = JXSecurityUtil::sharedManager();
    const JXKeyRef key = rsa->getRSAKeyWithBase64Str(FMData::base64EncodedString(der), true);
    if (!key) return false;
    const JXKeyRef published = publicKey.isEmpty() ? JXKeyRef() : rsa->getRSAKeyWithBase64Str(publicKey, false);
    if (!published) return true;
    return rsa->getKeyBitsFromKey(rsa->getRSAPublicKeyWithPrivateKey(key)) == rsa->getKeyBitsFromKey(published);
}

// One private key: the device copy when it belongs to the published public
// key, else the service copy (then to be kept on the device). Empty when
// neither.
struct ChosenKey {
    QByteArray der;
    bool keepOnDevice = false;
};

ChosenKey choosePrivateKey(const QByteArray& device, const QString& serviceCopy, const QString& publicKey,
                           const QString& password, bool (*belongs)(const QByteArray&, const QString&)) {
    if (!device.isEmpty() && belongs(device, publicKey)) return {device, false};
    const QByteArray service = unwrapServiceCopy(serviceCopy, password);
    if (service.isEmpty() || !belongs(service, publicKey)) return {};
    return {service, true};
}

} // namespace

QString FMEncryptionManager::devicePrivateKeyDHName(const QString& userId) {
    return QStringLiteral("kMY_USER_PRIVATE_KEY_DH_") + userId;
}

QString FMEncryptionManager::devicePrivateKeyRSAName(const QString& userId) {
    return QStringLiteral("kMY_USER_PRIVATE_KEY_RSA_") + userId;
}

QString FMEncryptionManager::deviceWrapKeyName(const QString& userId) {
    return QStringLiteral("kMY_USER_PRIVATE_KEY_WRAP_") + userId;
}

void FMEncryptionManager::saveEncryptionKey(const QVariantMap& userInfo, QObject* context,
                                            std::function<void()> done) {
    if (!versionManage::sharedInstance()->isOpenSecureChat()) {
        if (done) done();
        return;
    }
    const QString userId = FMAccount::get().userId();
    const QString password = FMAccount::get().temporaryPassword();
    // The typed password has served its purpose once the keys are chosen;
    // it is not kept while the keychain answers.
    FMAccount::get().setTemporaryPassword(QString());
    const QString dhName = devicePrivateKeyDHName(userId);
    const QString rsaName = devicePrivateKeyRSAName(userId);

    // The keychain may prompt or be slow: the device copies are read on its
    // worker, and the keys are chosen and installed when they arrive.
    JXKeyChainStore::runAsync(
        [dhName, rsaName, userId] {
            return QVariant(QVariantList{readDeviceCopy(dhName, userId), readDeviceCopy(rsaName, userId)});
        },
        context,
        [userInfo, userId, password, dhName, rsaName, done](const QVariant& read) {
            const QVariantList device = read.toList();
            const auto util = JXMsgUtil::sharedManager();
            // One pair: its public key from the reply, its private key chosen.
            const auto install = [&](const QByteArray& deviceCopy, const char* publicField, const char* privateField,
                                     bool (*belongs)(const QByteArray&, const QString&),
                                     void (JXMsgUtil::*setPublic)(const QString&),
                                     void (JXMsgUtil::*setPrivate)(const QString&)) {
                const QString publicKey = textValue(userInfo, publicField);
                if (!publicKey.isEmpty()) (util.get()->*setPublic)(publicKey);
                const ChosenKey key = choosePrivateKey(deviceCopy, textValue(userInfo, privateField), publicKey,
                                                       password, belongs);
                if (!key.der.isEmpty()) (util.get()->*setPrivate)(FMData::base64EncodedString(key.der));
                return key;
            };
            const ChosenKey dh = install(device.value(0).toByteArray(), "dhMsgPublicKey", "dhMsgPrivateKey",
                                         isDHPrivateKeyOf, &JXMsgUtil::setDhPublicKey, &JXMsgUtil::setDhPrivateKey);
            const ChosenKey rsa = install(device.value(1).toByteArray(), "rsaMsgPublicKey", "rsaMsgPrivateKey",
                                          isRSAPrivateKeyOf, &JXMsgUtil::setRsaPublicKey, &JXMsgUtil::setRsaPrivateKey);

            // Keys taken from the service's copies are kept on the device,
            // on the worker too; later keychain calls come after them.
            QList<QPair<QString, QByteArray>> writes;
            if (dh.keepOnDevice) writes.append({dhName, dh.der});
            if (rsa.keepOnDevice) writes.append({rsaName, rsa.der});
            if (!writes.isEmpty())
                JXKeyChainStore::runAsync(
                    [writes, userId] {
                        for (const auto& w : writes) writeDeviceCopy(w.first, userId, w.second);
                        return QVariant();
                    },
                    nullptr, {});
            if (done) done();
        });
}

QString FMEncryptionManager::encryptPassword(const QString& password) {
    if (password.isNull()) return {};
    const QByteArray key = MD5Util::getMD5DataWithString(password);
    return MD5Util::getMD5StringWithData(AESUtil::encryptAESData(key, key));
}

QString FMEncryptionManager::wrapPrivateKeyForService(const QString& privateKeyBase64, const QString& password) {
    if (privateKeyBase64.isEmpty() || password.isEmpty()) return {};
    const QByteArray der = FMString::fm_base64DataValue(privateKeyBase64);
    if (der.isEmpty()) return {};
    const QByteArray cipher = AESUtil::encryptAESData(der, MD5Util::getMD5DataWithString(password));
    return cipher.isEmpty() ? QString() : FMData::base64EncodedString(cipher);
}
