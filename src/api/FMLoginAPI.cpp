/*
 * Runs a login as a chain of requests, each started from the completion of the one before: get a
 * login code, get its bytes through the private-key request, then send the login itself,
 * enciphered under those bytes. When the first reply holds no code, a key pair is uploaded and the
 * code request repeated. Salt, user id and code bytes are kept on the object and link the steps,
 * so one object serves one run at a time. A readable login reply sets up the session, and a
 * profile request follows before success is reported.
 */
#include "api/FMLoginAPI.h"
#include "foundation/FMLog.h"

#include "api/FMEncryptGetLoginCodeAPI.h"
#include "api/FMEncryptGetLoginPrivateKeyAPI.h"
#include "api/FMEncryptUploadLoginPublicPrivateKeyAPI.h"
#include "api/FMGetUserInfoAPI.h"
#include "api/FMLoginRecord.h"
#include "api/FMLoginMac.h"
#include "storage/JXUserObject.h"
#include "foundation/FMBuildSettings.h"
#include "foundation/FMData.h"
#include "foundation/FMString.h"
#include "http/FMRequestSigning.h"
#include "http/JXServer.h"
#include "security/AESUtil.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Sub-requests report the waiting and errors as the login was asked to.
template <class T>
std::shared_ptr<T> subRequest(const FMAPIRequest& login) {
    auto r = std::make_shared<T>();
    r->reportsWaiting = login.reportsWaiting;
    r->reportsFailure = login.reportsFailure;
    return r;
}

} // namespace

// Turns a sub-request's outcome into the login's: success goes on to the next step, a transport
// error ends the run as it is, and another error hands on the reply kept in userInfo, or an empty
// map when there is none. A Refused outcome is ignored. The captured pointer keeps the login alive
// while a step is pending.
FMAPIRequest::Completion FMLoginAPI::subOutcome(const std::shared_ptr<FMLoginAPI>& login,
                                                std::function<void(const QVariant& data)> succeeded) {
    return [login, succeeded](const FMAPIResult& result) {
        if (result.error.kind == FMError::Kind::Refused) return;
        if (result.isSuccess()) succeeded(result.data);
        else if (result.error.isTransportLevel()) login->endWithFailure(result.error);
        else login->endWithError(result.error.userInfo.typeId() == QMetaType::QVariantMap ? result.error.userInfo
                                                                                         : QVariant(QVariantMap()));
    };
}

std::shared_ptr<FMLoginAPI> FMLoginAPI::selfRef() {
    return std::static_pointer_cast<FMLoginAPI>(weak_from_this().lock());
}

void FMLoginAPI::apiRequest() {
    auto self = selfRef();
    if (!self) {
        qCWarning(lcApi) << "FMLoginAPI: endpoint objects must be created with std::make_shared";
        return;
    }
    beginRun();
    salt = getSalt();
    // State of an earlier run is cleared before anything is sent: leftover loginCodeData could
    // pass the length check in didReceiveLoginCodeData, and a set m_keyUploaded would bar the key
    // upload.
    userId.clear();
    loginCode.clear();
    loginCodeData.clear();
    m_keyUploaded = false;

    auto codeRequest = subRequest<FMEncryptGetLoginCodeAPI>(*this);
    codeRequest->areaCode = areaCode;
    codeRequest->telephone = telephone;
    codeRequest->password = password;
    codeRequest->salt = salt;
    codeRequest->mac = codeRequest->getMacParams();
    // The request is held by its run (and by a key upload that repeats it),
    // only weakly by its own handler.
    std::weak_ptr<FMEncryptGetLoginCodeAPI> weakCode = codeRequest;
    codeRequest->completion = subOutcome(self, [self, weakCode](const QVariant& data) {
        self->didReceiveLoginCode(data, weakCode.lock());
    });
    codeRequest->request()();
}

// If the reply has no code, the first time round a key pair is uploaded and the code asked for
// again; the second time m_keyUploaded is set and the login fails, so the exchange can't loop.
// userId is stored before the branch because both next requests need it.
void FMLoginAPI::didReceiveLoginCode(const QVariant& data, const std::shared_ptr<FMEncryptGetLoginCodeAPI>& codeRequest) {
    if (data.typeId() != QMetaType::QVariantMap) {
        failLocally();
        return;
    }
    const QVariantMap reply = data.toMap();
    userId = FMLoginMac::idText(reply.value("userId"));
    if (!userId.isEmpty() && accountKnown) accountKnown(userId);
    const QVariant code = reply.value("code");
    const QString codeText = code.typeId() == QMetaType::QString ? code.toString() : QString();
    if (!codeText.isEmpty()) {
        loginCode = codeText;
        requestLoginPrivateKey();
        return;
    }
    // No login key pair yet: make one, once per handshake.
    if (m_keyUploaded || !codeRequest) {
        failLocally();
        return;
    }
    m_keyUploaded = true;
    uploadLoginKey(codeRequest);
}

void FMLoginAPI::requestLoginPrivateKey() {
    auto self = selfRef();
    auto api = subRequest<FMEncryptGetLoginPrivateKeyAPI>(*this);
    api->userId = userId;
    api->salt = salt;
    api->password = password;
    api->loginCode = loginCode;
    api->completion = subOutcome(self, [self](const QVariant& result) { self->didReceiveLoginCodeData(result); });
    api->request()();
}

void FMLoginAPI::uploadLoginKey(const std::shared_ptr<FMEncryptGetLoginCodeAPI>& codeRequest) {
    auto self = selfRef();
    auto api = subRequest<FMEncryptUploadLoginPublicPrivateKeyAPI>(*this);
    api->userId = userId;
    api->salt = salt;
    api->password = password;
    // The same request object runs again with its completion still in place, so the new answer
    // returns to didReceiveLoginCode. Capturing it here also keeps it alive until then.
    api->completion = subOutcome(self, [codeRequest](const QVariant&) {
        codeRequest->mac = codeRequest->getMacParams();
        codeRequest->request()();
    });
    api->request()();
}

void FMLoginAPI::didReceiveLoginCodeData(const QVariant& result) {
    if (result.typeId() == QMetaType::QByteArray) loginCodeData = result.toByteArray();
    // Without a usable code the login data could be neither keyed nor read.
    if (loginCodeData.size() < kMinLoginCodeLength) {
        failLocally();
        return;
    }
    // Named by its class: the override here would start the handshake over.
    FMAPIRequest::apiRequest();
}

QVariantMap FMLoginAPI::loginData() const {
    return {{"areaCode", areaCode},
            {"account", telephone},
            {"appId", FMBuildSettings::bundleIdentifier()},
            {"xmppVersion", 1},
            {"loginType", 0}};
}

// The mac covers the api key, user id, sorted login fields, salt and password digest, in that
// order, and joins the map only afterwards, as it can't cover itself. The whole map is then
// enciphered and sent as Base64; an empty cipher gives an empty text.
QString FMLoginAPI::getDataParam(bool) const {
    QVariantMap data = loginData();
    const QString macText = FMRequestSigning::clientApiKey() + userId + sortParamsAndToString(data) + salt +
                            FMLoginMac::passwordDigestKey(password);
    data.insert("mac", FMLoginMac::mac(macText, loginCodeData));
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(data)).toJson(QJsonDocument::Compact);
    const QByteArray cipher = AESUtil::encryptAESData(json, loginCodeData);
    return cipher.isEmpty() ? QString("") : FMData::base64EncodedString(cipher);
}

QVariantMap FMLoginAPI::apiParams() const {
    return {{"userId", userId}, {"deviceId", QStringLiteral("mac")}, {"salt", salt}, {"data", getDataParam(false)}};
}

void FMLoginAPI::apiDoSuccess(const QVariant& data) {
    // The login result is the reply's inner "data", AES under the login code.
    QVariantMap result;
    bool readable = false;
    if (data.typeId() == QMetaType::QVariantMap) {
        const QVariant inner = data.toMap().value("data");
        if (inner.typeId() == QMetaType::QString) {
            // Whatever goes wrong in decoding, decrypting or parsing shows up the same way: no
            // map, so readable stays false.
            const QByteArray plain = AESUtil::decryptAESData(FMString::fm_base64DataValue(inner.toString()),
                                                             loginCodeData);
            const QVariant parsed = FMString::fm_JSONValue(QString::fromUtf8(plain));
            if (parsed.typeId() == QMetaType::QVariantMap) {
                result = parsed.toMap();
                readable = true;
            }
        }
    }
    // An unreadable reply is no session: applying it would report a login
    // that holds no token.
    if (!readable) {
        failLocally();
        return;
    }

    auto user = std::make_shared<FMUserModel>();
    user->areaCode = areaCode;
    user->telephone = telephone;
    user->password = password;
    user->userId = userId;
    JXServer::sharedInstance()->doLoginOK(result, user);
    FMLoginRecords::get().fillLoginModel(result, QString());

    // The caller hears of success once the profile request has ended, however.
    auto self = selfRef();
    // Shared by the copies of finish, so success is passed on at most once, however often the
    // profile request completes.
    auto finished = std::make_shared<bool>(false);
    const auto finish = [self, data, finished] {
        if (*finished) return;
        *finished = true;
        // The base is called by name, since the override would apply the session again; it gets
        // the reply as it came, not the decrypted result.
        self->FMAPIRequest::apiDoSuccess(data);
    };
    auto info = subRequest<FMGetUserInfoAPI>(*this);
    info->userId = userId;
    info->completion = [finish](const FMAPIResult& result) {
        if (result.error.kind != FMError::Kind::Refused) finish();
    };
    info->request()();
}

// The typed password is dropped before the base handler runs, so code told of the error finds it
// already gone.
void FMLoginAPI::apiDoError(const QVariant& reply) {
    forgetTypedPassword();
    FMAPIRequest::apiDoError(reply);
}

void FMLoginAPI::apiDoFailed(const FMError& error) {
    forgetTypedPassword();
    FMAPIRequest::apiDoFailed(error);
}

void FMLoginAPI::endWithError(const QVariant& reply) {
    // The failed request has already reported its error.
    forgetTypedPassword();
    finishRun(FMAPIResult{{}, errorOfReply(reply)});
}

void FMLoginAPI::endWithFailure(const FMError& error) {
    forgetTypedPassword();
    finishRun(FMAPIResult{{}, error});
}

// Goes through apiDoError, unlike endWithError, because no sub-request has reported this failure
// yet.
void FMLoginAPI::failLocally() {
    // Handled as an empty reply: the common "request failed" text.
    apiDoError(QVariantMap());
}

void FMLoginAPI::forgetTypedPassword() {
    // Kept only for the key installation of a login that succeeds.
    JXServer::sharedInstance()->setTemporaryPWD(QString());
}
