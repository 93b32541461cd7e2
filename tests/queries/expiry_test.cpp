// Expiry by deleteTime (on demand and by the timer) and clearing a conversation.

#include "QueriesTestSupport.h"

#include "foundation/TimeUtil.h"
#include "storage/FDBServer.h"
#include "storage/FMMessageExpiry.h"
#include "support/ManualClock.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

using namespace queries_test;

namespace {

const QString kPeer = QStringLiteral("10002");
const QString kOther = QStringLiteral("10003");
constexpr double kNow = 1700000000;

bool waitFor(const std::function<bool()>& done, int ms = 10000) { return quibtest::waitUntil(done, ms); }

class Expiry : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        quibtest::setWallTime([this] { return now; });
    }
    void TearDown() override {
        FMMessageExpiry::shared().stop();
        quibtest::setWallTime(nullptr);
    }
    // A message that expires at `deleteTime` (0 never), and the peer's row
    // showing it as the last message with unread count 2.
    void storeExpiring(const QString& key, const QString& id, double timeSend, double deleteTime,
                       bool deleted = false) {
        auto m = message(id, key, userId, timeSend);
        m->setDeleteTime(deleteTime);
        m->isDelete = deleted;
        ASSERT_TRUE(store(m, key));
        FMUserModel row = friendRow(key, "peer");
        row.content = m->content;
        row.type = 1;
        row.setTimeSend(timeSend);
        row.lastMsgId = id;
        row.lastMessage = m->toJSONMap(true);
        row.unReadMsgs = 2;
        row.FDB_write();
    }
    std::shared_ptr<FMUserModel> row(const QString& key) { return FDBModel::FDB_read<FMUserModel>(key); }

    double now = kNow;
};

TEST_F(Expiry, ExpiredRowsGoForGoodOthersStay) {
    storeExpiring(kPeer, "never", kNow - 50, 0);
    storeExpiring(kPeer, "due-now", kNow - 40, kNow);         // not before now: stays until the next call
    storeExpiring(kPeer, "deleted", kNow - 30, kNow - 1, true); // soft-deleted and expired: removed too
    storeExpiring(kPeer, "future", kNow - 20, kNow + 60);
    storeExpiring(kPeer, "expired", kNow - 10, kNow - 5);

    EXPECT_TRUE(FDBServer::removeExpiredMsg(kPeer));
    QStringList left;
    const auto rows = db().FDB_executeQuery(QStringLiteral("SELECT messageId FROM %1 ORDER BY messageNo")
                                                .arg(FDBTableName::quoted(FDBTableName::messageTable(kPeer))));
    for (const auto& r : *rows) left << r.value("messageId").toString();
    EXPECT_EQ(left, (QStringList{"never", "due-now", "future"}));
    EXPECT_TRUE(FDBServer::removeExpiredMsg("no-table"));
}

TEST_F(Expiry, ExpiryOfTheLastMessageBlanksThePreviewButKeepsTheUnreadCount) {
    storeExpiring(kPeer, "old", kNow - 20, 0);
    storeExpiring(kPeer, "last", kNow - 10, kNow - 1); // the row now shows "last"
    FDBServer::removeExpiredMsg(kPeer);
    const auto r = row(kPeer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->content, " ");
    EXPECT_EQ(r->type, 1);
    EXPECT_EQ(r->lastMessage.value("content").toString(), " ");
    EXPECT_EQ(r->unReadMsgs, 2);
    EXPECT_EQ(messageIds(FDBServer::fetchMessageListWithUser(kPeer, 0, 20)), (QStringList{"old"}));

    // A last message that has not expired leaves the preview alone.
    storeExpiring(kOther, "fresh", kNow - 10, kNow + 100);
    FDBServer::removeExpiredMsg(kOther);
    EXPECT_EQ(row(kOther)->content, "text of fresh");
}

TEST_F(Expiry, TheTimerExpiresClosedConversationsAndAnnouncesThem) {
    storeExpiring(kPeer, "a", kNow - 10, kNow + 30);
    storeExpiring(kOther, "b", kNow - 10, 0);
    SubjectRecorder changes(FMNotification::sharedInstance()->msgHistoryChangeNotify());
    // The timer's time moves by hand; each sweep runs as its turn of the loop comes.
    auto clock = std::make_shared<quibtest::ManualClock>(kNow, quibtest::ManualClock::Loop::Process);
    JXTimerSource::Installed installed(clock);

    FMMessageExpiry::shared().start(10);
    ASSERT_TRUE(FMMessageExpiry::shared().isActive());
    clock->advance(0.05); // a few sweeps: nothing is due yet
    EXPECT_EQ(countRows(FDBTableName::messageTable(kPeer)), 1);
    EXPECT_TRUE(changes.values.isEmpty());

    clock->setNow(kNow + 31); // nobody opens the chat
    clock->advance(0.01);     // the next sweep
    ASSERT_TRUE(waitFor([&] { return countRows(FDBTableName::messageTable(kPeer)) == 0; }));
    EXPECT_EQ(row(kPeer)->content, " ");
    EXPECT_EQ(countRows(FDBTableName::messageTable(kOther)), 1);
    EXPECT_EQ(changes.values, (QVariantList{kPeer}));
}

// The indexes of the conversation tables: each made once, where it serves.
qint64 indexCount() {
    return scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index'")).toLongLong();
}

TEST_F(Expiry, OnlyTablesWithMessagesThatExpireAreSweptAndSweepingMakesNoIndex) {
    storeExpiring(kPeer, "a", kNow - 10, kNow - 1);
    storeExpiring(kOther, "b", kNow - 10, 0);
    const QString plain = FDBTableName::messageTable(kOther);
    EXPECT_EQ(FDBServer::expiringTables(), (QStringList{FDBTableName::messageTable(kPeer)}));

    const qint64 before = indexCount();
    EXPECT_EQ(FMMessageExpiry::shared().sweep(), (QStringList{kPeer}));
    EXPECT_EQ(FMMessageExpiry::shared().sweep(), QStringList());
    EXPECT_EQ(indexCount(), before) << "a sweep changes no schema";
    EXPECT_EQ(countRows(plain), 1);

    // The history page makes its index on the first read only.
    EXPECT_EQ(messageIds(FDBServer::fetchMessageListWithUser(kOther, 0, 20)), (QStringList{"b"}));
    EXPECT_EQ(indexCount(), before + 1);
    FDBServer::fetchMessageListWithUser(kOther, 0, 20);
    EXPECT_EQ(indexCount(), before + 1);

    // Opening an older conversation's chat expires it and lets the sweep
    // find it from then on.
    storeExpiring(kOther, "c", kNow - 5, 0);
    db().FDB_executeUpdate(QStringLiteral("UPDATE %1 SET deleteTime=? WHERE messageId='c'").arg(FDBTableName::quoted(plain)),
                           {kNow + 10});
    EXPECT_FALSE(FDBServer::expiringTables().contains(plain));
    EXPECT_TRUE(FDBServer::removeExpiredMsg(kOther));
    EXPECT_TRUE(FDBServer::expiringTables().contains(plain));
    now = kNow + 11;
    EXPECT_EQ(FMMessageExpiry::shared().sweep(), (QStringList{kOther}));
}

TEST_F(Expiry, TheTimedPassRunsAfterStartReturnsInTurnsOfTheMainLoop) {
    QStringList keys;
    for (int i = 0; i < 40; ++i) {
        keys << QString::number(20000 + i);
        storeExpiring(keys.last(), QStringLiteral("m%1").arg(i), kNow - 10, kNow - 1);
    }
    SubjectRecorder changes(FMNotification::sharedInstance()->msgHistoryChangeNotify());
    FMMessageExpiry::shared().start(60000);
    EXPECT_EQ(countRows(FDBTableName::messageTable(keys.first())), 1) << "nothing on the caller's own turn";
    EXPECT_TRUE(changes.values.isEmpty());
    ASSERT_TRUE(waitFor([&] { return changes.values.size() == keys.size(); }));
    EXPECT_EQ(FMMessageExpiry::shared().tablesLeft(), 0);
    for (const QString& key : keys) EXPECT_EQ(countRows(FDBTableName::messageTable(key)), 0) << key.toStdString();

    // Stopped, a pass under way goes no further.
    for (const QString& key : keys) storeExpiring(key, QStringLiteral("again-") + key, kNow - 5, kNow - 1);
    changes.values.clear();
    FMMessageExpiry::shared().start(60000);
    FMMessageExpiry::shared().stop();
    // The turn the pass was posted for has come and gone.
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_TRUE(changes.values.isEmpty());
}

TEST_F(Expiry, ClearingAConversationErasesTheContentAndTheRowPreview) {
    storeExpiring(kPeer, "m1", 100, 0);
    auto file = message("m2", kPeer, userId, 200, 9, "https://files/secret.pdf");
    file->setFileName("/home/me/secret.pdf");
    store(file, kPeer);
    storeExpiring(kPeer, "m3", 300, 0);
    SubjectRecorder cleared(FMNotification::sharedInstance()->clearAllMsgHistoryNotify());
    SubjectRecorder history(FMNotification::sharedInstance()->msgHistoryChangeNotify());

    // Before the last message: older ones go, the preview and count stay.
    EXPECT_TRUE(FDBServer::deleteAllMsg(kPeer, 250));
    EXPECT_EQ(messageIds(FDBServer::fetchMessageListWithUser(kPeer, 0, 20)), (QStringList{"m3"}));
    for (const char* column : {"content", "fileName"})
        EXPECT_FALSE(storedColumn(kPeer, "m2", column).isValid()) << column;
    EXPECT_EQ(storedColumn(kPeer, "m2", "isDelete").toInt(), 1);
    EXPECT_EQ(row(kPeer)->content, "text of m3");
    EXPECT_EQ(row(kPeer)->unReadMsgs, 2);

    // Everything.
    EXPECT_TRUE(FDBServer::deleteAllMsg(kPeer, 0));
    EXPECT_TRUE(FDBServer::fetchMessageListWithUser(kPeer, 0, 20).isEmpty());
    EXPECT_FALSE(storedColumn(kPeer, "m3", "content").isValid());
    EXPECT_EQ(row(kPeer)->content, " ");
    EXPECT_EQ(row(kPeer)->type, 1);
    EXPECT_EQ(row(kPeer)->unReadMsgs, 0);
    EXPECT_EQ(cleared.values, (QVariantList{kPeer, kPeer}));
    EXPECT_EQ(history.values, (QVariantList{kPeer, kPeer}));
    EXPECT_FALSE(FDBServer::deleteAllMsg("", 0));
}

} // namespace
