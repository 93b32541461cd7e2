// The transfer record, its table, and the registry's analysis, names and lookups.
#include "FilesTestSupport.h"

#include "storage/FDBModel.h"

using namespace files_test;

namespace {
class Record : public FilesTest {};

// Builds a download record in memory without writing it to the table. The sizes are assigned after
// initWithURL because that call sets a total of its own, and the analysis must see the caller's
// numbers.
FMOSSFileInfoPtr download(const QString& url, const QString& path, quint64 total, quint64 current) {
    auto r = FMOSSFileInfo::initWithURL(url, path, QString());
    r->fileTotalSize = total;
    r->fileCurrentSize = current;
    return r;
}
} // namespace

TEST_F(Record, CreationSizesProgressAndNameFallback) {
    ASSERT_TRUE(writeFile(inCache("ten.bin"), QByteArray(10, 'x')));
    ASSERT_TRUE(writeFile(inCache("empty.bin"), QByteArray()));
    // With an empty URL the total comes from the file at the path: ten bytes give 10, and an empty
    // file gives a real 0. A missing file falls back to 100, the same figure a URL gets, so a
    // total of 100 alone does not show that a size was measured.
    const struct {
        QString url, path;
        quint64 total;
    } cases[] = {
        {"http://h/a.pdf", inCache("ten.bin"), 100}, // a URL: size not determined, whatever the path
        {"", inCache("ten.bin"), 10},
        {"", inCache("missing.bin"), 100},
        {"", inCache("empty.bin"), 0},
    };
    for (const auto& c : cases) {
        auto r = FMOSSFileInfo::initWithURL(c.url, c.path, QString());
        EXPECT_EQ(r->fileTotalSize, c.total) << c.path;
        EXPECT_EQ(r->fileCurrentSize, 0u);
        EXPECT_EQ(r->taskStatus, 0u);
        EXPECT_EQ(r->infoId.size(), 32);
        EXPECT_FALSE(r->infoId.contains('-'));
    }
    auto r = FMOSSFileInfo::initWithURL("", "", "");
    r->fileTotalSize = 0;
    // A zero total must not be divided by, so progress is 0. Otherwise it is the plain quotient
    // without a cap: 150 of 100 gives 1.5.
    EXPECT_EQ(r->fileCurrentProgress(), 0.0);
    r->fileTotalSize = 100;
    r->fileCurrentSize = 150;
    EXPECT_EQ(r->fileCurrentProgress(), 1.5);
    r->filePath = "/a/b/c.pdf";
    // The order matters: fileName() takes the name from filePath, and the next check reads the
    // field that this call filled.
    EXPECT_EQ(r->fileName(), "c.pdf");
    EXPECT_EQ(r->m_fileName, "c.pdf") << "the fallback name is kept";
}

TEST_F(Record, UploadInfoReplyLiftsTheStorageConfigAndKeepsTheLocalName) {
    auto r = FMOSSFileInfo::initWithURL("", "/a/local.pdf", "");
    // The entries of the nested ossConfig land on the record itself and win over outer ones, so
    // bucket ends as "b" and not "top". The reply's fileName does not displace the name taken from
    // the local path.
    r->applyUploadInfo({{"oUrl", "dir/"},
                        {"fileName", "server-name"},
                        {"bucket", "top"},
                        {"ossConfig", QVariantMap{{"bucket", "b"}, {"accessKeyId", "AK"}, {"securityToken", "T"}}}});
    EXPECT_EQ(r->fileDirectory, "dir/");
    EXPECT_EQ(r->bucket, "b") << "the config's entries replace top-level ones";
    EXPECT_EQ(r->accessKeyId, "AK");
    EXPECT_EQ(r->fileName(), "local.pdf");
    auto q = FMOSSFileInfo::initWithURL("", "/a/l.pdf", "");
    // A null ossConfig has nothing to lift, so the top-level bucket stands.
    q->applyUploadInfo({{"bucket", "only"}, {"ossConfig", QVariant()}});
    EXPECT_EQ(q->bucket, "only");
}

TEST_F(Record, EveryStatusPersistsAndCredentialsStayInMemory) {
    for (quint64 status = 0; status <= 7; ++status) {
        // Each status gets a URL of its own, so the lookup below cannot return the row of an
        // earlier round. No task is created for these URLs, so the record comes back from the
        // table and not from a live task.
        auto r = FMOSSFileInfo::initWithURL(QStringLiteral("http://h/s%1.bin").arg(status), inCache("s.bin"), "m");
        r->taskStatus = status;
        r->accessKeyId = "AKID-SECRET-1";
        r->accessKeySecret = "SECRET-2";
        r->securityToken = "TOKEN-3";
        r->expiration = "2030-01-01T00:00:00Z";
        r->bucket = "bucket-b";
        ASSERT_TRUE(r->FDB_write());
        auto back = FMOSSFileManager::readWithURL(r->fileURL, QString(), QString());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->taskStatus, status);
        EXPECT_EQ(back->infoId, r->infoId);
        EXPECT_EQ(back->bucket, "bucket-b");
        EXPECT_TRUE(back->accessKeyId.isEmpty());
        EXPECT_TRUE(back->accessKeySecret.isEmpty());
        EXPECT_TRUE(back->securityToken.isEmpty());
        EXPECT_TRUE(back->expiration.isEmpty());
    }
    // The schema is checked as well as the values: a credential column would fail here even if it
    // were left empty.
    const auto columns = FDBDatabase::shared()->FDB_executeQuery("SELECT name FROM pragma_table_info('OSSFile')");
    ASSERT_TRUE(columns);
    QStringList names;
    for (const auto& c : *columns) names << c.value("name").toString();
    for (const char* secret : {"accessKeyId", "accessKeySecret", "securityToken", "expiration", "fileCurrentProgress"})
        EXPECT_FALSE(names.contains(secret)) << secret;
    // A column that must exist shows that the query really listed the table; the checks above
    // would also pass on an empty list.
    EXPECT_TRUE(names.contains("fileEtag"));
    // Not in the file either.
    FDBDatabase::shared()->close();
    // The database is closed before its raw bytes are searched, since in SQLite's write-ahead mode
    // recent rows can sit in a separate file until the last connection closes. An empty read would
    // contain no secret and prove nothing, hence the check that follows.
    const QByteArray db = readFile(FDBDatabase::shared()->dbPath());
    EXPECT_FALSE(db.isEmpty());
    for (const char* secret : {"AKID-SECRET-1", "SECRET-2", "TOKEN-3"}) EXPECT_FALSE(db.contains(secret)) << secret;
}

TEST_F(Record, AnalysisDecidesTheStatusFromTheRecordAndTheDisk) {
    ASSERT_TRUE(writeFile(inCache("f.bin"), QByteArray(800, 'x')));
    const QString url = "http://h/f.bin";
    // The file on disk has 800 bytes. A count between 0 and the total is kept as it is, so 400 of
    // 1000 gives status 5 with 400. A count of 1200 is impossible for a total of 1000, so the
    // file's 800 replaces it, again status 5. A count of 0, or a missing file, gives 3, and the
    // missing file leaves the count of 400 untouched.
    const struct {
        quint64 total, current;
        bool fileThere;
        quint64 status, currentAfter;
    } cases[] = {
        {1000, 400, true, 5, 400}, // the stored progress, not the file size
        {1000, 0, true, 3, 0},
        {1000, 1000, true, 6, 1000},
        {1000, 1200, true, 5, 800}, // counted past the total: the disk decides
        {100, 0, true, 3, 0},       // size never determined, file there: not known to be whole
        {0, 0, true, 3, 0},
        {1000, 400, false, 3, 400},
    };
    for (const auto& c : cases) {
        auto r = download(url, c.fileThere ? inCache("f.bin") : inCache("gone.bin"), c.total, c.current);
        auto a = FMOSSFileManager::analysisFileInfo(*r);
        EXPECT_EQ(a->taskStatus, c.status) << c.total << "/" << c.current;
        EXPECT_EQ(a->fileCurrentSize, c.currentAfter) << c.total << "/" << c.current;
        EXPECT_EQ(r->taskStatus, 0u) << "the given record is not changed";
    }
    // Only a finished record stands for a whole file of unknown or no length.
    auto empty = download(url, inCache("f.bin"), 0, 0);
    // The same sizes of 0 and 0 gave status 3 in the table above; the stored status 6 alone makes
    // the difference.
    empty->taskStatus = 6;
    EXPECT_EQ(FMOSSFileManager::analysisFileInfo(*empty)->taskStatus, 6u);
    ASSERT_TRUE(writeFile(inCache("f.bin"), QByteArray(1000, 'x')));
    // The count is again past the total, but the file now has 1000 bytes, equal to the total, so
    // the disk decides for 6 instead of 5.
    EXPECT_EQ(FMOSSFileManager::analysisFileInfo(*download(url, inCache("f.bin"), 1000, 1200))->taskStatus, 6u);

    // A path in a folder that no longer exists is re-anchored in the cache.
    auto moved = FMOSSFileManager::analysisFileInfo(*download(url, "/old/home/.cache/quib/fileCaches/f.bin", 1000, 1000));
    // Just the last part of the old path, f.bin, is kept and looked for in the cache. The
    // 1000-byte file written above is there, which is why the record also counts as finished.
    EXPECT_EQ(moved->filePath, inCache("f.bin"));
    EXPECT_EQ(moved->taskStatus, 6u);

    // Uploads: 0 while the source is there, 7 once it is gone, whatever they were.
    for (quint64 was : {1u, 2u, 6u}) {
        // The empty URL is what makes this record an upload. The analysis leaves its argument
        // unchanged, so the same record can be given a missing path and analysed again.
        auto up = FMOSSFileInfo::initWithURL("", inCache("f.bin"), "");
        up->taskStatus = was;
        EXPECT_EQ(FMOSSFileManager::analysisFileInfo(*up)->taskStatus, 0u);
        up->filePath = inCache("deleted.bin");
        EXPECT_EQ(FMOSSFileManager::analysisFileInfo(*up)->taskStatus, 7u);
    }
}

TEST_F(Record, FreeNamesNumberUpAndAFileWithTheSameContentIsReused) {
    const QByteArray mine = "my content";
    auto r = FMOSSFileInfo::initWithURL("http://h/invoice.pdf", inCache("invoice.pdf"), md5Hex(mine));
    EXPECT_EQ(FMOSSFileManager::getNewFilePath(*r), inCache("invoice.pdf"));
    ASSERT_TRUE(writeFile(inCache("invoice.pdf"), "other"));
    EXPECT_EQ(FMOSSFileManager::getNewFilePath(*r), inCache("invoice(1).pdf"));
    ASSERT_TRUE(writeFile(inCache("invoice(1).pdf"), "other too"));
    EXPECT_EQ(FMOSSFileManager::getNewFilePath(*r), inCache("invoice(2).pdf"));
    ASSERT_TRUE(writeFile(inCache("invoice(1).pdf"), mine));
    // invoice.pdf still holds other content, so the search moves on to (1), whose MD5 equals the
    // record's. It stops there, although (2) is free.
    EXPECT_EQ(FMOSSFileManager::getNewFilePath(*r), inCache("invoice(1).pdf")) << "same MD5: reused";

    // The (7) is stripped before the search and is not counted on from: invoice.pdf is taken, (1)
    // has just been removed, so (1) is the answer and not (7) or (8).
    r->filePath = inCache("invoice(7).pdf");
    QFile::remove(inCache("invoice(1).pdf"));
    EXPECT_EQ(FMOSSFileManager::getNewFilePath(*r), inCache("invoice(1).pdf")) << "numbering starts again";
}

TEST_F(Record, LookupsAreBoundValuesAndPreferTheLiveTask) {
    const QString quoted = "http://h/it's.pdf";
    // Pasted into a quoted SQL literal, this text would close the quote and make the condition
    // true for every row. Two rows are stored below, so such a lookup would find something.
    const QString injection = "http://h/x' OR '1'='1";
    auto a = FMOSSFileInfo::initWithURL(quoted, inCache("its.pdf"), "");
    auto b = FMOSSFileInfo::initWithURL("http://h/b.pdf", inCache("b.pdf"), "");
    ASSERT_TRUE(a->FDB_write());
    ASSERT_TRUE(b->FDB_write());
    auto found = FMOSSFileManager::readWithURL(quoted, QString(), QString());
    ASSERT_TRUE(found) << "a quote in the URL is just a character";
    EXPECT_EQ(found->infoId, a->infoId);
    EXPECT_FALSE(FMOSSFileManager::readWithURL(injection, QString(), QString())) << "SQL text in a value matches nothing";
    EXPECT_FALSE(FMOSSFileManager::readWithURL(QString(), QString(), QString()));
    // The path alone finds the record: the MD5 given here differs from the empty one the record
    // was created with.
    auto byPath = FMOSSFileManager::readWithURL(QString(), inCache("b.pdf"), "ignored-md5");
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath->infoId, b->infoId);

    // Found by URL even when its file has gone; a live task comes first.
    auto task = FMOSSFileTask::initWithURL("http://h/b.pdf", QString(), QString());
    ASSERT_TRUE(task);
    // The task takes over the stored record, id included, instead of creating a new one.
    EXPECT_EQ(task->fileInfo()->infoId, b->infoId);
    EXPECT_EQ(FMOSSFileManager::taskWithURL("http://h/b.pdf", QString(), QString()), task);
    EXPECT_EQ(FMOSSFileTask::initWithURL("http://h/b.pdf", QString(), QString()), task) << "one live task per file";
}
