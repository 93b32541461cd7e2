// End to end: a file the user picks is sent as an own file message: uploaded
// to the test object store through the object-storage uploader, then sent
// over the test IM server exactly once with its change notification, however
// often the message is shown meanwhile.
#include "uploads/UploadsFixture.h"
#include "media/RecordingDesktop.h"

#include "files/FMFileHelpers.h"
#include "files/FMFileServer.h"
#include "foundation/FMNotification.h"
#include "foundation/FMReachability.h"
#include "im/JXXMPP.h"
#include "im/TestIMServer.h"
#include "storage/JXMessageObject.h"
#include "support/TestIdentity.h"
#include "support/StoredMessage.h"

using namespace uploads_test;

namespace {

class UploadThenSend : public UploadsTest {
protected:
    void SetUp() override {
        UploadsTest::SetUp();
        ASSERT_TRUE(im.start());
        auto config = versionManage::sharedInstance();
        config->setXMPPHost("127.0.0.1");
        config->setXMPPPort(QVariant(int(im.port())));
        config->setXMPPPingTime(30);
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        im.addAccount(userId, "im-token");
        identity = std::make_unique<quibtest::FixedIdentity>(userId, "im-token", "pw");
        session = std::make_shared<JXXMPP>(JXTimerSource::systemSource(), identity.get());
        JXXMPP::setSharedInstance(session);
        session->login();
        ASSERT_TRUE(waitFor([&] { return session->isLogined() == 1; }, 10000)) << "no authentication";
        FMFileHelpers::clearUploadSources();
    }
    void TearDown() override {
        if (auto m = FMSingletonSlot<FMFileServerManager>::peek()) m->destroyInstance();
        session->logout();
        quibtest::waitIdle();
        if (JXXMPP::sharedInstance() == session) JXXMPP::setSharedInstance(nullptr);
        session.reset();
        im.stop();
        FMFileHelpers::clearUploadSources();
        UploadsTest::TearDown();
    }

    // An own file message stored as the chat window stores it: the path in
    // fileName, a local name in content, not uploaded, sending.
    std::shared_ptr<JXMessageObject> storedOwnFile(const QString& path) {
        auto msg = std::make_shared<JXMessageObject>();
        msg->type = 9;
        msg->setFromUserId(userId);
        msg->setToUserId("20000002");
        msg->content = QFileInfo(path).fileName();
        msg->setFileName(path);
        msg->isUpload = false;
        msg->isSend = 0;
        msg->setMsgId();
        msg->timeSend = clock->now();
        EXPECT_TRUE(msg->insert());
        return msg;
    }

    quibtest::TestIMServer im;
    std::unique_ptr<quibtest::FixedIdentity> identity;
    std::shared_ptr<JXXMPP> session;
    media_test::RecordingDesktop desktop;
    FMScopedWiring<FMDesktop> desktopWired{&desktop};
};

} // namespace

TEST_F(UploadThenSend, AnOwnFileMessageIsUploadedThenSentExactlyOnce) {
    const QByteArray bytes = pattern(300 * 1024, 7);
    desktop.picked = outside("minutes.pdf", bytes);
    QString picked;
    FMFileHelpers::selectFileToUpload([&](const QString& p) { picked = p; });
    ASSERT_EQ(picked, desktop.picked);

    auto msg = storedOwnFile(picked);
    ASSERT_EQ(msg->content, "minutes.pdf");

    QStringList changed;
    FMSubscription s = FMNotification::sharedInstance()->messageChangeNotify().subscribe(
        [&](const QVariant& v) { changed << v.toString(); });
    auto front = FMFileServer::initWithMsg(*msg);
    ASSERT_TRUE(front->ossTask());
    front->resume();
    // Shown again twice while it uploads.
    FMFileServer::initWithMsg(*msg)->resume();
    FMFileServer::initWithMsg(*msg->copyModel())->resume();

    const bool sent = waitFor([&] { return im.ackCount(msg->messageId) >= 1; }, 20000);
    if (!sent) describe(front->ossTask());
    ASSERT_TRUE(sent) << "not sent";
    // The upload over and what its end set off done: a second send would be out.
    ASSERT_TRUE(waitFor([&] { return !front->ossTask()->isBusy(); }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(im.ackCount(msg->messageId), 1) << "sent exactly once";
    EXPECT_EQ(changed.count(msg->messageId), 1);

    const auto row = quibtest::storedMessage(msg->sessionId(), msg->messageId);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isUpload.toBool());
    EXPECT_TRUE(row->content.startsWith(service->downloadBase())) << row->content;
    EXPECT_EQ(row->fileMD5, md5Hex(bytes));
    // The object the store holds is the file.
    const auto object = store.object(service->bucket, row->content.mid(service->downloadBase().size()));
    EXPECT_EQ(object, bytes);

    // Shown once more after the send: neither uploaded nor sent again.
    const int completed = int(store.requests().size());
    auto again = FMFileServer::initWithMsg(*row);
    again->resume();
    ASSERT_TRUE(waitFor([&] { return !again->ossTask() || !again->ossTask()->isBusy(); }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(im.ackCount(msg->messageId), 1);
    EXPECT_EQ(int(store.requests().size()), completed);
}

TEST_F(UploadThenSend, AnOwnUploadLeftPendingByARestartIsSentOrFailedThroughItsFront) {
    // Picked and stored before the restart; its upload never began.
    const QByteArray bytes = pattern(64 * 1024, 9);
    desktop.picked = outside("agenda.pdf", bytes);
    QString picked;
    FMFileHelpers::selectFileToUpload([&](const QString& p) { picked = p; });
    ASSERT_EQ(picked, desktop.picked);
    const QString never = outside("never-picked.pdf", bytes);
    auto pending = storedOwnFile(picked);
    ASSERT_TRUE(FMFileServer::initWithMsg(*pending)->ossTask()) << "the upload record is written";
    auto forged = storedOwnFile(never);

    // The restart: no front, no task, no list of picked files.
    if (auto m = FMSingletonSlot<FMFileServerManager>::peek()) m->destroyInstance();
    if (auto m = FMSingletonSlot<FMOSSFileManager>::peek()) {
        m->stopAll();
        m->destroyInstance();
    }
    FMOSSFileManager::sharedInstance()->setTimerSource(clock);
    FMFileHelpers::clearUploadSources();

    auto front = FMFileServer::initWithMsg(*pending);
    ASSERT_TRUE(front->ossTask()) << "the pending own upload was refused after the restart";
    front->resume();
    ASSERT_TRUE(waitFor([&] { return im.ackCount(pending->messageId) >= 1; }, 20000)) << "not sent";
    const auto sent = quibtest::storedMessage(pending->sessionId(), pending->messageId);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->isUpload.toBool());
    EXPECT_EQ(sent->fileMD5, md5Hex(bytes));

    // A file with no upload record of this account is never read; its message is failed.
    const int requests = int(store.requests().size());
    auto refused = FMFileServer::initWithMsg(*forged);
    EXPECT_FALSE(refused->ossTask());
    ASSERT_TRUE(quibtest::waitIdle());
    const auto failed = quibtest::storedMessage(forged->sessionId(), forged->messageId);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->isSend.toInt(), -2);
    EXPECT_EQ(im.ackCount(forged->messageId), 0);
    EXPECT_EQ(int(store.requests().size()), requests);
}
