#pragma once

#include "files/FMDownloadSink.h"
#include "files/FMOSSFileInfo.h"
#include "foundation/FMSubject.h"
#include "http/FMError.h"
#include "foundation/JXTimerSource.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

// One report of a task: a snapshot of the record as it was when the change
// happened, and the error the change carried (null for none).
struct FMOSSFileReport {
    FMOSSFileInfoPtr info;
    std::shared_ptr<FMError> error;
};

// One live transfer (upload or download) of one file over its record. Fronts
// obtain it with initWithURL, follow it with monitor() and drive it with
// resume / pause / cancel, all on the main thread. Each run prepares on the
// registry's one-at-a-time queue (hashing, name search), then transfers on
// the main thread's network manager (the bytes are written and hashed by a
// sink's threads as they arrive, the digest covering the part already on
// disk too, and the download counts as finished only once it is checked); every change is reported to the
// monitors on the main thread and written to table "OSSFile": at once on a
// change of state, and at most every 0.2 s while bytes move.
//
// Download states: 3 waiting -> 4 downloading -> 6 finished; pause -> 5,
// cancel -> 3 (local file deleted), 404 -> 7, a failed attempt -> 3 and a
// new run 0.5 s later while the budget of three restarts lasts.
class FMOSSFileTask : public QObject, public std::enable_shared_from_this<FMOSSFileTask> {
    Q_OBJECT
public:
    using ContinueBlock = std::function<void(const FMOSSFileInfoPtr& info, const std::shared_ptr<FMError>& error)>;

    // Error codes of the transfer's own failures (domain kFMOSSFileErrorDomain).
    static constexpr qint64 kErrorWriteFailed = -3000;   // the local file cannot be written
    static constexpr qint64 kErrorChecksum = -3001;      // content differs from the expected MD5
    static constexpr qint64 kErrorPrepare = -3002;       // the run could not be prepared
    static constexpr qint64 kErrorUnsafeName = -3003;    // the file name cannot name a cache file
    static constexpr qint64 kErrorTooLarge = -3004;      // more than its kind of file can be
    static constexpr qint64 kErrorUploadInfo = -101;     // "获取上传配置失败"

    // The live task of a file, made (with its record) when needed; null for an
    // upload without a path, a name that cannot be confined to the cache, or
    // an upload whose source is gone.
    static std::shared_ptr<FMOSSFileTask> initWithURL(const QString& url, const QString& filePath,
                                                      const QString& fileMD5);

    explicit FMOSSFileTask(const FMOSSFileInfo& info);
    ~FMOSSFileTask() override;

    // A copy of the record as it is now.
    FMOSSFileInfoPtr fileInfo() const;
    void setFileInfo(const FMOSSFileInfo& info);

    void resume();
    void pause();
    void cancel();
    // Calls `block` with the current record soon (re-verifying a finished
    // download first), then with every report, on the main thread, for as
    // long as `monitor` lives.
    void monitor(const QObject* monitor, ContinueBlock block);
    FMSubjectT<FMOSSFileReport>& continueSubject() { return m_subject; }

    // The file is gone for good (a burnt message's): the run stops, no
    // write or restart is left pending, the task leaves the registry and its
    // record the table, so the address is fetched afresh next time.
    void discard();
    // Drops the running request and the run marker.
    void removeTaskObject();
    // Writes the record now.
    void updateFileInfoToSQL();

    // The most bytes the downloaded file may hold, as what it is bounds it
    // (a voice: what its stated length allows); 0, the default: no bound.
    // A download announced or received past it stops at once, nothing past
    // it written, its file removed, and fails (kErrorTooLarge) for good: no
    // restart, and no front is given the task again (initWithURL answers
    // none) while the process lives. Fronts that share the task: the
    // widest bound holds.
    void boundDownload(quint64 mostBytes);
    quint64 downloadBound() const { return m_mostBytes; }

    // A run is under way (preparing or transferring).
    bool isBusy() const { return m_runActive || !m_reply.isNull() || m_uploadActive; }
    // A run is under way or one starts by itself (a restart waiting): a
    // transfer that is neither, nor finished, reports nothing more unless
    // it is resumed.
    bool isGoingOn() const { return isBusy() || (m_restartTimer && m_restartTimer->isValid()); }
    quint64 reTaskCount() const { return m_reTaskCount; }

    // --- For the upload steps (FMTransferUploader), main thread -------------
    // Direct access to the record while a step fills it (credentials, paths).
    FMOSSFileInfo& record() { return *m_info; }
    void uploadProgress(quint64 sent, quint64 total);
    // Success with the object's download URL, or an error (codes 4, 5, 8 as
    // the uploader documents them).
    void uploadFinished(const QString& downloadURL, const std::shared_ptr<FMError>& error);

    // Accepted reply content types of downloads; others finish with the
    // error -1016 beside the finished record.
    static const QStringList& acceptedContentTypes();

private:
    enum class PrepareOutcome { Settled, Report, NeedHead, Refused };
    struct Prepared {
        FMOSSFileInfo info;
        PrepareOutcome outcome = PrepareOutcome::Settled;
    };
    using Completion = std::function<void()>;

    void run();
    void endRun(const std::shared_ptr<FMError>& error);
    void prepareDownload(Completion completion);
    static Prepared prepareDownloadLocally(FMOSSFileInfo info, const QString& cacheFolder);
    void afterLocalPrepare(quint64 serial, const Prepared& prepared, Completion completion);
    void sendHead(quint64 serial, Completion completion);
    // Prepares the download, then starts it where it is still to be fetched.
    void prepareAndStartDownload();
    void startDownload();
    // What stands at the file's place is no partial file of this download
    // alone: left as it is, the download starts over under a free name.
    void startAfresh();
    void restartDownload(const std::shared_ptr<FMError>& error = nullptr);
    void cancelDownload(const std::shared_ptr<FMError>& error);
    void stopReply();
    void onResponse();
    void onData();
    void onFinished();
    // The reply ended and every byte of it was read.
    void endReply();
    // A new sink for the run's bytes, whose digest covers the `onDisk` bytes
    // the file already holds and then every byte that arrives.
    void startSink(quint64 onDisk);
    // The sink made room, failed to write, or has its result.
    void onSink();
    void finishDownload(const std::shared_ptr<FMError>& typeError, const QString& md5);
    void failWrite();
    // Past the bound (boundDownload): stopped, removed, failed for good.
    void refuseTooLarge();
    bool pastBound(quint64 bytes) const { return m_mostBytes != 0 && bytes > m_mostBytes; }
    void setStatus(FMOSSFileTaskStatus status) { m_info->taskStatus = status; }

    // Reports the record's state: `progress` reports are written at most
    // every 0.2 s, others at once.
    void report(const std::shared_ptr<FMError>& error = nullptr, bool progress = false);
    void scheduleWrite();
    std::shared_ptr<JXTimerSource> timers() const;
    static std::shared_ptr<FMError> makeError(qint64 code, const QString& text);

    FMOSSFileInfoPtr m_info;
    FMSubjectT<FMOSSFileReport> m_subject;
    quint64 m_reTaskCount = 3;
    bool m_isCanContinue = true;

    // Run state.
    bool m_runActive = false;
    quint64 m_serial = 0; // bumped by pause/cancel/restart: late callbacks of an older run are dropped
    bool m_uploadActive = false;
    int m_uploadRestarts = 0;

    // Download state.
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    quint64 m_requestedFrom = 0;
    quint64 m_mostBytes = 0; // boundDownload
    bool m_tooLarge = false; // refused past the bound: never fetched again
    bool m_responseSeen = false;
    bool m_bodyAccepted = false;
    bool m_replyEnded = false;               // finished, bytes may still wait to be read
    std::unique_ptr<FMDownloadSink> m_sink;  // writes and hashes the run's bytes
    std::shared_ptr<FMError> m_typeError;    // held while the sink finishes
    std::shared_ptr<JXTimerSource::Timer> m_writeTimer;
    std::shared_ptr<JXTimerSource::Timer> m_restartTimer;
    bool m_writePending = false;
};

using FMOSSFileTaskPtr = std::shared_ptr<FMOSSFileTask>;

inline constexpr char kFMOSSFileErrorDomain[] = "FMOSSFileErrorDomain";
