// A "user/collection/list" reply of 10,000 favourites synced into table
// "Collect" by the storage (stored rows read once, every record merged and
// written, the missing ones deleted, one transaction), against a raw sqlite3
// upsert of the same rows in one transaction in the same run: into an empty
// table, and again over a table that holds them all. The figure that matters
// is the ratio.

#include "foundation/FMFileManager.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FMCollectModel.h"
#include "support/BenchMain.h"
#include "support/RawRows.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kItems = 10000;
const QString kMe = QStringLiteral("22000000");
QString g_root;

QVariantMap itemDict(int i) {
    const int type = 1 + i % 7;
    QVariantMap d{{"recordId", QStringLiteral("rec-%1").arg(i, 8, 10, QChar('0'))},
                  {"emojiId", QStringLiteral("em-%1").arg(i)},
                  {"type", type},
                  {"targetType", 4},
                  {"targetId", QStringLiteral("2100%1").arg(i % 50)},
                  {"userId", kMe},
                  {"toUserId", QStringLiteral("2100%1").arg(i % 50)},
                  {"toUserName", QStringLiteral("Member %1").arg(i % 50)},
                  {"roomJid", QStringLiteral("2100%1").arg(i % 50)},
                  {"msgId", QStringLiteral("msg%1").arg(i)},
                  {"createTime", 1700000000000.0 + i * 1000.0}};
    if (type == 7)
        d.insert("msg", QStringLiteral("{\"img\":\"http://i.example/%1.png\",\"url\":\"http://u.example/%1\",\"title\":\"Link %1\"}").arg(i));
    else
        d.insert("msg", QStringLiteral("http://files.example/f/%1.bin").arg(i));
    return d;
}

// The columns a synced row holds, in the raw statement's order.
const QStringList kColumns{"collectId", "type", "targetType", "targetId", "collectType", "userId", "toUserId",
                           "toUserName", "msg", "roomJid", "msgId", "recordId", "createTime", "fileLength",
                           "fileSize", "url", "title", "img", "isPrepareUpload"};

QVariantList rawRow(const QVariantMap& d) {
    // What the record's readings give: the record id as key, seconds, the link's fields.
    const auto r = FMCollectModel::fromDictionary(d);
    return {r->collectId, r->type, r->targetType, r->targetId, r->collectType, r->userId, r->toUserId,
            r->toUserName, r->msg, r->roomJid, r->msgId, r->recordId, r->createTime, r->fileLength,
            r->fileSize, r->url, r->title, r->img, 0};
}

void freshAccount() {
    static int n = 0;
    benchSignIn(kMe + QString::number(++n));
    FMFileManager::sharedManager()->setFileDBPath(QString());
    FDBDatabase::shared()->close();
    FDBDatabase::shared()->db();
}

QVariantList reply() {
    QVariantList out;
    for (int i = 0; i < kItems; ++i) out << itemDict(i);
    return out;
}

void BM_CollectSync_10000(benchmark::State& state) {
    const QVariantList list = reply();
    const bool resync = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        if (resync) FDBServer::writeCollectsList(list, 0);
        state.ResumeTiming();
        if (!FDBServer::writeCollectsList(list, 0)) state.SkipWithError("not stored");
    }
    state.counters["rows/s"] = benchmark::Counter(double(kItems) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_CollectSync_10000_RawUpsert(benchmark::State& state) {
    const bool resync = state.range(0) == 1;
    QList<QVariantList> rows;
    for (const QVariant& d : reply()) rows << rawRow(d.toMap());
    QStringList defs{QStringLiteral("collectId VARCHAR PRIMARY KEY")};
    for (const QString& c : FMCollectModel().FDB_keysSet())
        if (c != QLatin1String("collectId")) defs << c;
    const QByteArray create = QStringLiteral("CREATE TABLE Collect (%1)").arg(defs.join(',')).toUtf8();
    QStringList updates;
    for (const QString& c : kColumns.mid(1)) updates << QStringLiteral("%1=excluded.%1").arg(c);
    const QByteArray upsert = QStringLiteral("INSERT INTO Collect (%1) VALUES (%2) ON CONFLICT(collectId) DO UPDATE SET %3")
                                  .arg(kColumns.join(','), QStringList(kColumns.size(), QStringLiteral("?")).join(','),
                                       updates.join(','))
                                  .toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = QDir(g_root).filePath(QStringLiteral("raw_collect.db"));
        QFile::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr);
        if (resync) writeRowsRaw(db, upsert, rows);
        state.ResumeTiming();
        writeRowsRaw(db, upsert, rows);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(kItems) * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

// Argument 0: into an empty table; 1: over the same rows already stored.
BENCHMARK(BM_CollectSync_10000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CollectSync_10000_RawUpsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    return runBenchmarksInTempHome(argc, argv, g_root);
}
