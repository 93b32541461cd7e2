#pragma once

#include "http/FMError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// A temporary credential handed out per upload by the API server.
struct FMObjectStoreCredential {
    QString accessKeyId;
    QString accessKeySecret;
    QString securityToken;
    QString expiration; // GMT date-time text, as issued
};
using FMObjectStoreCredentialProvider = std::function<FMObjectStoreCredential()>;

// Error values of the client. Its own failures carry kFMObjectStoreClientErrorDomain
// and one of the codes below; a refusal by the store carries
// kFMObjectStoreServerErrorDomain, the HTTP status as code and the store's
// error code and message as plain text.
inline constexpr char kFMObjectStoreClientErrorDomain[] = "FMObjectStoreClientErrorDomain";
inline constexpr char kFMObjectStoreServerErrorDomain[] = "FMObjectStoreServerErrorDomain";
namespace FMObjectStoreError {
inline constexpr qint64 kNetwork = 1;         // no usable reply
inline constexpr qint64 kInvalidArgument = 2; // bad request set-up (no bucket, key, file)
inline constexpr qint64 kFileError = 3;       // the local file cannot be read
inline constexpr qint64 kNoUploadId = 4;      // no upload id could be obtained
inline constexpr qint64 kCancelled = 5;       // cancelled by the caller
inline constexpr qint64 kBadReply = 6;        // a reply the client cannot read
inline constexpr qint64 kRecordUnusable = 8;  // the stored resumable record does not fit any more
} // namespace FMObjectStoreError

// (bytes sent in this step, total bytes sent, total bytes to send)
using FMObjectStoreProgress = std::function<void(qint64 now, qint64 sent, qint64 total)>;
// Called once: null on success.
using FMObjectStoreContinuation = std::function<void(const std::shared_ptr<FMError>& error)>;

// Base of the requests: something the caller can cancel.
class FMObjectStoreRequest {
public:
    virtual ~FMObjectStoreRequest() = default;
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    // Internal: the running reply, aborted by cancel().
    void attach(QNetworkReply* reply);
    // Internal: a fresh start after a cancel.
    void rearm() { m_cancelled = false; }
    std::function<void()> onCancel;

private:
    bool m_cancelled = false;
    QPointer<QNetworkReply> m_reply;
};

// One object sent in one request, from a file (streamed) or from bytes.
class FMPutObjectRequest : public FMObjectStoreRequest {
public:
    QString bucketName;
    QString objectKey;
    QString uploadingFile; // local path; used when uploadingData is null
    QByteArray uploadingData;
    QByteArray contentMd5;  // Base64 of the MD5 digest; computed when empty
    QString contentType = QStringLiteral("application/octet-stream");
    FMObjectStoreProgress uploadProgress;
};

// A multipart upload that survives cancels and restarts: its upload id is
// kept in a record file under recordDirectoryPath, so a later run for the
// same file, bucket and key sends only the parts the store does not have.
class FMResumableUploadRequest : public FMObjectStoreRequest {
public:
    QString bucketName;
    QString objectKey;
    QString uploadingFile;
    qint64 partSize = 1024 * 1024;
    QString recordDirectoryPath;
    bool deleteUploadIdOnCancelling = true;
    FMObjectStoreProgress uploadProgress;

    // The upload id of the last run (for tests and logs; not a secret).
    QString uploadId;
    // Parts sent by the last run (not those found stored).
    QList<int> sentParts;
};

// Stores a processed copy of an existing object under another key.
class FMImagePersistRequest : public FMObjectStoreRequest {
public:
    QString fromBucket;
    QString fromObject;
    QString toBucket;
    QString toObject;
    QString action; // e.g. "image/resize,w_100"
};

// The object-storage client: an endpoint and a temporary-credential provider.
// Requests are signed per request (HMAC-SHA1 over the canonical string of
// verb, Content-MD5, Content-Type, Date, the "x-oss-" headers and the
// resource), run asynchronously on the thread the client lives on, and answer
// their continuation once, on that thread. An endpoint whose host is an
// address or "localhost" is reached path-style ("/bucket/key"), any other as
// "bucket.host"; an endpoint without a scheme is reached over https. The Date
// of a request is the server's time (the account's kept offset to it), as a
// store refuses a request whose date is too far from its own.
class FMObjectStoreClient : public QObject, public std::enable_shared_from_this<FMObjectStoreClient> {
    Q_OBJECT
public:
    FMObjectStoreClient(const QString& endpoint, FMObjectStoreCredentialProvider provider,
                        QNetworkAccessManager* network = nullptr);
    ~FMObjectStoreClient() override;

    void putObject(const std::shared_ptr<FMPutObjectRequest>& request, FMObjectStoreContinuation done);
    void resumableUpload(const std::shared_ptr<FMResumableUploadRequest>& request, FMObjectStoreContinuation done);
    void imagePersist(const std::shared_ptr<FMImagePersistRequest>& request, FMObjectStoreContinuation done);

    QString endpoint() const { return m_endpoint; }

    // The canonical string that is signed, and its signature (exposed for tests).
    static QByteArray stringToSign(const QByteArray& verb, const QByteArray& contentMd5, const QByteArray& contentType,
                                   const QByteArray& date, const QMap<QByteArray, QByteArray>& ossHeaders,
                                   const QString& bucket, const QString& key, const QMap<QString, QString>& subresources);
    static QByteArray signature(const QString& secret, const QByteArray& stringToSign);
    // The file's MD5 read in slices; empty when it cannot be read.
    static QByteArray fileMd5(const QString& path, qint64 offset = 0, qint64 length = -1);

    // Internal ------------------------------------------------------------------
    struct Call {
        QByteArray verb;
        QString bucket;
        QString key;
        QMap<QString, QString> subresources;
        QByteArray contentType;
        QByteArray contentMd5;
        QMap<QByteArray, QByteArray> extraHeaders;
        QMap<QString, QString> query; // parameters outside the signature (list paging)
    };
    QNetworkRequest makeRequest(const Call& call) const;
    QNetworkAccessManager* network() const { return m_network; }
    // An error value for a reply that failed (status, store message, network).
    static std::shared_ptr<FMError> replyError(QNetworkReply* reply, const QByteArray& body);
    static std::shared_ptr<FMError> clientError(qint64 code, const QString& text);

private:
    QString m_endpoint;
    FMObjectStoreCredentialProvider m_provider;
    QNetworkAccessManager* m_network = nullptr;
    bool m_ownsNetwork = false;
};

using FMObjectStoreClientPtr = std::shared_ptr<FMObjectStoreClient>;
