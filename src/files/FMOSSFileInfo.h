#pragma once

#include "storage/FDBModel.h"

#include <QString>
#include <QVariantMap>

// Status of a transfer record.
enum FMOSSFileTaskStatus : quint64 {
    FMOSSFileTaskStatusNewUpload = 0,       // upload not started (or to start again)
    FMOSSFileTaskStatusUploading = 1,
    FMOSSFileTaskStatusUploadPaused = 2,    // paused, cancelled, or stopped by a cancel error
    FMOSSFileTaskStatusDownloadWaiting = 3, // download without usable local data
    FMOSSFileTaskStatusDownloading = 4,
    FMOSSFileTaskStatusDownloadPaused = 5,  // partial local file that can be continued
    FMOSSFileTaskStatusFinished = 6,        // either direction: the local file is complete
    FMOSSFileTaskStatusFailed = 7,          // upload source gone, download refused (404) or unwritable
};

// The persistent record of one file transfer: a row of table "OSSFile" (first
// mapper, key "infoId"). A record whose fileURL begins with "http" is a
// download (a finished upload becomes one); any other is an upload.
//
// The four credential fields are short-lived upload credentials: they are
// kept in memory only and never become columns.
class FMOSSFileInfo : public FDBModel {
    Q_GADGET
    FM_MODEL(FMOSSFileInfo)
    Q_CLASSINFO("FDB_defaultTableName", "OSSFile")
    Q_CLASSINFO("FDB_defaultPrimaryKey", "infoId")
    Q_CLASSINFO("FDB_ignoreProperyNameList",
                "fileCurrentProgress,accessKeyId,accessKeySecret,securityToken,expiration")
    Q_PROPERTY(QString infoId MEMBER infoId)
    Q_PROPERTY(QString accessKeyId MEMBER accessKeyId)
    Q_PROPERTY(QString accessKeySecret MEMBER accessKeySecret)
    Q_PROPERTY(QString bucket MEMBER bucket)
    Q_PROPERTY(QString expiration MEMBER expiration)
    Q_PROPERTY(QString region MEMBER region)
    Q_PROPERTY(QString securityToken MEMBER securityToken)
    Q_PROPERTY(quint64 taskStatus MEMBER taskStatus)
    Q_PROPERTY(double creatTime MEMBER creatTime)
    Q_PROPERTY(QString filePath MEMBER filePath)
    Q_PROPERTY(QString fileURL MEMBER fileURL)
    Q_PROPERTY(QString fileDirectory MEMBER fileDirectory)
    Q_PROPERTY(QString fileName MEMBER m_fileName)
    Q_PROPERTY(QString fileMD5 MEMBER fileMD5)
    Q_PROPERTY(QString fileEtag MEMBER fileEtag)
    Q_PROPERTY(quint64 fileTotalSize MEMBER fileTotalSize)
    Q_PROPERTY(quint64 fileCurrentSize MEMBER fileCurrentSize)
public:
    QString infoId;
    QString accessKeyId;
    QString accessKeySecret;
    QString bucket;
    QString expiration;
    QString region;
    QString securityToken;
    quint64 taskStatus = FMOSSFileTaskStatusNewUpload;
    double creatTime = 0;
    QString filePath;
    QString fileURL;
    QString fileDirectory;
    QString m_fileName;
    QString fileMD5;
    QString fileEtag;
    quint64 fileTotalSize = 0;
    quint64 fileCurrentSize = 0;

    // A new, unsaved record: fresh id; total 100 ("not determined") for a URL
    // or a missing file, else the file's size.
    static std::shared_ptr<FMOSSFileInfo> initWithURL(const QString& url, const QString& filePath,
                                                      const QString& fileMD5);

    // The stored name, else (and then stored) the last component of filePath.
    QString fileName();
    QString fileName() const;
    void setFileName(const QString& name) { m_fileName = name; }

    // current / total; 0 when the total is 0; may exceed 1.
    double fileCurrentProgress() const;
    bool isDownload() const { return fileURL.startsWith(QLatin1String("http")); }
    FMOSSFileTaskStatus status() const { return static_cast<FMOSSFileTaskStatus>(taskStatus); }

    // Applies an upload-information reply: the entries of a non-empty
    // "ossConfig" object are lifted to the top level first; "fileName" never
    // replaces the local name.
    void applyUploadInfo(const QVariantMap& reply);

    QHash<QString, QStringList> modelCustomPropertyMapper() const override {
        return {{QStringLiteral("fileDirectory"), {QStringLiteral("fileDirectory"), QStringLiteral("oUrl")}}};
    }
};

using FMOSSFileInfoPtr = std::shared_ptr<FMOSSFileInfo>;
