/*
 * Uploads one file of a task to an object store in two steps, each of which answers through a
 * callback. Preparation hashes the source and, where it can, copies it into the cache on the file
 * manager's queue, then returns to the main thread and fetches upload credentials into the task's
 * record. The start step reads path, digest and credentials back from that record, so it has to
 * follow a successful preparation. Starting, restarting and cancelling share a table of per-task
 * states keyed by the task's address, while callbacks hold the task weakly and do nothing once it
 * is gone.
 */
#include "files/FMObjectStoreUploader.h"

#include "api/FMUploadAPIs.h"
#include "files/FMFileNames.h"
#include "files/FMOSSFileManager.h"
#include "files/FMOSSFileTask.h"
#include "foundation/FMDispatch.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMLog.h"
#include "foundation/versionManage.h"
#include "foundation/JXTimerSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>

namespace {

// Stands for an answer that succeeded but carried no usable map; a refused request passes on its
// own error instead.
std::shared_ptr<FMError> uploadInfoError() {
    auto e = std::make_shared<FMError>();
    e->kind = FMError::Kind::Parse;
    e->domain = QStringLiteral("获取上传配置失败");
    e->code = FMOSSFileTask::kErrorUploadInfo;
    e->localizedDescription = QStringLiteral("获取上传配置失败");
    return e;
}

// What the queue settled about the source.
struct Source {
    // Stays false for an empty path and for a directory as well as for a missing file.
    bool exists = false;
    QString filePath;
    QString fileMD5;
};

// Reads, hashes and may copy a whole file, so it runs on the queue and works on a snapshot, not on
// the live record.
Source settleSource(const FMOSSFileInfo& info, const QString& cache) {
    Source s;
    s.filePath = info.filePath;
    s.fileMD5 = info.fileMD5;
    if (s.filePath.isEmpty() || !QFileInfo(s.filePath).isFile()) return s;
    s.exists = true;
    if (s.fileMD5.isEmpty()) s.fileMD5 = FMFileNames::fileMD5(s.filePath);
    // The trailing slash keeps a sibling folder out: with cache "/a/c", the path "/a/c2/x" does
    // not count as inside.
    const QString inCache = QDir::cleanPath(cache) + QLatin1Char('/');
    if (!QDir::cleanPath(s.filePath).startsWith(inCache)) {
        // The probe carries the digest just settled, which the snapshot may lack, when the target
        // path is asked for.
        FMOSSFileInfo probe(info);
        probe.fileMD5 = s.fileMD5;
        const QString target = FMOSSFileManager::getNewFilePath(probe);
        if (!target.isEmpty()) {
            if (QFileInfo::exists(target)) s.filePath = target;
            else if (QFile::copy(s.filePath, target)) s.filePath = target;
            // A failed copy uploads from the source's own path.
        }
    }
    return s;
}

} // namespace

FMObjectStoreUploader::FMObjectStoreUploader() = default;
FMObjectStoreUploader::~FMObjectStoreUploader() = default;

FMObjectStoreUploader& FMObjectStoreUploader::shared() {
    static FMObjectStoreUploader instance;
    return instance;
}

// Doubles from half a second and stops growing at the seventh restart: n = 1 gives 0.5 s, n = 3
// gives 2 s, n = 7 and above 32 s. The clamp also keeps the shift from going negative when n is 0.
double FMObjectStoreUploader::restartDelay(int n) { return 0.5 * double(1 << std::clamp(n - 1, 0, 6)); }

// The directory is joined as it stands, without a separator: "d/", digest "ab" and name "x.tar.gz"
// give "d/ab.gz". A name without a suffix leaves a key ending in a dot.
QString FMObjectStoreUploader::objectKey(const FMOSSFileInfo& info) {
    return info.fileDirectory + info.fileMD5 + QLatin1Char('.') + QFileInfo(info.fileName()).suffix();
}

// A null error passed to `done` does not by itself mean ready: a missing source also ends that
// way, with the record's status set to failed. If the task dies meanwhile, `done` is not called at
// all.
void FMObjectStoreUploader::prepareUpload(FMOSSFileTask& task, Done done) {
    std::weak_ptr<FMOSSFileTask> weak = task.weak_from_this();
    const FMOSSFileInfo snapshot = *task.fileInfo();
    const QString cache = FMFileManager::sharedManager()->fileCachePath();
    FMOSSFileManager::sharedInstance()->ossQueue()->start([weak, snapshot, cache, done] {
        const Source source = settleSource(snapshot, cache);
        FMDispatch::mainAsync([weak, source, done] {
            auto task = weak.lock();
            if (!task) return;
            auto& record = task->record();
            if (!source.exists) {
                // The source is gone: nothing to upload, no report.
                record.taskStatus = FMOSSFileTaskStatusFailed;
                done(nullptr);
                return;
            }
            record.filePath = source.filePath;
            record.fileMD5 = source.fileMD5;
            auto info = std::make_shared<FMGetFileInfoAPI>();
            info->fileName = source.fileMD5;
            info->resourceType = 0;
            info->reportsFailure = false;
            info->completion = [weak, done](const FMAPIResult& result) {
                auto t = weak.lock();
                if (!t) return;
                if (!result.isSuccess()) {
                    qCWarning(lcFiles) << "upload information refused, code" << result.error.code;
                    done(std::make_shared<FMError>(result.error));
                    return;
                }
                QVariantMap reply = result.data.typeId() == QMetaType::QVariantMap ? result.data.toMap() : QVariantMap();
                if (reply.isEmpty()) {
                    // No credentials: uploading with stale ones would fail later and less clearly.
                    done(uploadInfoError());
                    return;
                }
                reply.remove(QStringLiteral("fileName"));
                t->record().applyUploadInfo(reply);
                done(nullptr);
            };
            info->request()();
        });
    });
}

void FMObjectStoreUploader::startUpload(FMOSSFileTask& task) {
    // A reference into the table, so a state created on the next line is stored there too.
    auto& state = m_states[&task];
    if (!state) state = std::make_shared<State>();
    std::weak_ptr<FMOSSFileTask> weak = task.weak_from_this();
    // Set by the completion in begin() just before it reports a restartable error. Consuming it
    // here tells that completion that the task did start again, and makes this start wait for the
    // backoff delay.
    if (state->restartDue) {
        state->restartDue = false;
        ++state->restarts;
        auto timer = FMOSSFileManager::sharedInstance()->timerSource()->schedule(
            restartDelay(state->restarts), false, [this, weak] { begin(weak); });
        state->timer = timer;
        return;
    }
    // An ordinary start begins the backoff anew.
    state->restarts = 0;
    begin(weak);
}

void FMObjectStoreUploader::begin(const std::weak_ptr<FMOSSFileTask>& weak) {
    auto task = weak.lock();
    if (!task) return;
    auto state = m_states.value(task.get());
    if (!state) return;
    // Also reached by a direct start while a delayed one is waiting; that timer must not fire a
    // second run.
    if (state->timer) state->timer->invalidate();
    state->timer.reset();
    const FMOSSFileInfo info = *task->fileInfo();
    const FMObjectStoreCredential credential{info.accessKeyId, info.accessKeySecret, info.securityToken, info.expiration};
    auto manager = FMOSSFileManager::sharedInstance();
    // A new client per start: the credentials are those the record holds now.
    state->client = std::make_shared<FMObjectStoreClient>(manager->ossHost(), [credential] { return credential; },
                                                          manager->network());
    // A request still running is dropped; its late answer no longer matches.
    if (auto old = std::exchange(state->request, std::make_shared<FMResumableUploadRequest>())) old->cancel();
    auto& r = *state->request;
    r.bucketName = info.bucket;
    r.objectKey = objectKey(info);
    r.partSize = kPartSize;
    r.recordDirectoryPath = manager->ossUploadRecordPath();
    // Together with the record directory, keeping the id lets a cancelled upload be picked up
    // again later.
    r.deleteUploadIdOnCancelling = false;
    r.uploadingFile = info.filePath;
    r.uploadProgress = [weak](qint64, qint64 sent, qint64 total) {
        if (auto t = weak.lock()) t->uploadProgress(quint64(sent), quint64(total));
    };
    const QString key = r.objectKey;
    auto request = state->request;
    state->client->resumableUpload(request, [this, weak, key, request](const std::shared_ptr<FMError>& error) {
        auto t = weak.lock();
        if (!t) return;
        auto s = m_states.value(t.get());
        // Compares request identity, since the same task may have begun a newer request under the
        // same key.
        if (!s || s->request != request) return; // an older start
        if (!error) {
            // Removed before the task is told, so that a start made from within uploadFinished
            // gets a fresh state that nothing here erases.
            m_states.remove(t.get());
            const QString url = versionManage::sharedInstance()->downloadAvatarUrl() + key;
            auto save = std::make_shared<FMSaveUploadInfoAPI>();
            const FMOSSFileInfo now = *t->fileInfo();
            save->fileName = now.fileName();
            save->md5Code = now.fileMD5;
            save->maxUrl = url;
            save->reportsFailure = false;
            save->request()(); // sent and forgotten
            t->uploadFinished(url, nullptr);
            return;
        }
        const bool restart = error->code == FMTransferUploader::kNoUploadId || error->code == FMTransferUploader::kRecordUnusable;
        // Has to be set before uploadFinished, because startUpload reads it when the task restarts
        // during that call.
        if (restart) s->restartDue = true;
        else m_states.remove(t.get());
        t->uploadFinished(QString(), error);
        // The task did not start again (its budget is spent): forget the run.
        if (restart && s->restartDue) m_states.remove(t.get());
    });
}

void FMObjectStoreUploader::cancelUpload(FMOSSFileTask& task) {
    // A copy of the shared pointer, which keeps the state alive even if the cancellation's
    // completion removes the table entry.
    auto state = m_states.value(&task);
    if (!state) return;
    if (state->timer) state->timer->invalidate();
    state->timer.reset();
    state->restartDue = false;
    // The cancellation reaches the task at once (code 5); the upload id stays.
    if (auto request = state->request) request->cancel();
    // Comes after the cancel: the completion looks the state up to recognise its request, and
    // would drop the cancellation unreported if the entry were already gone.
    m_states.remove(&task);
}
