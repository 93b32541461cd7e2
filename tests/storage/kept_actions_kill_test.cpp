// What the person chose while another program held the account's file is
// done at the next start, even when the process was killed before the file
// was free: her deletes, a withdraw the service agreed to, a clear, a
// conversation's delete and her read marks wait on disk beside the store,
// and the next opening of the store applies them before anything else. The
// test runs this executable again as the child that is killed.
#include "storage/FDBLockWait.h"
#include "storage/FDBOpening.h"
#include "storage/FDBServer.h"
#include "storage/FMKeptDeletion.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/StorageTestSupport.h"
#include "support/ChildHome.h"
#include "support/StoredMessage.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <sqlite3.h>

using namespace storage_test;

namespace {

constexpr char kChildAccount[] = "QUIB_KEPT_CHILD_ACCOUNT";
constexpr char kChildHome[] = "QUIB_KEPT_CHILD_HOME";
const QString kBob = QStringLiteral("20000011");
const QString kCarol = QStringLiteral("20000012");
const QString kDave = QStringLiteral("20000013");

bool storeText(const QString& conversation, const QString& from, const QString& id) {
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = id;
    m->setFromUserId(from);
    m->setToUserId(from == conversation ? FMAccount::get().userId() : conversation);
    m->type = qint64(1);
    m->content = QStringLiteral("words");
    m->timeSend = 1700000000.0;
    m->isSend = qint64(1);
    m->isRead = qint64(0);
    return m->insert();
}

bool storeRow(const QString& id, int unread) {
    FMUserModel row;
    row.userId = id;
    row.setUserNickname(id);
    row.status = 2;
    row.unReadMsgs = unread;
    row.lastMsgId = QStringLiteral("last");
    return row.FDB_write();
}

// Another program's connection holding the file's write lock.
struct Holder {
    sqlite3* db = nullptr;
    bool hold(const QString& file) {
        return sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK &&
               sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    void letGo() {
        if (!db) return;
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        db = nullptr;
    }
    ~Holder() { letGo(); }
};

FMMessageKey keyOf(const QString& conversation, const QString& from, const QString& id) { return {conversation, from, id}; }

} // namespace

// The child: the person's actions while the parent holds the file, then it
// says so and waits to be killed. Skipped unless the parent started it.
TEST(KeptActionsChild, ActsWhileTheFileIsHeldUntilKilled) {
    const QString account = qEnvironmentVariable(kChildAccount);
    const QString home = qEnvironmentVariable(kChildHome);
    if (account.isEmpty() || home.isEmpty()) GTEST_SKIP() << "runs only as the child of the kill test";
    quibtest::useParentHome(home);
    quibtest::SignedIn signedIn(account);
    ASSERT_TRUE(FDBDatabase::shared()->openForAccount(account));
    FMKeptDeletion::deleteHere(keyOf(kBob, kBob, "to-delete"));
    FMKeptDeletion::withdrawHere(keyOf(kBob, account, "to-withdraw"), QStringLiteral("You recalled a message"));
    FMKeptDeletion::clearHistoryHere(kCarol);
    FMKeptDeletion::deleteConversationHere(kDave);
    FDBServer::clearUnRead(kBob);
    const auto read = quibtest::storedMessage(kBob, "to-read");
    ASSERT_TRUE(read);
    read->markReadThenSendReceipt(true);
    // Nothing of it could be written meanwhile.
    ASSERT_TRUE(quibtest::storedMessage(kBob, "to-delete"));
    std::printf("kept\n");
    std::fflush(stdout);
    for (;;) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

class KeptActionsKill : public StorageTest {};

TEST_F(KeptActionsKill, ActionsTakenUnderALockBeforeAKillAreDoneAtTheNextOpening) {
    QSettings().setValue(FDBDatabase::resetFlagName(userId.toUpper()), true);
    QSettings().sync();
    const QString path = FDBDatabase::fileForAccount(userId);
    ASSERT_FALSE(path.isEmpty());
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(storeRow(kBob, 3));
    ASSERT_TRUE(storeRow(kCarol, 0));
    ASSERT_TRUE(storeRow(kDave, 0));
    for (const char* id : {"to-delete", "to-read", "stays"}) ASSERT_TRUE(storeText(kBob, kBob, id));
    ASSERT_TRUE(storeText(kBob, userId, "to-withdraw"));
    ASSERT_TRUE(storeText(kCarol, kCarol, "cleared"));
    ASSERT_TRUE(storeText(kDave, kDave, "with-the-conversation"));
    db->close();

    Holder other;
    ASSERT_TRUE(other.hold(path));
    quibtest::ChildTest child("KeptActionsChild.ActsWhileTheFileIsHeldUntilKilled",
                              {{kChildAccount, userId}, {kChildHome, tempHome().root}});
    ASSERT_TRUE(child.started());
    const bool kept = child.says("kept\n");
    const QProcess::ExitStatus ended = child.kill();
    ASSERT_TRUE(kept) << child.said().toStdString();
    EXPECT_EQ(ended, QProcess::CrashExit);
    other.letGo();

    // The restart: the file opened as a sign-in opens it.
    ASSERT_TRUE(db->openForAccount(userId, std::make_unique<FDBOpening>(userId)));
    const auto gone = [](const QString& conversation, const QString& id) {
        const auto m = quibtest::storedMessage(conversation, id);
        return !m || m->isDelete;
    };
    EXPECT_TRUE(gone(kBob, "to-delete")) << "deleted";
    const auto withdrawn = quibtest::storedMessage(kBob, "to-withdraw");
    ASSERT_TRUE(withdrawn);
    EXPECT_EQ(withdrawn->typeValue(), 10) << "withdrawn";
    EXPECT_TRUE(gone(kCarol, "cleared")) << "the history cleared";
    const auto dave = FDBModel::FDB_read<FMUserModel>(kDave);
    EXPECT_TRUE(!dave || dave->lastMsgId.isEmpty()) << "the conversation deleted";
    EXPECT_TRUE(gone(kDave, "with-the-conversation"));
    const auto bob = FDBModel::FDB_read<FMUserModel>(kBob);
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->unReadMsgs, 0) << "marked read";
    const auto read = quibtest::storedMessage(kBob, "to-read");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->isRead.toInt(), 1) << "read";
    EXPECT_FALSE(gone(kBob, "stays")) << "nothing else";
    EXPECT_EQ(QFileInfo(path + "-actions").size(), 0) << "nothing waits any more";
    db->close();

    // Opened again, nothing is applied twice.
    ASSERT_TRUE(storeText(kCarol, kCarol, "after"));
    db->close();
    ASSERT_TRUE(db->openForAccount(userId, std::make_unique<FDBOpening>(userId)));
    EXPECT_FALSE(gone(kCarol, "after"));
    db->close();
}

// A clear the person chose while the file was held, and a record that came
// once the file was free but before the clear's next try was due: the
// record's writer (a queue of its own, as the intake is) comes behind the
// clear, so the clear takes what was there when she chose it and the record
// stays.
TEST_F(KeptActionsKill, AClearKeptUnderALockIsWrittenBeforeARecordThatCameAfterIt) {
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(db->openForAccount(userId));
    ASSERT_TRUE(storeRow(kCarol, 0));
    ASSERT_TRUE(storeText(kCarol, kCarol, "seen"));
    Holder other;
    ASSERT_TRUE(other.hold(db->dbPath()));
    FMKeptDeletion::clearHistoryHere(kCarol);
    other.letGo();
    int retried = 0;
    const auto outcome = db->lockWait().write({.block = [] { return storeText(kCarol, kCarol, "came-after"); },
                                               .retry = [&retried] { ++retried; }});
    const auto gone = [](const QString& id) {
        const auto m = quibtest::storedMessage(kCarol, id);
        return !m || m->isDelete;
    };
    // Whether written now or at the next try, it comes after the clear.
    if (outcome == FDBLockWait::Outcome::Held) {
        ASSERT_TRUE(quibtest::waitUntil([&] { return retried == 1; }, 5000));
        ASSERT_TRUE(storeText(kCarol, kCarol, "came-after"));
    }
    ASSERT_TRUE(quibtest::waitUntil([&] { return gone("seen"); }, 5000)) << "the clear is written";
    QDeadlineTimer settle(2 * int(FDBLockWait::kRetrySeconds * 1000));
    while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(gone("came-after")) << "the record that came after it is kept";
    db->close();
}
