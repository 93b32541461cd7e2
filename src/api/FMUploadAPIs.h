#pragma once

#include "api/FMAPIRequest.h"

// Endpoints of the upload server (the upload base, not the API base). Their
// bodies are JSON, and each carries the session token itself as the
// parameter "access_token" (in the query of a GET, in the body of a POST),
// as the upload server reads it; the common header carries it as well.
class FMUploadServerAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMUploadServerAPI)
public:
    FMUploadServerAPI();
    QString apiHost() const override;

protected:
    // The parameters with "access_token" added (when there is a session).
    static QVariantMap withToken(QVariantMap params);
};

// "file/v1/check/md5": whether the server knows a file with this MD5. Sent
// only with an MD5; the completion gets the reply when it is a non-empty text,
// else nothing.
class FMCheckFileMD5API : public FMUploadServerAPI {
    Q_GADGET
    FM_MODEL(FMCheckFileMD5API)
    Q_PROPERTY(QString md5Code MEMBER md5Code)
public:
    QString md5Code;

    QString apiUrl() const override { return QStringLiteral("file/v1/check/md5"); }
    quint64 apiMethod() const override { return 0; }
    QVariantMap apiParams() const override;
    bool apiIsCanRequest() const override { return !md5Code.isEmpty(); }
    void apiDoSuccess(const QVariant& data) override;
};

// "config/getUploadInfo": temporary credentials, bucket and object directory
// of one object-storage upload. The reply is handed on unchanged.
class FMGetFileInfoAPI : public FMUploadServerAPI {
    Q_GADGET
    FM_MODEL(FMGetFileInfoAPI)
    Q_PROPERTY(qint32 resourceType MEMBER resourceType)
    Q_PROPERTY(QString fileName MEMBER fileName)
    Q_PROPERTY(QString jid MEMBER jid)
public:
    qint32 resourceType = 0;
    QString fileName;
    QString jid; // sent only with resource type 3, which requires it

    QString apiUrl() const override { return QStringLiteral("config/getUploadInfo"); }
    quint64 apiMethod() const override { return 0; }
    QVariantMap apiParams() const override;
    bool apiIsCanRequest() const override { return resourceType != 3 || !jid.isEmpty(); }
};

// "config/saveRecords": a finished upload and its download address.
// "minUrl" is sent only when it is a non-empty text.
class FMSaveUploadInfoAPI : public FMUploadServerAPI {
    Q_GADGET
    FM_MODEL(FMSaveUploadInfoAPI)
    Q_PROPERTY(QString fileName MEMBER fileName)
    Q_PROPERTY(QString md5Code MEMBER md5Code)
    Q_PROPERTY(QString maxUrl MEMBER maxUrl)
    Q_PROPERTY(QString minUrl MEMBER minUrl)
public:
    QString fileName;
    QString md5Code;
    QString maxUrl;
    QString minUrl;

    QString apiUrl() const override { return QStringLiteral("config/saveRecords"); }
    quint64 apiMethod() const override { return 1; }
    QVariantMap apiParams() const override;
};
