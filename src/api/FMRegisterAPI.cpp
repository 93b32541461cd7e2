/*
 * Registers accounts, resets forgotten passwords and sets the password for hidden chats. A
 * registration's fields go out as one sealed block, and the reply's data is opened with the same
 * key. A readable result first goes to JXServer and the login records, then a profile request
 * runs, and its outcome leads to the success report. Registration and reset share newKeyFields,
 * and both add key pairs only while secure chat is on.
 */
#include "api/FMRegisterAPI.h"
#include "foundation/FMLog.h"

#include "api/FMGetUserInfoAPI.h"
#include "api/FMLoginMac.h"
#include "api/FMLoginRecord.h"
#include "encryption/FMEncryptionManager.h"
#include "encryption/JXMsgUtil.h"
#include "foundation/FMData.h"
#include "foundation/FMString.h"
#include "foundation/versionManage.h"
#include "http/FMRequestSigning.h"
#include "http/JXServer.h"
#include "storage/FMAccountProfile.h"
#include "security/AESUtil.h"
#include "security/JXKeyChainStore.h"
#include "security/MD5Util.h"
#include "storage/FMHiddenChats.h"
#include "storage/JXUserObject.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Serves as AES key and MAC key alike, for sealing and opening; a change here has to match what
// the server derives.
QByteArray blockKey() { return MD5Util::getMD5DataWithString(FMRequestSigning::clientApiKey()); }

bool secureChatOn() { return versionManage::sharedInstance()->isOpenSecureChat(); }

} // namespace

namespace FMRegisterBlock {

QString seal(const QVariantMap& fields, const QString& salt) {
    QVariantMap block = fields;
    // The MAC text is built from the fields before "mac" is added, since a MAC cannot cover
    // itself. With key K, areaCode 86, telephone 555 and salt s it is K86555s. The salt is not put
    // into the block, so the caller must send it alongside.
    const QString macText = FMRequestSigning::clientApiKey() + FMAPIRequest::sortParamsAndToString(fields) + salt;
    block.insert(QStringLiteral("mac"), FMLoginMac::mac(macText, blockKey()));
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(block)).toJson(QJsonDocument::Compact);
    const QByteArray cipher = AESUtil::encryptAESData(json, blockKey());
    return cipher.isEmpty() ? QString() : FMData::base64EncodedString(cipher);
}

std::optional<QVariant> open(const QVariant& data) {
    // Each step checks its own result before the next one uses it, so a wrong type, bad Base64, a
    // failed decryption or broken text all end the same way for the caller.
    if (data.typeId() != QMetaType::QString || data.toString().isEmpty()) return std::nullopt;
    const QByteArray cipher = FMString::fm_base64DataValue(data.toString());
    if (cipher.isEmpty()) return std::nullopt;
    const QByteArray plain = AESUtil::decryptAESData(cipher, blockKey());
    if (plain.isEmpty()) return std::nullopt;
    const QString text = FMString::initWithUTF8Data(plain);
    if (text.isNull()) return std::nullopt;
    const QVariant parsed = FMString::fm_JSONValue(text);
    // A JSON null counts as unreadable too, so a returned value always holds something.
    if (!parsed.isValid() || parsed.isNull()) return std::nullopt;
    return parsed;
}

std::optional<QVariantMap> openFields(const QString& data) {
    const auto value = open(data);
    // Valid JSON that is not an object, such as an array or a number, is rejected here although
    // open accepts it.
    if (!value || value->typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value->toMap();
}

} // namespace FMRegisterBlock

// Registration ---------------------------------------------------------------------------

QVariantMap FMRegisterAPI::newKeyFields(const QString& password) {
    // The pairs are made on the shared manager and read back from it, so each getter has to follow
    // its own generate call. The two pairs are independent: if one fails, both of its fields are
    // left out and the other pair is still returned.
    const auto keys = JXMsgUtil::sharedManager();
    QVariantMap out;
    if (keys->generatekeyPairsDH()) {
        out.insert("dhPrivateKey", FMEncryptionManager::wrapPrivateKeyForService(keys->dhPrivateKey(), password));
        out.insert("dhPublicKey", keys->dhPublicKey());
    }
    if (keys->generatekeyPairsRSA()) {
        out.insert("rsaPrivateKey", FMEncryptionManager::wrapPrivateKeyForService(keys->rsaPrivateKey(), password));
        out.insert("rsaPublicKey", keys->rsaPublicKey());
    }
    return out;
}

QVariantMap FMRegisterAPI::blockFields() const {
    // The password is used in two forms: its digest is the field "password", while newKeyFields
    // needs the clear text to wrap the private keys.
    QVariantMap d{{"areaCode", areaCode},
                  {"telephone", telephone},
                  {"smsCode", smsCode},
                  {"password", FMEncryptionManager::encryptPassword(password)}};
    if (secureChatOn()) d.insert(newKeyFields(password));
    return d;
}

QVariantMap FMRegisterAPI::apiParams() const {
    // Taken once and used twice: the salt sent in the open must be the one inside the MAC, or the
    // server could not recompute it.
    const QString salt = getSalt();
    return {{"salt", salt}, {"data", FMRegisterBlock::seal(blockFields(), salt)}, {"deviceId", QStringLiteral("mac")}};
}

void FMRegisterAPI::apiDoSuccess(const QVariant& data) {
    // The result is the reply's inner "data", sealed like the request.
    const auto opened = data.typeId() == QMetaType::QVariantMap
                            ? FMRegisterBlock::open(data.toMap().value(QStringLiteral("data")))
                            : std::nullopt;
    if (!opened || opened->typeId() != QMetaType::QVariantMap) {
        // Nothing readable is no account: reporting success would leave the
        // user "registered" without a session.
        qCWarning(lcApi) << "FMRegisterAPI: the registration result does not decrypt";
        // The base handler is named directly and given an empty map, so nothing of the unreadable
        // reply is passed on as an explanation.
        FMAPIRequest::apiDoError(QVariantMap());
        return;
    }
    const QVariantMap result = opened->toMap();

    auto user = std::make_shared<FMUserModel>();
    user->areaCode = areaCode;
    user->telephone = telephone;
    user->password = password;
    const auto server = JXServer::sharedInstance();
    server->doLoginOK(result, user);
    FMLoginRecords::get().fillLoginModel(result, QString());
    // The profile request installs the new message keys with the password.
    if (secureChatOn()) server->setTemporaryPWD(password);

    // Held by the callback below, so this request stays alive until the profile request has
    // answered.
    auto self = std::static_pointer_cast<FMRegisterAPI>(shared_from_this());
    // Shared by every copy of finish. std::exchange sets it and returns the old value, so a second
    // call leaves at once and success is reported a single time.
    auto finished = std::make_shared<bool>(false);
    const auto finish = [self, result, finished] {
        if (std::exchange(*finished, true)) return;
        // The clear password is dropped before success is reported, so whoever reacts to the
        // report no longer finds it there.
        JXServer::sharedInstance()->setTemporaryPWD(QString());
        // The base version is called by name; a virtual call would come back to this override and
        // start the login again.
        self->FMAPIRequest::apiDoSuccess(result);
    };
    auto info = std::make_shared<FMGetUserInfoAPI>();
    // The profile request takes over this request's reporting switches, so a silent registration
    // stays silent throughout.
    info->reportsWaiting = reportsWaiting;
    info->reportsFailure = reportsFailure;
    info->userId = FMLoginMac::idText(result.value(QStringLiteral("userId")));
    info->completion = [finish](const FMAPIResult& result) {
        if (!(result.error.kind == FMError::Kind::Refused)) finish();
    };
    info->request()();
}

void FMRegisterAPI::apiDoError(const QVariant& reply) {
    // The server explains a refusal inside the sealed "data" when it has one.
    if (reply.typeId() == QMetaType::QVariantMap && reply.toMap().contains(QStringLiteral("data"))) {
        // An opened explanation replaces the reply whatever its JSON type; if it cannot be opened,
        // the reply goes on as it came.
        if (const auto opened = FMRegisterBlock::open(reply.toMap().value(QStringLiteral("data")))) {
            FMAPIRequest::apiDoError(*opened);
            return;
        }
    }
    FMAPIRequest::apiDoError(reply);
}

// Password reset -------------------------------------------------------------------------

QString FMForgetPasswordAPI::apiUrl() const {
    // The address and the extra fields in apiParams hang on the same switch and have to change
    // together.
    return secureChatOn() ? QStringLiteral("user/password/reset/v1") : QStringLiteral("user/password/reset");
}

QVariantMap FMForgetPasswordAPI::apiParams() const {
    QVariantMap p{{"areaCode", areaCode},
                  {"telephone", telephone},
                  {"randcode", randcode},
                  {"newPassword", FMEncryptionManager::encryptPassword(password)}};
    if (secureChatOn()) {
        // The private halves are wrapped under a password, so a new password comes with new pairs.
        p.insert(FMRegisterAPI::newKeyFields(password));
        p.insert("serial", JXKeyChainStore::getUUIDByKeyChain());
    }
    return p;
}

// Hidden-chat password ---------------------------------------------------------------------

QVariantMap FMSetHideChatPasswordAPI::apiParams() const {
    // As typed: the account's other devices compare the service's value with what is typed there.
    return {{"password", password}};
}

void FMSetHideChatPasswordAPI::apiDoSuccess(const QVariant& data) {
    const auto me = FMAccountProfile::current();
    // A reference, so the assignment below changes the profile itself; a copy would lose the new
    // digest. The old digest is also an input to the new one. This runs only after the server has
    // accepted the password.
    auto& kept = me->hideChatPassword;
    kept = FMHiddenChats::keptDigest(password, kept);
    FMAPIRequest::apiDoSuccess(data);
}
