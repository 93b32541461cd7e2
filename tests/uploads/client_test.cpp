// The object-storage client against the test object store.
#include "UploadsFixture.h"

#include "files/oss/FMObjectStoreClient.h"

#include <QBuffer>
#include <QImage>

using namespace uploads_test;

namespace {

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
        put->objectKey = QString("dir/obj %1.txt").arg(++n); // a space and a slash in the key
        put->uploadingData = "hello object store";
        put->contentMd5 = c.contentMd5;
        Outcome out;
        client->putObject(put, out.block());
        ASSERT_TRUE(waitFor([&] { return out.done; }));
        if (c.status == 0) {
            EXPECT_FALSE(out.error);
            EXPECT_EQ(store.object("b", put->objectKey), "hello object store");
        } else {
            ASSERT_TRUE(out.error);
            EXPECT_EQ(out.error->domain, kFMObjectStoreServerErrorDomain);
            EXPECT_EQ(out.error->code, c.status);
            EXPECT_EQ(out.error->serverMessage, c.storeCode);
            EXPECT_FALSE(store.hasObject("b", put->objectKey));
        }
    }
    // Every request carried its Content-MD5 and the security token header.
    for (const auto& r : store.requests()) {
        EXPECT_FALSE(r.header("content-md5").isEmpty());
        EXPECT_TRUE(r.header("authorization").startsWith("OSS "));
    }
}

TEST_F(UploadsTest, APutFromAFileStreamsItAndACancelAnswersCodeFive) {
    const auto c = store.issueCredential();
    const FMObjectStoreCredential credential{c.accessKeyId, c.accessKeySecret, c.securityToken, c.expiration};
    auto client = std::make_shared<FMObjectStoreClient>(store.endpoint(), [credential] { return credential; });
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
    store.holdPartsAfter(1);
    auto request = std::make_shared<FMResumableUploadRequest>();
    request->bucketName = "b";
    request->objectKey = "grow.bin";
    request->uploadingFile = inCache("grow.bin");
    request->recordDirectoryPath = records;
    request->deleteUploadIdOnCancelling = false;
    Outcome first;
    client->resumableUpload(request, first.block());
    ASSERT_TRUE(waitFor([&] { return store.heldParts() >= 1; }));
    request->cancel();
    ASSERT_TRUE(first.done);
    EXPECT_EQ(first.error->code, FMObjectStoreError::kCancelled);
    store.releaseHeldParts();
    EXPECT_EQ(QDir(records).entryList({"*.upload"}).size(), 1);

    // The file changed: the record is dropped with code 8, and the next start begins anew.
    const QByteArray grown = pattern(2500 * 1024, 9);
    writeFile(inCache("grow.bin"), grown);
    Outcome second;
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
    EXPECT_EQ(sent, (QList<int>{1, 2, 3}));
    EXPECT_EQ(store.objectMd5("b", "grow.bin"), md5Hex(grown));
}
