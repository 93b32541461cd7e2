// An upload whose process is killed after two parts finishes after a restart
// without sending those parts again. The test runs this executable again as
// the uploading child.
#include "UploadsFixture.h"
#include "support/ChildHome.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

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
    quibtest::useParentHome(home);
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
    // The record as stored, each time its state changes: the parent kills
    // this process only once the state it checks is on disk.
    QTimer storedState;
    quint64 lastStored = ~quint64(0);
    QObject::connect(&storedState, &QTimer::timeout, [&] {
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("SELECT taskStatus FROM OSSFile WHERE filePath = ?"), {file});
        if (!rows || rows->isEmpty()) return;
        const quint64 status = rows->first().value("taskStatus").toULongLong();
        if (status == lastStored) return;
        lastStored = status;
        std::printf("record %llu\n", static_cast<unsigned long long>(status));
        std::fflush(stdout);
    });
    storedState.start(10);
    task->resume();
    // Runs until the parent kills it.
    for (;;) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

namespace {

// The uploading child, started on the fixture's servers and killed with parts
// 1 and 2 stored, part 3 held at the store and its own record stored in
// state `killedIn` (as it reported it).
struct KilledChild {
    bool reached = false;
    QString output;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QString uploadId;
};

KilledChild killMidUpload(quibtest::TestObjectStore& store, quibtest::TestApiServer& api,
                          const quibtest::TestUploadService& service, const QString& userId, const QString& file,
                          quint64 killedIn) {
    api.addSession(kChildToken, userId, QByteArray("0123456789abcdef"));
    store.holdPartsAfter(2);

    KilledChild out;
    quibtest::ChildTest child("UploadChild.UploadsUntilKilled",
                              {{kChildFile, file}, {kChildAccount, userId}, {kChildHome, tempHome().root},
                               {kChildApi, api.apiBaseUrl()}, {kChildStore, store.endpoint()},
                               {kChildDownload, service.downloadBase()}});
    if (!child.started()) return out;
    // Two parts stored, the third waits at the store, and the child's record
    // says what the test expects of it: kill the child there.
    const QString stored = QStringLiteral("record %1\n").arg(killedIn);
    out.reached = waitFor([&] {
        const QStringList ids = store.uploadIds();
        return store.heldParts() >= 1 && !ids.isEmpty() && store.storedParts(ids.first()) == QList<int>{1, 2} &&
               QString::fromLocal8Bit(child.said()).contains(stored);
    }, 60000);
    out.exitStatus = child.kill();
    out.output = QString::fromLocal8Bit(child.said());
    // The store sees the connection go before it lets the held part on.
    waitFor([&] { return openConnections(store) == 0; });
    const QStringList ids = store.uploadIds();
    if (ids.size() == 1) out.uploadId = ids.first();
    return out;
}

QVariantMap storedRecord(const QString& file) {
    const auto rows =
        FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("SELECT * FROM OSSFile WHERE filePath = ?"), {file});
    return rows && !rows->isEmpty() ? rows->first() : QVariantMap();
}

// The restart in this process: the stored record is found and the killed
// run's upload continued with parts 3 to 5 only, into the whole object.
void expectRestartSendsOnlyTheMissingParts(quibtest::TestObjectStore& store, const quibtest::TestUploadService& service,
                                           const QString& file, const QByteArray& bytes, const QString& uploadId) {
    auto task = FMOSSFileTask::initWithURL(QString(), file, QString());
    ASSERT_TRUE(task);
    task->resume();
    ASSERT_TRUE(waitFor([&] { return task->fileInfo()->taskStatus == FMOSSFileTaskStatusFinished && !task->isBusy(); },
                        30000))
        << "task status " << task->fileInfo()->taskStatus;
    const auto requests = store.requests();
    EXPECT_EQ(partNumbers(partsOf(requests, false)), (QList<int>{3, 4, 5}));
    for (const auto& r : requests) EXPECT_EQ(r.query.value("uploadId", uploadId), uploadId) << r.method.toStdString();
    const QString key = service.directory + md5Hex(bytes) + "." + QFileInfo(file).suffix();
    EXPECT_EQ(store.objectMd5(service.bucket, key), md5Hex(bytes));
    EXPECT_EQ(store.object(service.bucket, key), bytes);
}

} // namespace

TEST_F(UploadsTest, AKilledUploadFinishesAfterARestartWithoutResendingStoredParts) {
    const QByteArray bytes = pattern(5 * 1024 * 1024, 77);
    writeFile(inCache("movie.mov"), bytes);
    const KilledChild killed =
        killMidUpload(store, api, *service, userId, inCache("movie.mov"), FMOSSFileTaskStatusUploading);
    ASSERT_TRUE(killed.reached) << killed.output.toStdString();
    EXPECT_EQ(killed.exitStatus, QProcess::CrashExit);
    const QStringList ids = store.uploadIds();
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(store.storedParts(ids.first()), (QList<int>{1, 2}));
    store.releaseHeldParts(); // the held part's connection is gone: nothing is stored
    ASSERT_TRUE(drained());
    EXPECT_EQ(store.storedParts(ids.first()), (QList<int>{1, 2}));
    store.clearRequests();

    // The restart: the record of the killed run is found and continued.
    const QVariantMap row = storedRecord(inCache("movie.mov"));
    ASSERT_FALSE(row.isEmpty()) << "the child wrote its record";
    EXPECT_EQ(row.value("taskStatus").toULongLong(), quint64(FMOSSFileTaskStatusUploading));
    expectRestartSendsOnlyTheMissingParts(store, *service, inCache("movie.mov"), bytes, ids.first());
}

// A kill after parts went out but before the first progress write leaves the
// record as the run's start wrote it (state 0, nothing sent) beside parts the
// store holds: the restart still continues the stored upload.
TEST_F(UploadsTest, AKilledUploadWhoseRecordStillSaysNewSendsOnlyTheMissingPartsAfterARestart) {
    const QByteArray bytes = pattern(5 * 1024 * 1024, 78);
    const QString file = inCache("clip.mov");
    writeFile(file, bytes);
    const KilledChild killed = killMidUpload(store, api, *service, userId, file, FMOSSFileTaskStatusUploading);
    ASSERT_TRUE(killed.reached) << killed.output.toStdString();
    ASSERT_FALSE(killed.uploadId.isEmpty());
    store.releaseHeldParts();
    ASSERT_TRUE(drained());
    store.clearRequests();
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("UPDATE OSSFile SET taskStatus = 0, fileCurrentSize = 0, fileTotalSize = 0 WHERE filePath = ?"),
        {file}));
    ASSERT_EQ(storedRecord(file).value("taskStatus").toULongLong(), quint64(FMOSSFileTaskStatusNewUpload));
    expectRestartSendsOnlyTheMissingParts(store, *service, file, bytes, killed.uploadId);
}
