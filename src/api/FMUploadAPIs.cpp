/*
 * Builds the requests to the upload server: looking a file up by MD5, getting upload details and
 * recording a finished upload. Each apiParams gathers its own fields and passes them through
 * withToken last.
 */
#include "api/FMUploadAPIs.h"

#include "foundation/versionManage.h"
#include "http/FMNetworkingConfig.h"

FMUploadServerAPI::FMUploadServerAPI() {
    isJSONSerializer = true;
    reportsWaiting = false;
}

QString FMUploadServerAPI::apiHost() const { return versionManage::sharedInstance()->uploadUrl(); }

QVariantMap FMUploadServerAPI::withToken(QVariantMap params) {
    // Read anew for each request; without a session the parameter is left out, not sent empty.
    const QString token = FMNetworkingConfig::sessionToken();
    if (!token.isEmpty()) params.insert(QStringLiteral("access_token"), token);
    return params;
}

QVariantMap FMCheckFileMD5API::apiParams() const { return withToken({{QStringLiteral("md5Code"), md5Code}}); }

void FMCheckFileMD5API::apiDoSuccess(const QVariant& data) {
    const bool text = data.typeId() == QMetaType::QString && !data.toString().isEmpty();
    // Any other answer becomes an invalid QVariant, so the completion can tell "not known" from a
    // usable text.
    FMAPIRequest::apiDoSuccess(text ? data : QVariant());
}

QVariantMap FMGetFileInfoAPI::apiParams() const {
    QVariantMap p{{QStringLiteral("fileName"), fileName}, {QStringLiteral("resourceType"), resourceType}};
    if (resourceType == 3) p.insert(QStringLiteral("jid"), jid);
    return withToken(p);
}

QVariantMap FMSaveUploadInfoAPI::apiParams() const {
    QVariantMap p{{QStringLiteral("fileName"), fileName}, {QStringLiteral("md5Code"), md5Code},
                  {QStringLiteral("maxUrl"), maxUrl}};
    if (!minUrl.isEmpty()) p.insert(QStringLiteral("minUrl"), minUrl);
    return withToken(p);
}
