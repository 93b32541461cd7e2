// The object-storage client against the test object store.
#include "UploadsFixture.h"

#include "files/oss/FMObjectStoreClient.h"

#include <QBuffer>
#include <QImage>

using namespace uploads_test;

namespace {

// Collects the answer of one request. The block captures this, so the Outcome must stay in place
// until the answer has come. Each answer sets done and overwrites error, so a test can clear done
// to notice a second one; done with a null error means success.
struct Outcome {
    bool done = false;
    std::shared_ptr<FMError> error;
    FMObjectStoreContinuation block() {
        return [this](const std::shared_ptr<FMError>& e) {
            done = true;
            error = e;
        };
    }
};

// A picture in one colour is enough, because only its dimensions are checked. The buffer has to be
// open for writing before QImage can encode into it.
QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

} // namespace

TEST_F(UploadsTest, TheStoreTakesOnlyCorrectlySignedRequestsWithTheirDigest) {
    const auto good = store.issueCredential();
    // A negative lifetime gives a credential that has already run out. Its id, secret and token
    // match each other, so the expiry is the only thing left for the store to refuse.
    const auto expired = store.issueCredential(-1000);
    const struct {
        const char* name;
        FMObjectStoreCredential credential;
        QByteArray contentMd5; // empty: the client computes it
        int status;            // 0: stored
        QString storeCode;
    } cases[] = {
        {"signed", {good.accessKeyId, good.accessKeySecret, good.securityToken, good.expiration}, {}, 0, {}},
        {"wrong secret", {good.accessKeyId, "not-the-secret", good.securityToken, good.expiration}, {}, 403, "SignatureDoesNotMatch"},
        {"unknown key", {"STS.nobody", good.accessKeySecret, good.securityToken, good.expiration}, {}, 403, "InvalidAccessKeyId"},
        {"wrong token", {good.accessKeyId, good.accessKeySecret, "other", good.expiration}, {}, 403, "InvalidSecurityToken"},
        {"expired", {expired.accessKeyId, expired.accessKeySecret, expired.securityToken, expired.expiration}, {}, 403,
         "SecurityTokenExpired"},
        {"wrong digest", {good.accessKeyId, good.accessKeySecret, good.securityToken, good.expiration},
         QCryptographicHash::hash("other", QCryptographicHash::Md5).toBase64(), 400, "InvalidDigest"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<FMObjectStoreClient>(store.endpoint(), [c] { return c.credential; });
        auto put = std::make_shared<FMPutObjectRequest>();
        put->bucketName = "b";
        // The counter gives each case its own key. With a shared key, the object stored by the
        // first case would break the check that the refused ones stored nothing.
        put->objectKey = QString("dir/obj %1.txt").arg(++n); // a space and a slash in the key
        put->uploadingData = "hello object store";
        // Only the last case sets this, to the MD5 of other bytes than the body. Its credential is
        // good, so the store must accept the signature and refuse the digest, with 400 and not
        // 403.
        put->contentMd5 = c.contentMd5;
        Outcome out;
        client->putObject(put, out.block());
        ASSERT_TRUE(waitFor([&] { return out.done; }));
        if (c.status == 0) {
            EXPECT_FALSE(out.error);
            EXPECT_EQ(store.object("b", put->objectKey), "hello object store");
        } else {
            ASSERT_TRUE(out.error);
            // A refusal by the store comes in the server domain, with the HTTP status as its code
            // and the store's own code in serverMessage. Failures that the client finds itself use
            // the client domain, as the tests below show.
            EXPECT_EQ(out.error->domain, kFMObjectStoreServerErrorDomain);
            EXPECT_EQ(out.error->code, c.status);
            EXPECT_EQ(out.error->serverMessage, c.storeCode);
            EXPECT_FALSE(store.hasObject("b", put->objectKey));
        }
    }
    // Every request carried its Content-MD5 and the security token header.
    for (const auto& r : store.requests()) {
        // Five of the six cases leave contentMd5 empty, so for those a digest found here was
        // computed by the client.
        EXPECT_FALSE(r.header("content-md5").isEmpty());
        EXPECT_TRUE(r.header("authorization").startsWith("OSS "));
    }
}

TEST_F(UploadsTest, APutFromAFileStreamsItAndACancelAnswersCodeFive) {
    const auto c = store.issueCredential();
    const FMObjectStoreCredential credential{c.accessKeyId, c.accessKeySecret, c.securityToken, c.expiration};
    auto client = std::make_shared<FMObjectStoreClient>(store.endpoint(), [credential] { return credential; });
    // 2,097,155 bytes: the extra three keep the length off a power-of-two boundary, so sending
    // only full blocks would lose the tail and change the digest.
    const QByteArray bytes = pattern(2 * 1024 * 1024 + 3, 5);
    writeFile(inCache("put.bin"), bytes);
    auto put = std::make_shared<FMPutObjectRequest>();
    put->bucketName = "b";
    put->objectKey = "put.bin";
    put->uploadingFile = inCache("put.bin");
    qint64 lastSent = 0;
    put->uploadProgress = [&](qint64, qint64 sent, qint64 total) {
        EXPECT_EQ(total, bytes.size());
        lastSent = sent;
    };
    Outcome out;
    client->putObject(put, out.block());
    ASSERT_TRUE(waitFor([&] { return out.done; }));
    EXPECT_FALSE(out.error);
    EXPECT_EQ(lastSent, bytes.size());
    EXPECT_EQ(store.objectMd5("b", "put.bin"), md5Hex(bytes));

    // A copy, so the finished request keeps its state, while the copy still names the file and
    // carries the progress block. The cancel comes before putObject, which must then answer within
    // the call: done is checked without a wait.
    auto cancelled = std::make_shared<FMPutObjectRequest>(*put);
    cancelled->objectKey = "never.bin";
    cancelled->cancel();
    Outcome none;
    client->putObject(cancelled, none.block());
    ASSERT_TRUE(none.done);
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->code, FMObjectStoreError::kCancelled);
    EXPECT_EQ(none.error->domain, kFMObjectStoreClientErrorDomain);
}

TEST_F(UploadsTest, ImagePersistStoresAResizedCopy) {
    const auto c = store.issueCredential();
    const FMObjectStoreCredential credential{c.accessKeyId, c.accessKeySecret, c.securityToken, c.expiration};
    auto client = std::make_shared<FMObjectStoreClient>(store.endpoint(), [credential] { return credential; });
    store.putObjectDirect("b", "o/pic", png(400, 200));
    auto persist = std::make_shared<FMImagePersistRequest>();
    persist->fromBucket = "b";
    persist->fromObject = "o/pic";
    persist->toBucket = "b";
    persist->toObject = "t/pic";
    // With only the width given, the height follows the source's ratio: 400 x 200 at width 100
    // becomes 100 x 50.
    persist->action = "image/resize,w_100";
    Outcome out;
    client->imagePersist(persist, out.block());
    ASSERT_TRUE(waitFor([&] { return out.done; }));
    EXPECT_FALSE(out.error);
    const QImage thumb = QImage::fromData(store.object("b", "t/pic"));
    EXPECT_EQ(thumb.size(), QSize(100, 50));

    // A source that is no image is refused and nothing is stored.
    store.putObjectDirect("b", "o/text", "plain text");
    persist->fromObject = "o/text";
    persist->toObject = "t/text";
    Outcome refused;
    client->imagePersist(persist, refused.block());
    ASSERT_TRUE(waitFor([&] { return refused.done; }));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, 400);
    EXPECT_FALSE(store.hasObject("b", "t/text"));
}

TEST_F(UploadsTest, AResumableRecordThatNoLongerFitsTheFileAnswersCodeEight) {
    const auto c = store.issueCredential();
    const FMObjectStoreCredential credential{c.accessKeyId, c.accessKeySecret, c.securityToken, c.expiration};
    auto client = std::make_shared<FMObjectStoreClient>(store.endpoint(), [credential] { return credential; });
    const QString records = QDir(tempHome().root).filePath("records-" + userId);
    writeFile(inCache("grow.bin"), pattern(1500 * 1024, 8));
    // One part is let through and later ones are held, so the upload stops midway with a record on
    // disk.
    store.holdPartsAfter(1);
    auto request = std::make_shared<FMResumableUploadRequest>();
    request->bucketName = "b";
    request->objectKey = "grow.bin";
    request->uploadingFile = inCache("grow.bin");
    request->recordDirectoryPath = records;
    // Cancelling must leave the multipart upload at the store, as a record is of use only while
    // the upload it names exists.
    request->deleteUploadIdOnCancelling = false;
    Outcome first;
    client->resumableUpload(request, first.block());
    ASSERT_TRUE(waitFor([&] { return store.heldParts() >= 1; }));
    request->cancel();
    // No wait here: cancel has to deliver the answer before it returns.
    ASSERT_TRUE(first.done);
    EXPECT_EQ(first.error->code, FMObjectStoreError::kCancelled);
    store.releaseHeldParts();
    EXPECT_EQ(QDir(records).entryList({"*.upload"}).size(), 1);

    // The file changed: the record is dropped with code 8, and the next start begins anew.
    const QByteArray grown = pattern(2500 * 1024, 9);
    writeFile(inCache("grow.bin"), grown);
    Outcome second;
    // The request cancelled above is started again. Its old cancellation must not carry over,
    // since the answer expected here is code 8 and not code 5.
    client->resumableUpload(request, second.block());
    ASSERT_TRUE(waitFor([&] { return second.done; }));
    ASSERT_TRUE(second.error);
    EXPECT_EQ(second.error->code, FMObjectStoreError::kRecordUnusable);
    EXPECT_TRUE(QDir(records).entryList({"*.upload"}).isEmpty());
    Outcome third;
    client->resumableUpload(request, third.block());
    ASSERT_TRUE(waitFor([&] { return third.done; }, 20000));
    EXPECT_FALSE(third.error);
    QList<int> sent = request->sentParts;
    std::sort(sent.begin(), sent.end());
    // The grown file of 2,560,000 bytes makes three parts at the default part size. All three must
    // be sent, because nothing stored for the old contents may count towards the new file.
    EXPECT_EQ(sent, (QList<int>{1, 2, 3}));
    EXPECT_EQ(store.objectMd5("b", "grow.bin"), md5Hex(grown));
}

TEST_F(UploadsTest, AFileThatChangesUnderARunningUploadFailsWithCodeThreeAndIsNotCompleted) {
    const auto c = store.issueCredential();
    const FMObjectStoreCredential credential{c.accessKeyId, c.accessKeySecret, c.securityToken, c.expiration};
    auto client = std::make_shared<FMObjectStoreClient>(store.endpoint(), [credential] { return credential; });
    const qint64 part = 64 * 1024;
    // Parts are read once the store has answered the initiation, so changing
    // the file right after the start lands between the size check and the reads.
    const struct {
        const char* name;
        // The file starts with six parts of 65,536 bytes. Keeping 98,304 bytes cuts through the
        // middle of part 2. Keeping 327,690 leaves ten bytes of part 6, so parts 1 to 5 can still
        // be read whole and only the last one shows the change.
        qint64 keep; // bytes left in the file; -1: the file is removed
    } cases[] = {
        {"emptied", 0},
        {"cut inside the second part", part + part / 2},
        {"cut inside the last part", 5 * part + 10},
        {"removed", -1},
    };
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = inCache(QString("shrink-%1.bin").arg(++n));
        const QByteArray bytes = pattern(int(6 * part), n);
        ASSERT_TRUE(writeFile(path, bytes));
        auto request = std::make_shared<FMResumableUploadRequest>();
        request->bucketName = "b";
        request->objectKey = QString("shrink/%1").arg(n);
        request->uploadingFile = path;
        request->partSize = part;
        request->deleteUploadIdOnCancelling = false;
        int calls = 0;
        std::shared_ptr<FMError> error;
        // Counts the answers, which Outcome does not do: several parts may fail at about the same
        // time, and the caller must still hear of it only once.
        client->resumableUpload(request, [&](const std::shared_ptr<FMError>& e) {
            ++calls;
            error = e;
        });
        if (k.keep < 0) {
            ASSERT_TRUE(QFile::remove(path));
        } else {
            QFile f(path);
            // Opened for reading as well, because WriteOnly alone would empty the file before the
            // resize.
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.resize(k.keep));
        }
        ASSERT_TRUE(waitFor([&] { return calls > 0; }));
        ASSERT_TRUE(drained()); // late parts and answers must not call again
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, kFMObjectStoreClientErrorDomain);
        EXPECT_EQ(error->code, FMObjectStoreError::kFileError);
        // The completion must not be sent once a part is lost, or the store would join the parts
        // it has into a damaged object.
        EXPECT_FALSE(store.hasObject("b", request->objectKey));
        // Whatever reached the store before the failure was a whole, intact part.
        for (const auto& r : partsOf(store.requests()))
            EXPECT_EQ(r.bodySize, part);
    }
}

TEST_F(UploadsTest, ThreePartsTravelAtOnceAndACancelStopsTheRestBeforeTheyAreSent) {
    const auto c = store.issueCredential();
    const FMObjectStoreCredential credential{c.accessKeyId, c.accessKeySecret, c.securityToken, c.expiration};
    auto client = std::make_shared<FMObjectStoreClient>(store.endpoint(), [credential] { return credential; });
    const qint64 part = 64 * 1024;
    // Ten full parts and 7 bytes make 11 parts, well over the three that may travel together.
    ASSERT_TRUE(writeFile(inCache("window.bin"), pattern(int(10 * part + 7), 3)));
    store.holdPartsAfter(0); // every part waits at the store
    auto request = std::make_shared<FMResumableUploadRequest>();
    request->bucketName = "b";
    request->objectKey = "window.bin";
    request->uploadingFile = inCache("window.bin");
    request->partSize = part;
    request->deleteUploadIdOnCancelling = false;
    int calls = 0;
    std::shared_ptr<FMError> error;
    client->resumableUpload(request, [&](const std::shared_ptr<FMError>& e) {
        ++calls;
        error = e;
    });
    ASSERT_TRUE(waitFor([&] { return store.heldParts() == 3; }));
    // Gives a fourth part the chance to arrive. The wait above would also succeed in the moment
    // before a fourth one came in.
    ASSERT_TRUE(drained()); // the parts read ahead meanwhile stay at the client
    EXPECT_EQ(store.heldParts(), 3);
    request->cancel();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, FMObjectStoreError::kCancelled);
    // The held parts are let go only now, so their late answers meet a cancelled upload. They must
    // neither start part 4 nor call the block again.
    store.releaseHeldParts();
    ASSERT_TRUE(drained());
    // The part check that follows passes false for okOnly, so it also counts parts that the store
    // did not answer with 200; one sent and then dropped would still show.
    EXPECT_EQ(calls, 1);
    // Only the three parts already travelling ever reached the store.
    EXPECT_EQ(partNumbers(partsOf(store.requests(), false)), (QList<int>{1, 2, 3}));
    EXPECT_FALSE(store.hasObject("b", "window.bin"));
}

TEST_F(UploadsTest, ARequestCancelledAsSoonAsItIsMadeNeverReachesTheStore) {
    const auto c = store.issueCredential();
    const FMObjectStoreCredential credential{c.accessKeyId, c.accessKeySecret, c.securityToken, c.expiration};
    auto client = std::make_shared<FMObjectStoreClient>(store.endpoint(), [credential] { return credential; });
    ASSERT_TRUE(writeFile(inCache("soon.bin"), pattern(300 * 1024, 8)));
    store.putObjectDirect("b", "photo.png", png(40, 20));
    const struct {
        const char* name;
        // Makes and starts one request and returns it as the base type, so that one loop can
        // cancel all four kinds. The Outcome comes in by reference because the block keeps
        // pointing at it.
        std::function<std::shared_ptr<FMObjectStoreRequest>(Outcome&)> start;
    } cases[] = {
        {"put from bytes",
         [&](Outcome& out) {
             auto put = std::make_shared<FMPutObjectRequest>();
             put->bucketName = "b";
             put->objectKey = "bytes.bin";
             put->uploadingData = pattern(300 * 1024, 9);
             client->putObject(put, out.block());
             return put;
         }},
        {"put from a file",
         [&](Outcome& out) {
             auto put = std::make_shared<FMPutObjectRequest>();
             put->bucketName = "b";
             put->objectKey = "file.bin";
             put->uploadingFile = inCache("soon.bin");
             client->putObject(put, out.block());
             return put;
         }},
        {"multipart upload",
         [&](Outcome& out) {
             auto up = std::make_shared<FMResumableUploadRequest>();
             up->bucketName = "b";
             up->objectKey = "multi.bin";
             up->uploadingFile = inCache("soon.bin");
             // 300 KiB in parts of 100 KiB is a true multipart upload of three parts, which needs
             // an initiation before the first part can go.
             up->partSize = 100 * 1024;
             up->deleteUploadIdOnCancelling = false;
             client->resumableUpload(up, out.block());
             return up;
         }},
        {"image persist",
         [&](Outcome& out) {
             auto persist = std::make_shared<FMImagePersistRequest>();
             persist->fromBucket = "b";
             persist->fromObject = "photo.png";
             persist->toObject = "small.png";
             persist->action = "image/resize,w_10";
             client->imagePersist(persist, out.block());
             return persist;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets what earlier cases sent, so that an empty list speaks for this case alone.
        store.clearRequests();
        Outcome out;
        auto request = c.start(out);
        request->cancel(); // before the event loop ever turns
        // Accepts an answer given inside cancel as well as one that comes later through the event
        // loop.
        ASSERT_TRUE(waitFor([&] { return out.done; }));
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code, FMObjectStoreError::kCancelled);
        // Cleared so that a second answer would set it again during the drain.
        out.done = false;
        ASSERT_TRUE(drained());
        EXPECT_FALSE(out.done); // answered once
        EXPECT_TRUE(store.requests().isEmpty()) << store.requests().size() << " request(s) reached the store";
        EXPECT_TRUE(store.uploadIds().isEmpty());
        for (const char* key : {"bytes.bin", "file.bin", "multi.bin", "small.png"}) EXPECT_FALSE(store.hasObject("b", key)) << key;
    }
}

TEST_F(UploadsTest, AStoreServingEachConnectionOnItsOwnThreadHoldsPartsAndKeepsTheObjectWhole) {
    quibtest::TestObjectStore threaded;
    threaded.setConnectionThreads(3);
    ASSERT_TRUE(threaded.start());
    const auto c = threaded.issueCredential();
    const FMObjectStoreCredential credential{c.accessKeyId, c.accessKeySecret, c.securityToken, c.expiration};
    auto client = std::make_shared<FMObjectStoreClient>(threaded.endpoint(), [credential] { return credential; });
    const qint64 part = 64 * 1024;
    // Nine full parts and 11 bytes make 10 parts.
    const QByteArray bytes = pattern(int(9 * part + 11), 12);
    ASSERT_TRUE(writeFile(inCache("threads.bin"), bytes));
    threaded.holdPartsAfter(0);
    auto request = std::make_shared<FMResumableUploadRequest>();
    request->bucketName = "b";
    request->objectKey = "threads.bin";
    request->uploadingFile = inCache("threads.bin");
    request->partSize = part;
    Outcome out;
    client->resumableUpload(request, out.block());
    ASSERT_TRUE(waitFor([&] { return threaded.heldParts() == 3; }));
    ASSERT_TRUE(drained());
    EXPECT_EQ(threaded.heldParts(), 3);
    EXPECT_FALSE(out.done);
    threaded.releaseHeldParts(); // answered on the threads that hold them
    ASSERT_TRUE(waitFor([&] { return out.done; }, 20000));
    EXPECT_FALSE(out.error);
    // The numbers are sorted but not made unique, so a part sent twice would show up here as well
    // as one left out.
    EXPECT_EQ(partNumbers(partsOf(threaded.requests(), false)), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(threaded.objectMd5("b", "threads.bin"), md5Hex(bytes));
}

TEST_F(UploadsTest, AResumedUploadReadsEveryPageOfStoredPartsAndCompletesWithTheStoresEtags) {
    const auto c = store.issueCredential();
    const FMObjectStoreCredential credential{c.accessKeyId, c.accessKeySecret, c.securityToken, c.expiration};
    auto client = std::make_shared<FMObjectStoreClient>(store.endpoint(), [credential] { return credential; });
    const qint64 part = 64 * 1024;
    // Seven full parts and 11 bytes make 8 parts, of which the first run gets at least five
    // stored.
    const QByteArray bytes = pattern(int(7 * part + 11), 4);
    ASSERT_TRUE(writeFile(inCache("paged.bin"), bytes));
    // Five stored parts at two a page come as 1 and 2, 3 and 4, then 5. A client that read just
    // the first page would send 3, 4 and 5 again.
    store.setListPageSize(2);
    store.holdPartsAfter(5);
    auto request = std::make_shared<FMResumableUploadRequest>();
    request->bucketName = "b";
    request->objectKey = "paged.bin";
    request->uploadingFile = inCache("paged.bin");
    request->partSize = part;
    request->recordDirectoryPath = QDir(tempHome().root).filePath("records-paged-" + userId);
    request->deleteUploadIdOnCancelling = false;
    Outcome first;
    client->resumableUpload(request, first.block());
    ASSERT_TRUE(waitFor([&] {
        const QStringList ids = store.uploadIds();
        return !ids.isEmpty() && store.storedParts(ids.first()) == QList<int>{1, 2, 3, 4, 5} && store.heldParts() >= 1;
    }));
    // Taken before the cancel, because the wait below compares against them: the open connections
    // must fall by at least the number of held parts. Releasing earlier could let the store keep
    // parts whose sender it does not yet know to be gone.
    const int held = store.heldParts(), open = openConnections(store);
    request->cancel();
    ASSERT_TRUE(first.done);
    // The store sees the held parts' connections go before it lets them on.
    ASSERT_TRUE(waitFor([&] { return openConnections(store) <= open - held; }));
    store.releaseHeldParts();
    ASSERT_TRUE(drained());
    const QList<int> stored = store.storedParts(store.uploadIds().first());
    ASSERT_EQ(stored.mid(0, 5), (QList<int>{1, 2, 3, 4, 5}));
    QList<int> missing;
    // Built from what the store really holds and not assumed to be 6, 7 and 8, so the expectation
    // stays right if a held part was stored after all.
    for (int n = 1; n <= 8; ++n)
        if (!stored.contains(n)) missing << n;
    store.clearRequests();

    // The stored parts come in three pages; the rest are sent and the
    // completion names every part by the ETag the store gave (upper-case hex).
    Outcome second;
    client->resumableUpload(request, second.block());
    ASSERT_TRUE(waitFor([&] { return second.done; }, 20000));
    EXPECT_FALSE(second.error) << (second.error ? second.error->localizedDescription.toStdString() : "");
    // sentParts has to start afresh in each run; parts left in it from the first run would make
    // the comparison with missing fail.
    QList<int> sent = request->sentParts;
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, missing) << "stored parts on later pages were sent again";
    QStringList markers;
    for (const auto& r : store.requests())
        if (r.method == "GET" && r.query.contains("uploadId")) markers << r.query.value("part-number-marker", "-");
    // The first listing request has no marker, shown as a dash; each later one names the last part
    // of the page before it.
    EXPECT_EQ(markers, (QStringList{"-", "2", "4"}));
    EXPECT_EQ(store.objectMd5("b", "paged.bin"), md5Hex(bytes));
}

TEST_F(UploadsTest, RequestsGoToTheEndpointsSchemeOrHttpsAndCarryTheServersTime) {
    const struct {
        QString endpoint;
        // An IP address keeps the bucket in the path, since it cannot carry a subdomain, while a
        // host name gets the bucket in front. An endpoint without a scheme becomes https.
        const char* url;
    } cases[] = {
        {"http://127.0.0.1:9", "http://127.0.0.1:9/b/k"},
        {"127.0.0.1:9", "https://127.0.0.1:9/b/k"},
        {"oss.example.com", "https://b.oss.example.com/k"},
        {"https://oss.example.com", "https://b.oss.example.com/k"},
    };
    for (const auto& c : cases) {
        FMObjectStoreClient client(c.endpoint, [] { return FMObjectStoreCredential{"id", "secret", "token", {}}; });
        // This only builds the request and sends nothing, so the endpoints need not exist.
        const QNetworkRequest r = client.makeRequest({"GET", "b", "k", {}, {}, {}, {}});
        EXPECT_EQ(r.url().toString(), QString::fromLatin1(c.url)) << c.endpoint.toStdString();
    }

    // A store whose clock is two hours ahead of this machine's takes requests
    // dated by the offset the account keeps to the server's clock.
    const qint64 ahead = 2 * 3600 * 1000;
    store.setClockOffset(ahead);
    const auto s = store.issueCredential();
    const FMObjectStoreCredential credential{s.accessKeyId, s.accessKeySecret, s.securityToken, s.expiration};
    // Made once, before the offset changes, so the offset has to be read when a request is signed
    // and not when the client is made.
    auto client = std::make_shared<FMObjectStoreClient>(store.endpoint(), [credential] { return credential; });
    for (const double offset : {0.0, double(ahead)}) {
        // The first pass dates its request two hours behind the store and is refused; the second
        // adds 7,200,000 milliseconds and agrees with the store's clock.
        signedIn.account.timeDiff = offset;
        auto put = std::make_shared<FMPutObjectRequest>();
        put->bucketName = "b";
        put->objectKey = QStringLiteral("dated-%1").arg(offset);
        put->uploadingData = "dated";
        Outcome out;
        client->putObject(put, out.block());
        ASSERT_TRUE(waitFor([&] { return out.done; }));
        if (offset == 0) {
            ASSERT_TRUE(out.error);
            EXPECT_EQ(out.error->serverMessage, "RequestTimeTooSkewed");
        } else {
            EXPECT_FALSE(out.error);
            EXPECT_TRUE(store.hasObject("b", put->objectKey));
        }
    }
}
