// Words burnt while a reader holds the account database wait in its log for
// the checkpoint the burn owes; a process killed before it runs leaves them
// there. The next opening of the file (a restart's, as the sign-in opens it)
// copies the log in and empties it: no burnt word is left in the file or
// beside it, and what was not burnt is still there. The test runs this
// executable again as the child that burns and is killed.
#include "storage/FDBOpening.h"
#include "storage/FDBServer.h"
#include "storage/JXMessageObject.h"
#include "storage/StorageTestSupport.h"
#include "support/ChildHome.h"
#include "support/StoredMessage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>

using namespace storage_test;

namespace {

constexpr char kChildAccount[] = "QUIB_ERASE_CHILD_ACCOUNT";
constexpr char kChildHome[] = "QUIB_ERASE_CHILD_HOME";
const QString kPeer = QStringLiteral("20000001");
const QString kBurntId = QStringLiteral("burnt-message");
const QString kKeptId = QStringLiteral("kept-message");
// A short text in a page with other rows, and one long enough for pages of its own.
const QByteArray kBurntShort = "burnt-short-word-7c1e";
const QByteArray kBurntLong = "burnt-long-word-52ad ";
const QByteArray kKept = "kept-word-9b04";

bool storeText(const QString& id, const QString& content) {
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = id;
    m->setFromUserId(kPeer);
    m->setToUserId(FMAccount::get().userId());
    m->type = qint64(1);
    m->content = content;
    m->timeSend = 1700000000.0;
    m->isSend = qint64(1);
    return m->insert();
}

} // namespace

// The child: burns a message while a cursor holds the connection, says so,
// and waits to be killed. Skipped unless the parent started it.
TEST(EraseChild, BurnsWhileAReaderHoldsTheDatabaseUntilKilled) {
    const QString account = qEnvironmentVariable(kChildAccount);
    const QString home = qEnvironmentVariable(kChildHome);
    if (account.isEmpty() || home.isEmpty()) GTEST_SKIP() << "runs only as the child of the crash test";
    quibtest::useParentHome(home);
    quibtest::SignedIn signedIn(account);
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(db->openForAccount(account));
    ASSERT_TRUE(storeText(kKeptId, QString::fromLatin1(kKept)));
    ASSERT_TRUE(storeText(kBurntId, QString::fromLatin1(kBurntShort + " " + kBurntLong.repeated(300))));
    // A reader of the client's holds the connection across the burn.
    auto cursor = db->executeQuery(QStringLiteral("SELECT messageId FROM msg_%1").arg(kPeer));
    ASSERT_TRUE(cursor && cursor->next());
    ASSERT_TRUE(FDBServer::deleteMsgId({kPeer, kPeer, kBurntId}));
    std::printf("burnt\n");
    std::fflush(stdout);
    for (;;) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

class EraseCrash : public StorageTest {};

TEST_F(EraseCrash, WordsBurntBeforeAKillLeaveTheFileAndItsLogWhenItIsOpenedAgain) {
    // Emptied once for this account already: the restart keeps the file.
    QSettings().setValue(FDBDatabase::resetFlagName(userId.toUpper()), true);
    QSettings().sync();
    const QString path = FDBDatabase::fileForAccount(userId);
    ASSERT_FALSE(path.isEmpty());

    quibtest::ChildTest child("EraseChild.BurnsWhileAReaderHoldsTheDatabaseUntilKilled",
                              {{kChildAccount, userId}, {kChildHome, tempHome().root}});
    ASSERT_TRUE(child.started());
    const bool burnt = child.says("burnt\n");
    const QProcess::ExitStatus ended = child.kill();
    ASSERT_TRUE(burnt) << child.said().toStdString();
    EXPECT_EQ(ended, QProcess::CrashExit);
    ASSERT_TRUE(onDisk(path).contains(kBurntShort)) << "the kill left the burnt words in the log";

    // The restart: the file opened as a sign-in opens it.
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(db->openForAccount(userId, std::make_unique<FDBOpening>(userId)));
    const QByteArray bytes = onDisk(path);
    EXPECT_FALSE(bytes.contains(kBurntShort));
    EXPECT_FALSE(bytes.contains(kBurntLong));
    EXPECT_EQ(QFileInfo(path + "-wal").size(), 0);
    const auto kept = quibtest::storedMessage(kPeer, kKeptId);
    ASSERT_TRUE(kept) << "what was not burnt is still there";
    EXPECT_EQ(kept->content, QString::fromLatin1(kKept));
    db->close();
}
