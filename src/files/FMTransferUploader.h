#pragma once

#include "foundation/FMWiring.h"
#include "http/FMError.h"

#include <functional>
#include <memory>

class FMOSSFileTask;

// The upload steps of a transfer task, built by the object-storage side. The
// task calls prepareUpload for a record in status 0 or 2 and, when it
// completes without an error, startUpload; the steps answer through the
// task's uploadProgress / uploadFinished on the main thread. Error codes the
// task tells apart: 4 (no upload id) and 8 (stored resumable record
// unusable) start the upload again, 5 (cancelled) pauses it; any other ends
// the run with the error and allows a resume.
//
// Without an installed one, preparing fails with an error, so an upload ends
// its run with a failure report instead of hanging.
class FMTransferUploader {
public:
    using Done = std::function<void(std::shared_ptr<FMError> error)>;
    static constexpr qint64 kNoUploadId = 4;
    static constexpr qint64 kCancelled = 5;
    static constexpr qint64 kRecordUnusable = 8;

    virtual ~FMTransferUploader() = default;
    // Settles the source file and the credentials of task.fileInfo(); calls
    // `done` once, on the main thread.
    virtual void prepareUpload(FMOSSFileTask& task, Done done) = 0;
    virtual void startUpload(FMOSSFileTask& task) = 0;
    // Stops the running upload, keeping its upload id. An implementation may
    // answer uploadFinished with code 5 from inside this call (the task then
    // reports the cancellation); nothing arrives later.
    virtual void cancelUpload(FMOSSFileTask& task) = 0;

    static FMTransferUploader& fallback();
};

using FMUploader = FMWired<FMTransferUploader>;
