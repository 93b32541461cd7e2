// The chat screen's history model on a 100,000-message conversation: open
// on the newest 20 and page 50 times (1,020 rows), against the same pages
// read by one raw sqlite3 prepared statement walking the same index, in the
// same run. Prints the ratio (target: within 3x), and the store's page query
// alone to show which part costs what.

#include "support/BenchMain.h"

#include "foundation/FMFileManager.h"
#include "presentation/FMChatHistoryModel.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/JXMessageObject.h"

#include <QFile>
#include <QSettings>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kMessages = 100000;
// Pages fetched after the opening one, so every benchmark here reads 51 pages.
constexpr int kPages = 50;
const QString kMe = QStringLiteral("10001");
const QString kPeer = QStringLiteral("20002");

QString g_root;
// Totals over every timed iteration, including those the library runs to find its iteration count.
// main divides each total by its run count to get a mean.
double g_modelSeconds = 0, g_storeSeconds = 0, g_rawSeconds = 0;
qint64 g_modelRuns = 0, g_storeRuns = 0, g_rawRuns = 0;

// A table name can't be a bound parameter in SQL, so the quoted name is put into the statement
// text.
QString table() {
    return FDBTableName::quoted(FDBTableName::messageTable(kPeer));
}

// The conversation, written once: the store makes the table and its
// indexes, one statement adds the rows (every 50th a receipt, every 97th
// deleted, pairs sharing a send time).
void buildConversation() {
    // Each benchmark calls this first and only the first call does the work, so any one of them
    // can be run alone.
    static bool ready = false;
    if (ready) return;
    benchSignIn(kMe);
    FMFileManager::sharedManager()->setFileDBPath(QString());
    FDBDatabase::shared()->close();
    seedConversation(kMe, kPeer);
    // The recursive part counts i from 1 to 100,000. Integer division gives the pairs: 2 and 3
    // both get 1600000015, so only messageNo orders them. Row 50 is a receipt and row 97 is
    // deleted. Both kinds are left out by the raw queries, so 1,020 visible rows reach back over
    // roughly 1,050 stored ones.
    FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("INSERT INTO %1 (fromUserId,toUserId,content,type,messageId,timeSend,timeReceive,isRead,isSend,"
                       "isDelete,seqNo) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?3) "
                       "SELECT CASE WHEN i%3=0 THEN ?1 ELSE ?2 END, CASE WHEN i%3=0 THEN ?2 ELSE ?1 END, "
                       "'message number '||i||' with some ordinary text', CASE WHEN i%50=0 THEN 26 ELSE 1 END, "
                       "printf('%032x',i), 1600000000.0+(i/2)*15, 1600000001.0+(i/2)*15, 1, 1, "
                       "CASE WHEN i%97=0 THEN 1 ELSE 0 END, i FROM n")
            .arg(table()),
        {kMe, kPeer, kMessages});
    FDBServer::ensureMessageIndexes(FDBTableName::messageTable(kPeer));
    ready = true;
}

void BM_ChatModel_OpenAndPage50(benchmark::State& state) {
    buildConversation();
    for (auto _ : state) {
        // Timed with its own clock so that the row check and the model's destruction, which come
        // after the second reading, stay out of the printed mean. The constructor is inside,
        // because opening on the newest page is part of what is compared.
        const auto t0 = std::chrono::steady_clock::now();
        FMChatHistoryModel model(kPeer);
        for (int i = 0; i < kPages; ++i) model.fetchMore();
        g_modelSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++g_modelRuns;
        // Opening plus 50 pages must give 51 full pages. A short page would mean less work was
        // timed, and the ratio would mislead.
        if (model.rowCount() != (kPages + 1) * FMChatHistoryModel::kPageSize) state.SkipWithError("row count");
    }
}

// Where the time goes: the same 51 pages from the store's page query alone.
void BM_StorePageQuery_OpenAndPage50(benchmark::State& state) {
    buildConversation();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto page = FDBServer::fetchMessageListWithUser(kPeer, 0, FMChatHistoryModel::kPageSize);
        qint64 rows = page.size();
        // The test for an empty page also protects the call to first() in the body.
        for (int i = 0; i < kPages && !page.isEmpty(); ++i) {
            // The page's first message serves as the cursor for the next older page. Its number
            // goes along with its time because two messages can share a send time.
            page = FDBServer::fetchMessageListWithUser(kPeer, page.first()->timeSend, page.first()->messageNo,
                                                       FMChatHistoryModel::kPageSize);
            rows += page.size();
        }
        g_storeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++g_storeRuns;
        if (rows != (kPages + 1) * FMChatHistoryModel::kPageSize) state.SkipWithError("row count");
    }
}

// Reference: the same pages from one prepared statement on its own
// connection, every column of every row read as sqlite3 hands it out.
void BM_RawPageQuery_OpenAndPage50(benchmark::State& state) {
    buildConversation();
    // The connection is opened and both statements are prepared before the loop, so the reference
    // times only binding, stepping and reading.
    const QByteArray path = QFile::encodeName(FDBDatabase::shared()->dbPath());
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QByteArray newest = QStringLiteral("SELECT * FROM %1 WHERE type<>26 AND isDelete=0 ORDER BY timeSend DESC,"
                                             "messageNo DESC LIMIT ?").arg(table()).toUtf8();
    // The pair is compared by time first and by number when the times are equal. If a page ends on
    // the higher-numbered message of a pair, the next page starts with its twin; comparing the
    // time alone would skip it.
    const QByteArray older = QStringLiteral("SELECT * FROM %1 WHERE type<>26 AND isDelete=0 AND (timeSend,messageNo)<(?,?) "
                                            "ORDER BY timeSend DESC,messageNo DESC LIMIT ?").arg(table()).toUtf8();
    sqlite3_stmt* first = nullptr;
    sqlite3_stmt* next = nullptr;
    sqlite3_prepare_v2(db, newest.constData(), -1, &first, nullptr);
    sqlite3_prepare_v2(db, older.constData(), -1, &next, nullptr);
    // Positions in the result of SELECT *, so they depend on the table's column order. If that
    // changes, these must follow, or the paging cursor is read from the wrong columns.
    const int timeColumn = 4, numberColumn = 0; // timeSend, messageNo
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        qint64 rows = 0, bytes = 0;
        double time = 0;
        qint64 number = 0;
        // Steps through one page. Rows come newest first, so time and number are left holding the
        // oldest row, which is the cursor bound for the next page.
        auto run = [&](sqlite3_stmt* stmt) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                    // Asking for the text first makes sqlite convert the value, numbers included,
                    // so the byte count that follows is that of the text.
                    sqlite3_column_text(stmt, c);
                    bytes += sqlite3_column_bytes(stmt, c);
                }
                time = sqlite3_column_double(stmt, timeColumn);
                number = sqlite3_column_int64(stmt, numberColumn);
                ++rows;
            }
            // A statement must be reset before new values can be bound to it; without this, the
            // binds for the next page would fail.
            sqlite3_reset(stmt);
        };
        sqlite3_bind_int(first, 1, FMChatHistoryModel::kPageSize);
        run(first);
        for (int i = 0; i < kPages; ++i) {
            sqlite3_bind_double(next, 1, time);
            sqlite3_bind_int64(next, 2, number);
            sqlite3_bind_int(next, 3, FMChatHistoryModel::kPageSize);
            run(next);
        }
        g_rawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++g_rawRuns;
        // Uses the byte total, so the compiler can't discard the summing.
        benchmark::DoNotOptimize(bytes);
        if (rows != (kPages + 1) * FMChatHistoryModel::kPageSize) state.SkipWithError("row count");
    }
    // Statements go before the connection: sqlite3_close refuses to close while any are still
    // open.
    sqlite3_finalize(first);
    sqlite3_finalize(next);
    sqlite3_close(db);
}

} // namespace

BENCHMARK(BM_ChatModel_OpenAndPage50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StorePageQuery_OpenAndPage50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPageQuery_OpenAndPage50)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    const int rc = runBenchmarksInTempHome(argc, argv, g_root);
    // A benchmark left out by a filter has a run count of 0, so this test prevents a division by
    // zero and skips the report.
    if (g_modelRuns > 0 && g_rawRuns > 0) {
        const double model = g_modelSeconds / double(g_modelRuns), raw = g_rawSeconds / double(g_rawRuns);
        std::printf("chat model %.3f ms, raw page query %.3f ms: %.2fx (target within 3x)\n", model * 1e3, raw * 1e3,
                    model / raw);
        // Splits the cost in two: model/store is what the model adds to the query, and store/raw
        // what the store adds to sqlite. Multiplied together, they give the model/raw ratio
        // printed above.
        if (g_storeRuns > 0) {
            const double store = g_storeSeconds / double(g_storeRuns);
            std::printf("store page query alone %.3f ms: model/store %.2fx, store/raw %.2fx\n", store * 1e3,
                        model / store, store / raw);
        }
    }
    return rc;
}
