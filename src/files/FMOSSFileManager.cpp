/*
 * Keeps the list of live transfer tasks, finds stored transfer records and chooses file paths in
 * the shared cache. A transfer can be looked up first among the live tasks with taskWithURL and
 * then in the database with readWithURL; analysisFileInfo works out from a record and the disk
 * which status it should have now. The task list, the work queue and the timer source are guarded
 * by one mutex, while the searches run on a copy of the list.
 */
#include "files/FMOSSFileManager.h"

#include "files/FMFileNames.h"
#include "files/FMOSSFileTask.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMLog.h"
#include "foundation/versionManage.h"
#include "foundation/JXTimerSource.h"
#include "http/FMHTTPTransport.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QThreadPool>

FMOSSFileManager::FMOSSFileManager() : m_ossHost(versionManage::sharedInstance()->ossUploadUrl()) {}

FMOSSFileManager::~FMOSSFileManager() {
    if (m_queue) {
        // Runs already queued finish before the pool goes away, so this can block.
        m_queue->waitForDone();
        delete m_queue;
    }
    if (m_network) m_network->deleteLater();
}

QString FMOSSFileManager::ossUploadRecordPath() const {
    return FMFileManager::sharedManager()->fileUploadRecordPath();
}

QThreadPool* FMOSSFileManager::ossQueue() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_queue) {
        m_queue = new QThreadPool();
        m_queue->setMaxThreadCount(1); // one run prepares at a time
        // The single thread is kept when idle and does not expire.
        m_queue->setExpiryTimeout(-1);
    }
    return m_queue;
}

QNetworkAccessManager* FMOSSFileManager::network() {
    if (!m_network) m_network = new QNetworkAccessManager();
    return m_network;
}

std::shared_ptr<JXTimerSource> FMOSSFileManager::timerSource() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_timers) m_timers = JXTimerSource::shared();
    return m_timers;
}

// Setting a null source makes the next timerSource call fall back to the shared one.
void FMOSSFileManager::setTimerSource(std::shared_ptr<JXTimerSource> source) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timers = std::move(source);
}

// Returns a copy, so callers can walk it without the lock while tasks are added or removed.
QList<FMOSSFileTaskPtr> FMOSSFileManager::taskSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks;
}

void FMOSSFileManager::stopAll() {
    for (const auto& task : taskSet()) {
        if (!task) continue;
        const auto status = task->fileInfo()->status();
        // Only running transfers are paused; waiting, finished and failed ones keep their status
        // and are just removed.
        if (status == FMOSSFileTaskStatusUploading || status == FMOSSFileTaskStatusDownloading) task->pause();
        task->removeTaskObject();
    }
}

// A match by URL wins. Failing that, a task for the same existing file is taken, and its MD5 must
// agree only when the caller gives one; an empty fileMD5 matches by path alone.
FMOSSFileTaskPtr FMOSSFileManager::taskWithURL(const QString& url, const QString& filePath, const QString& fileMD5) {
    const auto tasks = sharedInstance()->taskSet();
    if (url.startsWith(QLatin1String("http"))) {
        for (const auto& t : tasks)
            if (t->fileInfo()->fileURL == url) return t;
    }
    if (FMFileNames::fileExists(filePath)) {
        for (const auto& t : tasks) {
            const auto info = t->fileInfo();
            if (info->filePath != filePath) continue;
            if (!fileMD5.isEmpty() && info->fileMD5 != fileMD5) continue;
            return t;
        }
    }
    return nullptr;
}

FMOSSFileInfoPtr FMOSSFileManager::readWithURL(const QString& url, const QString& filePath, const QString&) {
    QString column;
    QString value;
    // The URL decides when both are given: a record that matches only by path is then not found.
    if (!url.isEmpty()) {
        column = QStringLiteral("fileURL");
        value = url;
    } else if (!filePath.isEmpty()) {
        column = QStringLiteral("filePath");
        value = filePath;
    } else {
        return nullptr;
    }
    FMOSSFileInfo proto;
    if (!FDBModel::tableExists(proto.FDB_tableName())) return nullptr;
    FMOSSFileInfoPtr found;
    // The table and column names are quoted into the text, while the value is bound to the
    // placeholder and so needs no escaping.
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("SELECT * FROM %1 WHERE %2 = ? LIMIT 1")
            .arg(FDBTableName::quoted(proto.FDB_tableName()), FDBTableName::quoted(column)),
        {value}, [&found](const QVariantMap& row) {
            if (found) return;
            auto record = std::make_shared<FMOSSFileInfo>();
            record->FDB_setFromRow(FDBModel::FDB_decodeRow(record->modelMetaObject(), row));
            found = std::move(record);
        });
    return found;
}

void FMOSSFileManager::addTask(const FMOSSFileTaskPtr& task) {
    if (!task) return;
    auto self = sharedInstance();
    std::lock_guard<std::mutex> lock(self->m_mutex);
    // Compares pointers: the same task is not listed twice, but two tasks for one file can be.
    if (!self->m_tasks.contains(task)) self->m_tasks.append(task);
}

void FMOSSFileManager::removeTask(const FMOSSFileTaskPtr& task) {
    if (!task) return;
    auto self = sharedInstance();
    std::lock_guard<std::mutex> lock(self->m_mutex);
    // The task itself is removed if listed. Otherwise the first task with the same URL and the
    // same path goes in its place, so a second object for the same transfer can also clear the
    // entry.
    if (self->m_tasks.removeOne(task)) return;
    const auto info = task->fileInfo();
    for (int i = 0; i < self->m_tasks.size(); ++i) {
        const auto other = self->m_tasks[i]->fileInfo();
        if (other->fileURL == info->fileURL && other->filePath == info->filePath) {
            self->m_tasks.removeAt(i);
            return;
        }
    }
}

QString FMOSSFileManager::getFilePathWithFileName(const QString& name) {
    return FMFileNames::pathInFolder(FMFileManager::sharedManager()->fileCachePath(), name);
}

// Tries candidate names in turn and returns the first that is free, or one whose file already has
// the record's MD5, so equal content is not stored twice. Without an MD5 only a free name will do.
// The result is empty when a name cannot be placed in the folder or all 100000 are taken.
QString FMOSSFileManager::getNewFilePath(const FMOSSFileInfo& info) {
    const QString folder = FMFileManager::sharedManager()->fileCachePath();
    const FMFileNames::Candidates names(info.filePath.isEmpty() ? info.fileName() : info.filePath);
    for (int n = 0; n < 100000; ++n) {
        const QString candidate = FMFileNames::pathInFolder(folder, names.at(n));
        if (candidate.isEmpty()) return {};
        if (!QFileInfo::exists(candidate)) return candidate;
        if (!info.fileMD5.isEmpty() && FMFileNames::fileMD5(candidate) == info.fileMD5) return candidate;
    }
    return {};
}

// Works on a copy and leaves the given record untouched. A URL that is not a web address is
// cleared, which makes the record an upload.
FMOSSFileInfoPtr FMOSSFileManager::analysisFileInfo(const FMOSSFileInfo& info) {
    auto c = info.copyModel();
    if (!c->fileURL.isEmpty() && !FMHTTPTransport::isWebAddress(c->fileURL)) c->fileURL = QString();
    if (!c->fileURL.isEmpty()) {
        // The same name in the current cache when the file is not where the
        // record says (another home folder, a deleted cache).
        auto reanchor = [&c] {
            if (c->filePath.isEmpty() || FMFileNames::fileExists(c->filePath)) return;
            const QString moved = getFilePathWithFileName(FMFileNames::lastComponentOfPath(c->filePath));
            if (!moved.isEmpty()) c->filePath = moved;
        };
        reanchor();
        if (FMFileNames::fileExists(c->filePath)) {
            // Finished only when the stored length is a known total, or when
            // the server's end was seen (a finished record): a total of 0 (not
            // known yet) or a length short of the total says nothing about the end.
            const bool confirmed = c->taskStatus == FMOSSFileTaskStatusFinished;
            // Compares the stored sizes, not the disk: 1000 of 1000 is finished, 300 of 1000 is
            // paused, and 0 of 0 is finished only if the record already said so, else waiting.
            if (c->fileCurrentSize == c->fileTotalSize && (c->fileTotalSize != 0 || confirmed)) {
                c->taskStatus = FMOSSFileTaskStatusFinished;
            } else if (c->fileCurrentSize == 0) {
                c->taskStatus = FMOSSFileTaskStatusDownloadWaiting;
            } else if (c->fileTotalSize == 0 || c->fileCurrentSize < c->fileTotalSize) {
                c->taskStatus = FMOSSFileTaskStatusDownloadPaused;
            } else {
                // The stored size exceeds the total, say 1200 of 1000, so the file is measured:
                // 1000 bytes on disk mean finished, 700 mean paused.
                c->fileCurrentSize = static_cast<quint64>(FMFileNames::fileSize(c->filePath));
                if (c->fileCurrentSize < c->fileTotalSize) {
                    c->taskStatus = FMOSSFileTaskStatusDownloadPaused;
                } else if (c->fileCurrentSize == c->fileTotalSize) {
                    c->taskStatus = FMOSSFileTaskStatusFinished;
                } else {
                    // The file on disk is too long as well, so a file of the same name in the
                    // cache is tried instead. The second pass ends the search: its path is already
                    // the cache path, so it cannot branch here again.
                    const QString inCache = getFilePathWithFileName(FMFileNames::lastComponentOfPath(c->filePath));
                    if (!inCache.isEmpty() && inCache != c->filePath) {
                        c->filePath = inCache;
                        return analysisFileInfo(*c);
                    }
                    c->taskStatus = FMOSSFileTaskStatusDownloadPaused;
                }
            }
        } else {
            c->taskStatus = FMOSSFileTaskStatusDownloadWaiting;
        }
        return c;
    }
    // An upload's earlier status is not kept: with its source file present it starts again,
    // without it there is nothing to send.
    c->taskStatus = FMFileNames::fileExists(c->filePath) ? FMOSSFileTaskStatusNewUpload : FMOSSFileTaskStatusFailed;
    return c;
}
