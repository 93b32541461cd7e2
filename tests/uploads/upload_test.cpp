// Uploads of transfer tasks to the object store on 127.0.0.1.
#include "UploadsFixture.h"

#include <QUrlQuery>

using namespace uploads_test;

// Drives single transfer tasks from creation through resume() to a final status and checks what
// reached the store and the upload service on the way. The fixture's store, service, api and clock
// are shared by a whole test, so request logs and injected failures carry over from one run or
// case to the next unless cleared. Interruption tests hold parts in the store, act while the
// upload is midway, then release the parts before resuming. Reports arrive through the event loop,
// so a check that something did not happen comes after drained().
TEST_F(UploadsTest, AFileGoesUpInPartsAndItsDownloadAddressIsRecorded) {
    // 3 MiB plus 512 KiB is 3670016 bytes: three full parts of 1 MiB and a fourth of 524288 bytes,
    // so the short last part is covered too.
    const QByteArray bytes = pattern(3 * 1024 * 1024 + 512 * 1024, 11);
    const QString source = outside("report.pdf", bytes);
    auto task = FMOSSFileTask::initWithURL(QString(), source, QString());
    ASSERT_TRUE(task);
    Heard heard;
    // Monitoring starts before resume() so that the progress checks below see the run from its
    // first report.
    task->monitor(&heard, heard.block());
    task->resume();
    ASSERT_TRUE(runUntil(task, FMOSSFileTaskStatusFinished));

    const QString md5 = md5Hex(bytes);
    const QString key = service->directory + md5 + ".pdf";
    const auto info = task->fileInfo();
    EXPECT_EQ(info->fileMD5, md5);
    EXPECT_EQ(info->fileURL, service->downloadBase() + key);
    // Copied into the shared cache and uploaded from there.
    EXPECT_EQ(info->filePath, inCache("report.pdf"));
    EXPECT_EQ(readFile(inCache("report.pdf")), bytes);
    EXPECT_EQ(store.objectMd5(service->bucket, key), md5);

    // Credentials were asked for by MD5, with the token as a query parameter
    // (where the upload server reads it) and as a header.
    const auto asked = api.lastRequest("config/getUploadInfo");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->method, "GET");
    EXPECT_EQ(asked->param("fileName"), md5);
    EXPECT_EQ(asked->param("resourceType"), "0");
    EXPECT_EQ(asked->header("access_token"), kToken);
    EXPECT_TRUE(std::any_of(asked->query.cbegin(), asked->query.cend(),
                            [](const auto& p) { return p.first == "access_token" && p.second == kToken; }));

    // Four parts of at most 1 MiB, each with its Content-MD5, then the record.
    const auto parts = partsOf(store.requests());
    EXPECT_EQ(partNumbers(parts), (QList<int>{1, 2, 3, 4}));
    for (const auto& p : parts) {
        EXPECT_FALSE(p.header("content-md5").isEmpty());
        EXPECT_LE(p.bodySize, 1024 * 1024);
    }
    // The finished status alone does not show that the record has reached the service, and last()
    // needs a non-empty list, hence the separate wait.
    ASSERT_TRUE(waitFor([&] { return !service->savedRecords.isEmpty(); }));
    const QJsonObject saved = service->savedRecords.last();
    EXPECT_EQ(saved.value("fileName").toString(), "report.pdf");
    EXPECT_EQ(saved.value("md5Code").toString(), md5);
    EXPECT_EQ(saved.value("maxUrl").toString(), info->fileURL);
    EXPECT_FALSE(saved.contains("minUrl"));

    // Progress rose to the whole file while status 1 was reported.
    quint64 last = 0;
    // Equal neighbouring values are allowed, falling ones are not. A run without any uploading
    // report would leave this true, but then last stays 0 and the comparison with the file size
    // fails.
    bool rose = true;
    for (const auto& e : heard.entries)
        if (e.status == FMOSSFileTaskStatusUploading) {
            rose = rose && e.current >= last;
            last = e.current;
        }
    EXPECT_TRUE(rose);
    EXPECT_EQ(last, quint64(bytes.size()));
    EXPECT_EQ(heard.lastStatus(), quint64(FMOSSFileTaskStatusFinished));
    EXPECT_TRUE(std::all_of(heard.entries.begin(), heard.entries.end(), [](const auto& e) { return e.onMainThread; }));
    // The finished upload leaves no resumable record behind.
    EXPECT_TRUE(QDir(FMOSSFileManager::sharedInstance()->ossUploadRecordPath()).entryList({"*.upload"}).isEmpty());
}

TEST_F(UploadsTest, ObjectKeysComeFromTheContentAndTheExtension) {
    // The key takes the text from the last dot on, with its case kept: "a.tar.gz" gives ".gz" and
    // "photo.JPG" gives ".JPG". The dot is there even without an extension, so "notes" and "dot."
    // both end in a bare ".".
    const struct {
        QString name;
        QString suffix;
    } cases[] = {{"notes", "."}, {"a.tar.gz", ".gz"}, {"photo.JPG", ".JPG"}, {"dot.", "."}};
    for (const auto& c : cases) {
        FMOSSFileInfo info;
        info.fileDirectory = "dir/";
        info.fileMD5 = "0123456789abcdef0123456789abcdef";
        info.setFileName(c.name);
        EXPECT_EQ(FMObjectStoreUploader::objectKey(info), "dir/0123456789abcdef0123456789abcdef" + c.suffix) << c.name;
    }
    // Two files with the same content under different names end at one object.
    const QByteArray bytes = pattern(200 * 1024, 3);
    auto first = FMOSSFileTask::initWithURL(QString(), outside("plain", bytes), QString());
    first->resume();
    ASSERT_TRUE(runUntil(first, FMOSSFileTaskStatusFinished));
    EXPECT_TRUE(first->fileInfo()->fileURL.endsWith(md5Hex(bytes) + "."));
    // This name has no extension either, so both keys are the directory, the MD5 and a bare dot.
    // The extension is part of the key: equal bytes under "other.txt" would go to a different
    // object.
    writeFile(inCache("other"), bytes);
    auto second = FMOSSFileTask::initWithURL(QString(), inCache("other"), QString());
    second->resume();
    ASSERT_TRUE(runUntil(second, FMOSSFileTaskStatusFinished));
    EXPECT_EQ(second->fileInfo()->fileURL, first->fileInfo()->fileURL);
}

// The file makes five parts of 1 MiB. Pausing while the store holds a part guarantees that the
// upload has begun and is not complete.
TEST_F(UploadsTest, PauseCancelsWithCodeFiveAndResumeSendsOnlyTheMissingParts) {
    const QByteArray bytes = pattern(5 * 1024 * 1024, 21);
    writeFile(inCache("clip.mp4"), bytes);
    store.holdPartsAfter(2);
    auto task = FMOSSFileTask::initWithURL(QString(), inCache("clip.mp4"), QString());
    Heard heard;
    task->monitor(&heard, heard.block());
    task->resume();
    ASSERT_TRUE(waitFor([&] { return store.heldParts() >= 1; }, 20000));
    task->pause();
    EXPECT_TRUE(waitFor([&] { return heard.sawError(FMTransferUploader::kCancelled); }));
    EXPECT_EQ(task->fileInfo()->taskStatus, quint64(FMOSSFileTaskStatusUploadPaused));
    // The upload id is kept on disk and in the store.
    EXPECT_EQ(QDir(FMOSSFileManager::sharedInstance()->ossUploadRecordPath()).entryList({"*.upload"}).size(), 1);
    const QStringList ids = store.uploadIds();
    ASSERT_EQ(ids.size(), 1);
    // The held requests have to end before the second run starts; otherwise traffic of the paused
    // run could mix with that of the resumed one.
    store.releaseHeldParts();
    ASSERT_TRUE(drained());

    task->resume();
    ASSERT_TRUE(runUntil(task, FMOSSFileTaskStatusFinished));
    // The request log is not cleared between the runs, so the counts cover both: 2 would mean a
    // part was sent again after the pause, 0 that it was skipped.
    const auto sent = partNumbers(partsOf(store.requests()));
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(sent.count(n), 1) << "part " << n << " sent " << sent.count(n) << " times";
    EXPECT_EQ(store.objectMd5(service->bucket, service->directory + md5Hex(bytes) + ".mp4"), md5Hex(bytes));
    // Each run fetched fresh credentials.
    EXPECT_EQ(service->uploadInfoRequests, 2);
}

TEST_F(UploadsTest, CodesFourAndEightStartAgainAfterGrowingWaitsAndGiveUpAfterThree) {
    // Each case refuses the start of the upload a set number of times; the task may restart three
    // times, so a fourth refusal ends the run as paused with the error code.
    const struct {
        const char* name;
        std::function<void(quibtest::TestObjectStore&)> inject;
        int waits;          // restarts the task asked for
        quint64 status;     // final status
        qint64 reported;    // error code reported at the end, 0 for none
    } cases[] = {
        {"no upload id once", [](auto& s) { s.failInitiations(1); }, 1, FMOSSFileTaskStatusFinished, 0},
        {"no id in the reply", [](auto& s) { s.failInitiationsWithoutId(2); }, 2, FMOSSFileTaskStatusFinished, 0},
        {"no upload id ever", [](auto& s) { s.failInitiations(100); }, 3, FMOSSFileTaskStatusUploadPaused,
         FMTransferUploader::kNoUploadId},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own content and name, and so its own object key: the first uses seed
        // 40 and, as round has been raised by then, "f1.bin"; the second uses 41 and "f2.bin".
        const QByteArray bytes = pattern(300 * 1024, 40 + round++);
        writeFile(inCache(QString("f%1.bin").arg(round)), bytes);
        clock->advance(10); // timers left by the case before
        ASSERT_TRUE(drained());
        c.inject(store);
        auto task = FMOSSFileTask::initWithURL(QString(), inCache(QString("f%1.bin").arg(round)), QString());
        Heard heard;
        task->monitor(&heard, heard.block());
        task->resume();
        // The request count at the last look. A new wait is recognised by a higher count together
        // with a pending timer, since a request by itself may still be waiting for its answer.
        int seen = int(store.requests().size());
        for (int wait = 1; wait <= c.waits; ++wait) {
            // A refused attempt, then nothing is tried again before the wait is over.
            ASSERT_TRUE(waitFor([&] { return int(store.requests().size()) > seen && clock->pending() > 0; }, 10000))
                << "wait " << wait;
            seen = int(store.requests().size());
            // Stops just short of the delay, then steps just past it: for the first wait of 0.5
            // the clock moves 0.49, where the count must not change, and then to 0.51, where the
            // restart is due.
            clock->advance(FMObjectStoreUploader::restartDelay(wait) - 0.01);
            ASSERT_TRUE(drained());
            EXPECT_EQ(int(store.requests().size()), seen);
            clock->advance(0.02);
        }
        ASSERT_TRUE(runUntil(task, c.status));
        ASSERT_TRUE(drained()); // reports reach monitors through the event loop
        EXPECT_EQ(heard.sawError(c.reported), c.reported != 0);
        // Unused refusals would spill into a following case: "no upload id ever" asks for 100,
        // while its run makes only a first attempt and three restarts.
        store.failInitiations(0);
        store.failInitiationsWithoutId(0);
    }
    EXPECT_DOUBLE_EQ(FMObjectStoreUploader::restartDelay(1), 0.5);
    EXPECT_DOUBLE_EQ(FMObjectStoreUploader::restartDelay(3), 2.0);
}

// Unlike a plain pause and resume, the parts sent earlier are of no use here, so the whole file
// has to go up again.
TEST_F(UploadsTest, AForgottenUploadIsStartedAfreshWithCodeEight) {
    const QByteArray bytes = pattern(3 * 1024 * 1024, 51);
    writeFile(inCache("big.bin"), bytes);
    store.holdPartsAfter(1);
    auto task = FMOSSFileTask::initWithURL(QString(), inCache("big.bin"), QString());
    task->resume();
    ASSERT_TRUE(waitFor([&] { return store.heldParts() >= 1; }, 20000));
    task->pause();
    store.releaseHeldParts();
    store.forgetUploads(); // the store lost it: the stored record no longer fits
    ASSERT_TRUE(drained());
    // Only the second run is counted from here. Parts 1, 2 and 3 in the log then show that part 1
    // was sent again, although the first run had already sent it.
    store.clearRequests();
    task->resume();
    ASSERT_TRUE(waitFor([&] {
        // The restart waits on the manual clock, so the condition moves it forward at each look;
        // without this the timer would not fire and the wait would run out. A delay of 0.5 takes
        // about ten looks.
        clock->advance(0.05);
        return task->fileInfo()->taskStatus == FMOSSFileTaskStatusFinished;
    }, 20000));
    EXPECT_EQ(partNumbers(partsOf(store.requests())), (QList<int>{1, 2, 3}));
    EXPECT_EQ(store.objectMd5(service->bucket, service->directory + md5Hex(bytes) + ".bin"), md5Hex(bytes));
}

TEST_F(UploadsTest, WithoutUsableUploadInformationNothingIsSent) {
    const struct {
        const char* name;
        std::function<void()> script;
        // 0 means that the case accepts any error and checks no particular code.
        qint64 code;
    } cases[] = {
        {"empty reply", [this] { service->emptyUploadInfo = true; }, FMOSSFileTask::kErrorUploadInfo},
        {"error reply", [this] { api.queueReply("config/getUploadInfo", quibtest::CannedReply::error(0, "no")); }, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        writeFile(inCache(QString("n%1.txt").arg(++n)), "some text");
        auto task = FMOSSFileTask::initWithURL(QString(), inCache(QString("n%1.txt").arg(n)), QString());
        Heard heard;
        task->monitor(&heard, heard.block());
        task->resume();
        ASSERT_TRUE(waitFor([&] { return std::any_of(heard.entries.begin(), heard.entries.end(), [](auto& e) { return e.hasError; }); }));
        if (c.code) EXPECT_TRUE(heard.sawError(c.code));
        ASSERT_TRUE(drained());
        EXPECT_FALSE(task->isBusy());
        EXPECT_NE(task->fileInfo()->taskStatus, quint64(FMOSSFileTaskStatusUploading));
        // The store's log is not cleared between the cases, so this covers the earlier case as
        // well.
        EXPECT_TRUE(store.requests().isEmpty());
        service->emptyUploadInfo = false;
    }
}

// The file is 2 MiB and 10 bytes, which makes three parts, the last of 10 bytes.
TEST_F(UploadsTest, ExpiredCredentialsEndTheRunAndTheNextRunContinuesWithFreshOnes) {
    const QByteArray bytes = pattern(2 * 1024 * 1024 + 10, 61);
    writeFile(inCache("expire.bin"), bytes);
    store.holdPartsAfter(1);
    auto task = FMOSSFileTask::initWithURL(QString(), inCache("expire.bin"), QString());
    Heard heard;
    task->monitor(&heard, heard.block());
    task->resume();
    ASSERT_TRUE(waitFor([&] { return store.heldParts() >= 1; }, 20000));
    // Expiry comes before the release so that the held parts are answered under credentials that
    // are no longer valid. In the other order they could succeed, and the 403 awaited below might
    // not come.
    store.expireCredentials();
    store.releaseHeldParts();
    ASSERT_TRUE(waitFor([&] { return heard.sawError(403); }, 10000));
    EXPECT_FALSE(task->isBusy());
    task->resume();
    ASSERT_TRUE(runUntil(task, FMOSSFileTaskStatusFinished));
    const auto sent = partNumbers(partsOf(store.requests()));
    // Counted over both runs: part 1 was stored before the expiry and must not be sent again. The
    // other parts are not counted, as the refused ones have to be repeated.
    EXPECT_EQ(sent.count(1), 1);
    EXPECT_EQ(store.objectMd5(service->bucket, service->directory + md5Hex(bytes) + ".bin"), md5Hex(bytes));
}

TEST_F(UploadsTest, AMissingSourceFailsWithoutReportOrRequest) {
    writeFile(inCache("gone.txt"), "x");
    auto task = FMOSSFileTask::initWithURL(QString(), inCache("gone.txt"), QString());
    ASSERT_TRUE(task);
    // The file exists while the task is made and goes before resume(), so the failure falls in the
    // run and not in the creation.
    QFile::remove(inCache("gone.txt"));
    Heard heard;
    task->monitor(&heard, heard.block());
    task->resume();
    // No error report is expected, so the end of the run is recognised by the task no longer being
    // busy. Draining then delivers late reports before their absence is checked.
    ASSERT_TRUE(waitFor([&] { return !task->isBusy(); }));
    ASSERT_TRUE(drained());
    EXPECT_EQ(task->fileInfo()->taskStatus, quint64(FMOSSFileTaskStatusFailed));
    EXPECT_FALSE(std::any_of(heard.entries.begin(), heard.entries.end(), [](auto& e) { return e.hasError; }));
    // The run ends before credentials are asked for, so a missing file costs no request to the
    // service.
    EXPECT_EQ(service->uploadInfoRequests, 0);
}
