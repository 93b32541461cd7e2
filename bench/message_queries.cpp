// History pages of a 100,000-message conversation and a 2,000-member
// replace, each beside its reference measured in the same run:
// - a 20-message page at offsets 0 and 10,000 (target: under 2 ms), against
//   the same statement on the same rows without the page index (the whole
//   conversation sorted for every page);
// - replacing a group's 2,000 members from the server's dictionaries (merge,
//   insert, delete, one transaction), against raw sqlite3 writing the same
//   2,000 rows into an emptied table in one transaction.

#include "storage/FMUserModel.h"
#include "support/BenchMain.h"
#include "foundation/FMFileManager.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBModel.h"
#include "storage/FDBServer.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/JXMessageObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kMessages = 100000;
constexpr int kMembers = 2000;
const QString kPeer = QStringLiteral("10002");
const QString kCopy = QStringLiteral("10003"); // the same rows, no page index
const QString kRoom = QStringLiteral("5f0c2a9d4e4f1a8b7c6d5e4f");

QString g_root;
QString g_me;
bool g_conversationReady = false;

void freshAccount() {
    static int n = 0;
    g_me = QStringLiteral("bench%1").arg(++n);
    benchSignIn(g_me);
    FMFileManager::sharedManager()->setFileDBPath(QString());
    FDBDatabase::shared()->close();
    FDBDatabase::shared()->setAccountId(g_me);
    FDBDatabase::shared()->db();
}

QString table(const QString& key) {
    return FDBTableName::quoted(FDBTableName::messageTable(key));
}

// 100,000 texts through the store's insert, every 50th a read receipt and
// every 97th deleted; then a copy of the table without the page index.
void buildConversation() {
    if (g_conversationReady) return;
    freshAccount();
    auto db = FDBDatabase::shared();
    db->FDB_inTransaction([&] {
        for (int i = 0; i < kMessages; ++i) {
            const bool mine = i % 3 == 0;
            JXMessageObject m;
            m.messageId = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
            m.setFromUserId(mine ? g_me : kPeer);
            m.setToUserId(mine ? kPeer : g_me);
            m.content = QStringLiteral("message number %1 with some ordinary text").arg(i);
            m.type = i % 50 == 0 ? 26 : 1;
            m.timeSend = 1600000000.0 + i * 7.5;
            m.timeReceive = 1600000001.0 + i * 7.5;
            m.seqNo = i + 1;
            m.isDelete = i % 97 == 0;
            m.doInsertMsg(g_me, kPeer);
        }
        return true;
    });
    // The same rows in a table without the page index.
    db->FDB_executeUpdate(QStringLiteral("CREATE TABLE %1 AS SELECT * FROM %2").arg(table(kCopy), table(kPeer)));
    FDBServer::ensureMessageIndexes(FDBTableName::messageTable(kPeer));
    g_conversationReady = true;
}

void BM_Page(benchmark::State& state) {
    buildConversation();
    const quint64 offset = quint64(state.range(0));
    for (auto _ : state) {
        const auto page = FDBServer::fetchMessageListWithUser(kPeer, offset, 20);
        if (page.size() != 20) state.SkipWithError("page size");
        benchmark::DoNotOptimize(page.first()->messageId);
    }
}

// Reference: the same statement and row mapping, no index to walk.
void BM_Page_WithoutIndex(benchmark::State& state) {
    buildConversation();
    const qint64 offset = state.range(0);
    const QString sql = QStringLiteral("SELECT * FROM %1 WHERE type<>26 AND isDelete=0 ORDER BY timeSend DESC,"
                                       "messageNo DESC LIMIT ?,?")
                            .arg(table(kCopy));
    for (auto _ : state) {
        QList<std::shared_ptr<JXMessageObject>> page;
        FDBDatabase::shared()->FDB_enumerateQuery(sql, {offset, 20}, [&page](const QVariantMap& row) {
            auto m = std::make_shared<JXMessageObject>();
            m->setFromJSON(row);
            page << m;
        });
        std::reverse(page.begin(), page.end());
        if (page.size() != 20) state.SkipWithError("page size");
        benchmark::DoNotOptimize(page.first()->messageId);
    }
}

QVariantMap memberDictionary(int i, int generation) {
    return {{"userId", 20000000 + i},
            {"nickname", QStringLiteral("Member %1").arg(i)},
            {"role", i == 0 ? 1 : (i < 5 ? 2 : 3)},
            {"talkTime", generation},
            {"createTime", 1700000000 + i},
            {"offlineNoPushMsg", i % 2}};
}

// The server's list after a change: 10 members left, 10 joined, all updated.
QVariantList serverMembers(int generation) {
    QVariantList out;
    const int shift = generation % 2 ? 10 : 0;
    for (int i = shift; i < kMembers + shift; ++i) out << memberDictionary(i, generation);
    return out;
}

void BM_ReplaceMembers(benchmark::State& state) {
    freshAccount();
    int generation = 0;
    FDBServer::writeGroupMemberList(kRoom, serverMembers(generation));
    for (auto _ : state) {
        const QVariantList list = serverMembers(++generation);
        FDBServer::writeGroupMemberList(kRoom, list);
    }
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT count(*) AS n FROM %1").arg(FDBTableName::quoted(FDBTableName::groupMemberTable(kRoom))));
    if (!rows || rows->first().value("n").toInt() != kMembers) state.SkipWithError("member count");
    state.counters["members/s"] =
        benchmark::Counter(double(kMembers) * state.iterations(), benchmark::Counter::kIsRate);
}

// Reference: raw sqlite3, the member layout, the table emptied and the same
// 2,000 rows (the columns the mapper writes) inserted in one transaction.
void BM_ReplaceMembers_RawSqlite(benchmark::State& state) {
    QList<QStringList> columns;
    QList<QVariantList> values;
    for (const QVariant& d : serverMembers(1)) {
        auto m = FMBaseModel::yy_modelWithDictionary<FMUserModel>(d.toMap());
        m->roomId = kRoom;
        QStringList c;
        QVariantList v;
        for (const QString& name : m->FDB_keysSet()) {
            const QVariant value = m->FDB_valueForKey(name);
            if (value.isValid()) { c << FDBTableName::quoted(name); v << value; }
        }
        columns << c;
        values << v;
    }
    const QString path = QDir(g_root).filePath(QStringLiteral("raw_members.db"));
    QFile::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    QStringList defs{QStringLiteral("_id INTEGER PRIMARY KEY AUTOINCREMENT")};
    for (const QString& c : FDBSharedTables::friendColumns())
        defs << (c == QLatin1String("userId") ? QStringLiteral("userId TEXT UNIQUE") : FDBTableName::quoted(c));
    sqlite3_exec(db, QStringLiteral("CREATE TABLE m (%1)").arg(defs.join(',')).toUtf8().constData(), nullptr, nullptr,
                 nullptr);
    QStringList marks;
    for (int i = 0; i < columns.first().size(); ++i) marks << QStringLiteral("?");
    const QByteArray sql =
        QStringLiteral("INSERT INTO m (%1) VALUES (%2)").arg(columns.first().join(','), marks.join(',')).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN; DELETE FROM m;", nullptr, nullptr, nullptr);
        for (const QVariantList& row : values) {
            for (int i = 0; i < row.size(); ++i) {
                const QVariant& v = row[i];
                if (v.typeId() == QMetaType::QString) {
                    const QByteArray b = v.toString().toUtf8();
                    sqlite3_bind_text(stmt, i + 1, b.constData(), b.size(), SQLITE_TRANSIENT);
                } else if (v.typeId() == QMetaType::Double) {
                    sqlite3_bind_double(stmt, i + 1, v.toDouble());
                } else {
                    sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
                }
            }
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    state.counters["members/s"] =
        benchmark::Counter(double(kMembers) * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Page)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Page_WithoutIndex)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplaceMembers)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_ReplaceMembers_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

int main(int argc, char** argv) {
    return runBenchmarksInTempHome(argc, argv, g_root);
}
