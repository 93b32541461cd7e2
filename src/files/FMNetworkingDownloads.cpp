/*
 * Runs one HTTP transfer per URL and appends its bytes to a file, so that a partly written file
 * can be continued later. A request passes through download, which answers from the stored map of
 * finished files, joins a running transfer or queues startDownload; the reply's signals then drive
 * onResponse, onData and onFinished, and finish hands the result to the attached callers. These
 * steps share one record per URL, found by the URL's MD5, and a record missing from that table
 * means the transfer was stopped or has ended. The response must be judged before any byte is
 * written, so onData and onFinished call onResponse themselves when it has not run yet.
 */
#include "files/FMNetworkingDownloads.h"

#include "files/FMFileNames.h"
#include "files/FMOSSFileManager.h"
#include "foundation/FMDispatch.h"
#include "foundation/FMLog.h"
#include "foundation/FMThread.h"
#include "foundation/FMUserDefault.h"
#include "http/FMHTTPTransport.h"
#include "http/FMNetworking.h"
#include "security/MD5Util.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

FMNetworkingDownloadRequest::~FMNetworkingDownloadRequest() {
    // The signals are cut before abort, because abort makes the reply emit finished and would
    // otherwise lead back into onFinished. This is what keeps a suspended download quiet.
    if (downloadTask) {
        QNetworkReply* reply = downloadTask;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
}

FMNetworkingDownloads::~FMNetworkingDownloads() {
    // The records go first: their destructors still use the replies, which belong to the network
    // manager.
    m_downloadRequests.clear();
    if (m_network) m_network->deleteLater();
}

QNetworkAccessManager* FMNetworkingDownloads::network() {
    if (!m_network) m_network = FMHTTPTransport::newApplicationManager();
    return m_network;
}

void FMNetworkingDownloads::attach(FMNetworkingDownloadRequest& d, const std::shared_ptr<FMNetworking>& caller) {
    // Held until its result is delivered, like every running request of the builder.
    d.callers.append(caller);
}

// A request is answered from the first source that fits: a finished file, a running transfer, then
// a new one. A URL that does not begin with "http" is ignored and none of its blocks is called.
void FMNetworkingDownloads::download(const std::shared_ptr<FMNetworking>& request) {
    FM_ASSERT_MAIN_THREAD();
    if (!request) return;
    const QString url = request->fmStrUrl;
    if (!url.startsWith(QLatin1String("http"))) return;
    const QString key = MD5Util::getMD5StringWithString(url);

    const QString stored = getDownloadFilePathWithFileUrl(url);
    if (!stored.isEmpty()) {
        // The path is handed over through mainAsync like every other result, and the lambda keeps
        // the request alive until then.
        FMDispatch::mainAsync([request, stored] {
            if (request->fmSuccessBlock) request->fmSuccessBlock(stored, nullptr);
        });
        return;
    }
    // A caller that joins takes the running transfer's file: its own fmDownloadSavePath is not
    // looked at.
    if (auto running = m_downloadRequests.value(key)) {
        attach(*running, request);
        return;
    }
    QString savePath = request->fmDownloadSavePath;
    if (savePath.isEmpty()) {
        savePath = FMOSSFileManager::getFilePathWithFileName(FMFileNames::lastComponentOfURL(url));
        if (savePath.isEmpty()) {
            qCWarning(lcFiles) << "a download's URL names no usable file; refused";
            FMDispatch::mainAsync([request] {
                if (request->fmErrorBlock)
                    request->fmErrorBlock(QVariant(), std::make_shared<FMError>(FMError::transport(
                                                          FMErrorCode::kFileError,
                                                          QStringLiteral("The URL names no usable file."))));
            });
            return;
        }
    }
    auto d = std::make_shared<FMNetworkingDownloadRequest>();
    d->urlString = url;
    d->savePath = savePath;
    d->currentLength = fileLengthForPath(savePath);
    attach(*d, request);
    // The record is in the table before the start is queued, so a second request for the URL in
    // between joins it, and a suspend in between can take it out.
    m_downloadRequests.insert(key, d);
    // Starts come one after another, in the order they were asked for.
    auto self = sharedInstance();
    FMDispatch::mainAsync([self, key] { self->startDownload(key); });
}

void FMNetworkingDownloads::startDownload(const QString& key) {
    // The record is gone when the download was suspended before its start came up. A task already
    // there means an earlier queued start for the same URL has done the work, as after a suspend
    // followed by a new request.
    auto d = m_downloadRequests.value(key);
    if (!d || d->downloadTask) return;
    // Measured again, since the file may have changed while the start was queued. requestedFrom
    // keeps the offset that was asked for, while currentLength grows with each write.
    d->currentLength = fileLengthForPath(d->savePath);
    d->requestedFrom = d->currentLength;
    QNetworkRequest request(QUrl(d->urlString, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Offsets must count the bytes of the file itself. Without this header Qt asks for compression
    // and unpacks the body, and lengths and ranges would no longer match what is on disk.
    request.setRawHeader("Accept-Encoding", "identity");
    // With 300 bytes on disk this asks for "bytes=300-"; a fresh download asks for "bytes=0-".
    request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(d->currentLength) + '-');
    QNetworkReply* reply = network()->get(request);
    // At most 1 MiB waits in memory; Qt stops reading from the socket until onData takes bytes
    // out.
    reply->setReadBufferSize(1 << 20);
    d->downloadTask = reply;
    FMHTTPTransport::belongsToSession(reply);
    // The handlers hold the record weakly. A strong pointer would keep it alive after
    // downloadSuspend drops it, and its destructor, which stops the reply, would not run.
    std::weak_ptr<FMNetworkingDownloadRequest> weak = d;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, weak] {
        if (auto dd = weak.lock()) onResponse(*dd);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, weak] {
        if (auto dd = weak.lock()) onData(*dd);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, key] { onFinished(key); });
}

// Decides once per reply whether the body may be written and where it belongs. It can be reached
// from three handlers, so responseSeen makes later calls return at once; without a status code
// nothing is decided and bodyAccepted stays false.
void FMNetworkingDownloads::onResponse(FMNetworkingDownloadRequest& d) {
    if (d.responseSeen || !d.downloadTask) return;
    const QVariant statusValue = d.downloadTask->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid()) return;
    d.responseSeen = true;
    const int status = statusValue.toInt();
    d.bodyAccepted = status >= 200 && status < 300;
    if (!d.bodyAccepted) return; // not the file's bytes: never written
    if (status == 206) {
        // "bytes 300-999/1000" gives 300, which must equal requestedFrom; appending a part with
        // another start would corrupt the file.
        static const QRegularExpression range(QStringLiteral("^bytes\\s+(\\d+)-"));
        const auto m = range.match(QString::fromLatin1(d.downloadTask->rawHeader("Content-Range")));
        if (m.hasMatch() && m.captured(1).toLongLong() != d.requestedFrom) {
            d.bodyAccepted = false;
            // Set before abort, which emits finished at once: onFinished then reports this error
            // and not the cancellation.
            d.writeError = std::make_shared<FMError>(
                FMError::transport(FMErrorCode::kBadServerResponse, QStringLiteral("The server sent the wrong part.")));
            d.downloadTask->abort();
            return;
        }
    } else if (d.requestedFrom > 0) {
        // The whole object instead of the rest: the file starts over.
        QFile::resize(d.savePath, 0);
        // Both counters go back to 0 before the total is worked out below, or the old partial
        // length would be added to a full one.
        d.currentLength = 0;
        d.requestedFrom = 0;
    }
    // For a continued file the header covers only the rest: 300 bytes on disk and a length of 700
    // give a total of 1000. A reply without the header leaves the total at 0, unknown.
    const QVariant length = d.downloadTask->header(QNetworkRequest::ContentLengthHeader);
    d.totalLength = length.isValid() ? d.currentLength + length.toLongLong() : 0;
}

// Moves what the reply holds into the file. It runs for each readyRead and once more from
// onFinished for the last bytes.
void FMNetworkingDownloads::onData(FMNetworkingDownloadRequest& d) {
    if (!d.downloadTask) return;
    if (!d.responseSeen) onResponse(d);
    QNetworkReply* reply = d.downloadTask;
    // onResponse may have aborted the reply, and onFinished then has already cleared the task.
    if (!reply) return;
    bool wrote = false;
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(256 * 1024);
        if (chunk.isEmpty()) break;
        // Bytes that must not be written are still read and dropped; left in the reply they would
        // fill its limited buffer and hold up the transfer.
        if (!d.bodyAccepted || d.writeError) continue;
        // Opened at the first chunk, after onResponse may have cut the file to 0, so that Append
        // continues at the right place.
        if (!d.stream) {
            d.stream = std::make_unique<QFile>(d.savePath);
            if (!d.stream->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
                d.writeError = std::make_shared<FMError>(
                    FMError::transport(FMErrorCode::kFileError, QStringLiteral("The file could not be written.")));
                reply->abort();
                return;
            }
        }
        // A short write counts as a failure, because the next chunk would otherwise follow a gap.
        if (d.stream->write(chunk) != chunk.size()) {
            d.writeError = std::make_shared<FMError>(
                FMError::transport(FMErrorCode::kFileError, QStringLiteral("The file could not be written.")));
            reply->abort();
            return;
        }
        d.currentLength += chunk.size();
        wrote = true;
    }
    // One report for each run, not for each chunk: 600 KiB waiting is read as 256, 256 and 88 KiB
    // and reported once.
    if (!wrote) return;
    const bool known = d.totalLength >= 1;
    const FMProgress progress{d.currentLength, d.totalLength};
    for (const auto& caller : d.callers) {
        FMDispatch::mainAsync([caller, progress, known] {
            // The block's form has no "nothing": an unknown total reads as 0.
            if (caller->fmProgressBlock) caller->fmProgressBlock(known ? progress : FMProgress{progress.completedUnitCount, 0});
        });
    }
}

// Closes the file, picks the error that counts and then either deletes the file or records it. The
// record is looked up by key, and a second call finds no task and returns.
void FMNetworkingDownloads::onFinished(const QString& key) {
    auto d = m_downloadRequests.value(key);
    if (!d || !d->downloadTask) return;
    if (!d->responseSeen) onResponse(*d);
    onData(*d);
    QNetworkReply* reply = d->downloadTask;
    // Cleared so that the record's destructor does not abort a reply that has ended. The reply is
    // only marked for deletion, since its own signal is still running.
    d->downloadTask = nullptr;
    reply->deleteLater();
    bool flushed = true;
    // The file has to be closed before it is removed or handed to callers below.
    if (d->stream) {
        flushed = d->stream->flush();
        d->stream->close();
        d->stream.reset();
    }
    // The recorded error comes first: after an abort the reply itself only knows that it was
    // cancelled.
    std::shared_ptr<FMError> error = d->writeError;
    if (!error && !flushed)
        error = std::make_shared<FMError>(
            FMError::transport(FMErrorCode::kFileError, QStringLiteral("The file could not be written.")));
    if (!error && reply->error() != QNetworkReply::NoError) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300))
            error = std::make_shared<FMError>(FMError::badStatus(status.toInt(), reply->errorString()));
        else
            error = std::make_shared<FMError>(FMError::transport(FMErrorCode::kUnknown, reply->errorString()));
    }
    // Reached when Qt saw no error but the status was outside 2xx or never came; a missing status
    // is reported as 0.
    if (!error && !d->bodyAccepted)
        error = std::make_shared<FMError>(FMError::badStatus(
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), QStringLiteral("Request failed.")));
    if (error) {
        // The next attempt starts from byte 0.
        QFile::remove(d->savePath);
        finish(key, QString(), error);
        return;
    }
    if (!QFileInfo::exists(d->savePath)) {
        // An empty body still makes an (empty) file.
        QFile f(d->savePath);
        if (f.open(QIODevice::WriteOnly)) f.close();
    }
    // Stored before the callers hear of it, so a caller that asks for the URL again from its block
    // gets this path.
    saveDownloadFilePathWithFileUrl(d->urlString, d->savePath);
    finish(key, d->savePath, nullptr);
}

void FMNetworkingDownloads::finish(const QString& key, const QString& path, const std::shared_ptr<FMError>& error) {
    // Taken out before any block is queued: a caller that retries from its error block starts a
    // new transfer and does not join the ended one.
    auto d = m_downloadRequests.take(key);
    if (!d) return;
    for (const auto& caller : d->callers) {
        FMDispatch::mainAsync([caller, path, error] {
            if (error) {
                if (caller->fmErrorBlock) caller->fmErrorBlock(QVariant(), error);
            } else if (caller->fmSuccessBlock) {
                caller->fmSuccessBlock(path, nullptr);
            }
        });
    }
}

void FMNetworkingDownloads::downloadSuspend(const QString& url) {
    auto self = sharedInstance();
    const QString key = MD5Util::getMD5StringWithString(url);
    // Taking the record out also cancels a start that is still queued, as startDownload finds
    // nothing under the key.
    auto d = self->m_downloadRequests.take(key);
    if (!d) return;
    if (d->stream) {
        d->stream->flush();
        d->stream->close();
    }
    // d's end stops the reply without calling anyone.
}

bool FMNetworkingDownloads::isDownloadingFileWithURL(const QString& url) {
    return sharedInstance()->m_downloadRequests.contains(MD5Util::getMD5StringWithString(url));
}

QString FMNetworkingDownloads::getDownloadFilePathWithFileUrl(const QString& url) {
    if (url.isEmpty()) return {};
    const QVariant stored = FMUserDefault::objectForKey(QString::fromLatin1(kSuccessKey));
    // A stored value of another type counts as no downloads at all; the next save replaces it with
    // a new map.
    if (stored.typeId() != QMetaType::QVariantMap) return {};
    QVariantMap map = stored.toMap();
    if (!map.contains(url)) return {};
    const QString path = map.value(url).toString();
    if (!path.isEmpty() && QFileInfo(path).isFile()) return path;
    map.remove(url);
    FMUserDefault::setObject(map, QString::fromLatin1(kSuccessKey));
    return {};
}

void FMNetworkingDownloads::saveDownloadFilePathWithFileUrl(const QString& url, const QString& savePath) {
    // Only an existing regular file is remembered, the same test the lookup makes.
    if (url.isEmpty() || savePath.isEmpty() || !QFileInfo(savePath).isFile()) return;
    const QVariant stored = FMUserDefault::objectForKey(QString::fromLatin1(kSuccessKey));
    QVariantMap map = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    map.insert(url, savePath);
    FMUserDefault::setObject(map, QString::fromLatin1(kSuccessKey));
}

qint64 FMNetworkingDownloads::fileLengthForPath(const QString& path) { return FMFileNames::fileSize(path); }
