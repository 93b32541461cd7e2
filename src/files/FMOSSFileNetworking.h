#pragma once

#include "files/oss/FMObjectStoreClient.h"
#include "http/FMError.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class JXConnection;

// Temporary credentials and bucket of one upload ("ossConfig").
struct CGossConfig {
    QString accessKeyId;
    QString accessKeySecret;
    QString securityToken;
    QString expiration;
    QString bucket;
    QString region;
};

// The "data" of a "config/getUploadInfo" reply: the object is stored under
// oUrl + fileName; a thumbnail copy under tUrl + fileName when tUrl is given.
struct HDUploadInfoModel {
    QString fileName;
    QString oUrl;
    QString tUrl;
    CGossConfig ossConfig;
    static HDUploadInfoModel fromReply(const QVariant& data);
};

// The older message-file upload: one uploader per file, used by the older
// facade when the server does not have the file yet and uploads go to the
// object storage. It asks for upload information, stores the file (a
// resumable upload for a file, one put for bytes), makes a 100-pixel-wide
// thumbnail when the server asks for one, records the upload and completes
// once, on the main thread. It keeps no transfer record; its resumable
// records lie in the cache folder.
class FMOSSFileNetworking : public std::enable_shared_from_this<FMOSSFileNetworking> {
public:
    using Progress = std::function<void(qint64 now, qint64 sent, qint64 total)>;
    using Completion = std::function<void(const std::shared_ptr<FMError>& error, const QString& objectURL,
                                          const QString& thumbURL)>;
    static constexpr qint64 kErrorUploadInfo = -100; // domain "获取上传配置失败"

    static std::shared_ptr<FMOSSFileNetworking> updateOssFileWithFileName(const QString& fileName, const QString& filePath,
                                                                          qint32 resourceType, const QString& jid,
                                                                          Progress progress, Completion completion);
    static std::shared_ptr<FMOSSFileNetworking> updateOssFileWithData(const QString& fileName, const QByteArray& data,
                                                                      qint32 resourceType, const QString& jid,
                                                                      Progress progress, Completion completion);
    static std::shared_ptr<FMOSSFileNetworking> updateOssFileMainWithFileName(const QString& fileName, qint32 resourceType,
                                                                              const QString& jid, const QByteArray& data,
                                                                              const QString& filePath, Progress progress,
                                                                              Completion completion);

    void getUploadInfo(const QString& name, qint32 resourceType, const QString& jid,
                       std::function<void(bool ok, const HDUploadInfoModel& info)> completion);
    void updateOssWithInfo(const HDUploadInfoModel& info, const QByteArray& data, const QString& filePath,
                           Progress progress, Completion completion);
    static void saveRecords(const QString& fileName, const QString& minUrl, const QString& maxUrl, const QString& md5Code);

    // The facade's upload of one file of a prepared upload request: answers
    // the request's receiver as the upload servlet's reply would.
    static void updateOssWithConnection(const std::shared_ptr<JXConnection>& request, const QVariant& file,
                                        const QString& key);
    // The receiver's success dictionary for a stored file.
    static QVariantMap uploadResult(const QString& key, const QString& objectURL, const QString& thumbURL);

    FMObjectStoreClientPtr client;
    std::shared_ptr<FMPutObjectRequest> put;
    std::shared_ptr<FMResumableUploadRequest> resumableUpload;
    std::shared_ptr<FMImagePersistRequest> putTask1;

private:
    void stored(const HDUploadInfoModel& info, const QByteArray& data, const QString& filePath, Completion completion,
                const std::shared_ptr<FMError>& error);
};
