// A download whose process is killed in the middle resumes after a restart.
// The test runs this executable again as the downloading child.
#include "FilesTestSupport.h"
#include "support/ChildHome.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>

using namespace files_test;

namespace {
constexpr char kChildUrl[] = "QUIB_TRANSFER_CHILD_URL";
constexpr char kChildAccount[] = "QUIB_TRANSFER_CHILD_ACCOUNT";
constexpr char kChildHome[] = "QUIB_TRANSFER_CHILD_HOME";

QByteArray sha256(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }
} // namespace

// The child: downloads until it is killed. Skipped unless the parent started it.
TEST(TransferChild, DownloadsUntilKilled) {
    const QString url = qEnvironmentVariable(kChildUrl);
    const QString account = qEnvironmentVariable(kChildAccount);
    const QString home = qEnvironmentVariable(kChildHome);
    if (url.isEmpty() || account.isEmpty() || home.isEmpty()) GTEST_SKIP() << "runs only as the child of the kill test";
    quibtest::useParentHome(home);
    quibtest::SignedIn signedIn(account);
    FMFileManager::sharedManager()->setAccountId(account);
    ASSERT_TRUE(FDBDatabase::shared()->openForAccount(account));
    auto task = FMOSSFileTask::initWithURL(url, QString(), QString());
    ASSERT_TRUE(task);
    QObject monitor;
    task->monitor(&monitor, [](const FMOSSFileInfoPtr& info, const std::shared_ptr<FMError>&) {
        std::printf("status %llu bytes %llu\n", static_cast<unsigned long long>(info->taskStatus),
                    static_cast<unsigned long long>(info->fileCurrentSize));
        std::fflush(stdout);
    });
    task->resume();
    // Runs until the parent kills it.
    for (;;) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

TEST_F(FilesTest, AKilledDownloadResumesAfterARestartAndTheFileIsWhole) {
    const QByteArray data = pattern(6 * 1024 * 1024, 30);
    const qint64 stallAt = 2 * 1024 * 1024;
    server.setFile("k/archive.zip", data, "application/zip");
    server.script("k/archive.zip", [stallAt](quibtest::FileScript& s) { s.stallAfter = stallAt; });
    const QString url = server.fileUrl("k/archive.zip");
    const QString local = inCache("archive.zip");

    quibtest::ChildTest child("TransferChild.DownloadsUntilKilled",
                              {{kChildUrl, url}, {kChildAccount, userId}, {kChildHome, tempHome().root}});
    ASSERT_TRUE(child.started());
    // The child has everything the server sent before the stall on disk.
    const bool reached = waitFor([&] { return QFileInfo(local).size() == stallAt; }, 60000) &&
                         // and its record says so (its writes are throttled)
                         waitFor([&] { return storedRow(url).value("fileCurrentSize").toLongLong() == stallAt; }, 60000);
    const QProcess::ExitStatus ended = child.kill();
    ASSERT_TRUE(reached) << child.said().toStdString();
    EXPECT_EQ(ended, QProcess::CrashExit);
    const QVariantMap row = storedRow(url);
    ASSERT_FALSE(row.isEmpty()) << "the child wrote its record";
    EXPECT_FALSE(row.value("fileEtag").toString().isEmpty());

    // The restart: a fresh registry finds the record and continues the file.
    server.clearRequests();
    auto task = FMOSSFileTask::initWithURL(url, QString(), QString());
    ASSERT_TRUE(task);
    task->resume();
    ASSERT_TRUE(waitFor([&] { return task->fileInfo()->taskStatus == 6 && !task->isBusy(); }, 30000));
    QStringList ranges;
    for (const auto& r : server.requestsFor("k/archive.zip"))
        if (r.method == "GET") ranges << r.header("range");
    EXPECT_EQ(ranges, QStringList{QStringLiteral("bytes=%1-").arg(stallAt)});
    EXPECT_EQ(sha256(readFile(local)), sha256(data));
    EXPECT_EQ(task->fileInfo()->fileMD5, md5Hex(data));
}
