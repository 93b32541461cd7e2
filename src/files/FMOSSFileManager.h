#pragma once

#include "files/FMOSSFileInfo.h"
#include "foundation/FMSingleton.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class FMOSSFileTask;
class JXTimerSource;
class QNetworkAccessManager;
class QThreadPool;

// Registry of the signed-in account's live transfer tasks and home of what
// they share: the one-at-a-time queue every run prepares on, the network
// manager downloads use, the clock of their delayed writes and restarts, the
// lookup of stored records in table "OSSFile", the state analysis of a record
// against the disk and the choice of local names in the shared file cache.
// One file (one URL, or one local path with its MD5) has at most one live
// task. Owned by the account session; main thread only, apart from the
// analysis and name search, which also run on the queue.
class FMOSSFileManager : public FMSingleton {
    Q_GADGET
    FM_ACCOUNT_SINGLETON(FMOSSFileManager)
public:
    ~FMOSSFileManager() override;

    // Live-task lookup: by URL (an "http" URL), else by an existing local path
    // (and its MD5 when one is given).
    static std::shared_ptr<FMOSSFileTask> taskWithURL(const QString& url, const QString& filePath,
                                                      const QString& fileMD5);
    // The stored record of a URL, else of a path (MD5 plays no part); null
    // when there is none or the lookup fails. Values are bound, never spliced.
    static FMOSSFileInfoPtr readWithURL(const QString& url, const QString& filePath, const QString& fileMD5);
    static void addTask(const std::shared_ptr<FMOSSFileTask>& task);
    static void removeTask(const std::shared_ptr<FMOSSFileTask>& task);

    // A copy of `info` with its status decided from what is on disk.
    static FMOSSFileInfoPtr analysisFileInfo(const FMOSSFileInfo& info);
    // `name` directly in the shared file cache; empty for a name that could
    // leave it (see FMFileNames::isSafeFileName).
    static QString getFilePathWithFileName(const QString& name);
    // A path in the cache for the record's file: the first free candidate
    // name, or one whose file already has the record's MD5.
    static QString getNewFilePath(const FMOSSFileInfo& info);

    QString ossHost() const { return m_ossHost; }
    QString ossUploadRecordPath() const;
    QThreadPool* ossQueue();
    QNetworkAccessManager* network();
    QList<std::shared_ptr<FMOSSFileTask>> taskSet() const;

    // The clock of delayed record writes and download restarts (the run
    // loop's unless a test sets its own).
    std::shared_ptr<JXTimerSource> timerSource();
    void setTimerSource(std::shared_ptr<JXTimerSource> source);

    // Stops every running transfer, keeping what it has (end of the account
    // session): downloads become paused, uploads are cancelled.
    void stopAll();

    // Record writes done by the tasks (for tests and the benchmark).
    quint64 recordWrites() const { return m_recordWrites.load(); }
    void noteRecordWrite() { m_recordWrites.fetch_add(1); }

private:
    FMOSSFileManager();

    mutable std::mutex m_mutex;
    QList<std::shared_ptr<FMOSSFileTask>> m_tasks;
    QString m_ossHost;
    QThreadPool* m_queue = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    std::shared_ptr<JXTimerSource> m_timers;
    std::atomic<quint64> m_recordWrites{0};
};
