// An upload whose process is killed after two parts finishes after a restart
// without sending those parts again. The test runs this executable again as
// the uploading child.
#include "UploadsFixture.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>

using namespace uploads_test;

namespace {
constexpr char kChildFile[] = "QUIB_UPLOAD_CHILD_FILE";
constexpr char kChildAccount[] = "QUIB_UPLOAD_CHILD_ACCOUNT";
constexpr char kChildHome[] = "QUIB_UPLOAD_CHILD_HOME";
constexpr char kChildApi[] = "QUIB_UPLOAD_CHILD_API";
constexpr char kChildStore[] = "QUIB_UPLOAD_CHILD_STORE";
constexpr char kChildDownload[] = "QUIB_UPLOAD_CHILD_DOWNLOAD";
constexpr char kChildToken[] = "tok-upload-child";
} // namespace

// The child: uploads until it is killed. Skipped unless the parent started it.
TEST(UploadChild, UploadsUntilKilled) {
    const QString file = qEnvironmentVariable(kChildFile);
    const QString account = qEnvironmentVariable(kChildAccount);
    const QString home = qEnvironmentVariable(kChildHome);
    if (file.isEmpty() || account.isEmpty() || home.isEmpty()) GTEST_SKIP() << "runs only as the child of the kill test";
    QDir(tempHome().root).removeRecursively();
    for (const char* name : {"data", "cache", "config"}) {
        const QByteArray var = QByteArray("XDG_") + QByteArray(name).toUpper() + "_HOME";
        qputenv(var.constData(), (home + "/" + name).toLocal8Bit());
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home + "/config");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home + "/config");
    FMFileManager::sharedManager()->setLibraryRootPath(QString());
    FMFileManager::sharedManager()->setCacheRootPath(QString());
    FMFileManager::sharedManager()->setFileCachePath(QString());
    quibtest::SignedIn signedIn(account);
    FMFileManager::sharedManager()->setAccountId(account);
    ASSERT_TRUE(FDBDatabase::shared()->openForAccount(account));
    versionManage::sharedInstance()->didReceive(QVariantMap{{"apiUrl", qEnvironmentVariable(kChildApi)},
                                                            {"uploadUrl", qEnvironmentVariable(kChildApi) + "upload-base/"},
                                                            {"uploadType", "oss"},
                                                            {"ossUploadUrl", qEnvironmentVariable(kChildStore)},
                                                            {"ossDownloadUrl", qEnvironmentVariable(kChildDownload)}});
    JXSessionSecrets::setUseKeychain(false);
    auto s = JXServer::sharedInstance();
    s->setAccessToken(kChildToken);
    s->signingContext().setUserId(account);
    s->httpKey = QString::fromLatin1(QByteArray("0123456789abcdef").toBase64());
    FMScopedWiring<FMTransferUploader> uploader(&FMObjectStoreUploader::shared());
    auto task = FMOSSFileTask::initWithURL(QString(), file, QString());
    ASSERT_TRUE(task);
    QObject monitor;
    task->monitor(&monitor, [](const FMOSSFileInfoPtr& info, const std::shared_ptr<FMError>&) {
        std::printf("status %llu bytes %llu\n", static_cast<unsigned long long>(info->taskStatus),
                    static_cast<unsigned long long>(info->fileCurrentSize));
        std::fflush(stdout);
    });
    task->resume();
    spin(60000); // the parent kills it long before
}

TEST_F(UploadsTest, AKilledUploadFinishesAfterARestartWithoutResendingStoredParts) {
    const QByteArray bytes = pattern(5 * 1024 * 1024, 77);
    writeFile(inCache("movie.mov"), bytes);
    api.addSession(kChildToken, userId, QByteArray("0123456789abcdef"));
    store.holdPartsAfter(2);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildFile, inCache("movie.mov"));
    env.insert(kChildAccount, userId);
    env.insert(kChildHome, tempHome().root);
    env.insert(kChildApi, api.apiBaseUrl());
    env.insert(kChildStore, store.endpoint());
    env.insert(kChildDownload, service->downloadBase());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UploadChild.UploadsUntilKilled"});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Two parts stored, the third waits at the store: kill the child there.
    const bool reached = waitFor([&] {
        const QStringList ids = store.uploadIds();
        return store.heldParts() >= 1 && !ids.isEmpty() && store.storedParts(ids.first()) == QList<int>{1, 2};
    }, 60000);
    spin(300); // its record write has long happened
    child.kill();
    child.waitForFinished(10000);
    spin(200); // the store sees the connection go before it lets the held part on
    ASSERT_TRUE(reached) << child.readAllStandardOutput().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QStringList ids = store.uploadIds();
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(store.storedParts(ids.first()), (QList<int>{1, 2}));
    store.releaseHeldParts(); // the held part's connection is gone: nothing is stored
    spin(100);
    EXPECT_EQ(store.storedParts(ids.first()), (QList<int>{1, 2}));
    store.clearRequests();

    // The restart: the record of the killed run is found and continued.
    const QVariantMap row = [&] {
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("SELECT * FROM OSSFile WHERE filePath = ?"),
                                                                 {inCache("movie.mov")});
        return rows && !rows->isEmpty() ? rows->first() : QVariantMap();
    }();
    ASSERT_FALSE(row.isEmpty()) << "the child wrote its record";
    EXPECT_EQ(row.value("taskStatus").toULongLong(), quint64(FMOSSFileTaskStatusUploading));
    auto task = FMOSSFileTask::initWithURL(QString(), inCache("movie.mov"), QString());
    ASSERT_TRUE(task);
    task->resume();
    ASSERT_TRUE(runUntil(task, FMOSSFileTaskStatusFinished, 30000));
    const auto requests = store.requests();
    EXPECT_EQ(partNumbers(partsOf(requests, false)), (QList<int>{3, 4, 5}));
    for (const auto& r : requests) EXPECT_EQ(r.query.value("uploadId", ids.first()), ids.first()) << r.method.toStdString();
    const QString key = service->directory + md5Hex(bytes) + ".mov";
    EXPECT_EQ(store.objectMd5(service->bucket, key), md5Hex(bytes));
    EXPECT_EQ(store.object(service->bucket, key), bytes);
}
