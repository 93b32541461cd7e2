#pragma once

#include "http/FMError.h"
#include "http/JXServerResult.h"

#include <QByteArray>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// One request of the older facade: signed and sent as a form POST, a
// multipart upload, the configuration GET or a media download. Its outcome
// goes to the delegate (the facade), which tells the call's completion or
// the receiver (`toView`).
// Held by shared_ptr: the facade's list and the running reply keep it alive.
class JXConnection : public std::enable_shared_from_this<JXConnection> {
public:
    JXConnection();
    ~JXConnection();

    bool isUpload = false;
    QString action;                       // the API path, or the full media URL
    FMWeakRef<JXServerResult> toView;     // the receiver, not owned
    // A catalogue call's end instead of a receiver: called once with the
    // outcome; its failure reported unless the call is quiet.
    std::function<void(const FMAPIResult&)> completion;
    bool reportsFailure = true;
    QString downloadFile;                 // where the facade saved a download
    FMError error;                        // the transport error of a failed request
    QString url;                          // base + action + param
    QString uploadFilePath;
    qint64 timeout = 0;                   // seconds; 0 = the default time-outs
    QString mimeType;
    QVariant userData;
    QString param;                        // text appended to the URL
    FMWeakRef<JXConnectionDelegate> delegate;
    QVariant responseData;                // reply text (API) or bytes (downloads)
    QVariantMap params;
    QString messageId;
    std::shared_ptr<JXConnection> connection; // follow-up request (upload after its MD5 check)
    QMap<QString, QByteArray> uploadDataDic;  // file name -> bytes
    QMap<QString, QString> uploadFilePathDic; // key -> local path
    // Milliseconds on the signing clock: when the request went out and when
    // its reply was read; the server's time in the reply lies between.
    double sentAt = 0;
    double answeredAt = 0;

    void setPostValue(const QVariant& value, const QString& key);
    void setData(const QByteArray& data, const QString& key);
    void setFilePath(const QString& path, const QString& key, const QString& messageId);
    void setMimeType(const QString& type) { mimeType = type; }
    void setUserData(const QVariant& data) { userData = data; }
    bool isUploadFileWithFileName(const QString& path) const;

    bool isImage() const;
    bool isVideo() const;
    bool isAudio() const;

    // Signs and sends; the outcome reaches the delegate exactly once.
    void go();
    void normalRequestData();
    void upLoadRequestData();
    void downloadRequestData();

    // Puts "salt" (unless present) and "secret" into the parameters; answers the secret.
    QString getSecret();
    // The value string; numbers are written back into the parameters as text.
    QString getParamStr();

    static QString getUploadDataMimeType(const QString& fileName);

    // Cancels this request's own transfer; the delegate hears nothing more.
    void stop();
    bool isStopped() const { return m_stopped; }

    static QNetworkAccessManager* sharedHttpSessionManager();

    // Time-outs in seconds. Form requests and the configuration GET: 15 s;
    // uploads: 60 s below 1249280 bytes, else one second per 20480 bytes;
    // media downloads: the platform's default of 60 s. `timeout` overrides all.
    static constexpr qint64 kNormalTimeout = 15;
    static qint64 uploadTimeoutForBytes(qint64 totalBytes);
    static qint64 downloadTimeout();
    static void setDownloadTimeout(qint64 seconds); // a setting; 0 restores 60 s
    qint64 effectiveTimeout() const;
    qint64 uploadByteCount() const;

    static const QStringList& uploadAcceptableContentTypes();

private:
    enum class Kind { Normal, Upload, Download };
    void send(QNetworkAccessManager* manager, const QNetworkRequest& request, const QByteArray& verb,
              const QByteArray& body, class QHttpMultiPart* multipart, Kind kind);
    void finished(QNetworkReply* reply, Kind kind);
    void setCommonHeaders(QNetworkRequest& request) const;

    QPointer<QNetworkReply> m_reply;
    bool m_timedOut = false;
    bool m_stopped = false;
    bool m_done = false;
};
