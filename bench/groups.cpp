// A "room/get" reply of a group with 200, 2,000 and 20,000 members, stored by
// the endpoint (group row updated, member table replaced in one transaction),
// against a raw sqlite3 insert of the same member rows in the same run. The
// figures that matter are the ratio of the two times at each size and how it
// moves with the size.

#include "api/FMGroupInfoAPI.h"
#include "foundation/FMFileManager.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/FMUserModel.h"
#include "support/BenchMain.h"
#include "support/RawRows.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Three timed loops store the same member list: one hands a finished reply to the endpoint's
// success path, two insert rows built beforehand straight through sqlite3. memberDict supplies the
// values for the first and third, while the second spells out its seven by hand. Each iteration
// starts from storage of its own, either a new account or a recreated file, prepared while the
// clock is paused. Member values and sizes have to change in step, or the times no longer compare.
const QString kRoom = QStringLiteral("5f0c2a9d4e4f1a8b7c6d5e4f");
const QString kJid = QStringLiteral("0f3c5d2b9a8e4f7c6b5a4d3e2f1a0b9c");
const QString kMe = QStringLiteral("20000000");
QString g_root;

// createTime is in milliseconds here, while the seven-column rows below hold the same instant in
// seconds: member 1500 has 1700000001500 here and 1700000001.5 there.
QVariantMap memberDict(int i) {
    return {{"userId", qint64(20000000 + i)},
            {"nickname", QStringLiteral("Member %1").arg(i)},
            {"role", i == 0 ? 1 : 3},
            {"talkTime", 0},
            {"offlineNoPushMsg", 0},
            {"createTime", qint64(1700000000000LL + i)}};
}

QVariantMap roomReply(int count) {
    QVariantList members;
    for (int i = 0; i < count; ++i) members << memberDict(i);
    return {{"id", kRoom},          {"jid", kJid},
            {"name", "Bench group"}, {"desc", QStringLiteral("%1 members").arg(count)},
            {"userId", qint64(20000000)}, {"encryptType", 0},
            {"member", memberDict(0)}, {"members", members}};
}

void freshAccount() {
    // The counter lives across all sizes, so no account comes back within the process. It is
    // appended as text: the first call signs in 200000001, the tenth 2000000010. Member ids have
    // eight digits, so the signed-in account is never one of the members.
    static int n = 0;
    benchSignIn(kMe + QString::number(++n));
    FMFileManager::sharedManager()->setFileDBPath(QString());
    // Closing comes after the account change and before db(), and the explicit db() call keeps the
    // opening inside the caller's paused section.
    FDBDatabase::shared()->close();
    FDBDatabase::shared()->db();
    // The group is stored before its information arrives.
    FMUserModel group;
    group.userId = kJid;
    group.roomId = kRoom;
    group.setUserType(FMUserTypeGroup);
    group.FDB_write();
}

void BM_RoomGet_Members_Endpoint(benchmark::State& state) {
    const int count = int(state.range(0));
    const QVariantMap reply = roomReply(count);
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        auto api = std::make_shared<FMGetGroupInfoAPI>();
        api->roomId = kRoom;
        int stored = 0;
        // The flag is read right after apiDoSuccess returns, with no event loop turned in between,
        // so only a completion called within that call counts. A success with invalid data leaves
        // it at 0 too.
        api->completion = [&stored](const FMAPIResult& r) { stored = r.isSuccess() && r.data.isValid() ? 1 : 0; };
        state.ResumeTiming();
        api->apiDoSuccess(reply);
        if (!stored) state.SkipWithError("not stored");
    }
    // kIsRate divides the total by the measured time: 5 iterations of 2,000 members make 10,000
    // rows, which over half a second is 20,000 rows/s.
    state.counters["rows/s"] = benchmark::Counter(double(count) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_RoomGet_Members_RawSqlite(benchmark::State& state) {
    const int count = int(state.range(0));
    // The same member table layout and the same member values.
    QList<QVariantList> rows;
    // The values follow the column order of the INSERT text below, whose placeholders have no
    // names, so the two lists must be reordered together.
    for (int i = 0; i < count; ++i)
        rows << QVariantList{QString::number(20000000 + i), QStringLiteral("Member %1").arg(i), kRoom, i == 0 ? 1 : 3,
                             QStringLiteral(""), QStringLiteral(""), 1700000000.0 + i / 1000.0};
    const QString table = FDBTableName::groupMemberTable(kRoom);
    QStringList defs{QStringLiteral("_id INTEGER PRIMARY KEY AUTOINCREMENT")};
    // The UNIQUE on userId makes SQLite maintain an index on every insert, which is part of the
    // cost being compared.
    for (const QString& c : FDBSharedTables::friendColumns())
        defs << (c == QLatin1String("userId") ? QStringLiteral("\"userId\" TEXT UNIQUE") : FDBTableName::quoted(c));
    const QByteArray create = QStringLiteral("CREATE TABLE %1 (%2)").arg(FDBTableName::quoted(table), defs.join(",")).toUtf8();
    const QByteArray insert =
        QStringLiteral("INSERT INTO %1 (userId,userNickname,roomId,role,nickInGroup,remarkInGroup,createTime) "
                       "VALUES (?,?,?,?,?,?,?)")
            .arg(FDBTableName::quoted(table))
            .toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = QDir(g_root).filePath(QStringLiteral("raw_members.db"));
        // Each iteration inserts the same ids, so rows left from the previous one would violate
        // the UNIQUE constraint on userId.
        removeRawDatabase(path);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        useAccountJournal(db);
        sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr);
        state.ResumeTiming();
        writeRowsRaw(db, insert, rows);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(count) * state.iterations(), benchmark::Counter::kIsRate);
}

// The rows the endpoint stores, every column as it is stored (the reference
// above writes seven): what SQLite alone costs for the same table content.
void BM_RoomGet_Members_RawSqliteStoredRows(benchmark::State& state) {
    const int count = int(state.range(0));
    const QString table = FDBTableName::groupMemberTable(kRoom);
    const QStringList layout = FDBSharedTables::friendColumns();
    QStringList columns;
    QList<int> positions;
    const QStringList keys = FMUserModel().FDB_keysSet();
    // Keys and FDB_columnValues() are used as parallel lists. With keys a, b, c and a layout
    // holding a and c, columns becomes a, c and positions 0, 2, so b is neither named nor bound.
    for (int i = 0; i < keys.size(); ++i)
        if (layout.contains(keys[i])) {
            columns << FDBTableName::quoted(keys[i]);
            positions << i;
        }
    QList<QVariantList> rows;
    for (int i = 0; i < count; ++i) {
        auto member = FMBaseModel::yy_modelWithDictionary<FMUserModel>(memberDict(i));
        // The dictionary carries userId as a number and has no roomId, so both are set after the
        // mapping.
        member->userId = QString::number(20000000 + i);
        member->roomId = kRoom;
        const QVariantList all = member->FDB_columnValues();
        QVariantList values;
        for (int at : positions) values << all[at];
        rows << values;
    }
    QStringList defs{QStringLiteral("_id INTEGER PRIMARY KEY AUTOINCREMENT")};
    for (const QString& c : layout)
        defs << (c == QLatin1String("userId") ? QStringLiteral("\"userId\" TEXT UNIQUE") : FDBTableName::quoted(c));
    const QByteArray create = QStringLiteral("CREATE TABLE %1 (%2)").arg(FDBTableName::quoted(table), defs.join(",")).toUtf8();
    // One placeholder per kept column, so three columns give "?,?,?"; the values were collected in
    // the same order through positions.
    const QByteArray insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(FDBTableName::quoted(table), columns.join(','),
                                       QStringList(columns.size(), QStringLiteral("?")).join(','))
                                  .toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = QDir(g_root).filePath(QStringLiteral("raw_stored_members.db"));
        removeRawDatabase(path);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        useAccountJournal(db);
        sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr);
        state.ResumeTiming();
        writeRowsRaw(db, insert, rows);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(count) * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

// A fixed count of 5 stops the library from adding iterations, each of which would repeat the
// untimed setup. UseRealTime reports wall-clock time, so waiting for the disk counts.
BENCHMARK(BM_RoomGet_Members_Endpoint)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RoomGet_Members_RawSqlite)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RoomGet_Members_RawSqliteStoredRows)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv) {
    return runBenchmarksInTempHome(argc, argv, g_root);
}
