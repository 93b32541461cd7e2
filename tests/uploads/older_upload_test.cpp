// The older facade's message-file upload: MD5 check, then the object storage.
#include "UploadsFixture.h"

#include "files/FMOSSFileNetworking.h"
#include "foundation/JXConstant.h"
#include "http/JXConnection.h"
#include "http/JXServerResult.h"
#include "storage/JXUserObject.h"
#include "storage/FMAccountProfile.h"

#include <QBuffer>
#include <QImage>

using namespace uploads_test;

namespace {

// Runs the older uploadFile call end to end and reads the outcome through a counting receiver. A
// file whose MD5 the server knows is answered with the stored address; otherwise upload
// information is fetched, the bytes go to the object store and a record is saved. The fixture
// installs the uploader function on the shared JXServer before each test. Receivers live on the
// test's stack and are passed as raw pointers, so each test waits for done() before its receiver
// goes out of scope.
struct Receiver : JXServerResult {
    int successes = 0;
    int errors = 0;
    QVariantMap dict;
    FMError error;
    void didServerResultSucces(const Request&, const std::optional<QVariantMap>& d, const std::optional<QVariantList>&) override {
        ++successes;
        // A success without a dictionary leaves an empty map, so the later lookups fail their
        // comparisons instead of reading a missing value.
        dict = d.value_or(QVariantMap());
    }
    std::optional<int> didServerConnectError(const Request&, const FMError& e) override {
        ++errors;
        error = e;
        return 0;
    }
    // True on either outcome, so a failed upload ends the wait at once and the counters then tell
    // which it was.
    bool done() const { return successes + errors > 0; }
};

// Encodes a real image, since the thumbnail case needs bytes that can be decoded and scaled.
QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

class OlderUpload : public UploadsTest {
protected:
    void SetUp() override {
        UploadsTest::SetUp();
        // As the account session installs it.
        JXServer::sharedInstance()->setOssUploader(&FMOSSFileNetworking::updateOssWithConnection);
        FMAccountProfile::current()->setValue("userId", userId);
    }
    // Expected alert texts go through the same lookup as the app's strings, so they are not tied
    // to one language.
    QString L(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }
};

} // namespace

TEST_F(OlderUpload, AFileTheServerHasIsNotUploadedAgain) {
    const QByteArray bytes = "voice bytes";
    const QString path = outside("voice.amr", bytes);
    // The match is by content, not by name: the local file is voice.amr and the known address ends
    // in known.amr.
    service->knownFiles.insert(md5Hex(bytes), "http://files.example/known.amr");
    Receiver receiver;
    JXServer::sharedInstance()->uploadFile(path, "file", &receiver);
    ASSERT_TRUE(waitFor([&] { return receiver.done(); }));
    EXPECT_EQ(receiver.successes, 1);
    EXPECT_EQ(receiver.dict.value("resultObject").toString(), "http://files.example/known.amr");
    // No store traffic and no upload information request together show that the call ended at the
    // MD5 check.
    EXPECT_TRUE(store.requests().isEmpty());
    EXPECT_EQ(service->uploadInfoRequests, 0);
}

TEST_F(OlderUpload, AFileIsStoredAndAnsweredLikeTheUploadServlet) {
    const struct {
        const char* name;
        QString file;
        QByteArray bytes;
        QString thumbDirectory;
    } cases[] = {
        {"no thumbnail", "my voice.amr", pattern(1500 * 1024, 2), {}},
        {"thumbnail", "pic.png", png(300, 600), "thumb/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->thumbDirectory = c.thumbDirectory;
        // Cleared for each case, or the wait for a saved record further down would be met by the
        // previous case's entry.
        service->savedRecords.clear();
        const QString path = outside(c.file, c.bytes);
        Receiver receiver;
        JXServer::sharedInstance()->uploadFile(path, "file", &receiver);
        ASSERT_TRUE(waitFor([&] { return receiver.done(); }, 20000));
        ASSERT_EQ(receiver.successes, 1) << receiver.error.localizedDescription.toStdString();
        // The object is named after the percent-encoded file name.
        const QString name = QString::fromLatin1(QUrl::toPercentEncoding(c.file));
        // For "my voice.amr" the key ends in my%20voice.amr, with the percent sign as a literal
        // part of the object name.
        const QString key = service->directory + name;
        EXPECT_EQ(api.lastRequest("config/getUploadInfo")->param("fileName"), name);
        EXPECT_EQ(store.objectMd5(service->bucket, key), md5Hex(c.bytes));
        const QString url = service->downloadBase() + key;
        EXPECT_EQ(receiver.dict.value("resultObject").toString(), url);
        // The same single entry is expected under all four kinds, whatever the file is; it carries
        // the plain file name, not the encoded one.
        for (const char* kind : {"images", "audios", "videos", "others"}) {
            const QVariantList list = receiver.dict.value(kind).toList();
            ASSERT_EQ(list.size(), 1) << kind;
            const QVariantMap e = list.first().toMap();
            EXPECT_EQ(e.value("oFileName").toString(), c.file);
            EXPECT_EQ(e.value("oUrl").toString(), url);
            EXPECT_EQ(e.value("status").toString(), "1");
            EXPECT_EQ(e.contains("tUrl"), !c.thumbDirectory.isEmpty());
        }
        // Waited for separately, because the receiver may be answered before the record reaches
        // the service.
        ASSERT_TRUE(waitFor([&] { return !service->savedRecords.isEmpty(); }));
        const QJsonObject saved = service->savedRecords.last();
        EXPECT_EQ(saved.value("fileName").toString(), name);
        EXPECT_EQ(saved.value("md5Code").toString(), md5Hex(c.bytes));
        EXPECT_EQ(saved.value("maxUrl").toString(), url);
        if (c.thumbDirectory.isEmpty()) {
            EXPECT_FALSE(saved.contains("minUrl"));
        } else {
            const QString thumbKey = c.thumbDirectory + name;
            EXPECT_EQ(saved.value("minUrl").toString(), service->downloadBase() + thumbKey);
            // The 300 by 600 source comes back 100 wide, so the stored thumbnail is a scaled image
            // and not a copy of the original.
            EXPECT_EQ(QImage::fromData(store.object(service->bucket, thumbKey)).width(), 100);
        }
    }
    EXPECT_FALSE(ui.events.join(',').contains(L("上传失败")));
}

TEST_F(OlderUpload, FailuresReachTheReceiverAndOnlyStoreFailuresAlert) {
    // The first case fails before anything goes to the store and expects no alert; in the second
    // the store's status 500 becomes the error code and the user is alerted.
    const struct {
        const char* name;
        std::function<void()> script;
        QString domain;
        qint64 code;
        bool alert;
    } cases[] = {
        {"upload information refused", [this] { api.queueReply("config/getUploadInfo", quibtest::CannedReply::error(0)); },
         "获取上传配置失败", FMOSSFileNetworking::kErrorUploadInfo, false},
        {"store refuses a part", [this] { store.failParts(1, 500); }, kFMObjectStoreServerErrorDomain, 500, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An alert left from an earlier case would otherwise count for this one.
        ui.events.clear();
        c.script();
        ++n;
        // The number changes both the name and the pattern seed (91, then 92), so each case
        // uploads a new file with its own content.
        const QString path = outside(QString("fail%1.bin").arg(n), pattern(100 * 1024, 90 + n));
        Receiver receiver;
        JXServer::sharedInstance()->uploadFile(path, "file", &receiver);
        ASSERT_TRUE(waitFor([&] { return receiver.done(); }, 20000));
        EXPECT_EQ(receiver.errors, 1);
        EXPECT_EQ(receiver.error.domain, c.domain);
        EXPECT_EQ(receiver.error.code, c.code);
        // Compared as a bool, so an unexpected alert fails the case just as a missing one does.
        EXPECT_EQ(ui.events.contains("showAlert:" + L("上传失败")), c.alert) << ui.events.join(',').toStdString();
    }
}
