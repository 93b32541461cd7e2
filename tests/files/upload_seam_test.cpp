// The upload half of the task's state table, through the uploader seam.
#include "FilesTestSupport.h"

#include "files/FMTransferUploader.h"
#include "foundation/FMDispatch.h"

using namespace files_test;

namespace {

// Answers as the object-storage side would, as the test scripts it.
struct ScriptedUploader : FMTransferUploader {
    std::shared_ptr<FMError> prepareError;
    QList<qint64> startErrors; // one per start: 0 succeeds, else that error code
    int starts = 0;
    int cancels = 0;
    // Puts the reply on the record before done is called, as the start that follows may need it.
    // The answer is queued, never given inside the call, and the error is copied so that the
    // queued block does not touch the uploader.
    void prepareUpload(FMOSSFileTask& task, Done done) override {
        task.record().applyUploadInfo({{"oUrl", "dir/"}, {"ossConfig", QVariantMap{{"accessKeyId", "AK"}}}});
        auto e = prepareError;
        FMDispatch::mainAsync([done, e] { done(e); });
    }
    void startUpload(FMOSSFileTask& task) override {
        // Starts beyond the end of the list succeed, so an empty list means that each start works.
        const qint64 code = starts < startErrors.size() ? startErrors[starts] : 0;
        ++starts;
        // A weak pointer keeps a queued answer from holding the task alive; if the task has gone,
        // the answer is dropped.
        auto weak = task.weak_from_this();
        FMDispatch::mainAsync([weak, code] {
            auto t = weak.lock();
            if (!t) return;
            t->uploadProgress(50, 100);
            if (code == 0) {
                t->uploadFinished("http://files/dir/x.", nullptr);
                return;
            }
            auto e = std::make_shared<FMError>();
            e->code = code;
            e->domain = "storage";
            t->uploadFinished(QString(), e);
        });
    }
    void cancelUpload(FMOSSFileTask&) override { ++cancels; }
};

class Upload : public FilesTest {
protected:
    // The file is written first because an upload whose source is missing gets no task.
    FMOSSFileTaskPtr source(const QString& name) {
        writeFile(inCache(name), "upload me");
        return FMOSSFileTask::initWithURL(QString(), inCache(name), QString());
    }
};

} // namespace

TEST_F(Upload, ErrorCodesDecideBetweenStartingAgainPausingAndEndingTheRun) {
    // With {8, 4} the first two starts fail and the third, past the end of the list, succeeds: 3
    // starts, status 6. With four 8s the first start and three restarts all fail, and the fourth
    // error is reported. One more restart would have succeeded, so status 2 proves the limit.
    const struct {
        QList<qint64> errors;
        int starts;
        quint64 status;
        qint64 reported; // 0: no error reported
    } cases[] = {
        {{}, 1, 6, 0},
        {{8, 4}, 3, 6, 0},        // unusable record, no upload id: started again at once
        {{5}, 1, 2, 5},           // cancelled: paused, with the error
        {{123}, 1, 2, 123},       // anything else ends the run with the error
        {{8, 8, 8, 8}, 4, 2, 8},  // restarts are bounded
    };
    int i = 0;
    for (const auto& c : cases) {
        ScriptedUploader up;
        up.startErrors = c.errors;
        FMScopedWiring<FMTransferUploader> wired(&up);
        // Each case needs a file of its own: for a path that already has a live task, initWithURL
        // returns that task with its old status.
        auto task = source(QStringLiteral("up%1.bin").arg(++i));
        ASSERT_TRUE(task);
        EXPECT_EQ(task->fileInfo()->taskStatus, 0u);
        Heard heard;
        task->monitor(&heard, heard.block());
        task->resume();
        waitFor([&] { return !task->isBusy(); });
        ASSERT_TRUE(drained());
        EXPECT_EQ(up.starts, c.starts) << i;
        EXPECT_EQ(task->fileInfo()->taskStatus, c.status) << i;
        EXPECT_EQ(heard.sawError(c.reported), c.reported != 0) << i;
        EXPECT_TRUE(task->fileInfo()->accessKeyId == "AK") << "credentials live in memory";
        if (c.status == 6) {
            EXPECT_EQ(task->fileInfo()->fileURL, "http://files/dir/x.");
        }
        if (c.status == 2) {
            // The run has ended: a resume starts a new one.
            up.startErrors.clear();
            // The count is also the index into the error list, so both are reset together. The new
            // run then needs exactly one start.
            up.starts = 0;
            task->resume();
            waitFor([&] { return !task->isBusy(); });
            ASSERT_TRUE(drained());
            EXPECT_EQ(up.starts, 1) << i;
            EXPECT_EQ(task->fileInfo()->taskStatus, 6u) << i;
        }
    }
}

TEST_F(Upload, WithoutAnUploaderTheRunEndsWithAnErrorInsteadOfHanging) {
    auto task = source("lonely.bin");
    ASSERT_TRUE(task);
    Heard heard;
    task->monitor(&heard, heard.block());
    task->resume();
    ASSERT_TRUE(waitFor([&] { return !task->isBusy(); }));
    ASSERT_TRUE(drained());
    EXPECT_TRUE(std::any_of(heard.entries.begin(), heard.entries.end(), [](const auto& e) { return e.hasError; }));
    // With no uploader the status stays 0, unlike a run that an upload error ends at 2. The same
    // task can be resumed once an uploader is wired in.
    EXPECT_EQ(task->fileInfo()->taskStatus, 0u);
    ScriptedUploader up;
    FMScopedWiring<FMTransferUploader> wired(&up);
    task->resume();
    waitFor([&] { return !task->isBusy(); });
    EXPECT_EQ(up.starts, 1);
}

TEST_F(Upload, PauseAndCancelFollowTheStateTable) {
    ScriptedUploader up;
    FMScopedWiring<FMTransferUploader> wired(&up);
    auto task = source("pc.bin");
    ASSERT_TRUE(task);
    task->pause(); // status 0: nothing
    EXPECT_EQ(task->fileInfo()->taskStatus, 0u);
    Heard heard;
    task->monitor(&heard, heard.block());
    // Reports already queued must be delivered before they are counted, or they would look like a
    // report from cancel().
    ASSERT_TRUE(drained());
    const size_t before = heard.entries.size();
    task->cancel(); // status 0: paused, written, not reported
    ASSERT_TRUE(drained());
    EXPECT_EQ(task->fileInfo()->taskStatus, 2u);
    EXPECT_EQ(heard.entries.size(), before);
    auto again = FMOSSFileTask::initWithURL(QString(), inCache("pc.bin"), QString());
    // Cancelling does not retire the task: the same path still leads to the same object.
    EXPECT_EQ(again, task);
    // A missing source: no task.
    QFile::remove(inCache("gone.bin"));
    EXPECT_FALSE(FMOSSFileTask::initWithURL(QString(), inCache("gone.bin"), QString()));
    EXPECT_FALSE(FMOSSFileTask::initWithURL(QString(), QString(), QString()));
    // Not an http URL: an upload of the path.
    auto up2 = FMOSSFileTask::initWithURL("ftp://x/pc.bin", inCache("pc.bin"), QString());
    // The URL's scheme is not http, so the path decides, and pc.bin already has its live task.
    EXPECT_EQ(up2, task);
}
