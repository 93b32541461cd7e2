#pragma once

#include "foundation/FMSingleton.h"
#include "http/FMDownloadService.h"
#include "http/FMError.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class FMNetworking;
class QNetworkAccessManager;
class QNetworkReply;

// One running download of the request builder: the bytes are appended to
// savePath as they arrive; every caller that asked for the same URL while it
// runs is attached and hears its progress and its one result.
struct FMNetworkingDownloadRequest {
    QString urlString;
    QString savePath;
    qint64 totalLength = 0;   // bytes on disk when the reply began + its length; 0 while unknown
    qint64 currentLength = 0; // bytes in the file so far
    qint64 requestedFrom = 0;
    bool bodyAccepted = false;
    bool responseSeen = false;
    std::shared_ptr<FMError> writeError;
    QPointer<QNetworkReply> downloadTask;
    std::unique_ptr<class QFile> stream;
    QList<std::shared_ptr<FMNetworking>> callers;
    ~FMNetworkingDownloadRequest();
};

// The request builder's resumable downloads (FMNetworking::DOWNLOAD):
//   - a finished download is remembered (user default
//     "FMNETWORKING_FILE_DOWNLOAD_SUCCESS_KEY": URL -> saved path) and a later
//     request for the URL answers its path at once while the file is there;
//   - one transfer per URL, shared by every caller asking while it runs;
//   - a partial file is continued with "Range: bytes=N-"; a server that sends
//     the whole object instead starts the file over;
//   - only 2xx bodies are written; any failure deletes the file and reaches
//     every caller's error block.
// Without a save path the file goes to the shared file cache under the URL's
// last path component, which must be a plain file name. Callers' blocks run
// on the main thread; everything here runs there too.
class FMNetworkingDownloads : public FMSingleton, public FMDownloadService {
    Q_GADGET
    FM_SINGLETON(FMNetworkingDownloads)
public:
    static constexpr char kSuccessKey[] = "FMNETWORKING_FILE_DOWNLOAD_SUCCESS_KEY";
    ~FMNetworkingDownloads() override;

    void download(const std::shared_ptr<FMNetworking>& request) override;

    // Stops a running download quietly (no block is called), keeping the
    // partial file for the next request.
    static void downloadSuspend(const QString& url);
    static bool isDownloadingFileWithURL(const QString& url);
    // The saved path of a finished download whose file is still there; a
    // stale entry is dropped.
    static QString getDownloadFilePathWithFileUrl(const QString& url);
    static void saveDownloadFilePathWithFileUrl(const QString& url, const QString& savePath);
    static qint64 fileLengthForPath(const QString& path);

private:
    FMNetworkingDownloads() = default;
    void startDownload(const QString& key);
    void onResponse(FMNetworkingDownloadRequest& d);
    void onData(FMNetworkingDownloadRequest& d);
    void onFinished(const QString& key);
    void finish(const QString& key, const QString& path, const std::shared_ptr<FMError>& error);
    static void attach(FMNetworkingDownloadRequest& d, const std::shared_ptr<FMNetworking>& caller);

    QNetworkAccessManager* network();
    QHash<QString, std::shared_ptr<FMNetworkingDownloadRequest>> m_downloadRequests; // key: MD5 of the URL
    QPointer<QNetworkAccessManager> m_network;
};
