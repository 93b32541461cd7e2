/*
 * Supplies the request builder with its host, common parameters and signature, and judges the
 * replies. Token, user, key and clock difference are read from the signing context at each call,
 * so signing in or out applies to the next request. secretParams() joins token, values and salt
 * into the text to sign; responseHandle() reads "resultCode" when the reply is back.
 */
#include "http/FMNetworkingConfig.h"

#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"
#include "http/FMRequestSigning.h"
#include "http/JXServer.h"

#include <cmath>

QString FMNetworkingConfig::apiHost() const { return versionManage::sharedInstance()->apiUrl(); }

QString FMNetworkingConfig::sessionToken() { return JXServer::sharedInstance()->signingContext().accessToken(); }

QVariantMap FMNetworkingConfig::defaultParams() const {
    QVariantMap params{{"clientVersion", FMRequestSigning::shortVersionString()},
                       {"language", JXConstant::sharedInstance()->sysLanguage()}};
    const QString token = sessionToken();
    if (!token.isEmpty()) params.insert("access_token", token);
    return params;
}

QString FMNetworkingConfig::builderSalt() {
    // Cut before the correction is added: 12.3456 s gives 12345, and a difference of -45 makes the
    // salt "12300".
    const double localMs = std::trunc(FMRequestSigning::localTimeSeconds() * 1000.0);
    const double corrected = localMs + JXServer::sharedInstance()->signingContext().timeDifference();
    return QString::number(static_cast<qint64>(corrected));
}

QString FMNetworkingConfig::getParamStr(const QVariant& params) const {
    return FMRequestSigning::valueString(params.toMap(), true);
}

QVariantMap FMNetworkingConfig::secretParams(const QVariant& params) const {
    QVariantMap out = params.typeId() == QMetaType::QVariantMap ? params.toMap() : QVariantMap();
    const QString token = sessionToken();
    if (token.isEmpty()) return out;
    if (!out.contains("access_token")) out.insert("access_token", token);
    // A caller's own "secret" is kept, and no salt is added to it.
    if (out.contains("secret")) return out;
    // Taken once, because the salt sent must equal the salt signed; a second call could already
    // give a later millisecond.
    const QString salt = builderSalt();
    const FMSigningContext& signing = JXServer::sharedInstance()->signingContext();
    const QString signedText = FMRequestSigning::clientApiKey() + signing.userId() + token + getParamStr(out) + salt;
    out.insert("salt", salt);
    out.insert("secret", FMRequestSigning::secret(signedText, signing.sessionKey()));
    return out;
}

void FMNetworkingConfig::responseHandle(const QVariant& response,
                                        const std::function<void(bool, const QVariant&)>& complete) {
    if (!complete) return;
    if (response.typeId() != QMetaType::QVariantMap) {
        complete(false, response);
        return;
    }
    const QVariantMap reply = response.toMap();
    const QVariant code = reply.value("resultCode");
    bool success = false;
    if (reply.contains("resultCode")) {
        if (FMRequestSigning::isNumber(code)) {
            // true succeeds, and so does 1.9, whose fraction is cut off.
            success = code.typeId() == QMetaType::Bool ? code.toBool()
                                                       : static_cast<qint64>(std::trunc(code.toDouble())) == 1;
        } else if (code.typeId() == QMetaType::QString) {
            // A text counts by its leading integer ("1" and "1x" succeed).
            const QString text = code.toString().trimmed();
            // "+1" succeeds as well; "x1" leaves an empty text, which converts to 0 and fails.
            int end = 0;
            if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
            while (end < text.size() && text[end].isDigit()) ++end;
            success = text.left(end).toLongLong() == 1;
        }
    }
    complete(success, response);
}
