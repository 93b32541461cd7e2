#pragma once

// A fresh account per test, a conversation filled by one SQL statement, a
// counter of what SQLite reads, and a recorder of a model's change signals.

#include "foundation/FMChanges.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"
#include "storage/FMNewMsgBurst.h"
#include "storage/JXMessageObject.h"
#include "storage/StorageTestSupport.h"
#include "support/ManualClock.h"

#include <QAbstractItemModel>
#include <QSettings>
#include <QStringList>
#include <sqlite3.h>

namespace model_test {

inline const QString kMe = QStringLiteral("10001");
inline const QString kPeer = QStringLiteral("20002");

class ModelTest : public storage_test::StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        signIn(kMe);
        QSettings().remove(FDBDatabase::resetFlagName(kMe.toUpper()));
        FMFileManager::sharedManager()->setFileDBPath(QString());
        FDBDatabase::shared()->close();
        // Burst checks wait for a clock that never moves: no reload timer
        // outlives the test.
        FMNewMsgBurst::shared().setClock(std::make_shared<quibtest::ManualClock>());
    }
    void TearDown() override {
        FMNewMsgBurst::shared().setClock(nullptr);
        FMNewMsgBurst::shared().setUnreloadMsgCount(0);
    }
};

// A received text; times are seconds.
inline std::shared_ptr<JXMessageObject> text(const QString& id, const QString& from, const QString& to, double time,
                                             const QString& content = QStringLiteral("hi")) {
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = id;
    m->setFromUserId(from);
    m->setToUserId(to);
    m->type = qint64(1);
    m->content = content;
    m->timeSend = time;
    m->isRead = qint64(0);
    m->isSend = qint64(1);
    return m;
}

// `count` messages "m000001".. in the conversation with `peer`, in one
// statement: message i is sent at 1600000000 + (i / 2) * 10, so pairs share
// a time; every 50th is a read receipt (26), every 97th deleted. Answers the
// ids the history shows, oldest first.
inline QStringList fillConversation(const QString& peer, int count) {
    // The store makes the table (and its indexes) with a first message.
    auto first = text(QStringLiteral("seed"), peer, kMe, 1500000000.0);
    first->insert();
    const QString table = FDBTableName::quoted(FDBTableName::messageTable(peer));
    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("INSERT INTO %1 (fromUserId,toUserId,content,type,messageId,timeSend,isRead,isSend,isDelete,"
                       "seqNo) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?3) SELECT "
                       "CASE WHEN i%3=0 THEN ?1 ELSE ?2 END, CASE WHEN i%3=0 THEN ?2 ELSE ?1 END, 'message '||i, "
                       "CASE WHEN i%50=0 THEN 26 ELSE 1 END, printf('m%06d',i), 1600000000.0+(i/2)*10, 1, 1, "
                       "CASE WHEN i%97=0 THEN 1 ELSE 0 END, i FROM n")
            .arg(table),
        {kMe, peer, count});
    EXPECT_TRUE(ok);
    QStringList shown{QStringLiteral("seed")};
    for (int i = 1; i <= count; ++i)
        if (i % 50 != 0 && i % 97 != 0) shown << QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0'));
    return shown;
}

// Rows SQLite hands out and virtual-machine steps it runs while alive.
struct ReadCounter {
    sqlite3* db;
    qint64 rows = 0;
    qint64 steps = 0;
    explicit ReadCounter(sqlite3* handle) : db(handle) {
        sqlite3_trace_v2(db, SQLITE_TRACE_ROW | SQLITE_TRACE_PROFILE, &ReadCounter::trace, this);
    }
    ~ReadCounter() { sqlite3_trace_v2(db, 0, nullptr, nullptr); }
    void clear() { rows = steps = 0; }
    static int trace(unsigned type, void* self, void* p, void*) {
        auto* me = static_cast<ReadCounter*>(self);
        if (type == SQLITE_TRACE_ROW) ++me->rows;
        if (type == SQLITE_TRACE_PROFILE)
            me->steps += sqlite3_stmt_status(static_cast<sqlite3_stmt*>(p), SQLITE_STMTSTATUS_VM_STEP, 1);
        return 0;
    }
};

// A model's structural and data signals, as text: "insert 20 20", "change 3",
// "move 5 0", "remove 2 2", "reset".
struct SignalLog {
    QStringList events;
    explicit SignalLog(QAbstractItemModel& m) {
        QObject::connect(&m, &QAbstractItemModel::rowsInserted, &m, [this](const QModelIndex&, int a, int b) {
            events << QStringLiteral("insert %1 %2").arg(a).arg(b);
        });
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved, &m, [this](const QModelIndex&, int a, int b) {
            events << QStringLiteral("remove %1 %2").arg(a).arg(b);
        });
        QObject::connect(&m, &QAbstractItemModel::rowsMoved, &m,
                         [this](const QModelIndex&, int a, int, const QModelIndex&, int to) {
                             events << QStringLiteral("move %1 %2").arg(a).arg(to);
                         });
        QObject::connect(&m, &QAbstractItemModel::dataChanged, &m, [this](const QModelIndex& a, const QModelIndex& b) {
            events << (a.row() == b.row() ? QStringLiteral("change %1").arg(a.row())
                                          : QStringLiteral("change %1-%2").arg(a.row()).arg(b.row()));
        });
        QObject::connect(&m, &QAbstractItemModel::modelReset, &m, [this] { events << QStringLiteral("reset"); });
        QObject::connect(&m, &QAbstractItemModel::layoutChanged, &m, [this] { events << QStringLiteral("layout"); });
    }
};

} // namespace model_test
