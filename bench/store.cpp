// Friend and member rows through the two mappers against raw sqlite3 inserts
// and reads of the same rows, in the same run. Each write is one transaction
// of prepared statements; the figure that matters is the ratio of rows/s.

#include "storage/FMUserModel.h"
#include "support/BenchMain.h"
#include "foundation/FMFileManager.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBRowPlan.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/FMSQL.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// The two counts set how many rows each write stores, and they are also the totals the read
// benchmarks compare their results with, so the data and the checks change together.
constexpr int kFriends = 5000;
constexpr int kMembers = 2000;
const QString kRoom = QStringLiteral("5f0c2a9d4e4f1a8b7c6d5e4f");

// Filled by the run's main before the benchmarks start; openRaw places its files under it.
QString g_root;

// Builds the same row for the same i, so the mapper and the raw reference get identical data. Ids
// run from 10000000 to 10004999, clear of the members' range, which starts at 20000000.
FMUserModel makeFriend(int i) {
    FMUserModel u;
    u.userId = QString::number(10000000 + i);
    u.account = QStringLiteral("acc%1").arg(i);
    u.setUserNickname(QStringLiteral("Friend %1").arg(i));
    // Every third friend has a remark containing an apostrophe (i = 3 gives R'3) and the others
    // have a null one, so this text only survives if it is bound or escaped.
    u.remarkName = i % 3 ? QString() : QStringLiteral("R'%1").arg(i);
    // The number is padded to four digits, so i = 7 gives 13800000007 and the length stays the
    // same for every friend.
    u.telephone = QStringLiteral("1380000%1").arg(i, 4, 10, QLatin1Char('0'));
    u.status = FMFriendStatusFriend;
    u.sex = i % 2;
    u.setCreateTime(1700000000.0 + i);
    u.companyId = QStringLiteral("0");
    u.content = QStringLiteral("last message of %1").arg(i);
    u.setTimeSend(1700000500.0 + i);
    u.unReadMsgs = i % 5;
    return u;
}

FMUserModel makeMember(int i) {
    FMUserModel m;
    m.userId = QString::number(20000000 + i);
    m.setUserNickname(QStringLiteral("Member %1").arg(i));
    m.nickInGroup = QStringLiteral("m%1").arg(i);
    m.roomId = kRoom;
    // Exactly one member, the first, is the owner.
    m.role = i == 0 ? FMGroupRoleOwner : FMGroupRoleMember;
    m.setCreateTime(1700000000.0 + i);
    return m;
}

// The counter is shared by all benchmarks, so each call signs in an id not yet used in this
// process (bench1, bench2 and so on) and no benchmark meets another's rows. The connection is
// closed after the sign-in so that the previous account's is not carried on.
void freshAccount() {
    static int n = 0;
    benchSignIn(QStringLiteral("bench%1").arg(++n));
    FMFileManager::sharedManager()->setFileDBPath(QString());
    FDBDatabase::shared()->close();
}

// The column names and values the mapper writes for a row, for the raw reference.
struct RawRow { QStringList columns; QVariantList values; };
RawRow rawRow(const FMUserModel& u) {
    RawRow r;
    for (const QString& c : u.FDB_keysSet()) {
        const QVariant v = u.FDB_valueForKey(c);
        // Name and value are appended together or not at all, which keeps the two lists aligned by
        // index. rawWrite prepares its statement from the first row alone, so all rows given to it
        // must yield the same columns in the same order.
        if (v.isValid()) { r.columns << c; r.values << v; }
    }
    return r;
}

// Deletes any file of that name first, because rawWrite's plain CREATE TABLE needs a database
// without that table. The caller closes the handle.
sqlite3* openRaw(const QString& name) {
    const QString path = QDir(g_root).filePath(name);
    QFile::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    return db;
}

// Picks the SQLite type from the variant's own type, so text, reals and integers are stored as
// such. SQLite numbers parameters from 1, hence i + 1.
void bindRow(sqlite3_stmt* stmt, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        if (v.typeId() == QMetaType::QString) {
            const QByteArray b = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes; b is destroyed at the end of this
            // block, before the statement is stepped.
            sqlite3_bind_text(stmt, i + 1, b.constData(), b.size(), SQLITE_TRANSIENT);
        } else if (v.typeId() == QMetaType::Double) {
            sqlite3_bind_double(stmt, i + 1, v.toDouble());
        } else {
            // Whatever is neither text nor a double, an int or a bool for instance, is stored as
            // an integer.
            sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        }
    }
}

// Raw: the same schema (friend layout), one prepared INSERT, one transaction.
void rawWrite(sqlite3* db, const QString& table, const QList<RawRow>& rows, bool friendLayout) {
    QStringList defs{QStringLiteral("_id INTEGER PRIMARY KEY AUTOINCREMENT")};
    // The friend layout creates every column of "friend", even those the INSERT does not name,
    // which then stay NULL; otherwise the table has just the columns being written. This decides
    // how wide a row rawRead has to walk.
    const QStringList cols = friendLayout ? FDBSharedTables::friendColumns() : rows.first().columns;
    // Only userId gets a declared type. TEXT affinity keeps its digits as text, while the untyped
    // columns keep whatever type was bound.
    for (const QString& c : cols) defs << (c == QLatin1String("userId") ? QStringLiteral("\"userId\" TEXT") : FDBTableName::quoted(c));
    sqlite3_exec(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(FDBTableName::quoted(table), defs.join(",")).toUtf8(), nullptr, nullptr, nullptr);
    // The index exists before the first insert, so each row also pays for its index entry. The
    // table name goes into the index name unquoted and must therefore be a plain identifier.
    sqlite3_exec(db, QStringLiteral("CREATE INDEX i_%1 ON %2 (\"userId\")").arg(table, FDBTableName::quoted(table)).toUtf8(), nullptr, nullptr, nullptr);
    QStringList names, marks;
    // Needs at least one row. Each column adds one placeholder, so three columns give VALUES
    // (?,?,?), matching bindRow's positions.
    for (const QString& c : rows.first().columns) { names << FDBTableName::quoted(c); marks << "?"; }
    const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(FDBTableName::quoted(table), names.join(","), marks.join(",")).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    // Without the explicit transaction each insert would commit by itself, and the commits would
    // dominate the time.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const RawRow& r : rows) {
        bindRow(stmt, r.values);
        sqlite3_step(stmt);
        // A statement must be reset before it can be bound again. Reset keeps the old bindings, so
        // a row with fewer values would silently inherit the rest from the row before.
        sqlite3_reset(stmt);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(stmt);
}

// Converts every column of every row with the store's own columnValue, so the reference pays for
// building values as well as for stepping. If the statement cannot be prepared it has no columns
// and no rows, and the result is 0, which the callers report as a wrong count.
int rawRead(sqlite3* db, const QString& table) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, QStringLiteral("SELECT * FROM %1").arg(FDBTableName::quoted(table)).toUtf8().constData(), -1, &stmt, nullptr);
    int n = 0;
    const int cols = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c) benchmark::DoNotOptimize(FDBResultSet::columnValue(stmt, c));
        ++n;
    }
    sqlite3_finalize(stmt);
    return n;
}

void setRate(benchmark::State& state, int rows) {
    // The library divides this total by the measured time: 5000 rows over 5 iterations are 25000,
    // which in half a second make 50000 rows/s. It needs the final iteration count, so call it
    // after the loop.
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows) * state.iterations(), benchmark::Counter::kIsRate);
}

QList<FMUserModel> friends() {
    QList<FMUserModel> out;
    for (int i = 0; i < kFriends; ++i) out << makeFriend(i);
    return out;
}
QList<FMUserModel> members() {
    QList<FMUserModel> out;
    for (int i = 0; i < kMembers; ++i) out << makeMember(i);
    return out;
}

void BM_WriteFriends_FDBModel(benchmark::State& state) {
    auto rows = friends();
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        // Reaching the new account's database here keeps the cost of that first access out of the
        // timing.
        FDBDatabase::shared()->db();
        state.ResumeTiming();
        FDBDatabase::shared()->FDB_inTransaction([&] {
            for (FMUserModel& u : rows) u.FDB_write();
            return true;
        });
    }
    setRate(state, kFriends);
}

void BM_WriteFriends_RawSqlite(benchmark::State& state) {
    QList<RawRow> raw;
    for (const auto& u : friends()) raw << rawRow(u);
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = openRaw("raw_friends.db");
        // The timed part covers creating the table and its index and preparing the statement, as
        // well as the inserts.
        state.ResumeTiming();
        rawWrite(db, "friend", raw, true);
        state.PauseTiming();
        sqlite3_close(db);
        // The timer has to be running again when an iteration ends, even though nothing is left to
        // time.
        state.ResumeTiming();
    }
    setRate(state, kFriends);
}

void BM_WriteMembers_FMSQL(benchmark::State& state) {
    const auto rows = members();
    const QString table = FDBTableName::groupMemberTable(kRoom);
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        FDBDatabase::shared()->db();
        state.ResumeTiming();
        auto sql = FMSQL::sharedInstance();
        FDBDatabase::shared()->FDB_inTransaction([&] {
            for (const FMUserModel& m : rows) sql->insertIntoTable(table, m, QStringLiteral("userId"));
            return true;
        });
    }
    setRate(state, kMembers);
}

void BM_WriteMembers_RawSqlite(benchmark::State& state) {
    QList<RawRow> raw;
    for (const auto& m : members()) {
        RawRow r;
        // The columns come from the class's meta-object through the second mapper, so the raw rows
        // carry the values that mapper yields for a member.
        for (const QString& c : FMSQLModelManager::getMapperList(&FMUserModel::staticMetaObject)) {
            const QVariant v = FMSQLModelManager::columnValue(m, c);
            if (v.isValid()) { r.columns << c; r.values << v; }
        }
        raw << r;
    }
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = openRaw("raw_members.db");
        state.ResumeTiming();
        rawWrite(db, "GroupMember_" + kRoom, raw, false);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    setRate(state, kMembers);
}

void BM_ReadFriends_FDBModel(benchmark::State& state) {
    freshAccount();
    FDBDatabase::shared()->FDB_inTransaction([] {
        // Rows are written once, before the loop, so only reading is timed; each friend is copied
        // because the list's elements are not written through directly.
        for (FMUserModel u : friends()) u.FDB_write();
        return true;
    });
    for (auto _ : state) {
        // The first mapper's read: every row of the table as a record.
        const auto list = FDBRows::read<FMUserModel>(QStringLiteral("SELECT * FROM friend"));
        benchmark::DoNotOptimize(list.last()->userId);
        if (list.size() != kFriends) state.SkipWithError("row count");
    }
    setRate(state, kFriends);
}

void BM_ReadFriends_RawSqlite(benchmark::State& state) {
    QList<RawRow> raw;
    for (const auto& u : friends()) raw << rawRow(u);
    sqlite3* db = openRaw("raw_read.db");
    // The friend layout makes each raw row as wide as the friend table's column list.
    rawWrite(db, "friend", raw, true);
    for (auto _ : state)
        if (rawRead(db, "friend") != kFriends) state.SkipWithError("row count");
    sqlite3_close(db);
    setRate(state, kFriends);
}

void BM_ReadMembers_FMSQL(benchmark::State& state) {
    freshAccount();
    const QString table = FDBTableName::groupMemberTable(kRoom);
    auto sql = FMSQL::sharedInstance();
    FDBDatabase::shared()->FDB_inTransaction([&] {
        for (const FMUserModel& m : members()) sql->insertIntoTable(table, m, QStringLiteral("userId"));
        return true;
    });
    for (auto _ : state) {
        // The second mapper's read of a group's member table.
        const auto list = sql->fetchGroupMemberList(kRoom);
        benchmark::DoNotOptimize(list.last()->userId);
        if (list.size() != kMembers) state.SkipWithError("row count");
    }
    setRate(state, kMembers);
}

void BM_ReadMembers_RawSqlite(benchmark::State& state) {
    QList<RawRow> raw;
    for (const auto& m : members()) {
        RawRow r;
        for (const QString& c : FMSQLModelManager::getMapperList(&FMUserModel::staticMetaObject)) {
            const QVariant v = FMSQLModelManager::columnValue(m, c);
            if (v.isValid()) { r.columns << c; r.values << v; }
        }
        raw << r;
    }
    sqlite3* db = openRaw("raw_read_members.db");
    // Only the written columns exist here, so this read handles the narrowest rows that hold the
    // data.
    rawWrite(db, "members", raw, false);
    for (auto _ : state)
        if (rawRead(db, "members") != kMembers) state.SkipWithError("row count");
    sqlite3_close(db);
    setRate(state, kMembers);
}

// The same rows in a table of the member tables' own layout (the columns of
// "friend"), as the mapper reads them.
void BM_ReadMembers_RawSqliteMemberLayout(benchmark::State& state) {
    QList<RawRow> raw;
    for (const auto& m : members()) {
        RawRow r;
        for (const QString& c : FMSQLModelManager::getMapperList(&FMUserModel::staticMetaObject)) {
            const QVariant v = FMSQLModelManager::columnValue(m, c);
            if (v.isValid()) { r.columns << c; r.values << v; }
        }
        raw << r;
    }
    sqlite3* db = openRaw("raw_read_member_layout.db");
    // The rows match the previous benchmark's but the table has the friend columns; those left
    // NULL still pass through columnValue, so the gap between the two results shows the cost of
    // the layout.
    rawWrite(db, "members", raw, true);
    for (auto _ : state)
        if (rawRead(db, "members") != kMembers) state.SkipWithError("row count");
    sqlite3_close(db);
    setRate(state, kMembers);
}

} // namespace

// Real time is used because a commit waits for the disk, which CPU time would not show. The fixed
// count gives each benchmark the same number of passes.
BENCHMARK(BM_WriteFriends_FDBModel)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WriteFriends_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WriteMembers_FMSQL)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WriteMembers_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ReadFriends_FDBModel)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ReadFriends_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ReadMembers_FMSQL)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ReadMembers_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ReadMembers_RawSqliteMemberLayout)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv) {
    return runBenchmarksInTempHome(argc, argv, g_root);
}
