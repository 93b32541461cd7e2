// Which local path is a chat message's own file: only one this client wrote
// for it, never one its sender named.
#include "FilesTestSupport.h"

#include "files/FMMessageFiles.h"
#include "storage/JXMessageObject.h"

#include <QCryptographicHash>

using namespace files_test;

namespace {

class MessageFiles : public FilesTest {
protected:
    // A file message `peer` sent to the account, its file named `name`.
    std::shared_ptr<JXMessageObject> received(const QString& id, const QString& peer, const QString& name, int type = 9) {
        auto m = std::make_shared<JXMessageObject>();
        m->messageId = id;
        m->fromId = peer + "/android";
        m->setFromUserId(peer);
        m->setToUserId(userId);
        m->type = qint64(type);
        m->content = "http://127.0.0.1:9/f/" + name;
        m->setFileName(name);
        return m;
    }
    QString made(const QString& path) const {
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(writeFile(path, "bytes")) << path;
        return path;
    }
};

} // namespace

// A received message's download is named after its id, with a tag of the
// account and the conversation: a peer reusing another conversation's
// message id, or a second account of this desktop, names another file.
TEST_F(MessageFiles, ADownloadsNameIsItsMessagesAlone) {
    const auto m = received("x1", "20001", "report.pdf");
    const QString name = FMMessageFiles::downloadName(*m);
    EXPECT_TRUE(name.startsWith("msg_x1_") && name.endsWith("_report.pdf")) << name;
    EXPECT_EQ(FMMessageFiles::downloadName(*m->copyModel()), name) << "the same message, the same name";
    EXPECT_EQ(FMMessageFiles::downloadPath(*m), inCache(name));
    EXPECT_NE(FMMessageFiles::downloadName(*received("x1", "20002", "report.pdf")), name) << "another conversation";
    {
        quibtest::SignedIn other("91999");
        EXPECT_NE(FMMessageFiles::downloadName(*m), name) << "another account";
    }
    EXPECT_EQ(FMMessageFiles::shownName(*m), "report.pdf");
    m->setFileName(inCache(name));
    EXPECT_EQ(FMMessageFiles::shownName(*m), "report.pdf") << "the copy's prefix left out";
    // A download named with the tag of the account and conversation alone.
    const QString olderTag = QString::fromLatin1(
        QCryptographicHash::hash((userId + "\n20001").toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    m->setFileName(inCache("msg_x1_" + olderTag + "_report.pdf"));
    EXPECT_EQ(FMMessageFiles::shownName(*m), "report.pdf") << "an older copy's prefix left out";
}

// The path a record holds is its file only when this client wrote it: the
// user's own chosen file, or the message's download (a numbered sibling, or
// one of the older form without the tag, too). Anything else a record may
// hold is no local file, and a link is not followed.
TEST_F(MessageFiles, OnlyAPathThisClientWroteForTheMessageIsItsFile) {
    const QString own = FMMessageFiles::downloadName(*received("x1", "20001", "report.pdf"));
    const QString outside = tempHome().root + "/outside";
    const QString linked = made(outside + "/precious.txt");
    const QString link = inCache("msg_x1_link.pdf");
    ASSERT_TRUE(QFile::link(linked, link));
    const struct {
        const char* what;
        QString stored;
        bool mine;  // the account's own message, made here
        int type;
        bool isFile;
    } cases[] = {
        {"its download", made(inCache(own)), false, 9, true},
        {"a numbered sibling of it", made(inCache(QString(own).replace("report.pdf", "report(1).pdf"))), false, 9, true},
        {"an older download without the tag", made(inCache("msg_x1_report.pdf")), false, 3, true},
        {"another message's download", made(inCache("msg_x2_report.pdf")), false, 9, false},
        {"a cache file the sender named", made(inCache("report.pdf")), false, 9, false},
        {"a folder inside the cache", made(inCache("sub/msg_x1_report.pdf")), false, 9, false},
        {"a file outside the cache", made(outside + "/msg_x1_report.pdf"), false, 9, false},
        {"a relative name", "msg_x1_report.pdf", false, 9, false},
        {"a link in the cache to a file outside", link, false, 9, false},
        {"a message that carries no file", inCache(own), false, 1, false},
        {"the user's own file", made(tempHome().root + "/Documents/report.pdf"), true, 9, true},
        {"the user's own file, relative", "report.pdf", true, 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = received("x1", "20001", "report.pdf", c.type);
        if (c.mine) {
            m->fromId.clear();
            m->setFromUserId(userId);
            m->setToUserId("20001");
        }
        m->setFileName(c.stored);
        EXPECT_EQ(FMMessageFiles::localCopy(*m), c.isFile ? QFileInfo(c.stored).absoluteFilePath() : QString());
        // A received message downloads where its download was written, else
        // anew under its own name.
        if (c.mine || c.type == 1) continue;
        const QString to = FMMessageFiles::downloadPath(*m);
        if (c.isFile) {
            EXPECT_EQ(to, c.stored);
        } else {
            EXPECT_TRUE(to.startsWith(inCache("msg_x1_")) && to != c.stored) << to;
        }
    }
    EXPECT_EQ(readFile(linked), "bytes");
}

// In a room every member chooses his messages' ids: two members' messages
// of one id name two files, and an id that cannot be part of a name names none.
TEST_F(MessageFiles, TwoSendersOfOneIdInARoomNameTwoFiles) {
    const QString room = "abcdef0123456789abcdef01";
    const auto inRoom = [&](const QString& id, const QString& sender) {
        auto m = received(id, sender, "voice.amr", 3);
        m->toId = room;
        m->setToUserId(room);
        return m;
    };
    const QString first = FMMessageFiles::downloadName(*inRoom("v1", "20001"));
    EXPECT_TRUE(first.startsWith("msg_v1_") && first.endsWith("_voice.amr")) << first;
    EXPECT_EQ(FMMessageFiles::downloadName(*inRoom("v1", "20001")), first);
    EXPECT_NE(FMMessageFiles::downloadName(*inRoom("v1", "20002")), first) << "another member";
    for (const QString id : {"a/b", "..", "a\\b", "a/../b"})
        EXPECT_TRUE(FMMessageFiles::downloadPath(*inRoom(id, "20001")).isEmpty()) << id;
}
