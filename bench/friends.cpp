// A 10,000-friend list reply merged into table "friend" (rows updated or
// added, friends the reply no longer names deleted) against a raw sqlite3
// upsert of the same rows into the same layout, in the same run.

#include "api/FMFriendAPIs.h"
#include "foundation/FMFileManager.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/FMUserModel.h"
#include "support/BenchMain.h"
#include "support/RawRows.h"

#include <QDir>
#include <QFile>
#include <QVariantList>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kReplyRows = 10000;
constexpr int kStoredRows = 5000; // of the reply's users, already stored
constexpr int kStaleRows = 1000;  // stored friends the reply no longer names

QString g_root;

// Adding to a fixed base keeps ids at eight digits: friend 0 is 30000000 and the last, 9999, is
// 30009999.
QString friendId(int i) { return QString::number(30000000 + i); }

// One row of the reply as the JSON reader hands it over.
QVariantMap replyRow(int i) {
    // Numbers go in as doubles. Only every third friend has a remark: i = 3 gives "R3", while 4
    // and 5 give a null string.
    return {{"userId", 10000001.0},
            {"toUserId", double(30000000 + i)},
            {"toNickname", QStringLiteral("Friend %1").arg(i)},
            {"remarkName", i % 3 ? QString() : QStringLiteral("R%1").arg(i)},
            {"status", 2.0},
            {"blacklist", 0.0},
            {"offlineNoPushMsg", double(i % 2)},
            {"isOpenSnapchat", 0.0},
            {"openTopChatTime", 0.0},
            {"hideChatSwitch", 0.0},
            {"encryptType", 0.0},
            {"createTime", 1700000000.0 + i},
            {"toUserType", 0.0}};
}

QVariantList reply() {
    QVariantList out;
    for (int i = 0; i < kReplyRows; ++i) out << replyRow(i);
    return out;
}

// The static counter gives each call a new user id, benchfriends1, then benchfriends2, so no pass
// signs in as an account that an earlier pass filled.
void freshAccount() {
    static int n = 0;
    benchSignIn(QStringLiteral("benchfriends%1").arg(++n));
    FMFileManager::sharedManager()->setFileDBPath(QString());
    FDBDatabase::shared()->close();
}

void storeExisting() {
    FDBDatabase::shared()->FDB_inTransaction([] {
        for (int i = 0; i < kStoredRows + kStaleRows; ++i) {
            FMUserModel u;
            // The first 5,000 rows take even offsets, 30000000 to 30009998, so half of the reply
            // meets a stored friend and the odd half is new. The other 1,000 run from 40005000 to
            // 40005999, outside the reply's range, which makes them the stale ones.
            u.userId = i < kStoredRows ? friendId(i * 2) : QString::number(40000000 + i);
            u.setUserNickname(QStringLiteral("old %1").arg(i));
            u.status = FMFriendStatusFriend;
            u.FDB_write();
        }
        return true;
    });
}

// Counts reply rows only, so the stale friends add nothing to the figure: three passes count as
// 30,000 rows over the timed seconds.
void setRate(benchmark::State& state) {
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(kReplyRows) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FriendListReply_MergeAndPrune(benchmark::State& state) {
    const QVariantList data = reply();
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        // Called while the timer is stopped, so the first access to the new account's database is
        // not measured with the merge.
        FDBDatabase::shared()->db();
        storeExisting();
        state.ResumeTiming();
        FMGetFriendListAPI::applyFriendList(data);
    }
    setRate(state);
}

// The same rows' columns, one prepared upsert by userId, one transaction.
void BM_FriendListReply_RawSqliteUpsert(benchmark::State& state) {
    // The order matters: each value list below is matched to these names by position, so a column
    // added here needs its value at the same place there.
    static const QStringList cols{"userId",        "userNickname",   "remarkName",   "status",
                                  "isBeenBlack",   "offlineNoPushMsg", "isOpenSnapchat", "openTopChatTime",
                                  "hideChatSwitch", "encryptType",    "timeCreate",   "userType"};
    QList<QVariantList> rows;
    for (int i = 0; i < kReplyRows; ++i) {
        const QVariantMap r = replyRow(i);
        rows << QVariantList{friendId(i), r["toNickname"], r["remarkName"], 2, 0, r["offlineNoPushMsg"].toInt(), 0,
                             0.0, 0, 0, r["createTime"], 0};
    }
    // The table gets every column of friendColumns(), but the upsert names only the twelve in
    // cols; the others stay NULL in new rows.
    QStringList defs, names, marks, sets;
    for (const QString& c : FDBSharedTables::friendColumns())
        defs << (c == QLatin1String("userId") ? QStringLiteral("\"userId\" TEXT") : FDBTableName::quoted(c));
    for (const QString& c : cols) {
        names << FDBTableName::quoted(c);
        marks << "?";
        // userId is the conflict key, so it is not reassigned. For the others, excluded holds the
        // value the failed insert carried.
        if (c != QLatin1String("userId")) sets << QStringLiteral("%1=excluded.%1").arg(FDBTableName::quoted(c));
    }
    // ON CONFLICT(userId) needs this unique index; without it SQLite refuses to prepare the
    // upsert.
    const QByteArray create = QStringLiteral("CREATE TABLE friend (%1); CREATE UNIQUE INDEX friend_user ON friend (userId);")
                                  .arg(defs.join(","))
                                  .toUtf8();
    const QByteArray upsert = QStringLiteral("INSERT INTO friend (%1) VALUES (%2) ON CONFLICT(userId) DO UPDATE SET %3")
                                  .arg(names.join(","), marks.join(","), sets.join(","))
                                  .toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = QDir(g_root).filePath(QStringLiteral("raw_friends.db"));
        // A file left from the previous pass would make CREATE TABLE fail and turn the inserts
        // into updates.
        QFile::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr);
        // Without one transaction around the seeding, each INSERT would commit by itself.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kStoredRows; ++i)
            sqlite3_exec(db, QStringLiteral("INSERT INTO friend (userId,status) VALUES ('%1',2)").arg(friendId(i * 2)).toUtf8(),
                         nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        writeRowsRaw(db, upsert, rows);
        state.PauseTiming();
        sqlite3_close(db);
        // The timer has to be running when a pass ends, since the next one starts with
        // PauseTiming.
        state.ResumeTiming();
    }
    setRate(state);
}

} // namespace

// A fixed count keeps the library from repeating the long untimed preparation until enough
// measured time has built up.
BENCHMARK(BM_FriendListReply_MergeAndPrune)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FriendListReply_RawSqliteUpsert)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) { return runBenchmarksInTempHome(argc, argv, g_root); }
