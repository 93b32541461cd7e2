// Transfer fronts of chat messages: an own file message is uploaded (through
// the upload seam) and then sent over the test IM server exactly once; a
// received file is downloaded from the test file server and rewritten once;
// only files the user chose are uploaded; a failed upload fails the message;
// a message whose bytes share an address with another's keeps its own name
// and copy.
#include "im/ImTestSupport.h"

#include "files/FMFileHelpers.h"
#include "files/FMFileNames.h"
#include "files/FMMessageFiles.h"
#include "files/FMFileServer.h"
#include "files/FMOSSFileManager.h"
#include "files/FMTransferUploader.h"
#include "files/TestFileServer.h"
#include "foundation/FMChanges.h"
#include "foundation/FMDispatch.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMNotification.h"
#include "presentation/FMChatRows.h"
#include "support/StoredMessage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace im_test;

namespace {

QString md5Hex(const QByteArray& b) { return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex()); }

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The object-storage side as a test scripts it: every start uploads at once
// (or fails with the scripted error).
struct ScriptedUploader : FMTransferUploader {
    qint64 failWith = 0;
    int starts = 0;
    // Set: objects under this address named by their content's MD5 and
    // extension, as the object store names them (the same bytes sent twice
    // get one address).
    QString digestBase;
    void prepareUpload(FMOSSFileTask& task, Done done) override {
        task.record().applyUploadInfo({{"oUrl", "dir/"}});
        FMDispatch::mainAsync([done] { done(nullptr); });
    }
    void startUpload(FMOSSFileTask& task) override {
        ++starts;
        auto weak = task.weak_from_this();
        const qint64 code = failWith;
        const QString object = digestBase.isEmpty() ? QString()
                                                    : digestBase + FMFileNames::fileMD5(task.record().filePath) + "." +
                                                          QFileInfo(task.record().filePath).suffix();
        FMDispatch::mainAsync([weak, code, object] {
            auto t = weak.lock();
            if (!t) return;
            if (code == 0) {
                t->uploadFinished(object.isEmpty() ? "http://files.test/dir/" + t->record().fileName() : object, nullptr);
                return;
            }
            auto e = std::make_shared<FMError>();
            e->code = code;
            e->domain = "storage";
            t->uploadFinished(QString(), e);
        });
    }
    void cancelUpload(FMOSSFileTask&) override {}
};

class Fronts : public ImTest {
protected:
    // The fronts' transfers rest and what they set off is done: none moves
    // its file, the transfers' worker queue is idle, their reports are in.
    static bool frontsRest() {
        const auto resting = [] {
            if (auto fronts = FMSingletonSlot<FMFileServerManager>::peek())
                for (const auto& front : fronts->taskSet())
                    if (front->ossTask() && front->ossTask()->isBusy()) return false;
            if (auto transfers = FMSingletonSlot<FMOSSFileManager>::peek())
                if (transfers->ossQueue()->activeThreadCount() > 0) return false;
            return true;
        };
        return waitFor(resting, 10000) && quibtest::waitIdle() && resting();
    }

    void SetUp() override {
        ImTest::SetUp();
        FMFileManager::sharedManager()->setAccountId(userId);
        cache = FMFileManager::sharedManager()->fileCachePath();
        QDir(cache).removeRecursively();
        cache = FMFileManager::sharedManager()->fileCachePath();
        FMOSSFileManager::sharedInstance()->setTimerSource(clock);
        FMFileHelpers::clearUploadSources();
        ASSERT_TRUE(files.start());
        changed = FMNotification::sharedInstance()->messageChangeNotify().subscribe(
            [this](const QVariant& v) { changes << v.toString(); });
        typed = FMChangeHub::shared().messages().subscribe([this](const FMMessageUpdate& u) { updates << u; });
    }
    void TearDown() override {
        changed = FMSubscription();
        typed = FMSubscription();
        if (auto m = FMSingletonSlot<FMFileServerManager>::peek()) m->destroyInstance();
        if (auto m = FMSingletonSlot<FMOSSFileManager>::peek()) {
            m->stopAll();
            m->destroyInstance();
        }
        if (JXXMPP::sharedInstance().get() == mine) JXXMPP::setSharedInstance(nullptr);
        FMFileHelpers::clearUploadSources();
        settle();
        FMFileManager::sharedManager()->setAccountId(QString());
        ImTest::TearDown();
    }

    // This account's IM session, the shared one.
    void signInIm() {
        JXXMPP& s = makeSession(userId);
        loginAndWait(s);
        mine = &s;
        JXXMPP::setSharedInstance(std::shared_ptr<JXXMPP>(&s, [](JXXMPP*) {}));
    }

    // An own file message as the chat window stores it: the local path in
    // fileName, a local name in content, not uploaded.
    std::shared_ptr<JXMessageObject> ownFile(const QString& name, bool picked = true, const QByteArray& bytes = {}) {
        const QString path = QDir(cache).filePath("../" + name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.isEmpty() ? "own file " + name.toUtf8() : bytes);
        f.close();
        if (picked) FMFileHelpers::allowUploadSource(path);
        auto m = textMessage(userId, "20000002", name);
        m->type = 9;
        m->setFileName(path);
        m->isUpload = false;
        m->setMsgId();
        m->timeSend = clock->now();
        EXPECT_TRUE(m->insert());
        return m;
    }
    // A received file message as the IM layer stores it: the sender's name in
    // fileName, the address in content.
    std::shared_ptr<JXMessageObject> receivedFile(const QString& name, const QString& url) {
        auto m = textMessage("20000002", userId);
        m->type = 9;
        m->content = url;
        m->setFileName(name);
        m->isUpload = true;
        m->setMsgId();
        EXPECT_TRUE(m->insert());
        return m;
    }
    static std::shared_ptr<JXMessageObject> stored(const JXMessageObject& m) { return quibtest::storedMessage(m.sessionId(), m.messageId); }
    int changesOf(const QString& id) const { return int(changes.count(id)); }

    QString cache;
    quibtest::TestFileServer files;
    ScriptedUploader uploader;
    FMScopedWiring<FMTransferUploader> uploaderWired{&uploader};
    JXXMPP* mine = nullptr;
    QStringList changes;
    QList<FMMessageUpdate> updates;
    FMSubscription changed, typed;
};

} // namespace

TEST_F(Fronts, AnOwnFileMessageIsUploadedThenSentOnceEvenWhenShownAgain) {
    server.addAccount(userId, "token-1");
    server.addAccount("20000002", "token-peer");
    signInIm();
    auto msg = ownFile("report.pdf");

    // The cell shows it, resumes it, and shows it twice more during the upload.
    auto front = FMFileServer::initWithMsg(*msg);
    ASSERT_TRUE(front->ossTask());
    front->resume();
    EXPECT_EQ(FMFileServer::initWithMsg(*msg), front);
    EXPECT_EQ(FMFileServer::initWithMsg(*stored(*msg)), front) << "found again by its message id";
    FMFileServer::initWithMsg(*msg)->resume();

    ASSERT_TRUE(waitFor([&] { return server.ackCount(msg->messageId) >= 1; }, 10000)) << "not sent";
    ASSERT_TRUE(frontsRest());
    EXPECT_EQ(server.ackCount(msg->messageId), 1) << "sent exactly once";
    EXPECT_EQ(uploader.starts, 1) << "uploaded exactly once";
    EXPECT_EQ(changesOf(msg->messageId), 1);

    const auto row = stored(*msg);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->content, "http://files.test/dir/" + QFileInfo(row->fileName()).fileName());
    EXPECT_TRUE(row->isUpload.toBool());
    EXPECT_EQ(row->fileMD5, front->fileInfo()->fileMD5);
    EXPECT_TRUE(FMFileServerManager::sharedInstance()->taskSet().isEmpty()) << "a finished front leaves the registry";

    // Shown again after the send: the same file, not sent again.
    auto again = FMFileServer::initWithMsg(*row);
    again->resume();
    ASSERT_TRUE(frontsRest());
    EXPECT_EQ(server.ackCount(msg->messageId), 1);
    EXPECT_EQ(uploader.starts, 1);
}

TEST_F(Fronts, OnlyOwnMessagesWithFilesTheUserChoseAreUploaded) {
    // A file the user never picked, an own message naming it, and a received
    // message naming a local file: no upload task at all.
    auto unpicked = ownFile("secret.key", false);
    auto received = ownFile("other.bin", true);
    received->setFromUserId("20000002");
    received->setToUserId(userId);
    for (const auto& m : {unpicked, received}) {
        auto front = FMFileServer::initWithMsg(*m);
        EXPECT_FALSE(front->ossTask()) << m->content;
        EXPECT_FALSE(front->fileInfo());
        front->resume();
    }
    ASSERT_TRUE(frontsRest());
    EXPECT_EQ(uploader.starts, 0);
}

TEST_F(Fronts, AFailedUploadMarksTheMessageFailed) {
    const struct {
        FMTransferUploader* wired; // null: the fallback, which cannot prepare
        qint64 failWith;
    } cases[] = {{&uploader, 123}, {nullptr, 0}};
    int i = 0;
    for (const auto& c : cases) {
        FMScopedWiring<FMTransferUploader> wired(c.wired);
        uploader.failWith = c.failWith;
        auto msg = ownFile(QStringLiteral("f%1.doc").arg(++i));
        msg->isSend = 0;
        msg->updateIsSend(0);
        auto front = FMFileServer::initWithMsg(*msg);
        ASSERT_TRUE(front->ossTask());
        front->resume();
        ASSERT_TRUE(waitFor([&] { return stored(*msg)->isSend.toInt() == -2; }, 5000)) << i;
        EXPECT_EQ(changesOf(msg->messageId), 1) << i;
        EXPECT_TRUE(std::any_of(updates.begin(), updates.end(), [&](const FMMessageUpdate& u) {
            return u.messageId == msg->messageId && u.has(FMMessageUpdate::Failed);
        }));
        EXPECT_FALSE(stored(*msg)->isUpload.toBool());
    }
}

TEST_F(Fronts, AReceivedFileIsDownloadedAndRewrittenOnce) {
    const QByteArray bytes = "received file body";
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    files.setFile("f/report.pdf", bytes);
    const struct {
        int type;
        bool inLine; // fileName already the cache path, MD5 known
        int rewrites;
    } cases[] = {
        {9, false, 1}, // the sender's name in fileName: rewritten once, with all three fields
        {9, true, 0},  // already in line with the finished record: left alone
    };
    int i = 0;
    QString firstCopy; // where the first case's download went
    for (const auto& c : cases) {
        changes.clear();
        auto m = textMessage("20000002", userId);
        m->type = qint64(c.type);
        m->content = files.fileUrl("f/report.pdf");
        m->setFileName(c.inLine ? firstCopy : QStringLiteral("report.pdf"));
        m->fileMD5 = c.inLine ? md5 : QString();
        m->isUpload = true;
        m->setMsgId();
        ASSERT_TRUE(m->insert());
        auto front = FMFileServer::initWithMsg(*m);
        ASSERT_TRUE(front->ossTask());
        front->resume();
        ASSERT_TRUE(waitFor([&] { return front->fileInfo()->taskStatus == 6; }, 10000)) << i;
        ASSERT_TRUE(frontsRest());
        EXPECT_EQ(changesOf(m->messageId), c.rewrites) << i;
        const auto row = stored(*m);
        EXPECT_EQ(row->content, m->content);
        // The sender's name is not where the copy goes: the cache under the
        // message id (and its conversation's tag), with the name.
        if (!c.inLine) {
            firstCopy = FMMessageFiles::downloadPath(*m);
            EXPECT_TRUE(QFileInfo(firstCopy).fileName().startsWith("msg_" + m->messageId + "_")) << firstCopy.toStdString();
            EXPECT_TRUE(firstCopy.startsWith(cache) && firstCopy.endsWith("_report.pdf")) << firstCopy.toStdString();
        }
        EXPECT_EQ(row->fileName(), firstCopy);
        EXPECT_EQ(row->fileMD5, md5);
        QFile f(row->fileName());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes);
        // Shown again: found finished, nothing rewritten.
        FMFileServer::initWithMsg(*row)->resume();
        ASSERT_TRUE(frontsRest());
        EXPECT_EQ(changesOf(m->messageId), c.rewrites) << i;
        ++i;
    }
}

TEST_F(Fronts, AFinishedFrontThatNobodyHoldsIsReleasedWithItsSubscription) {
    server.addAccount(userId, "token-1");
    server.addAccount("20000002", "token-peer");
    signInIm();
    files.setFile("f/released.pdf", "released file body");
    auto upload = ownFile("released-up.pdf");
    auto download = textMessage("20000002", userId);
    download->type = 9;
    download->content = files.fileUrl("f/released.pdf");
    download->setFileName(QStringLiteral("released.pdf"));
    download->isUpload = true;
    download->setMsgId();
    ASSERT_TRUE(download->insert());

    for (const auto& m : {upload, download}) {
        SCOPED_TRACE(m->content.toStdString());
        std::weak_ptr<FMFileServer> weak;
        FMOSSFileTaskPtr task;
        {
            auto front = FMFileServer::initWithMsg(*m);
            task = front->ossTask();
            ASSERT_TRUE(task);
            weak = front;
            front->resume();
        }
        ASSERT_TRUE(waitFor([&] { return task->fileInfo()->taskStatus == 6; }, 10000)) << "not finished";
        EXPECT_TRUE(waitFor([&] { return weak.expired(); }, 10000)) << "the finished front outlived its registry entry";
        EXPECT_EQ(task->continueSubject().subscriberCount(), 0u) << "its subscription outlived it";
    }
    EXPECT_TRUE(waitFor([&] { return server.ackCount(upload->messageId) == 1; }, 5000)) << "the upload's message was sent";
}

TEST_F(Fronts, AReceivedFileKeepsItsOwnNameAndCopyWhateverFileItsBytesShare) {
    // The object store names an object by its content, so the same bytes sent
    // under two names arrive under one address.
    enum When { AfterFirst, WhileFirstMoves, FirstGoneBefore };
    const struct {
        const char* what;
        QString firstName, secondName;
        QByteArray firstBytes, secondBytes;
        When when;
        bool removeFirstAfter; // the first message's copy deleted once both are done
    } cases[] = {
        {"same bytes, other name", "old.pdf", "report.pdf", "shared body", "shared body", AfterFirst, false},
        {"same bytes, shown while the first moves", "old.pdf", "report.pdf", "moving body", "moving body",
         WhileFirstMoves, false},
        {"same bytes, the first's copy deleted afterwards", "old.pdf", "report.pdf", "kept body", "kept body",
         AfterFirst, true},
        {"same bytes, the first's copy gone before", "old.pdf", "report.pdf", "late body", "late body",
         FirstGoneBefore, false},
        {"same name, other bytes", "report.pdf", "report.pdf", "first body", "second body", AfterFirst, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto urlOf = [&](const QByteArray& bytes) {
            const QString object = QStringLiteral("c%1/%2.pdf").arg(i).arg(md5Hex(bytes));
            files.setFile(object, bytes);
            return files.fileUrl(object);
        };
        auto first = receivedFile(c.firstName, urlOf(c.firstBytes));
        auto second = receivedFile(c.secondName, urlOf(c.secondBytes));
        auto done = [&](const JXMessageObject& m) { return FMMessageFiles::hasLocalCopy(*stored(m)); };

        FMFileServer::initWithMsg(*first)->resume();
        if (c.when != WhileFirstMoves) ASSERT_TRUE(waitFor([&] { return done(*first); }, 10000));
        if (c.when == FirstGoneBefore) ASSERT_TRUE(QFile::remove(stored(*first)->fileName()));
        FMFileServer::initWithMsg(*second)->resume();
        ASSERT_TRUE(waitFor([&] { return done(*second) && (c.when == FirstGoneBefore || done(*first)); }, 10000));
        ASSERT_TRUE(frontsRest());

        if (c.removeFirstAfter) ASSERT_TRUE(QFile::remove(stored(*first)->fileName()));
        // Shown again, whatever happened to the other copy: still its own.
        FMFileServer::initWithMsg(*stored(*second))->resume();
        ASSERT_TRUE(frontsRest());

        const struct {
            std::shared_ptr<JXMessageObject> m;
            QString name;
            QByteArray bytes;
        } expected[] = {{first, c.firstName, c.firstBytes}, {second, c.secondName, c.secondBytes}};
        for (const auto& e : expected) {
            if (e.m == first && (c.removeFirstAfter || c.when == FirstGoneBefore)) continue;
            const auto row = stored(*e.m);
            const QString own = FMMessageFiles::downloadPath(*e.m);
            EXPECT_TRUE(own.startsWith(QDir(cache).filePath("msg_" + e.m->messageId + "_")) && own.endsWith("_" + e.name))
                << own.toStdString();
            EXPECT_EQ(row->fileName().toStdString(), own.toStdString());
            EXPECT_EQ(row->content, e.m->content);
            EXPECT_EQ(row->fileMD5, md5Hex(e.bytes));
            // What the chat row shows and opens.
            const auto value = FMChatRows::rowValue(*row, userId);
            EXPECT_EQ(value.fileName.toStdString(), e.name.toStdString());
            EXPECT_EQ(value.localFile.toStdString(), own.toStdString());
            EXPECT_EQ(readAll(own), e.bytes);
        }
        ++i;
    }
}

TEST_F(Fronts, AnOwnFileShownAgainKeepsItsOwnNameWhenAnotherUploadHadTheSameBytes) {
    server.addAccount(userId, "token-1");
    server.addAccount("20000002", "token-peer");
    signInIm();
    uploader.digestBase = files.fileUrl("dir/");
    const QByteArray bytes = "one body, two names";
    files.setFile("dir/" + md5Hex(bytes) + ".pdf", bytes);
    const struct {
        const char* what;
        QString firstName, secondName;
        bool secondShownFirst;
    } cases[] = {
        {"the second shown again first", "own-old.pdf", "own-report.pdf", true},
        {"the first shown again first", "own-old2.pdf", "own-report2.pdf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto first = ownFile(c.firstName, true, bytes);
        auto second = ownFile(c.secondName, true, bytes);
        for (const auto& m : {first, second}) {
            FMFileServer::initWithMsg(*m)->resume();
            ASSERT_TRUE(waitFor([&] { return server.ackCount(m->messageId) == 1; }, 10000)) << "not sent";
        }
        ASSERT_EQ(stored(*first)->content, stored(*second)->content) << "one address for the same bytes";

        // Shown again, each gets its copy from the address, under its own name.
        const auto order = c.secondShownFirst ? QList{second, first} : QList{first, second};
        for (const auto& m : order) {
            FMFileServer::initWithMsg(*stored(*m))->resume();
            ASSERT_TRUE(frontsRest());
        }
        for (const auto& [m, name] : {std::pair{first, c.firstName}, std::pair{second, c.secondName}}) {
            const auto row = stored(*m);
            EXPECT_EQ(row->fileName().toStdString(), QDir(cache).filePath(name).toStdString());
            EXPECT_EQ(FMChatRows::rowValue(*row, userId).fileName.toStdString(), name.toStdString());
            EXPECT_EQ(readAll(row->fileName()), bytes);
            EXPECT_EQ(server.ackCount(m->messageId), 1) << "not sent again";
        }
    }
}
