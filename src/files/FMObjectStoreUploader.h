#pragma once

#include "files/FMTransferUploader.h"
#include "files/oss/FMObjectStoreClient.h"
#include "foundation/JXTimerSource.h"

#include <QHash>
#include <QString>

#include <memory>

class FMOSSFileInfo;

// The upload steps of transfer tasks over the object storage.
//
// Preparing (on the registry's queue): the source must exist (else status 7),
// its MD5 is computed when the record has none, and a source outside the
// shared file cache is copied in (or a cache file with the same content is
// used). Then "config/getUploadInfo" with the MD5 fills the credentials and
// the object directory; an empty reply or a failed request ends the run with
// an error instead of uploading with stale credentials.
//
// Uploading: a resumable multipart upload in parts of 1 MiB, its record kept
// in the account's upload-record folder, so a later run continues the same
// upload. The object key is directory + MD5 + "." + extension (a name without
// extension still ends in "."). On success the download URL is the download
// base followed by the key, and "config/saveRecords" is told.
//
// The task restarts an upload after codes 4 and 8 a bounded number of times;
// each restart here waits a little longer than the one before (0.5 s, 1 s,
// 2 s, ... on the registry's clock).
class FMObjectStoreUploader final : public FMTransferUploader {
public:
    FMObjectStoreUploader();
    ~FMObjectStoreUploader() override;

    void prepareUpload(FMOSSFileTask& task, Done done) override;
    void startUpload(FMOSSFileTask& task) override;
    void cancelUpload(FMOSSFileTask& task) override;

    // The object key of a record: directory + MD5 + "." + extension.
    static QString objectKey(const FMOSSFileInfo& info);
    static constexpr qint64 kPartSize = 1024 * 1024;
    // The wait before the n-th restart (n from 1) after code 4 or 8.
    static double restartDelay(int n);

    // The application's instance.
    static FMObjectStoreUploader& shared();

private:
    struct State {
        std::shared_ptr<FMResumableUploadRequest> request;
        FMObjectStoreClientPtr client;
        int restarts = 0;       // restarts after code 4 or 8 in this run
        bool restartDue = false; // the last outcome asked for a restart
        std::shared_ptr<JXTimerSource::Timer> timer;
    };
    void begin(const std::weak_ptr<FMOSSFileTask>& weak);
    QHash<const FMOSSFileTask*, std::shared_ptr<State>> m_states;
};
