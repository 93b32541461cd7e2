#include "files/FMOSSFileTask.h"

#include "files/FMFileNames.h"
#include "files/FMOSSFileManager.h"
#include "files/FMTransferUploader.h"
#include "http/FMHTTPTransport.h"
#include "foundation/FMDispatch.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMLog.h"
#include "foundation/FMThread.h"
#include "http/FMHTTPTransport.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a download's reply holds before it stops reading from the connection.
constexpr qint64 kReplyBuffer = 1024 * 1024;

bool sameText(const QString& a, const QString& b) { return (a.isEmpty() && b.isEmpty()) || a == b; }

// The request URL: escapes already in the text stay as they are, anything
// that must be escaped is.
QUrl requestURL(const QString& url) { return QUrl(url, QUrl::TolerantMode); }

QString cacheFolder() { return FMFileManager::sharedManager()->fileCachePath(); }

} // namespace

// Creation ---------------------------------------------------------------------

FMOSSFileTask::FMOSSFileTask(const FMOSSFileInfo& info) : m_info(info.copyModel()) {}

FMOSSFileTask::~FMOSSFileTask() { stopReply(); }

FMOSSFileTaskPtr FMOSSFileTask::initWithURL(const QString& urlArg, const QString& pathArg, const QString& md5Arg) {
    FM_ASSERT_MAIN_THREAD();
    QString url = urlArg;
    // Only an http(s) address is fetched; anything else ("httpx:", "file:") is no download.
    if (!url.isEmpty() && !FMHTTPTransport::isWebAddress(url)) url.clear();
    QString path = pathArg;
    QString md5 = md5Arg;
    if (!url.isEmpty()) {
        // Downloads land directly in the shared cache, under a name that
        // cannot leave it: the given name, else the URL's.
        path = FMOSSFileManager::getFilePathWithFileName(FMFileNames::lastComponentOfPath(pathArg));
        if (path.isEmpty()) path = FMOSSFileManager::getFilePathWithFileName(FMFileNames::lastComponentOfURL(url));
        if (path.isEmpty()) {
            qCWarning(lcFiles) << "a download's file name cannot name a file in the cache; refused";
            return nullptr;
        }
        if (md5.isEmpty()) md5 = FMFileNames::md5FromName(FMFileNames::lastComponentOfURL(url));
    } else if (path.isEmpty()) {
        return nullptr;
    }

    auto task = FMOSSFileManager::taskWithURL(url, path, md5);
    bool made = false;
    if (!task) {
        auto info = FMOSSFileManager::readWithURL(url, path, md5);
        if (!info && !path.isEmpty()) {
            info = FMOSSFileInfo::initWithURL(url, path, md5);
            made = true;
        }
        if (!info) return nullptr;
        task = std::make_shared<FMOSSFileTask>(*info);
        FMOSSFileManager::addTask(task);
    }
    // Larger than what it is can be: fetching it again would cost as much.
    if (task->m_tooLarge) return nullptr;
    // A transfer under way keeps its state: analysing it against a file that
    // is still being written would misreport it.
    if (task->isBusy()) return task;

    const quint64 before = task->m_info->taskStatus;
    task->m_info = FMOSSFileManager::analysisFileInfo(*task->m_info);
    if (task->m_info->taskStatus == FMOSSFileTaskStatusFailed) return nullptr;
    const auto& r = *task->m_info;
    if (made || r.taskStatus != before || !sameText(r.fileURL, url) || !sameText(r.filePath, path) ||
        !sameText(r.fileMD5, md5))
        task->updateFileInfoToSQL();
    return task;
}

FMOSSFileInfoPtr FMOSSFileTask::fileInfo() const { return m_info->copyModel(); }

void FMOSSFileTask::boundDownload(quint64 mostBytes) {
    if (mostBytes > m_mostBytes) m_mostBytes = mostBytes;
}

void FMOSSFileTask::setFileInfo(const FMOSSFileInfo& info) { m_info = info.copyModel(); }

const QStringList& FMOSSFileTask::acceptedContentTypes() {
    static const QStringList types{"multipart/form-data",
                                   "text/plain",
                                   "image/jpeg",
                                   "image/png",
                                   "image/jpg",
                                   "image/gif",
                                   "video/quicktime",
                                   "video/mp4",
                                   "application/xml",
                                   "application/pdf",
                                   "application/zip",
                                   "application/x-gzip",
                                   "application/octet-stream",
                                   "application/vnd.openxmlformats-officedocument.wordprocessingml.document"};
    return types;
}

std::shared_ptr<FMError> FMOSSFileTask::makeError(qint64 code, const QString& text) {
    auto e = std::make_shared<FMError>();
    e->kind = FMError::Kind::Transport;
    e->domain = QString::fromLatin1(kFMOSSFileErrorDomain);
    e->code = code;
    e->localizedDescription = text;
    return e;
}

std::shared_ptr<JXTimerSource> FMOSSFileTask::timers() const { return FMOSSFileManager::sharedInstance()->timerSource(); }

// Reporting and writing ----------------------------------------------------------

void FMOSSFileTask::report(const std::shared_ptr<FMError>& error, bool progress) {
    const auto status = m_info->status();
    if (progress && (status == FMOSSFileTaskStatusUploading || status == FMOSSFileTaskStatusDownloading)) {
        scheduleWrite();
    } else {
        if (m_writeTimer) m_writeTimer->invalidate();
        m_writeTimer.reset();
        updateFileInfoToSQL();
    }
    m_subject.sendNext(FMOSSFileReport{m_info->copyModel(), error});
}

void FMOSSFileTask::scheduleWrite() {
    // At most one write per 0.2 s while bytes move, never more than 0.2 s
    // behind the last report: a kill loses little and the disk is spared.
    if (m_writeTimer && m_writeTimer->isValid()) return;
    std::weak_ptr<FMOSSFileTask> weak = weak_from_this();
    m_writeTimer = timers()->schedule(0.2, false, [weak] {
        if (auto t = weak.lock()) {
            t->m_writeTimer.reset();
            t->updateFileInfoToSQL();
        }
    });
}

void FMOSSFileTask::updateFileInfoToSQL() {
    // The record as it stands when written: now, or once a file another
    // process holds is free, in order with its delete.
    FDBDatabase::shared()->lockWait().write([info = m_info] { return info->FDB_write(); },
                                            [](FDBLockWait::Outcome outcome, FDBDatabase::Fault) {
                                                if (outcome != FDBLockWait::Outcome::Kept)
                                                    qCWarning(lcFiles) << "a transfer record could not be written";
                                            });
    FMOSSFileManager::sharedInstance()->noteRecordWrite();
}

void FMOSSFileTask::monitor(const QObject* monitorObject, ContinueBlock block) {
    FM_ASSERT_MAIN_THREAD();
    if (!monitorObject || !block) return;
    QPointer<const QObject> guard(monitorObject);
    std::weak_ptr<FMOSSFileTask> weak = weak_from_this();
    auto deliverNow = [guard, block, weak] {
        auto t = weak.lock();
        if (!guard || !t) return;
        block(t->fileInfo(), nullptr);
    };
    if (m_info->isDownload() && m_info->status() == FMOSSFileTaskStatusFinished && !isBusy()) {
        // The finished file may have been deleted or changed since.
        prepareDownload([deliverNow] { FMDispatch::mainAsync(deliverNow); });
    } else {
        FMDispatch::mainAsync(deliverNow);
    }
    m_subject.subscribe(monitorObject, [guard, block](const FMOSSFileReport& r) {
        FMDispatch::mainAsync([guard, block, r] {
            if (guard) block(r.info, r.error);
        });
    });
}

// Runs -------------------------------------------------------------------------------

void FMOSSFileTask::resume() {
    FM_ASSERT_MAIN_THREAD();
    const auto status = m_info->status();
    if (isBusy() || status == FMOSSFileTaskStatusUploading || status == FMOSSFileTaskStatusDownloading) return;
    if (m_restartTimer) m_restartTimer->invalidate();
    m_restartTimer.reset();
    m_runActive = true;
    run();
}

void FMOSSFileTask::run() {
    m_isCanContinue = true;
    m_info = FMOSSFileManager::analysisFileInfo(*m_info);
    report();
    const quint64 serial = m_serial;
    std::weak_ptr<FMOSSFileTask> weak = weak_from_this();
    switch (m_info->status()) {
    case FMOSSFileTaskStatusNewUpload:
    case FMOSSFileTaskStatusUploadPaused:
        FMUploader::get().prepareUpload(*this, [weak, serial](std::shared_ptr<FMError> error) {
            auto t = weak.lock();
            if (!t || t->m_serial != serial) return;
            if (error) {
                t->endRun(error);
                return;
            }
            const auto s = t->m_info->status();
            if (s == FMOSSFileTaskStatusNewUpload || s == FMOSSFileTaskStatusUploadPaused) {
                t->m_runActive = false;
                t->m_uploadActive = true;
                t->m_uploadRestarts = 0;
                t->setStatus(FMOSSFileTaskStatusUploading);
                FMUploader::get().startUpload(*t);
                return;
            }
            if (s == FMOSSFileTaskStatusFinished) t->report();
            t->endRun(nullptr);
        });
        break;
    case FMOSSFileTaskStatusDownloadWaiting:
    case FMOSSFileTaskStatusDownloadPaused:
        prepareAndStartDownload();
        break;
    default:
        m_runActive = false;
        break;
    }
}

void FMOSSFileTask::endRun(const std::shared_ptr<FMError>& error) {
    m_runActive = false;
    if (error) report(error);
}

void FMOSSFileTask::removeTaskObject() {
    ++m_serial;
    stopReply();
    m_runActive = false;
    m_uploadActive = false;
}

void FMOSSFileTask::pause() {
    FM_ASSERT_MAIN_THREAD();
    if (m_restartTimer) m_restartTimer->invalidate();
    m_restartTimer.reset();
    switch (m_info->status()) {
    case FMOSSFileTaskStatusUploading:
        if (m_uploadActive) FMUploader::get().cancelUpload(*this);
        removeTaskObject();
        setStatus(FMOSSFileTaskStatusUploadPaused);
        report();
        break;
    case FMOSSFileTaskStatusDownloading: {
        removeTaskObject();
        const bool kept = FMFileNames::fileExists(m_info->filePath);
        setStatus(kept ? FMOSSFileTaskStatusDownloadPaused : FMOSSFileTaskStatusDownloadWaiting);
        m_info->fileCurrentSize = static_cast<quint64>(FMFileNames::fileSize(m_info->filePath));
        report();
        break;
    }
    default:
        // A run still preparing stops quietly; the record stays as it is.
        if (m_runActive) {
            ++m_serial;
            m_runActive = false;
        }
        break;
    }
    m_isCanContinue = false;
}

void FMOSSFileTask::discard() {
    FM_ASSERT_MAIN_THREAD();
    for (auto* timer : {&m_restartTimer, &m_writeTimer}) {
        if (*timer) (*timer)->invalidate();
        timer->reset();
    }
    if (m_uploadActive) FMUploader::get().cancelUpload(*this);
    removeTaskObject();
    m_isCanContinue = false;
    FMOSSFileManager::removeTask(shared_from_this());
    FDBDatabase::shared()->lockWait().write([info = m_info] { return info->FDB_delete(); });
}

void FMOSSFileTask::cancel() {
    FM_ASSERT_MAIN_THREAD();
    if (m_restartTimer) m_restartTimer->invalidate();
    m_restartTimer.reset();
    switch (m_info->status()) {
    case FMOSSFileTaskStatusNewUpload:
    case FMOSSFileTaskStatusUploading:
    case FMOSSFileTaskStatusUploadPaused:
        if (m_uploadActive) FMUploader::get().cancelUpload(*this);
        removeTaskObject();
        setStatus(FMOSSFileTaskStatusUploadPaused);
        updateFileInfoToSQL();
        break;
    case FMOSSFileTaskStatusDownloadWaiting:
    case FMOSSFileTaskStatusDownloading:
    case FMOSSFileTaskStatusDownloadPaused:
        cancelDownload(nullptr);
        break;
    default:
        break;
    }
    m_isCanContinue = false;
}

void FMOSSFileTask::cancelDownload(const std::shared_ptr<FMError>& error) {
    removeTaskObject();
    if (!m_info->filePath.isEmpty() && FMFileNames::fileExists(m_info->filePath)) QFile::remove(m_info->filePath);
    setStatus(FMOSSFileTaskStatusDownloadWaiting);
    m_info->fileCurrentSize = 0;
    report(error);
}

// Uploads (the steps are the uploader's) ------------------------------------------

void FMOSSFileTask::uploadProgress(quint64 sent, quint64 total) {
    if (!m_uploadActive) return;
    setStatus(FMOSSFileTaskStatusUploading);
    m_info->fileTotalSize = total;
    m_info->fileCurrentSize = sent;
    report(nullptr, true);
}

void FMOSSFileTask::uploadFinished(const QString& downloadURL, const std::shared_ptr<FMError>& error) {
    if (!m_uploadActive) return;
    if (!error) {
        m_uploadActive = false;
        m_info->fileURL = downloadURL;
        setStatus(FMOSSFileTaskStatusFinished);
        report();
        return;
    }
    const qint64 code = error->code;
    if ((code == FMTransferUploader::kRecordUnusable || code == FMTransferUploader::kNoUploadId) &&
        m_uploadRestarts < 3) {
        ++m_uploadRestarts;
        FMUploader::get().startUpload(*this);
        return;
    }
    // Cancelled, or any other failure: the run ends with the error and a later
    // resume starts a new one.
    m_uploadActive = false;
    setStatus(FMOSSFileTaskStatusUploadPaused);
    report(error);
}

// Downloads -----------------------------------------------------------------------------

void FMOSSFileTask::prepareDownload(Completion completion) {
    const quint64 serial = m_serial;
    const FMOSSFileInfo copy = *m_info;
    const QString folder = cacheFolder();
    std::weak_ptr<FMOSSFileTask> weak = weak_from_this();
    FMOSSFileManager::sharedInstance()->ossQueue()->start([weak, serial, copy, folder, completion] {
        const Prepared prepared = prepareDownloadLocally(copy, folder);
        FMDispatch::mainAsync([weak, serial, prepared, completion] {
            if (auto t = weak.lock()) t->afterLocalPrepare(serial, prepared, completion);
        });
    });
}

FMOSSFileTask::Prepared FMOSSFileTask::prepareDownloadLocally(FMOSSFileInfo info, const QString& folder) {
    Prepared out;
    if (!info.isDownload()) {
        info.taskStatus = FMOSSFileTaskStatusFailed;
        out.info = info;
        out.outcome = PrepareOutcome::Settled;
        return out;
    }
    if (info.fileMD5.isEmpty()) info.fileMD5 = FMFileNames::md5FromName(info.filePath);
    // Only files inside the cache are continued or written, and only files
    // this client made there: a link is never continued.
    if (!FMFileNames::fileExists(info.filePath) || !FMFileNames::isInsideFolder(info.filePath, folder) ||
        QFileInfo(info.filePath).isSymLink()) {
        QString path = FMFileNames::pathInFolder(folder, info.fileName());
        if (path.isEmpty()) path = FMFileNames::pathInFolder(folder, FMFileNames::lastComponentOfURL(info.fileURL));
        if (path.isEmpty()) {
            out.info = info;
            out.outcome = PrepareOutcome::Refused;
            return out;
        }
        info.filePath = path;
    }
    auto finishedAt = [&info](const QString& path) {
        info.filePath = path;
        info.taskStatus = FMOSSFileTaskStatusFinished;
        info.fileTotalSize = info.fileCurrentSize = static_cast<quint64>(FMFileNames::fileSize(path));
    };
    const bool exists = FMFileNames::fileExists(info.filePath) && !QFileInfo(info.filePath).isSymLink();
    if (exists && !info.fileMD5.isEmpty() && FMFileNames::fileMD5(info.filePath) == info.fileMD5) {
        finishedAt(info.filePath);
        out.info = info;
        out.outcome = PrepareOutcome::Report;
        return out;
    }
    if (exists && !info.fileEtag.isEmpty()) {
        out.info = info;
        out.outcome = PrepareOutcome::NeedHead;
        return out;
    }
    // A fresh start: never over an existing file; a numbered file that already
    // holds the content counts as the finished download.
    const FMFileNames::Candidates names(info.filePath);
    for (int n = 0; n < 100000; ++n) {
        const QString candidate = FMFileNames::pathInFolder(folder, names.at(n));
        if (candidate.isEmpty()) break;
        if (!FMFileNames::nameTaken(candidate)) {
            info.filePath = candidate;
            info.setFileName(FMFileNames::lastComponentOfPath(candidate));
            info.taskStatus = FMOSSFileTaskStatusDownloadWaiting;
            info.fileTotalSize = 100;
            info.fileCurrentSize = 0;
            out.info = info;
            out.outcome = PrepareOutcome::Report;
            return out;
        }
        if (!info.fileMD5.isEmpty() && !QFileInfo(candidate).isSymLink() &&
            FMFileNames::fileMD5(candidate) == info.fileMD5) {
            finishedAt(candidate);
            out.info = info;
            out.outcome = PrepareOutcome::Report;
            return out;
        }
    }
    out.info = info;
    out.outcome = PrepareOutcome::Refused;
    return out;
}

void FMOSSFileTask::afterLocalPrepare(quint64 serial, const Prepared& prepared, Completion completion) {
    if (serial != m_serial) return; // paused or cancelled meanwhile
    // Keep what only lives in memory (credentials) with the prepared fields.
    FMOSSFileInfo next = prepared.info;
    next.accessKeyId = m_info->accessKeyId;
    next.accessKeySecret = m_info->accessKeySecret;
    next.securityToken = m_info->securityToken;
    next.expiration = m_info->expiration;
    *m_info = next;
    switch (prepared.outcome) {
    case PrepareOutcome::Settled:
        completion();
        break;
    case PrepareOutcome::Report:
        report();
        completion();
        break;
    case PrepareOutcome::NeedHead:
        sendHead(serial, std::move(completion));
        break;
    case PrepareOutcome::Refused:
        m_runActive = false;
        setStatus(FMOSSFileTaskStatusFailed);
        report(makeError(kErrorUnsafeName, QStringLiteral("The file name cannot be used in the file cache.")));
        break;
    }
}

void FMOSSFileTask::sendHead(quint64 serial, Completion completion) {
    QNetworkRequest request(requestURL(m_info->fileURL));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = FMOSSFileManager::sharedInstance()->network()->head(request);
    FMHTTPTransport::belongsToSession(reply);
    std::weak_ptr<FMOSSFileTask> weak = weak_from_this();
    QObject::connect(reply, &QNetworkReply::finished, this, [this, weak, reply, serial, completion] {
        reply->deleteLater();
        auto keep = weak.lock();
        if (!keep || serial != m_serial) return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            // No answer at all: the run ends with the error instead of waiting
            // for ever, and a resume tries again.
            endRun(makeError(FMErrorCode::kCannotConnect, reply->errorString()));
            return;
        }
        const QString etag = QString::fromLatin1(reply->rawHeader("ETag"));
        if (!etag.isEmpty() && etag == m_info->fileEtag) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            const quint64 onDisk = static_cast<quint64>(FMFileNames::fileSize(m_info->filePath));
            // A length the server gives is the total; without one a finished
            // record keeps its own.
            if (length.isValid()) m_info->fileTotalSize = length.toULongLong();
            else if (m_info->status() != FMOSSFileTaskStatusFinished) m_info->fileTotalSize = 0;
            m_info->fileCurrentSize = onDisk;
            // A finished file must still hold the whole object.
            if (m_info->status() == FMOSSFileTaskStatusFinished && onDisk != m_info->fileTotalSize)
                setStatus(onDisk == 0 ? FMOSSFileTaskStatusDownloadWaiting : FMOSSFileTaskStatusDownloadPaused);
            report();
            completion();
            return;
        }
        m_info->fileEtag.clear();
        prepareDownload(completion);
    });
}

void FMOSSFileTask::prepareAndStartDownload() {
    const quint64 serial = m_serial;
    std::weak_ptr<FMOSSFileTask> weak = weak_from_this();
    prepareDownload([weak, serial] {
        auto t = weak.lock();
        if (!t || t->m_serial != serial) return;
        const auto s = t->m_info->status();
        if (s == FMOSSFileTaskStatusDownloadWaiting || s == FMOSSFileTaskStatusDownloadPaused)
            t->startDownload();
        else
            t->endRun(nullptr);
    });
}

void FMOSSFileTask::startDownload() {
    const QString folder = cacheFolder();
    if (!FMFileNames::isInsideFolder(m_info->filePath, folder)) {
        endRun(makeError(kErrorUnsafeName, QStringLiteral("The file name cannot be used in the file cache.")));
        return;
    }
    // Never through a link, and never into a file that has another name
    // too (a backup's snapshot, a deduplicator's): the bytes would land in
    // that name as well. What the open found is what is checked; a new
    // file is created exclusively (a name taken meanwhile fails the run).
    const QByteArray path = QFile::encodeName(m_info->filePath);
    constexpr int kAppend = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
    // Not blocking: a pipe at the file's place opens at once (or not at all).
    int fd = ::open(path.constData(), kAppend | O_NONBLOCK);
    quint64 onDisk = 0;
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
            ::close(fd);
            startAfresh();
            return;
        }
        ::fcntl(fd, F_SETFL, O_APPEND);
        onDisk = static_cast<quint64>(st.st_size);
    } else if (errno == ENOENT) {
        fd = ::open(path.constData(), kAppend | O_CREAT | O_EXCL, 0600);
    } else if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
        startAfresh();
        return;
    }
    setStatus(FMOSSFileTaskStatusDownloading);
    m_info->fileCurrentSize = onDisk;
    m_file.setFileName(m_info->filePath);
    // Unbuffered: the sink's writer appends straight to the file; a process
    // killed mid-way leaves the bytes written so far, and a resume continues
    // from what the file holds.
    if (fd < 0 || !m_file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                               QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) ::close(fd);
        failWrite();
        return;
    }
    m_requestedFrom = m_info->fileCurrentSize;
    startSink(m_requestedFrom);
    m_responseSeen = false;
    m_bodyAccepted = false;
    m_replyEnded = false;

    QNetworkRequest request(requestURL(m_info->fileURL));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The bytes on disk must be the server's bytes: no transparent decoding.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(m_requestedFrom) + '-');
    QNetworkReply* reply = FMOSSFileManager::sharedInstance()->network()->get(request);
    reply->setReadBufferSize(kReplyBuffer);
    FMHTTPTransport::belongsToSession(reply);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &FMOSSFileTask::onResponse);
    connect(reply, &QNetworkReply::readyRead, this, &FMOSSFileTask::onData);
    connect(reply, &QNetworkReply::finished, this, &FMOSSFileTask::onFinished);
    m_runActive = false;
}

void FMOSSFileTask::startAfresh() {
    qCWarning(lcFiles) << "a paused download's file is no file of its own; the download starts over under a free name";
    m_info->fileEtag.clear(); // no longer continued
    m_info->fileCurrentSize = 0;
    prepareAndStartDownload();
}

void FMOSSFileTask::stopReply() {
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    // The sink writes into the file: gone first.
    m_sink.reset();
    if (m_file.isOpen()) m_file.close();
    m_typeError.reset();
}

void FMOSSFileTask::startSink(quint64 onDisk) {
    // The sink posts to this task only while it lives, and it is joined (in
    // stopReply at the latest) before the task is gone; the serial drops
    // what an earlier run's sink posted.
    const quint64 serial = m_serial;
    m_sink.reset();
    m_sink = std::make_unique<FMDownloadSink>(m_file.handle(), m_info->filePath, qint64(onDisk), [this, serial] {
        FMDispatch::mainAsync(this, [this, serial] {
            if (serial == m_serial) onSink();
        });
    });
}

void FMOSSFileTask::onSink() {
    if (!m_sink) return;
    if (m_sink->failed()) {
        failWrite();
        return;
    }
    if (m_reply) {
        onData(); // room again: the bytes waiting in the reply
        return;
    }
    const std::optional<QString> md5 = m_sink->result();
    if (!md5) return;
    m_sink.reset();
    finishDownload(std::exchange(m_typeError, nullptr), *md5);
}

void FMOSSFileTask::onResponse() {
    if (!m_reply || m_responseSeen) return;
    const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid()) return; // no head yet
    m_responseSeen = true;
    const int status = statusValue.toInt();
    if (status == 200 || status == 206) {
        quint64 announced = 0; // the whole object's size, as the range states it
        if (status == 206) {
            // A part that does not start where the file ends would corrupt it.
            static const QRegularExpression range(QStringLiteral("^bytes\\s+(\\d+)-\\d*/?(\\d*)"));
            const auto m = range.match(QString::fromLatin1(m_reply->rawHeader("Content-Range")));
            if (m.hasMatch() && m.captured(1).toULongLong() != m_requestedFrom) {
                restartDownload();
                return;
            }
            if (m.hasMatch()) announced = m.captured(2).toULongLong();
        } else if (m_requestedFrom > 0) {
            // The whole object instead of the rest: start the file over (a new
            // sink first: the old one may still be reading the old part).
            startSink(0);
            m_file.resize(0);
            m_requestedFrom = 0;
            m_info->fileCurrentSize = 0;
        }
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // Unknown length: 0 ("not known") until the body has ended.
        m_info->fileTotalSize = length.isValid() ? m_info->fileCurrentSize + length.toULongLong() : 0;
        // Announced past what such a file can be: not one byte of it.
        if (pastBound(m_info->fileTotalSize) || pastBound(announced)) {
            refuseTooLarge();
            return;
        }
        m_info->fileEtag = QString::fromLatin1(m_reply->rawHeader("ETag"));
        m_bodyAccepted = true;
        setStatus(FMOSSFileTaskStatusDownloading);
        report();
        return;
    }
    if (status == 404) {
        m_reTaskCount = 0;
        removeTaskObject();
        if (!m_info->filePath.isEmpty() && FMFileNames::fileExists(m_info->filePath)) QFile::remove(m_info->filePath);
        setStatus(FMOSSFileTaskStatusFailed);
        m_info->filePath = QLatin1String("");
        m_info->fileMD5 = QLatin1String("");
        m_info->fileTotalSize = 100;
        m_info->fileCurrentSize = 0;
        report();
        return;
    }
    // Any other status: its body is not the file's and is never written; the
    // end of the reply restarts the download.
    m_bodyAccepted = false;
}

void FMOSSFileTask::onData() {
    if (!m_reply) return;
    if (!m_responseSeen) onResponse();
    if (!m_reply) return;
    if (!m_bodyAccepted) {
        // Not the file's body: dropped unread.
        m_reply->skip(m_reply->bytesAvailable());
        if (m_replyEnded) endReply();
        return;
    }
    // The bytes are read into the sink's ring, whose threads write and hash
    // them there: no array is made per read, no write waits here.
    bool wrote = false;
    while (m_reply && m_reply->bytesAvailable() > 0) {
        // Received past what such a file can be (whatever was announced):
        // it stops here, none of these bytes written.
        if (pastBound(m_info->fileCurrentSize + quint64(m_reply->bytesAvailable()))) {
            refuseTooLarge();
            return;
        }
        qint64 room = 0;
        char* at = m_sink->room(room);
        // The sink has enough waiting: the rest stays in the reply, which
        // stops reading from the connection, until the sink makes room.
        if (!at) break;
        const qint64 got = m_reply->read(at, std::min(room, m_reply->bytesAvailable()));
        if (got <= 0) break;
        m_sink->commit(got);
        m_info->fileCurrentSize += static_cast<quint64>(got);
        wrote = true;
        if (m_info->fileTotalSize != 0 && m_info->fileCurrentSize > m_info->fileTotalSize) {
            restartDownload();
            return;
        }
    }
    if (wrote) {
        setStatus(FMOSSFileTaskStatusDownloading);
        report(nullptr, true);
    }
    if (m_replyEnded && m_reply && m_reply->bytesAvailable() == 0) endReply();
}

void FMOSSFileTask::onFinished() {
    if (!m_reply) return;
    if (!m_responseSeen) onResponse();
    if (!m_reply) return;
    // Ends once every byte is read: at once, or when the sink has made room
    // for the last ones.
    m_replyEnded = true;
    onData();
}

void FMOSSFileTask::endReply() {
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    reply->disconnect(this);
    if (reply->error() != QNetworkReply::NoError || !m_bodyAccepted) {
        restartDownload();
        return;
    }
    std::shared_ptr<FMError> typeError;
    const QString type =
        reply->header(QNetworkRequest::ContentTypeHeader).toString().section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (!acceptedContentTypes().contains(type))
        typeError = std::make_shared<FMError>(FMError::parse(
            QStringLiteral("Request failed: unacceptable content-type: %1").arg(type), QLatin1String(kFMNetworkingErrorDomain),
            FMErrorCode::kCannotDecode));
    // Finished (and reported so) only once every byte is on disk and the
    // digest is checked.
    m_runActive = true;
    m_typeError = typeError;
    m_sink->finish();
}

void FMOSSFileTask::finishDownload(const std::shared_ptr<FMError>& typeError, const QString& md5) {
    m_runActive = false;
    const QString expected = m_info->fileMD5;
    if (!expected.isEmpty() && expected.compare(md5, Qt::CaseInsensitive) != 0) {
        qCWarning(lcFiles) << "a download's content does not match its expected digest; fetching it again";
        restartDownload(makeError(kErrorChecksum, QStringLiteral("The downloaded file is damaged.")));
        return;
    }
    setStatus(FMOSSFileTaskStatusFinished);
    m_info->fileTotalSize = m_info->fileCurrentSize;
    m_info->fileMD5 = md5;
    removeTaskObject();
    report(typeError);
}

void FMOSSFileTask::failWrite() {
    qCWarning(lcFiles) << "a download could not be written to its file";
    removeTaskObject();
    // The partial file stays: a later resume continues from what it holds.
    m_info->fileCurrentSize = static_cast<quint64>(FMFileNames::fileSize(m_info->filePath));
    setStatus(FMOSSFileTaskStatusFailed);
    report(makeError(kErrorWriteFailed, QStringLiteral("The file could not be written.")));
}

void FMOSSFileTask::refuseTooLarge() {
    qCWarning(lcFiles) << "a download is larger than its kind of file can be; stopped";
    // No try again: every one would cost as much.
    m_tooLarge = true;
    m_reTaskCount = 0;
    if (m_restartTimer) m_restartTimer->invalidate();
    m_restartTimer.reset();
    // The sink writes what it was given (never past the bound) before the
    // file goes.
    removeTaskObject();
    if (!m_info->filePath.isEmpty() && FMFileNames::fileExists(m_info->filePath)) QFile::remove(m_info->filePath);
    // As a file the server does not have: a later request asks afresh.
    setStatus(FMOSSFileTaskStatusFailed);
    m_info->filePath = QLatin1String("");
    m_info->fileMD5 = QLatin1String("");
    m_info->fileEtag.clear();
    m_info->fileTotalSize = 100;
    m_info->fileCurrentSize = 0;
    report(makeError(kErrorTooLarge, QStringLiteral("The file is larger than its kind of file can be.")));
}

void FMOSSFileTask::restartDownload(const std::shared_ptr<FMError>& error) {
    cancelDownload(error);
    if (m_reTaskCount == 0) return;
    --m_reTaskCount;
    std::weak_ptr<FMOSSFileTask> weak = weak_from_this();
    m_restartTimer = timers()->schedule(0.5, false, [weak] {
        auto t = weak.lock();
        if (!t) return;
        t->m_restartTimer.reset();
        t->setStatus(FMOSSFileTaskStatusDownloadWaiting);
        t->report();
        t->resume();
    });
}
