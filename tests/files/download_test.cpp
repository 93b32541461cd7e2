// Ranged downloads of transfer tasks against the file server.
#include "FilesTestSupport.h"

#include "files/FMTransferUploader.h"
#include "net/HeldPort.h"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace files_test;

namespace {

// Shared steps for the tests below. A test puts an object on the server, may script how the server
// replies, may leave a partial file and a matching OSSFile row as an earlier run would, and then
// starts the task. It then compares the requests the server received with the file on disk, the
// task's record and the reports heard. Retry and write delays run on the fixture's manual clock,
// so they pass when a test advances it.
class Download : public FilesTest {
protected:
    // Starts the task of `path` on the server and waits until it rests.
    FMOSSFileTaskPtr run(const QString& path, const QString& md5 = QString(), Heard* heard = nullptr) {
        // The task is null when the address or its file name is refused, so callers assert on the
        // result first. The monitor is attached before resume() so that it also hears the state
        // the task had before the run. Its block keeps a raw pointer to the Heard object, which
        // therefore has to live as long as reports can arrive.
        auto task = FMOSSFileTask::initWithURL(server.fileUrl(path), QString(), md5);
        if (!task) return nullptr;
        if (heard) task->monitor(heard, heard->block());
        task->resume();
        settle(task);
        return task;
    }
    // Being idle is not enough, since the record may still say downloading. A task whose restart
    // is waiting on the clock does count as resting, which is what lets the retry test stop
    // between two tries.
    static bool rests(const FMOSSFileTaskPtr& t) {
        return !t->isBusy() && t->fileInfo()->taskStatus != FMOSSFileTaskStatusDownloading;
    }
    // The result of the wait is dropped: a task that is still running after the default 5000 ms is
    // not reported here but shows up as a failed expectation in the test that called this.
    static void settle(const FMOSSFileTaskPtr& t) {
        waitFor([&] { return rests(t); });
        drained(); // reports on their way to the main thread
    }
    // Adds one entry for each request of the given method, in the order the server lists them, so
    // the size of the list is also the number of tries. HEAD requests are counted apart from GET
    // ones for that reason.
    QStringList rangesAsked(const QString& path, const QString& method = "GET") const {
        QStringList out;
        for (const auto& r : server.requestsFor(path))
            if (r.method == method) out << r.header("range");
        return out;
    }
};

} // namespace

TEST_F(Download, FetchesIntoTheCacheUnderTheUrlsNameAndRecordsTheResult) {
    const QByteArray data = pattern(300000);
    server.setFile("files/report.pdf", data, "application/pdf");
    Heard heard;
    auto task = run("files/report.pdf", QString(), &heard);
    ASSERT_TRUE(task);
    const auto info = task->fileInfo();
    EXPECT_EQ(info->taskStatus, FMOSSFileTaskStatusFinished);
    EXPECT_EQ(info->filePath, inCache("report.pdf"));
    EXPECT_EQ(readFile(info->filePath), data);
    EXPECT_EQ(info->fileCurrentSize, quint64(data.size()));
    EXPECT_EQ(info->fileTotalSize, quint64(data.size()));
    EXPECT_EQ(info->fileMD5, md5Hex(data));
    EXPECT_EQ(info->fileEtag, QString::fromLatin1(quibtest::TestFileServer::md5Etag(data)));
    // A fresh download also asks with a range, starting at byte 0. A continued one differs just in
    // the offset, which is how the other tests tell the two apart.
    EXPECT_EQ(rangesAsked("files/report.pdf"), QStringList{"bytes=0-"});
    ASSERT_FALSE(heard.entries.empty());
    EXPECT_EQ(heard.lastStatus(), 6u);
    EXPECT_TRUE(std::all_of(heard.entries.begin(), heard.entries.end(), [](const auto& e) { return e.onMainThread; }));
    // The row is read with plain SQL and not through the task, so this proves that the result was
    // stored and not merely held in memory.
    const QVariantMap row = storedRow(server.fileUrl("files/report.pdf"));
    EXPECT_EQ(row.value("taskStatus").toInt(), 6);
    EXPECT_EQ(row.value("fileMD5").toString(), md5Hex(data));
}

TEST_F(Download, AFileAlreadyHoldingTheExpectedDigestIsFinishedWithoutARequest) {
    const QByteArray data = pattern(5000, 2);
    // No digest is passed to run(), so the expected value can come only from this name. The file
    // is put in the cache under the same name, where the task will look for it.
    const QString name = md5Hex(data) + ".jpg"; // the URL's name is the MD5
    ASSERT_TRUE(writeFile(inCache(name), data));
    server.setFile("o/" + name, data, "image/jpeg");
    Heard heard; // a front always follows its task; its first call re-checks the file
    auto task = run("o/" + name, QString(), &heard);
    ASSERT_TRUE(task);
    // A task with nothing to fetch may count as resting at once, so the test waits for the report
    // that carries the size and not just for the task.
    EXPECT_TRUE(waitFor([&] { return !heard.entries.empty() && heard.entries.back().current == 5000u; }));
    EXPECT_EQ(task->fileInfo()->taskStatus, 6u);
    EXPECT_EQ(task->fileInfo()->fileCurrentSize, 5000u);
    EXPECT_EQ(task->fileInfo()->fileTotalSize, 5000u);
    // This looks at the requests for any path and of any method, so a HEAD to check the file would
    // fail it as well.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(Download, APartialFileWithItsEtagContinuesWithARange) {
    const QByteArray data = pattern(10000, 3);
    server.setFile("f/doc.pdf", data, "application/pdf");
    const QString url = server.fileUrl("f/doc.pdf");
    // A paused download from an earlier run: 4000 bytes and the server's Etag.
    ASSERT_TRUE(writeFile(inCache("doc.pdf"), data.left(4000)));
    // The row has to agree with the file for the download to continue: same URL, same path, 4000
    // bytes present and the Etag of the object the server still holds. Status 5 is the paused
    // state.
    auto stored = FMOSSFileInfo::initWithURL(url, inCache("doc.pdf"), QString());
    stored->fileTotalSize = 10000;
    stored->fileCurrentSize = 4000;
    stored->taskStatus = 5;
    stored->fileEtag = QString::fromLatin1(quibtest::TestFileServer::md5Etag(data));
    ASSERT_TRUE(stored->FDB_write());

    Heard heard;
    auto task = run("f/doc.pdf", QString(), &heard);
    ASSERT_TRUE(task);
    // The one HEAD request lets the task compare the stored Etag with the server's current one
    // before it appends to the file. The GET then starts at byte 4000, the first one missing on
    // disk.
    EXPECT_EQ(rangesAsked("f/doc.pdf", "HEAD").size(), 1);
    EXPECT_EQ(rangesAsked("f/doc.pdf"), QStringList{"bytes=4000-"});
    EXPECT_EQ(readFile(inCache("doc.pdf")), data) << "appended to the partial file";
    EXPECT_EQ(task->fileInfo()->fileTotalSize, 10000u) << "6000 announced after 4000 on disk";
    EXPECT_EQ(task->fileInfo()->fileCurrentSize, 10000u);
    EXPECT_EQ(task->fileInfo()->taskStatus, 6u);
    // While it ran, the total was 4000 + 6000.
    EXPECT_TRUE(std::any_of(heard.entries.begin(), heard.entries.end(),
                            [](const auto& e) { return e.status == 4 && e.total == 10000; }));
}

// A paused download from an earlier run whose partial file was given a second
// name outside the cache since (a backup snapshot, a deduplicator): it is not
// continued through that name; the download starts over in a free name and
// the other name keeps exactly what it held.
TEST_F(Download, APartialFileWithASecondNameIsLeftAloneAndTheDownloadStartsOverInAFreeName) {
    const QByteArray data = pattern(10000, 31);
    server.setFile("f/ledger.pdf", data, "application/pdf");
    ASSERT_TRUE(writeFile(inCache("ledger.pdf"), data.left(4000)));
    const QString snapshot = QDir(cache).absoluteFilePath("../ledger-snapshot.pdf");
    // link() fails when the target name exists, so a snapshot left by an interrupted run has to go
    // first. It lies beside the cache folder, which SetUp does not empty, and is removed again at
    // the end for the same reason.
    QFile::remove(snapshot);
    // A hard link gives the same file a second name. Appending through ledger.pdf would change the
    // snapshot too, although its path is never opened for writing.
    ASSERT_EQ(::link(QFile::encodeName(inCache("ledger.pdf")).constData(), QFile::encodeName(snapshot).constData()), 0);
    auto stored = FMOSSFileInfo::initWithURL(server.fileUrl("f/ledger.pdf"), inCache("ledger.pdf"), QString());
    stored->fileTotalSize = 10000;
    stored->fileCurrentSize = 4000;
    stored->taskStatus = 5;
    stored->fileEtag = QString::fromLatin1(quibtest::TestFileServer::md5Etag(data));
    ASSERT_TRUE(stored->FDB_write());

    auto task = run("f/ledger.pdf");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->fileInfo()->taskStatus, 6u);
    EXPECT_EQ(task->fileInfo()->filePath, inCache("ledger(1).pdf"));
    EXPECT_EQ(readFile(inCache("ledger(1).pdf")), data);
    // Nothing of the 4000 bytes is reused, even though size and Etag would have allowed it, so the
    // request begins at 0 and the result goes to ledger(1).pdf.
    EXPECT_EQ(rangesAsked("f/ledger.pdf"), QStringList{"bytes=0-"});
    EXPECT_EQ(readFile(snapshot), data.left(4000)) << "nothing reached the other name";
    QFile::remove(snapshot);
}

// A continued download's digest is the whole file's: the part already on
// disk (read back, in pieces when it is longer than the digest's ring) and
// then the bytes that arrive. A damaged part on disk fails an expected digest
// and the download starts over; without one the record names what the file
// holds.
TEST_F(Download, AContinuedDownloadsDigestCoversThePartAlreadyOnDisk) {
    // The sizes are built from the sink's own limit so that the case keeps its meaning if the
    // limit changes. In the second case the part on disk is 5000 bytes longer than the ring and
    // therefore cannot be read back in one go, while 1 MiB + 3 - 5000 = 1043579 bytes are still to
    // arrive.
    const int ring = int(FMDownloadSink::kMaxWaiting);
    const struct {
        const char* name;
        int size;
        int onDisk;
        bool damaged;
        bool expectDigest;
    } cases[] = {{"short.bin", 10000, 4000, false, false},
                 {"past-the-ring.bin", ring + 1024 * 1024 + 3, ring + 5000, false, true},
                 {"damaged.bin", 10000, 4000, true, true},
                 {"damaged-unchecked.bin", 10000, 4000, true, false}};
    int seed = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = pattern(c.size, ++seed);
        const QString path = QStringLiteral("f/") + QLatin1String(c.name);
        server.setFile(path, data);
        QByteArray partial = data.left(c.onDisk);
        // Inverting the bits of one byte, number 2000 of 4000, is sure to change the content while
        // size and Etag still match. The damage can then be noticed by the digest and by nothing
        // else the task checks before continuing.
        if (c.damaged) partial[c.onDisk / 2] = char(~partial[c.onDisk / 2]);
        ASSERT_TRUE(writeFile(inCache(c.name), partial));
        auto stored = FMOSSFileInfo::initWithURL(server.fileUrl(path), inCache(c.name), QString());
        stored->fileTotalSize = quint64(c.size);
        stored->fileCurrentSize = quint64(c.onDisk);
        stored->taskStatus = 5;
        stored->fileEtag = QString::fromLatin1(quibtest::TestFileServer::md5Etag(data));
        // The expected digest comes from the stored row here, since run() is called without one. A
        // row without it leaves the task nothing to compare the finished file with.
        if (c.expectDigest) stored->fileMD5 = md5Hex(data);
        ASSERT_TRUE(stored->FDB_write());

        Heard heard;
        auto task = run(path, QString(), &heard);
        ASSERT_TRUE(task);
        EXPECT_EQ(rangesAsked(path).value(0), QStringLiteral("bytes=%1-").arg(c.onDisk));
        // The first run continues from byte 4000, finds the wrong digest and drops the file. The
        // restart waits on the clock, so the test has to move it past the delay before a second
        // request can appear.
        if (c.damaged && c.expectDigest) {
            EXPECT_TRUE(heard.sawError(FMOSSFileTask::kErrorChecksum));
            EXPECT_FALSE(heard.sawStatus(6));
            EXPECT_FALSE(QFile::exists(inCache(c.name))) << "the damaged file is not kept";
            // The restart fetches the whole object afresh.
            clock->advance(1);
            settle(task);
            EXPECT_EQ(rangesAsked(path).value(1), QStringLiteral("bytes=0-"));
        }
        const QByteArray onDisk = readFile(task->fileInfo()->filePath);
        EXPECT_EQ(task->fileInfo()->taskStatus, 6u);
        // Without an expected digest the damaged 4000 bytes stay and the rest of the object
        // follows them, so the file differs from the server's in one byte.
        EXPECT_EQ(onDisk, c.damaged && !c.expectDigest ? partial + data.mid(c.onDisk) : data);
        // The record is compared with the digest of what is on disk and not with that of the
        // served data. In the unchecked damaged case the two differ, and the record has to
        // describe the file.
        EXPECT_EQ(task->fileInfo()->fileMD5, md5Hex(onDisk));
    }
}

TEST_F(Download, AStalePartialIsLeftAloneAndTheDownloadTakesAFreeName) {
    const QByteArray data = pattern(6000, 4);
    server.setFile("f/invoice.pdf", data, "application/pdf");
    const QString url = server.fileUrl("f/invoice.pdf");
    ASSERT_TRUE(writeFile(inCache("invoice.pdf"), "old partial"));
    auto stored = FMOSSFileInfo::initWithURL(url, inCache("invoice.pdf"), QString());
    stored->fileTotalSize = 9000;
    // The row is consistent with the file, whose text is 11 bytes long, so the mismatch lies in
    // the Etag below and in the total of 9000 against the 6000 bytes now served.
    stored->fileCurrentSize = 11;
    stored->fileEtag = "\"an-older-object\"";
    ASSERT_TRUE(stored->FDB_write());

    auto task = run("f/invoice.pdf");
    ASSERT_TRUE(task);
    // The number goes before the extension, so the file keeps its type. The record has to move to
    // the new path as well, or a later continuation would look at the old partial.
    EXPECT_EQ(task->fileInfo()->filePath, inCache("invoice(1).pdf"));
    EXPECT_EQ(readFile(inCache("invoice(1).pdf")), data);
    EXPECT_EQ(readFile(inCache("invoice.pdf")), "old partial") << "never overwritten";
    EXPECT_EQ(rangesAsked("f/invoice.pdf"), QStringList{"bytes=0-"});
}

TEST_F(Download, NotFoundFailsAtOnceWithoutRetries) {
    Heard heard;
    auto task = run("f/gone.pdf", QString(), &heard);
    ASSERT_TRUE(task);
    const auto info = task->fileInfo();
    // Status 7 is the failed state and is final here, unlike status 3, in which the refused
    // replies of a later test leave their task. No object was put on the server under this path.
    EXPECT_EQ(info->taskStatus, 7u);
    EXPECT_TRUE(info->filePath.isEmpty());
    EXPECT_TRUE(info->fileMD5.isEmpty());
    // The record goes back to a placeholder total of 100 with 0 bytes present, so a total of 100
    // in a row does not have to be a real size.
    EXPECT_EQ(info->fileTotalSize, 100u);
    EXPECT_EQ(info->fileCurrentSize, 0u);
    EXPECT_EQ(task->reTaskCount(), 0u);
    // Five seconds are ten times the restart delay of 0.5 s, so a restart that had been scheduled
    // would have fired by now.
    clock->advance(5);
    settle(task);
    EXPECT_EQ(rangesAsked("f/gone.pdf").size(), 1) << "no retry";
    EXPECT_FALSE(QFile::exists(inCache("gone.pdf")));
    EXPECT_EQ(storedRow(server.fileUrl("f/gone.pdf")).value("filePath").toString(), "") << "the cleared path is stored";
    EXPECT_EQ(heard.lastStatus(), 7u);
}

TEST_F(Download, AWholeObjectAnsweringARangeReplacesThePartial) {
    const QByteArray data = pattern(8000, 5);
    server.setFile("f/whole.bin", data);
    // The server ignores the range and sends the object from its first byte. The task has to see
    // that from the reply and start the file again; appending would give 3000 + 8000 = 11000
    // bytes.
    server.script("f/whole.bin", [](quibtest::FileScript& s) { s.honourRange = false; });
    const QString url = server.fileUrl("f/whole.bin");
    ASSERT_TRUE(writeFile(inCache("whole.bin"), data.left(3000)));
    auto stored = FMOSSFileInfo::initWithURL(url, inCache("whole.bin"), QString());
    stored->fileTotalSize = 8000;
    stored->fileCurrentSize = 3000;
    stored->fileEtag = QString::fromLatin1(quibtest::TestFileServer::md5Etag(data));
    ASSERT_TRUE(stored->FDB_write());

    auto task = run("f/whole.bin");
    ASSERT_TRUE(task);
    EXPECT_EQ(rangesAsked("f/whole.bin"), QStringList{"bytes=3000-"});
    EXPECT_EQ(readFile(inCache("whole.bin")), data) << "not 3000 old bytes followed by the whole object";
    EXPECT_EQ(task->fileInfo()->taskStatus, 6u);
    EXPECT_EQ(task->fileInfo()->fileMD5, md5Hex(data));
}

TEST_F(Download, RefusedRepliesAreNeverWrittenAndRestartThreeTimesHalfASecondApart) {
    for (int status : {403, 416, 500}) {
        const QString path = QStringLiteral("f/refused%1.bin").arg(status);
        server.setFile(path, "real bytes");
        // The error reply carries a body on purpose. Those bytes arrive like content, and the
        // checks below make sure that they do not end up in the file.
        server.script(path, [status](quibtest::FileScript& s) {
            s.status = status;
            s.body = "<html>error page</html>";
        });
        Heard heard;
        auto task = run(path, QString(), &heard);
        ASSERT_TRUE(task);
        EXPECT_EQ(rangesAsked(path).size(), 1);
        // Each round advances 0.49 s, when the count must not have moved, and then 0.01 s to reach
        // the delay. In round 1 the count goes from 1 to 2 and in round 3 from 3 to 4, where it
        // stays.
        for (int restart = 1; restart <= 3; ++restart) {
            clock->advance(0.49);
            settle(task);
            EXPECT_EQ(rangesAsked(path).size(), restart) << "not before 0.5 s";
            clock->advance(0.01);
            // Both conditions are needed. The task already rests while it waits for the timer, so
            // asking for that alone could succeed before the restarted request had reached the
            // server.
            waitFor([&] { return rangesAsked(path).size() == restart + 1 && rests(task); });
            settle(task);
        }
        clock->advance(5);
        settle(task);
        EXPECT_EQ(rangesAsked(path).size(), 4) << status << ": the first try and three restarts";
        // After the last restart the task is back in the waiting state with nothing counted as
        // present, so a user can start it again. That manual try is the fifth request, and the
        // clock adds none after it.
        EXPECT_EQ(task->fileInfo()->taskStatus, 3u);
        EXPECT_EQ(task->fileInfo()->fileCurrentSize, 0u);
        const QString local = task->fileInfo()->filePath;
        EXPECT_FALSE(QFile::exists(local) && readFile(local).contains("error page")) << status;
        EXPECT_FALSE(heard.sawStatus(6)) << status;
        // A user's resume tries again; its failure is not retried.
        task->resume();
        settle(task);
        clock->advance(5);
        settle(task);
        EXPECT_EQ(rangesAsked(path).size(), 5);
    }
}

TEST_F(Download, AnUnknownLengthStreamsToTheEnd) {
    const QByteArray data = pattern(700000, 6);
    server.setFile("f/stream.bin", data);
    server.script("f/stream.bin", [](quibtest::FileScript& s) { s.chunked = true; });
    Heard heard;
    auto task = run("f/stream.bin", QString(), &heard);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->fileInfo()->taskStatus, 6u);
    EXPECT_EQ(readFile(task->fileInfo()->filePath), data);
    // The reply announces no size, so the total can be known only when the stream has ended and is
    // then the number of bytes received.
    EXPECT_EQ(task->fileInfo()->fileTotalSize, quint64(data.size()));
    EXPECT_EQ(rangesAsked("f/stream.bin").size(), 1) << "no restart for a missing length";
    // While the length was unknown the total read as 0 (progress 0), never a bogus size.
    for (const auto& e : heard.entries)
        if (e.status == 4) {
            EXPECT_TRUE(e.total == 0 || e.total == quint64(data.size()));
        }
}

TEST_F(Download, AnotherContentTypeFinishesWithTheDecodeErrorBesideIt) {
    server.setFile("f/page.html", "<p>hi</p>", "text/html");
    Heard heard;
    auto task = run("f/page.html", QString(), &heard);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->fileInfo()->taskStatus, 6u);
    // The content type does not decide whether the download succeeded. The file is complete and
    // the status is 6, while the monitor gets the decode error as additional information.
    EXPECT_TRUE(heard.sawError(FMErrorCode::kCannotDecode));
}

TEST_F(Download, AnExpectedDigestIsCheckedBeforeTheFileCountsAsFinished) {
    const QByteArray data = pattern(4000, 7);
    server.setFile("f/checked.bin", data);
    Heard heard;
    // The expected digest is deliberately that of other content, so the transfer itself succeeds
    // and the comparison at the end fails.
    auto task = run("f/checked.bin", md5Hex("something else"), &heard);
    ASSERT_TRUE(task);
    EXPECT_NE(task->fileInfo()->taskStatus, 6u);
    EXPECT_TRUE(heard.sawError(FMOSSFileTask::kErrorChecksum));
    EXPECT_FALSE(heard.sawStatus(6));
    EXPECT_FALSE(QFile::exists(inCache("checked.bin"))) << "the damaged file is not kept";

    Heard good;
    // The first task is still held, so asking for the same URL returns that object and not a
    // second one that would write to the same file. Code holding a task therefore shares its state
    // with others who ask for the URL.
    auto ok = run("f/checked.bin", QString(), &good);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok, task) << "the same live task";
}

TEST_F(Download, TheStreamedDigestCoversEveryByteWhateverTheSizeOfTheReads) {
    // Bodies read in pieces of a fixed size: ending exactly on a piece, one
    // byte past it, and several reply buffers long with an odd tail.
    const int piece = 256 * 1024;
    const struct {
        const char* name;
        int size;
    } cases[] = {{"one-piece.bin", piece},
                 {"past-a-piece.bin", piece + 1},
                 {"long.bin", 3 * 1024 * 1024 + 12345},
                 // More than the sink lets wait.
                 {"longer.bin", int(FMDownloadSink::kMaxWaiting) + 3 * 1024 * 1024 + 7}};
    // A new seed for each case gives each object its own content, so a digest or file carried over
    // from the case before could not pass.
    int seed = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = pattern(c.size, ++seed);
        const QString path = QStringLiteral("f/") + QLatin1String(c.name);
        server.setFile(path, data);
        Heard heard;
        // With the expected digest given, the run only finishes when the
        // streamed digest equals it.
        auto task = run(path, md5Hex(data), &heard);
        ASSERT_TRUE(task);
        EXPECT_EQ(task->fileInfo()->taskStatus, 6u);
        EXPECT_FALSE(heard.sawError(FMOSSFileTask::kErrorChecksum));
        EXPECT_EQ(task->fileInfo()->fileMD5, md5Hex(data));
        EXPECT_EQ(task->fileInfo()->fileCurrentSize, quint64(data.size()));
        EXPECT_EQ(readFile(task->fileInfo()->filePath), data);
        EXPECT_EQ(rangesAsked(path).size(), 1) << "finished on the first request";
    }
}

TEST_F(Download, AWriteFailureFailsTheTask) {
    // A file size limit makes writes fail even for root.
    const QByteArray data = pattern(3 * 1024 * 1024, 8);
    server.setFile("f/big.bin", data);
    // The task is started by hand and not through run(), because the size limit has to be in force
    // for the transfer alone and must be lifted before anything else is checked.
    auto task = FMOSSFileTask::initWithURL(server.fileUrl("f/big.bin"), QString(), QString());
    ASSERT_TRUE(task);
    Heard heard;
    task->monitor(&heard, heard.block());
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit returns an error instead, and that is the path under test.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. At 1 MiB it
    // stops a body of 3 MiB partway through.
    small.rlim_cur = 1024 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    task->resume();
    // No assertion may stand between setting the limit and restoring it. A failed ASSERT returns
    // from the test at once, and the limit, which holds for the whole process, would hit the tests
    // that follow.
    waitFor([&] { return rests(task); });
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(drained());
    EXPECT_EQ(task->fileInfo()->taskStatus, 7u);
    EXPECT_TRUE(heard.sawError(FMOSSFileTask::kErrorWriteFailed));
    EXPECT_FALSE(heard.sawStatus(6));
    // Room again: a resume continues from what was written.
    task->resume();
    settle(task);
    EXPECT_EQ(task->fileInfo()->taskStatus, 6u);
    EXPECT_EQ(readFile(task->fileInfo()->filePath), data);
}

TEST_F(Download, HostileNamesStayInTheCacheOrAreRefused) {
    server.setFile("f/x.bin", "payload");
    const QString url = server.fileUrl("f/x.bin");
    // These cover climbing and absolute paths, U+2215 that looks like a slash, a NUL at which C
    // functions would cut the name, and the two special folder names. U+202E reverses the text
    // after it on display, so that "invoice", the mark and "fdp.exe" read as "invoiceexe.pdf".
    const QString names[] = {"../../.bashrc",
                             "/etc/passwd",
                             "a/../../../../tmp/x",
                             QString::fromUtf8("..\u2215..\u2215x"),
                             QString("a") + QChar(0) + "b",
                             QString::fromUtf8("invoice\u202Efdp.exe"),
                             "..",
                             "."};
    int n = 0;
    for (const QString& name : names) {
        // A URL of its own per name, so each gets a record of its own.
        auto task = FMOSSFileTask::initWithURL(url + QStringLiteral("?n=%1").arg(++n), name, QString());
        ASSERT_TRUE(task) << name; // the URL's own name stands in for a refused one
        // The path is settled when the task is created, so no transfer is needed to check it.
        const QString path = task->fileInfo()->filePath;
        EXPECT_TRUE(FMFileNames::isInsideFolder(path, cache)) << name << " -> " << path;
        // Being somewhere below the cache is not enough: the file has to lie directly in it, so
        // that a name cannot choose a subfolder either.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(cache).absolutePath()) << name << " -> " << path;
        EXPECT_TRUE(FMFileNames::isSafeFileName(QFileInfo(path).fileName())) << path;
    }
    // URLs whose own name is unusable are refused when nothing else names the file.
    for (const QString& bad : {server.fileUrl("f/..%2F..%2Fescape"), server.fileUrl("f/evil%E2%80%AEgpj.exe"),
                               server.fileUrl("")}) {
        // The first address contains %2F, which decodes to a slash, the second the UTF-8 bytes of
        // U+202E, and the third has no name at all. With an empty name argument there is nothing
        // to fall back on, so no task is created.
        EXPECT_FALSE(FMOSSFileTask::initWithURL(bad, QString(), QString())) << bad;
    }
    EXPECT_FALSE(QFile::exists(tempHome().root + "/.bashrc"));
}

TEST_F(Download, PauseKeepsThePartialResumeContinuesCancelDeletes) {
    const QByteArray data = pattern(2 * 1024 * 1024, 9);
    server.setFile("f/movie.mp4", data, "video/mp4");
    // The server stops after 500000 bytes and keeps the reply open. That holds the transfer at a
    // known count, so the test can act in the middle of it without depending on timing.
    server.script("f/movie.mp4", [](quibtest::FileScript& s) { s.stallAfter = 500000; });
    auto task = FMOSSFileTask::initWithURL(server.fileUrl("f/movie.mp4"), QString(), QString());
    ASSERT_TRUE(task);
    task->resume();
    ASSERT_TRUE(waitFor([&] { return task->fileInfo()->fileCurrentSize == 500000; }));
    task->resume(); // running: nothing
    EXPECT_EQ(rangesAsked("f/movie.mp4").size(), 1);
    task->pause();
    // The state is checked straight after pause() without running the event loop, so pause() has
    // to leave record, file and busy flag settled before it returns.
    EXPECT_EQ(task->fileInfo()->taskStatus, 5u);
    EXPECT_EQ(QFileInfo(inCache("movie.mp4")).size(), 500000);
    EXPECT_FALSE(task->isBusy());
    task->pause(); // paused: nothing changes
    EXPECT_EQ(task->fileInfo()->taskStatus, 5u);

    task->resume();
    settle(task);
    // The second request starts where the first stopped, which shows that the partial file was
    // used. The resume() call on the running task left no request of its own in this list.
    EXPECT_EQ(rangesAsked("f/movie.mp4"), (QStringList{"bytes=0-", "bytes=500000-"}));
    EXPECT_EQ(readFile(inCache("movie.mp4")), data);
    EXPECT_EQ(task->fileInfo()->taskStatus, 6u);
    task->cancel(); // finished: nothing
    EXPECT_EQ(task->fileInfo()->taskStatus, 6u);
    EXPECT_TRUE(QFile::exists(inCache("movie.mp4")));

    // Cancelling a running download deletes its file.
    server.setFile("f/other.mp4", data, "video/mp4");
    server.script("f/other.mp4", [](quibtest::FileScript& s) { s.stallAfter = 100000; });
    auto other = FMOSSFileTask::initWithURL(server.fileUrl("f/other.mp4"), QString(), QString());
    other->resume();
    ASSERT_TRUE(waitFor([&] { return other->fileInfo()->fileCurrentSize == 100000; }));
    // Unlike pause(), which keeps file and count for a continuation, cancel() removes the file and
    // sets the count to 0, with the task waiting again.
    other->cancel();
    EXPECT_EQ(other->fileInfo()->taskStatus, 3u);
    EXPECT_EQ(other->fileInfo()->fileCurrentSize, 0u);
    EXPECT_FALSE(QFile::exists(inCache("other.mp4")));
}

// The digest is worked out beside the transfer; whatever stops the transfer
// while slices still wait to be hashed stops it too, and nothing of that run
// is reported afterwards (no finish, no late progress).
TEST_F(Download, CancelPauseOrTheSessionsEndMidDownloadStopTheDigest) {
    const QByteArray data = pattern(12 * 1024 * 1024, 12);
    const qint64 stallAt = 10 * 1024 * 1024;
    enum class Stop { Cancel, Pause, SessionEnds, TaskDropped };
    int n = 0;
    for (Stop stop : {Stop::Cancel, Stop::Pause, Stop::SessionEnds, Stop::TaskDropped}) {
        SCOPED_TRACE(n);
        const QString name = QStringLiteral("mid%1.bin").arg(++n);
        server.setFile("f/" + name, data);
        server.script("f/" + name, [stallAt](quibtest::FileScript& s) { s.stallAfter = stallAt; });
        // Two of the cases destroy the shared manager, so the next round gets a new one that does
        // not know the test's clock yet.
        FMOSSFileManager::sharedInstance()->setTimerSource(clock);
        auto task = FMOSSFileTask::initWithURL(server.fileUrl("f/" + name), QString(), md5Hex(data));
        ASSERT_TRUE(task);
        Heard heard;
        task->monitor(&heard, heard.block());
        task->resume();
        // All 10 MiB have been received at this point, but the digest may still be behind, and 2
        // MiB are held back by the server.
        ASSERT_TRUE(waitFor([&] { return task->fileInfo()->fileCurrentSize == quint64(stallAt); }));
        // A weak pointer does not keep the task alive, so after the reset below it tells whether a
        // transfer, timer or digest still holds the task.
        std::weak_ptr<FMOSSFileTask> weak = task;
        switch (stop) {
        case Stop::Cancel: task->cancel(); break;
        case Stop::Pause: task->pause(); break;
        case Stop::SessionEnds: // as the account session ends
            FMOSSFileManager::sharedInstance()->stopAll();
            FMOSSFileManager::sharedInstance()->destroyInstance();
            task.reset();
            break;
        case Stop::TaskDropped: // nobody stopped it: its own end does
            FMOSSFileManager::sharedInstance()->destroyInstance();
            task.reset();
            break;
        }
        ASSERT_TRUE(drained()); // the stop's own reports
        // Counted after the stop's own reports have been delivered. Letting the server send the
        // remaining 2 MiB then gives a run that was not really stopped the chance to add more.
        const size_t heardAtStop = heard.entries.size();
        server.releaseStalls();
        ASSERT_TRUE(drained());
        EXPECT_EQ(heard.entries.size(), heardAtStop) << "nothing of the stopped run is reported";
        EXPECT_FALSE(heard.sawStatus(6));
        if (task) {
            EXPECT_FALSE(task->isBusy());
            EXPECT_EQ(task->fileInfo()->taskStatus, stop == Stop::Cancel ? 3u : 5u);
        } else {
            EXPECT_TRUE(weak.expired());
        }
        // QFileInfo gives size 0 for a file that does not exist, so the value for the cancelled
        // case matches a deleted file. The other three ways of stopping keep the 10 MiB for a
        // later continuation.
        EXPECT_EQ(QFileInfo(inCache(name)).size(), stop == Stop::Cancel ? 0 : stallAt);
    }
}

TEST_F(Download, ReportsReachOnlyLiveMonitorsOnTheMainThread) {
    server.setFile("f/a.bin", pattern(200000, 10));
    auto task = FMOSSFileTask::initWithURL(server.fileUrl("f/a.bin"), QString(), QString());
    Heard kept;
    auto gone = std::make_unique<Heard>();
    int goneCalls = 0;
    task->monitor(&kept, kept.block());
    // The block counts in a local variable and not in the monitor, so a call made after the
    // monitor is gone would be counted instead of touching a destroyed object.
    task->monitor(gone.get(), [&goneCalls](const FMOSSFileInfoPtr&, const std::shared_ptr<FMError>&) { ++goneCalls; });
    gone.reset(); // its subscription ends with it, before anything was delivered
    task->resume();
    settle(task);
    EXPECT_EQ(goneCalls, 0);
    // At least the waiting state, something in between and the finish must be heard; the checks
    // below fix the first and the last of them.
    ASSERT_GE(kept.entries.size(), 3u);
    EXPECT_EQ(kept.entries.front().status, 3u) << "the current state comes first";
    EXPECT_EQ(kept.lastStatus(), 6u);
    for (const auto& e : kept.entries) EXPECT_TRUE(e.onMainThread);

    // A monitor of a finished download whose file was deleted hears it is waiting again.
    QFile::remove(task->fileInfo()->filePath);
    Heard late;
    task->monitor(&late, late.block());
    waitFor([&] { return late.sawStatus(3); });
    EXPECT_TRUE(late.sawStatus(3));
}

TEST_F(Download, RecordWritesWhileBytesMoveAreDebouncedToOneEveryFifthOfASecond) {
    const QByteArray data = pattern(4 * 1024 * 1024, 11);
    server.setFile("f/big.bin", data);
    server.script("f/big.bin", [](quibtest::FileScript& s) { s.stallAfter = 3 * 1024 * 1024; });
    auto task = FMOSSFileTask::initWithURL(server.fileUrl("f/big.bin"), QString(), QString());
    Heard heard;
    task->monitor(&heard, heard.block());
    auto registry = FMOSSFileManager::sharedInstance();
    // Creating the task and its monitor may already have written the record, so the test compares
    // differences from here on and not absolute counts.
    const quint64 before = registry->recordWrites();
    task->resume();
    ASSERT_TRUE(waitFor([&] { return task->fileInfo()->fileCurrentSize == 3u * 1024 * 1024; }));
    // The stalled transfer must not occupy the worker queue, or this would time out. Once it
    // succeeds, the reports for the 3 MiB have been delivered.
    ASSERT_TRUE(drained());
    size_t progressReports = 0;
    for (const auto& e : heard.entries) progressReports += e.status == 4;
    EXPECT_GT(progressReports, 3u);
    // The run's state changes were written at once; the byte reports wait for the clock.
    const quint64 atStall = registry->recordWrites();
    // A handful of state changes may be written directly, far fewer than the progress reports. The
    // row still says 0 bytes while the task in memory is at 3 MiB, and a crash now would lose that
    // count.
    EXPECT_LE(atStall - before, 3u);
    EXPECT_EQ(storedRow(server.fileUrl("f/big.bin")).value("fileCurrentSize").toULongLong(), 0u);
    clock->advance(0.19);
    EXPECT_EQ(registry->recordWrites(), atStall);
    clock->advance(0.01);
    // The clock has now moved 0.19 + 0.01 = 0.2 s. The single write carries the newest count,
    // 3145728, and not the one that started the delay.
    EXPECT_EQ(registry->recordWrites(), atStall + 1) << "one write for the whole stream of reports";
    EXPECT_EQ(storedRow(server.fileUrl("f/big.bin")).value("fileCurrentSize").toULongLong(), 3u * 1024 * 1024);
    clock->advance(1);
    // With no new bytes there is nothing to write, so the timer must not keep repeating on its
    // own.
    EXPECT_EQ(registry->recordWrites(), atStall + 1);
    server.releaseStalls();
    settle(task);
    EXPECT_EQ(task->fileInfo()->taskStatus, 6u);
    // The clock is not moved after the stall is released, so the finished state cannot have come
    // from the delayed write.
    EXPECT_EQ(storedRow(server.fileUrl("f/big.bin")).value("taskStatus").toInt(), 6) << "written at once when it ends";
}

TEST_F(Download, APreparationThatCannotReachTheServerEndsWithAFailureAndCanBeResumed) {
    // A partial with an Etag needs a HEAD request; the port refuses it.
    const quibtest::HeldPort dead;
    ASSERT_NE(dead.port(), 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1/f/p.bin").arg(dead.port());
    ASSERT_TRUE(writeFile(inCache("p.bin"), "1234"));
    auto stored = FMOSSFileInfo::initWithURL(url, inCache("p.bin"), QString());
    stored->fileTotalSize = 10;
    stored->fileCurrentSize = 4;
    stored->fileEtag = "\"e\"";
    ASSERT_TRUE(stored->FDB_write());
    auto task = FMOSSFileTask::initWithURL(url, QString(), QString());
    ASSERT_TRUE(task);
    Heard heard;
    task->monitor(&heard, heard.block());
    task->resume();
    ASSERT_TRUE(waitFor([&] { return !task->isBusy(); }));
    ASSERT_TRUE(drained());
    EXPECT_TRUE(std::any_of(heard.entries.begin(), heard.entries.end(), [](const auto& e) { return e.hasError; }));
    // Not reaching the server says nothing about the partial, so the task returns to paused and
    // not to failed, and the 4 bytes stay for the next try.
    EXPECT_EQ(task->fileInfo()->taskStatus, 5u) << "the partial is kept";
    EXPECT_EQ(readFile(inCache("p.bin")), "1234");
    // Taken after drained(), so a late report of the first run cannot be mistaken for one of the
    // second.
    const size_t heardBefore = heard.entries.size();
    task->resume();
    // Waiting for two more reports as well as for the idle state keeps this from succeeding on the
    // idle state that the first run left behind.
    ASSERT_TRUE(waitFor([&] { return heard.entries.size() > heardBefore + 1 && !task->isBusy(); }));
    EXPECT_GT(heard.entries.size(), heardBefore) << "a second run happened";
}

TEST_F(Download, OnlyHttpAndHttpsAddressesAreDownloads) {
    server.setFile("f/s.bin", "payload");
    const QString http = server.fileUrl("f/s.bin");
    // Everything from "://" on, so the cases can put another scheme before the same working
    // address.
    const QString rest = http.mid(http.indexOf(QLatin1String("://")));
    // The schemes httpx and https-not catch a comparison that looks at the beginning alone, and
    // the upper-case one checks that case does not matter. The added query makes that address
    // differ from the first by more than case. The last address has a single slash and thus no
    // host.
    const struct {
        QString url;
        bool download;
    } cases[] = {
        {http, true},
        {QStringLiteral("HTTP") + rest + QStringLiteral("?upper"), true},
        {QStringLiteral("httpx") + rest, false},
        {QStringLiteral("https-not") + rest, false},
        {QStringLiteral("ftp") + rest, false},
        {QStringLiteral("file://") + cache + QStringLiteral("/s.bin"), false},
        {QStringLiteral("http:/f/s.bin"), false},
    };
    for (const auto& c : cases) {
        auto task = FMOSSFileTask::initWithURL(c.url, QString(), QString());
        EXPECT_EQ(bool(task), c.download) << c.url;
        // The address is kept as it was given, including the upper-case scheme. Rows are looked up
        // by this text, so changing it would separate a task from its stored record.
        if (task) EXPECT_EQ(task->fileInfo()->fileURL, c.url);
    }
}

TEST_F(Download, APartialOfAnUnknownLengthIsNeverTakenForTheWholeFile) {
    // 4000 of 10000 bytes of a reply that had no length, left by a run that
    // ended early; the server's Etag still matches.
    const QByteArray data = pattern(10000, 9);
    // A total of 0 stands for an unknown length and 100 with a count of 0 for the placeholder, so
    // neither may be compared with the 4000 bytes on disk to decide that the file is whole. The
    // last case has a finished status that the sizes do not support.
    const struct {
        const char* name;
        quint64 status, total, current;
    } cases[] = {
        {"killed while downloading", 4, 0, 4000},
        {"paused", 5, 0, 4000},
        {"placeholder total", 4, 100, 0},
        {"finished by an older run", 6, 0, 4000},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("f/live%1.bin").arg(++n);
        const QString name = QStringLiteral("live%1.bin").arg(n);
        server.setFile(path, data);
        server.script(path, [](quibtest::FileScript& s) { s.chunked = true; });
        ASSERT_TRUE(writeFile(inCache(name), data.left(4000)));
        auto stored = FMOSSFileInfo::initWithURL(server.fileUrl(path), inCache(name), QString());
        stored->fileTotalSize = c.total;
        stored->fileCurrentSize = c.current;
        stored->taskStatus = c.status;
        stored->fileEtag = QString::fromLatin1(quibtest::TestFileServer::md5Etag(data));
        ASSERT_TRUE(stored->FDB_write());

        // This task is created but not resumed, because the wrong conclusion could already be
        // drawn when the stored row is loaded and compared with the file.
        auto early = FMOSSFileTask::initWithURL(server.fileUrl(path), QString(), QString());
        ASSERT_TRUE(early);
        EXPECT_NE(early->fileInfo()->taskStatus, 6u) << "4000 bytes of an unknown length are no finished file";

        Heard heard;
        auto task = run(path, QString(), &heard);
        ASSERT_TRUE(task);
        EXPECT_EQ(task->fileInfo()->taskStatus, 6u);
        EXPECT_EQ(readFile(inCache(name)), data);
        // The final state alone would miss a finish reported too early, so each report with status
        // 6 has to carry the full 10000 bytes.
        for (const auto& e : heard.entries)
            if (e.status == 6) EXPECT_EQ(e.current, quint64(data.size())) << "finished at " << e.current;
    }
}
