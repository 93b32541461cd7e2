// A group shared file the user uploads: after the upload (through the upload
// seam) it is registered with the group ("room/add/share") on the test API
// server's room service; a file the user did not choose is never uploaded.
#include "support/ReportsShown.h"
#include "MediaFixture.h"
#include "http/HttpFixture.h"

#include "api/TestRoomService.h"
#include "files/FMFileHelpers.h"
#include "files/FMFileServer.h"
#include "files/FMTransferUploader.h"
#include "foundation/FMDispatch.h"
#include "foundation/FMNotification.h"
#include "storage/FDBServer.h"
#include "storage/FMSharedFileModel.h"

#include <QJsonObject>

using namespace media_test;

namespace {

// Follows a group's shared file from its local placeholder to its registration on the test API
// server, with the transfer itself replaced. The uploader reports success through the main queue,
// the resulting address is sent to the room service, and the changed list is announced. The
// fixture signs in on both sides with the same token, user and key. Whether a file gets an upload
// task at all depends on its path having been allowed as an upload source, so that list is emptied
// before and after each test.
struct InstantUploader : FMTransferUploader {
    int starts = 0;
    void prepareUpload(FMOSSFileTask&, Done done) override { FMDispatch::mainAsync([done] { done(nullptr); }); }
    void startUpload(FMOSSFileTask& task) override {
        ++starts;
        auto weak = task.weak_from_this();
        // Finishing is queued, so it arrives after startUpload has returned, as with a real
        // transfer. The weak reference lets the task go away in between; then nothing is reported.
        FMDispatch::mainAsync([weak] {
            if (auto t = weak.lock()) t->uploadFinished("http://files.test/g/" + t->record().fileName(), nullptr);
        });
    }
    void cancelUpload(FMOSSFileTask&) override {}
};

class SharedFileFront : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        ASSERT_TRUE(api.start());
        api.setApiKey(FMRequestSigning::clientApiKey());
        versionManage::sharedInstance()->didReceive(QVariantMap{{"apiUrl", api.apiBaseUrl()}});
        JXSessionSecrets::setUseKeychain(false);
        JXServer::sharedInstance()->destroyInstance();
        // Fetched after destroyInstance, so the token, user and key go to the fresh instance.
        auto s = JXServer::sharedInstance();
        s->setAccessToken("tok-media");
        s->signingContext().setUserId(userId);
        // The client holds the key as base64 and the server session gets the raw bytes; both must
        // be the same key.
        s->httpKey = QString::fromLatin1(QByteArray("0123456789abcdef").toBase64());
        api.addSession("tok-media", userId, "0123456789abcdef");
        FMFileHelpers::clearUploadSources();
    }
    void TearDown() override {
        // peek avoids creating a manager only to destroy it.
        if (auto m = FMSingletonSlot<FMFileServerManager>::peek()) m->destroyInstance();
        JXServer::sharedInstance()->destroyInstance();
        FMFileHelpers::clearUploadSources();
        FilesTest::TearDown();
    }

    quibtest::TestApiServer api;
    quibtest::TestRoomService rooms{api};
    httptest::UiLog ui;
    FMScopedWiring<FMUserInterface> uiWired{&ui};
    quibtest::ReportsShown uiWiredReports;
    InstantUploader uploader;
    FMScopedWiring<FMTransferUploader> uploaderWired{&uploader};
};

} // namespace

TEST_F(SharedFileFront, AnUploadedSharedFileIsRegisteredWithItsGroup) {
    auto& room = rooms.addRoom("Team", userId, {userId});
    const QString source = QDir(cache).filePath("../plan.pdf");
    ASSERT_TRUE(writeFile(source, "the plan"));
    FMFileHelpers::allowUploadSource(source);

    int announced = 0;
    FMSubscription s = FMNotification::sharedInstance()->sharedFileListDidChangeNotify().subscribe(
        [&](const QVariant& v) { announced += v.toString() == room.id; });
    FMSharedFileModel file;
    file.shareId = "placeholder";
    file.roomId = room.id;
    file.name = "plan.pdf";
    file.size = 8;
    file.type = 5;
    file.filePath = source;
    file.isPrepareUpload = true;
    ASSERT_TRUE(file.FDB_insert());

    auto front = FMFileServer::initWithSharedFile(file);
    ASSERT_TRUE(front->ossTask());
    front->resume();
    // Waits for both, since the server has the file before the second announcement comes.
    ASSERT_TRUE(waitFor([&] { return room.files.size() == 1 && announced >= 2; }, 10000));
    const auto add = api.lastRequest("room/add/share");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->param("roomId"), room.id);
    EXPECT_EQ(add->param("name"), "plan.pdf");
    EXPECT_TRUE(add->param("url").startsWith("http://files.test/g/")) << add->param("url");
    EXPECT_EQ(api.requestsFor("room/add/share").size(), 1);
    EXPECT_EQ(announced, 2) << "once by the completion, once after the list came back";
    const QString serverId = room.files.first().value("shareId").toString();
    // The local row is now found under the server's id, not under "placeholder".
    EXPECT_TRUE(FDBServer::fetchSharedFileFromRoom(room.id, serverId));
    EXPECT_EQ(uploader.starts, 1);

    // A placeholder naming a file the user never chose is not uploaded.
    const QString other = QDir(cache).filePath("../other.pdf");
    ASSERT_TRUE(writeFile(other, "not chosen"));
    FMSharedFileModel stray = file;
    stray.shareId = "stray";
    stray.filePath = other;
    auto none = FMFileServer::initWithSharedFile(stray);
    // A front is still returned for the stray file, but it carries no task to start.
    EXPECT_FALSE(none->ossTask());
}
