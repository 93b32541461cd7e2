// A "room/share/find" reply of 1,000 shared files merged into the group's
// table by the endpoint (stored rows read once, every record written, in one
// transaction), against a raw sqlite3 upsert of the same rows in one
// transaction in the same run: into an empty table (/0) and into one that
// already holds them (/1, a refresh). The figure that matters is the ratio.

#include "api/FMGroupSharedFileAPI.h"
#include "foundation/FMFileManager.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/FMSharedFileModel.h"
#include "support/BenchMain.h"
#include "support/RawRows.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Both benchmarks draw their rows from fileDict, so the same values go down both paths. The merge
// benchmark signs in a new account through freshAccount for each iteration and hands the whole
// reply to apiDoSuccess; the raw one rebuilds a single database file under g_root, with its table
// name and columns taken from the storage helpers. Set-up stays inside the paused part of each
// iteration, so only the writing of the rows is timed.
constexpr int kFiles = 1000;
const QString kRoom = QStringLiteral("5f0c2a9d4e4f1a8b7c6d5e4f");
const QString kMe = QStringLiteral("21000000");
QString g_root;

// Everything derives from the index, so a second call yields the same shareId and a refresh meets
// existing rows. For i = 255 the shareId is 22 zeros and "ff", the userId 21000005, the size
// 262144.
QVariantMap fileDict(int i) {
    return {{"shareId", QStringLiteral("%1").arg(i, 24, 16, QChar('0'))},
            {"name", QStringLiteral("report-%1.pdf").arg(i)},
            {"url", QStringLiteral("http://files.example/g/%1.pdf").arg(i)},
            {"userId", qint64(21000000 + i % 50)},
            {"nickname", QStringLiteral("Member %1").arg(i % 50)},
            {"size", 1024 * (i + 1)},
            {"time", 1700000000.0 + i},
            {"type", 10},
            {"roomId", kRoom}};
}

// The counter makes each call a new user, "210000001" then "210000002", so no iteration sees rows
// merged by an earlier one. db() is called with its result ignored, which keeps that first access
// out of the timed part.
void freshAccount() {
    static int n = 0;
    benchSignIn(kMe + QString::number(++n));
    FMFileManager::sharedManager()->setFileDBPath(QString());
    FDBDatabase::shared()->close();
    FDBDatabase::shared()->db();
}

// range(0): 0 into an empty table, 1 into a table already holding the same
// files (the window's refresh: every row read back and updated).
void BM_SharedFiles_1000_Merge(benchmark::State& state) {
    QVariantList reply;
    for (int i = 0; i < kFiles; ++i) reply << fileDict(i);
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        auto api = std::make_shared<FMGroupSharedFileListAPI>();
        api->roomId = kRoom;
        api->pageSize = 1000;
        int stored = 0;
        // Captures a local by reference and is checked right after apiDoSuccess, so the completion
        // has to run before that call returns; a failure leaves 0 and the benchmark is skipped
        // with an error.
        api->completion = [&stored](const FMAPIResult& r) { stored = r.isSuccess() ? int(r.data.toList().size()) : 0; };
        if (state.range(0) == 1) {
            auto first = std::make_shared<FMGroupSharedFileListAPI>();
            first->roomId = kRoom;
            first->pageSize = 1000;
            first->apiDoSuccess(reply);
        }
        state.ResumeTiming();
        api->apiDoSuccess(reply);
        if (stored != kFiles) state.SkipWithError("not stored");
    }
    state.counters["rows/s"] = benchmark::Counter(double(kFiles) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SharedFiles_1000_RawUpsert(benchmark::State& state) {
    QList<QVariantList> rows;
    for (int i = 0; i < kFiles; ++i) {
        const QVariantMap d = fileDict(i);
        // Values are bound by position, so this order must match the column list of the upsert
        // below.
        rows << QVariantList{d["shareId"], d["name"], d["url"], QString::number(d["userId"].toLongLong()),
                             d["nickname"], d["size"], d["time"], d["type"], d["roomId"]};
    }
    const QString table = FDBTableName::sharedFileTable(kRoom);
    QStringList defs{QStringLiteral("_id INTEGER PRIMARY KEY AUTOINCREMENT")};
    // ON CONFLICT(shareId) needs a unique constraint on that column; without it SQLite refuses the
    // statement.
    for (const QString& c : FDBSharedTables::sharedFileColumns())
        defs << (c == QLatin1String("shareId") ? QStringLiteral("\"shareId\" TEXT UNIQUE") : FDBTableName::quoted(c));
    const QByteArray create = QStringLiteral("CREATE TABLE %1 (%2)").arg(FDBTableName::quoted(table), defs.join(",")).toUtf8();
    const QByteArray upsert =
        QStringLiteral("INSERT INTO %1 (shareId,name,url,userId,nickname,size,time,type,roomId) VALUES (?,?,?,?,?,?,?,?,?) "
                       "ON CONFLICT(shareId) DO UPDATE SET name=excluded.name,url=excluded.url,userId=excluded.userId,"
                       "nickname=excluded.nickname,size=excluded.size,time=excluded.time,type=excluded.type")
            .arg(FDBTableName::quoted(table))
            .toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = QDir(g_root).filePath(QStringLiteral("raw_shared.db"));
        // CREATE TABLE has no IF NOT EXISTS, so a file left by the previous iteration would make
        // it fail and leave old rows in place.
        QFile::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr);
        if (state.range(0) == 1) writeRowsRaw(db, upsert, rows);
        state.ResumeTiming();
        writeRowsRaw(db, upsert, rows);
        // Closing is not timed. The timer is resumed afterwards because the next iteration begins
        // by pausing it.
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(kFiles) * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_SharedFiles_1000_Merge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SharedFiles_1000_RawUpsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv) {
    return runBenchmarksInTempHome(argc, argv, g_root);
}
