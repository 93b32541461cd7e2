/*
 * Uploads a chat file or a block of bytes to object storage in a chain of callbacks, each step
 * starting when the one before it has answered. The static entry points settle the object's name
 * and request upload information; the reply decides bucket, key and credentials for the transfer.
 * Both transfer routes meet again in stored(), which takes the digest, has a thumbnail made if the
 * reply gave a place for it, sends the upload record and hands the URLs to the caller. The
 * callbacks hold a shared pointer to the uploader, so it outlives a caller that drops the returned
 * one. The connection variant at the end turns the same result into calls on a request's receiver.
 */
#include "files/FMOSSFileNetworking.h"

#include "api/FMUploadAPIs.h"
#include "foundation/FMDispatch.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMLog.h"
#include "foundation/FMReports.h"
#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"
#include "http/JXConnection.h"
#include "http/JXServerResult.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

namespace {

// Reads a value only if it already is a string: a missing key or a number such as 5 gives an empty
// string, not "5".
QString text(const QVariantMap& m, const char* key) {
    const QVariant v = m.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// The one error for a failed information request, whatever the cause: getUploadInfo passes on only
// a false flag, so the API's own error does not reach the caller.
std::shared_ptr<FMError> uploadInfoFailed() {
    auto e = std::make_shared<FMError>();
    e->kind = FMError::Kind::Server;
    e->domain = QStringLiteral("获取上传配置失败");
    e->code = FMOSSFileNetworking::kErrorUploadInfo;
    e->localizedDescription = QStringLiteral("获取上传配置失败");
    return e;
}

} // namespace

// Tolerates any shape of reply: data that is not a map gives a model whose fields are all empty,
// and a field of the wrong type counts as missing. An empty tUrl later means that no thumbnail is
// made.
HDUploadInfoModel HDUploadInfoModel::fromReply(const QVariant& data) {
    const QVariantMap m = data.typeId() == QMetaType::QVariantMap ? data.toMap() : QVariantMap();
    HDUploadInfoModel info;
    info.fileName = text(m, "fileName");
    info.oUrl = text(m, "oUrl");
    info.tUrl = text(m, "tUrl");
    const QVariant c = m.value(QStringLiteral("ossConfig"));
    const QVariantMap config = c.typeId() == QMetaType::QVariantMap ? c.toMap() : QVariantMap();
    // Filled by position, so the order must match the members of CGossConfig; all are strings, and
    // a swap would still compile.
    info.ossConfig = {text(config, "accessKeyId"), text(config, "accessKeySecret"), text(config, "securityToken"),
                      text(config, "expiration"),  text(config, "bucket"),          text(config, "region")};
    return info;
}

std::shared_ptr<FMOSSFileNetworking> FMOSSFileNetworking::updateOssFileWithFileName(const QString& fileName,
                                                                                    const QString& filePath,
                                                                                    qint32 resourceType, const QString& jid,
                                                                                    Progress progress, Completion completion) {
    return updateOssFileMainWithFileName(fileName, resourceType, jid, QByteArray(), filePath, std::move(progress),
                                         std::move(completion));
}

std::shared_ptr<FMOSSFileNetworking> FMOSSFileNetworking::updateOssFileWithData(const QString& fileName,
                                                                                const QByteArray& data,
                                                                                qint32 resourceType, const QString& jid,
                                                                                Progress progress, Completion completion) {
    // Null bytes become an empty array. What selects the single put later is the empty path, not
    // the data.
    return updateOssFileMainWithFileName(fileName, resourceType, jid, data.isNull() ? QByteArray("") : data, QString(),
                                         std::move(progress), std::move(completion));
}

// Both entry points end here, with either a path or bytes. The name chosen here is only what the
// server is asked about; the object key is built from the fileName in its reply.
std::shared_ptr<FMOSSFileNetworking> FMOSSFileNetworking::updateOssFileMainWithFileName(
    const QString& fileName, qint32 resourceType, const QString& jid, const QByteArray& data, const QString& filePath,
    Progress progress, Completion completion) {
    QString name;
    if (!filePath.isEmpty()) {
        // The percent-encoded last component of the file's URL.
        const QString url = QString::fromLatin1(QUrl::fromLocalFile(filePath).toEncoded());
        // "/tmp/a b.png" gives "a%20b.png". A path ending in a slash has an empty last component,
        // and the caller's name is used instead.
        name = url.section(QLatin1Char('/'), -1);
        if (name.isEmpty()) name = fileName;
    } else {
        // Whole seconds scaled to milliseconds, so the prefix ends in 000: at second 1700000000,
        // "a.png" becomes "1700000000000a.png".
        name = QString::number(QDateTime::currentSecsSinceEpoch() * 1000) + fileName;
    }
    auto uploader = std::make_shared<FMOSSFileNetworking>();
    uploader->getUploadInfo(name, resourceType, jid,
                            [uploader, data, filePath, progress, completion](bool ok, const HDUploadInfoModel& info) {
                                if (!ok) {
                                    // Goes straight to the caller: the wrapper that reports errors
                                    // first exists only from updateOssWithInfo on.
                                    if (completion) completion(uploadInfoFailed(), QString(), QString());
                                    return;
                                }
                                uploader->updateOssWithInfo(info, data, filePath, progress, completion);
                            });
    return uploader;
}

void FMOSSFileNetworking::getUploadInfo(const QString& name, qint32 resourceType, const QString& jid,
                                        std::function<void(bool, const HDUploadInfoModel&)> completion) {
    // Resource type 3 needs a jid as well as a name; the other types are requested without one.
    if (name.isEmpty() || (resourceType == 3 && jid.isEmpty())) return;
    auto api = std::make_shared<FMGetFileInfoAPI>();
    api->fileName = name;
    api->resourceType = resourceType;
    api->jid = jid;
    api->reportsFailure = false;
    api->completion = [completion](const FMAPIResult& result) {
        if (!completion) return;
        if (!result.isSuccess()) completion(false, HDUploadInfoModel{});
        else completion(true, HDUploadInfoModel::fromReply(result.data));
    };
    api->request()();
}

// Needs an uploader already owned by a shared pointer, since shared_from_this() throws otherwise.
// The request objects are kept as members, and a second call would replace the client and the
// request of its route.
void FMOSSFileNetworking::updateOssWithInfo(const HDUploadInfoModel& info, const QByteArray& data, const QString& filePath,
                                            Progress progress, Completion completion) {
    // Every error from here on is reported before the caller hears of it.
    Completion done = [completion](const std::shared_ptr<FMError>& e, const QString& url, const QString& thumb) {
        if (e) FMReports::send({FMReport::Kind::UploadFailed, FMAPIResult{{}, *e}});
        if (completion) completion(e, url, thumb);
    };
    const CGossConfig c = info.ossConfig;
    const FMObjectStoreCredential credential{c.accessKeyId, c.accessKeySecret, c.securityToken, c.expiration};
    // The client asks for its credentials through a function, which here returns the same captured
    // copy each time; nothing renews them during an upload.
    client = std::make_shared<FMObjectStoreClient>(versionManage::sharedInstance()->ossUploadUrl(),
                                                   [credential] { return credential; });
    // Plain joining, so oUrl must bring its own separator: "img/" and "a.png" give "img/a.png".
    // stored() builds the same key again, and the two must stay alike or the URL would point to
    // another object.
    const QString key = info.oUrl + info.fileName;
    auto self = shared_from_this();
    // Callers may pass no progress function, as updateOssWithConnection does; the wrapper makes
    // that harmless to call.
    auto forward = [progress](qint64 now, qint64 sent, qint64 total) {
        if (progress) progress(now, sent, total);
    };
    if (filePath.isEmpty()) {
        put = std::make_shared<FMPutObjectRequest>();
        put->bucketName = c.bucket;
        put->objectKey = key;
        put->uploadingData = data;
        // Base64 of the 16 raw digest bytes, 24 characters, as a Content-MD5 header has it. The
        // upload record uses the hex form of the same digest instead.
        put->contentMd5 = QCryptographicHash::hash(data, QCryptographicHash::Md5).toBase64();
        put->uploadProgress = forward;
        client->putObject(put, [self, info, data, done](const std::shared_ptr<FMError>& e) {
            if (e) qCWarning(lcFiles) << "object store: upload failed, code" << e->code;
            self->stored(info, data, QString(), done, e);
        });
        return;
    }
    resumableUpload = std::make_shared<FMResumableUploadRequest>();
    resumableUpload->bucketName = c.bucket;
    resumableUpload->objectKey = key;
    resumableUpload->uploadingFile = filePath;
    resumableUpload->recordDirectoryPath = FMFileManager::sharedManager()->cacheRootPath();
    resumableUpload->deleteUploadIdOnCancelling = false;
    resumableUpload->uploadProgress = forward;
    client->resumableUpload(resumableUpload, [self, info, filePath, done](const std::shared_ptr<FMError>& e) {
        if (e && e->code == FMObjectStoreError::kRecordUnusable)
            qCWarning(lcFiles) << "object store: the stored upload cannot be continued; a new upload id is needed";
        else if (e)
            qCWarning(lcFiles) << "object store: upload failed, code" << e->code;
        // An unusable record changes only the log text above: no new upload is started here, and
        // the caller gets the error like any other.
        self->stored(info, QByteArray(), filePath, done, e);
    });
}

// Common end of both routes. An empty filePath means that the content is in data; otherwise data
// is empty and the file is read again for its digest.
void FMOSSFileNetworking::stored(const HDUploadInfoModel& info, const QByteArray& data, const QString& filePath,
                                 Completion completion, const std::shared_ptr<FMError>& error) {
    if (error) {
        completion(error, QString(), QString());
        return;
    }
    const QString base = versionManage::sharedInstance()->downloadAvatarUrl();
    const QString key = info.oUrl + info.fileName;
    const QString objectURL = base + key;
    // The MD5 of what was uploaded; a file that cannot be read again is not recorded.
    const QString md5 = filePath.isEmpty()
                            ? QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex())
                            : QString::fromLatin1(FMObjectStoreClient::fileMd5(filePath).toHex());
    // Bytes are recorded even when empty, as their digest still has 32 hex digits. A file without
    // a digest skips only the record: the thumbnail and the success follow as usual.
    const bool record = filePath.isEmpty() || !md5.isEmpty();
    if (info.tUrl.isEmpty()) {
        if (record) saveRecords(info.fileName, QString(), objectURL, md5);
        completion(nullptr, objectURL, QString());
        return;
    }
    // The thumbnail is written by the storage service from the stored object, within the same
    // bucket, so nothing is uploaded a second time and the original stays under its own key.
    putTask1 = std::make_shared<FMImagePersistRequest>();
    putTask1->fromBucket = info.ossConfig.bucket;
    putTask1->fromObject = key;
    putTask1->toBucket = info.ossConfig.bucket;
    putTask1->toObject = info.tUrl + info.fileName;
    putTask1->action = QStringLiteral("image/resize,w_100");
    const QString thumbURL = base + putTask1->toObject;
    auto self = shared_from_this();
    client->imagePersist(putTask1, [self, info, objectURL, thumbURL, md5, record, completion](const std::shared_ptr<FMError>& e) {
        // A failed thumbnail fails the whole upload for the caller: although the original is
        // stored, no URL is returned and no record is sent.
        if (e) {
            qCWarning(lcFiles) << "object store: the thumbnail copy failed, code" << e->code;
            completion(e, QString(), QString());
            return;
        }
        if (record) saveRecords(info.fileName, thumbURL, objectURL, md5);
        completion(nullptr, objectURL, thumbURL);
    });
}

void FMOSSFileNetworking::saveRecords(const QString& fileName, const QString& minUrl, const QString& maxUrl,
                                      const QString& md5Code) {
    auto api = std::make_shared<FMSaveUploadInfoAPI>();
    api->fileName = fileName;
    api->minUrl = minUrl;
    api->maxUrl = maxUrl;
    api->md5Code = md5Code;
    api->reportsFailure = false;
    api->request()(); // the reply and any failure are ignored
}

// The same one-entry list stands under all four kinds, because the kind of file is not known here;
// a receiver finds the entry under whichever it reads. In the entry "oUrl" is the full address,
// unlike the key prefix of that name in HDUploadInfoModel, and "tUrl" is left out, not empty, when
// there is no thumbnail.
QVariantMap FMOSSFileNetworking::uploadResult(const QString& key, const QString& objectURL, const QString& thumbURL) {
    QVariantMap entry{{QStringLiteral("oFileName"), key}, {QStringLiteral("oUrl"), objectURL}, {QStringLiteral("status"), QStringLiteral("1")}};
    if (!thumbURL.isEmpty()) entry.insert(QStringLiteral("tUrl"), thumbURL);
    const QVariantList list{entry};
    return {{QStringLiteral("resultObject"), objectURL},
            {QStringLiteral("images"), list},
            {QStringLiteral("audios"), list},
            {QStringLiteral("videos"), list},
            {QStringLiteral("others"), list}};
}

void FMOSSFileNetworking::updateOssWithConnection(const std::shared_ptr<JXConnection>& request, const QVariant& file,
                                                  const QString& key) {
    auto completion = [request, key](const std::shared_ptr<FMError>& e, const QString& url, const QString& thumb) {
        // Looked up when the upload ends, not when it starts: with no receiver by then, the result
        // is dropped.
        JXServerResult* receiver = request->toView.get();
        if (!receiver) return;
        if (e) {
            request->error = *e;
            receiver->didServerConnectError(request, *e);
        } else {
            receiver->didServerResultSucces(request, uploadResult(key, url, thumb), std::nullopt);
        }
    };
    // The variant's type decides: a string is a path, a byte array is the content itself, and
    // anything else starts no upload. Resource type 0 lets the jid stay empty.
    if (file.typeId() == QMetaType::QString)
        updateOssFileWithFileName(key, file.toString(), 0, QString(), nullptr, completion);
    else if (file.typeId() == QMetaType::QByteArray)
        updateOssFileWithData(key, file.toByteArray(), 0, QString(), nullptr, completion);
}
