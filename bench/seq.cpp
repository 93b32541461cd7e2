// Sequence repair and history figures, each against its raw reference in the
// same run:
//   the sequence check over 100,000 messages, in order and with a missing
//   number every 10 (pulls answered at once), per message, against the same
//   bookkeeping done raw: highest and missing numbers kept in memory and the
//   conversation's row updated once per turn of 1,000 messages;
//   a 1,000-entry recent-list merge against a raw sqlite3 update of the same
//   rows in one transaction;
//   a 10,000-message roaming history stored through the history import
//   against a raw insert of the same rows (support/RawMessageInsert.h).

#include "foundation/FMFileManager.h"
#include "foundation/FMIdentity.h"
#include "im/JXSynSeqNo.h"
#include "im/JXXMPP.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBResultSet.h"
#include "storage/JXMessageObject.h"
#include "storage/JXSeqNoModel.h"
#include "storage/JXUserObject.h"
#include "support/BenchMain.h"
#include "support/RawMessageInsert.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <set>

namespace {

// A multiple of the 1,000-message batch used below, so a sequence run makes exactly 100 full
// batches.
constexpr int kMessages = 100000;
constexpr int kEntries = 1000;
constexpr int kHistory = 10000;
const QString kMe = QStringLiteral("10001");
const QString kPeer = QStringLiteral("20002");

// freshAccount builds its database folders under this path, so it can only be called once
// runBenchmarksInTempHome, which main passes it to, is running the benchmarks.
QString g_root;

// Gives the caller an empty database. The account id is the same every time, so what separates one
// run from the next is the numbered folder: data1, data2 and so on, counted across all benchmarks
// in the process. The old database is closed before the account and path change.
void freshAccount() {
    static int n = 0;
    benchSignIn(kMe);
    FMFileManager::sharedManager()->setFileDBPath(QString());
    FDBDatabase::shared()->close();
    FDBDatabase::shared()->setAccountId(kMe);
    const QString data = QDir(g_root).filePath(QStringLiteral("data%1").arg(++n));
    QDir().mkpath(data);
    // The file manager keeps the data folder it first found: the database
    // folder is named outright (a changed XDG_DATA_HOME is not seen again).
    FMFileManager::sharedManager()->setFileDBPath(QDir(data).filePath(QStringLiteral("DB")));
    // Called for its effect, as the handle is dropped: callers run this with the timer paused,
    // which keeps the work of this first call out of their figures.
    FDBDatabase::shared()->db();
}

// The raw updates below are plain UPDATE statements matched on userId, so without a row stored
// here first they would change nothing and measure an empty match.
void storeConversation(const QString& id) {
    FMUserModel u;
    u.userId = id;
    u.setUserNickname(id);
    JXUserObject::sharedInstance()->insert(u);
}

// Reports seconds per item, the inverse of a rate. For example, 100,000 messages over 3 iterations
// in 1.5 s is 200,000 per second, shown as 5 microseconds. perIteration must be the count for one
// iteration, since the iterations are multiplied in here.
void setRate(benchmark::State& state, int perIteration) {
    state.counters["per_item"] = benchmark::Counter(double(perIteration) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Message numbers: 1..N, or with every 10th left out.
QList<qint32> numbers(bool withGaps) {
    QList<qint32> out;
    // The loop ends on the count of numbers kept, not on n, so both forms hold 100,000 entries and
    // their per-item figures compare directly. With gaps, each ten gives nine: 99,999 entries by
    // 111,110, then 111,111 as the last, leaving 11,111 numbers missing.
    for (qint32 n = 1; out.size() < kMessages; ++n)
        if (!withGaps || n % 10 != 0) out << n;
    return out;
}

QList<std::shared_ptr<JXMessageObject>> messages(const QList<qint32>& seqNos) {
    QList<std::shared_ptr<JXMessageObject>> out;
    out.reserve(seqNos.size());
    for (qint32 n : seqNos) {
        auto m = std::make_shared<JXMessageObject>();
        // Ids follow the sequence numbers, so no two messages in a list share one.
        m->messageId = QString::number(n);
        m->setFromUserId(kPeer);
        m->setToUserId(kMe);
        m->type = 1;
        m->seqNo = n;
        m->timeSend = 1700000000.0 + n;
        out << m;
    }
    return out;
}

void runSequenceCheck(benchmark::State& state, bool withGaps) {
    const auto msgs = messages(numbers(withGaps));
    // Declared outside the loop because each session is given a pointer to it and must not outlive
    // it.
    struct Me : FMIdentity {
        QString userId() const override { return kMe; }
    } me;
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        storeConversation(kPeer);
        // A new session and checker for each iteration, so no highest or missing numbers carry
        // over from the last one. The checker takes the session by reference, so the session comes
        // first and is destroyed last.
        JXXMPP session(nullptr, &me);
        JXSynSeqNo check(session);
        // The server answers every pull at once, with nothing: the numbers stay
        // missing for their tries, so only the bookkeeping is measured.
        check.setPuller([](const JXSeqNoModel& r, std::function<void(const JXSynSeqNo::PullReply&)> done) {
            done({r.userId, {}, false});
        });
        state.ResumeTiming();
        // Messages arrive in batches: each batch's checks share a transaction.
        for (qsizetype i = 0; i < msgs.size(); i += 1000) {
            FDBDatabase::shared()->FDB_inTransaction([&] {
                for (qsizetype j = i; j < std::min(msgs.size(), i + 1000); ++j) check.checkMsgSeqNo(msgs[j]);
                return true;
            });
        }
        state.PauseTiming();
        // Compared as text, since the record keeps its highest number as a string: "100000" in
        // order, "111111" with gaps. The timer is paused so the check costs nothing.
        if (check.records().value(kPeer).maxSeqNo != QString::number(msgs.last()->seqNo.toInt()))
            state.SkipWithError("highest number not kept");
        state.ResumeTiming();
    }
    setRate(state, kMessages);
}

void BM_SeqCheck_InOrder(benchmark::State& state) { runSequenceCheck(state, false); }
void BM_SeqCheck_WithGaps(benchmark::State& state) { runSequenceCheck(state, true); }

// The raw reference: each turn of 1,000 messages updates the highest number
// and the missing ones in memory, then writes the conversation's row once
// (one prepared sqlite3 update in a transaction of its own).
void runRawBatchedUpdate(benchmark::State& state, bool withGaps) {
    const QList<qint32> seqNos = numbers(withGaps);
    const QByteArray peer = kPeer.toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        storeConversation(kPeer);
        sqlite3* db = FDBDatabase::shared()->db();
        state.ResumeTiming();
        sqlite3_stmt* stmt = nullptr;
        // Prepared once per iteration, inside the timed part, and reused for all 100 turns.
        sqlite3_prepare_v2(db, "UPDATE friend SET maxSeqNo=?, loseSeqNos=? WHERE userId=?", -1, &stmt, nullptr);
        qint32 highest = 0;
        std::set<qint32> missing;
        for (qsizetype i = 0; i < seqNos.size(); i += 1000) {
            for (qsizetype j = i; j < std::min(seqNos.size(), i + 1000); ++j) {
                const qint32 n = seqNos[j];
                // A number that fills a known gap is erased from the set and needs nothing more;
                // any other number at or below the highest is a repeat.
                if (missing.erase(n) || n <= highest) continue;
                // Every number skipped on the way to n becomes missing: with highest at 9 and n at
                // 11, only 10 is added. The next number in order adds none.
                for (qint32 s = highest + 1; s < n; ++s) missing.insert(s);
                highest = n;
            }
            QByteArray lose;
            // The set is sorted, so the text is ascending, as in "10,20,30". The gaps here are
            // never filled, so the whole list is rebuilt longer each turn: 111 numbers after the
            // first batch, 11,111 after the last. In order it stays empty.
            for (qint32 s : missing) lose += (lose.isEmpty() ? "" : ",") + QByteArray::number(s);
            const QByteArray max = QByteArray::number(highest);
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_bind_text(stmt, 1, max.constData(), int(max.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, lose.constData(), int(lose.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 3, peer.constData(), int(peer.size()), SQLITE_TRANSIENT);
            sqlite3_step(stmt);
            // A stepped statement must be reset before it can be bound again on the next turn.
            sqlite3_reset(stmt);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        // The statement belongs to this connection, which the next freshAccount closes, so it has
        // to be finalized first.
        sqlite3_finalize(stmt);
    }
    setRate(state, kMessages);
}

void BM_RawBatchedUpdateReference_InOrder(benchmark::State& state) { runRawBatchedUpdate(state, false); }
void BM_RawBatchedUpdateReference_WithGaps(benchmark::State& state) { runRawBatchedUpdate(state, true); }

// --- recent-list merge -----------------------------------------------------------

QString entryId(int i) { return QString::number(30000 + i); }

// Times are in milliseconds here, one apart; the raw update divides them by 1,000 before storing,
// so entry 250 becomes 1700000500.25 seconds.
QVariantList recentList() {
    QVariantList out;
    for (int i = 0; i < kEntries; ++i)
        out << QVariantMap{{"jid", entryId(i)},       {"type", 1},
                           {"timeSend", 1700000500000.0 + i}, {"messageId", QStringLiteral("last-%1").arg(i)},
                           {"from", entryId(i)},      {"to", kMe},
                           {"fromUserName", "Peer"},  {"toUserName", "Me"},
                           {"seqNo", 0},              {"encryptType", 0},
                           {"isRoom", false},         {"content", QStringLiteral("newest message %1").arg(i)}};
    return out;
}

// One transaction for all the rows keeps the untimed set-up from paying for a commit per row.
void storeRows() {
    FDBDatabase::shared()->FDB_inTransaction([] {
        for (int i = 0; i < kEntries; ++i) storeConversation(entryId(i));
        return true;
    });
}

void BM_LastChatMerge_1000(benchmark::State& state) {
    const QVariantList list = recentList();
    for (auto _ : state) {
        state.PauseTiming();
        // Rows are stored anew each iteration, so every merge meets conversations that do not yet
        // hold this list's messages.
        freshAccount();
        storeRows();
        state.ResumeTiming();
        JXUserObject::sharedInstance()->updateUserLastChatList(list);
    }
    setRate(state, kEntries);
}

void BM_RawSqliteUpdate_1000(benchmark::State& state) {
    const QVariantList list = recentList();
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        storeRows();
        sqlite3* db = FDBDatabase::shared()->db();
        state.ResumeTiming();
        sqlite3_stmt* stmt = nullptr;
        // The time condition leaves a row alone when it already holds a later message.
        sqlite3_prepare_v2(db,
                           "update friend set type=?,content=?,timeSend=?,lastMsgId=?,lastMsgEncryptType=?,"
                           "lastMessage=? where userId=? AND (timeSend ISNULL OR timeSend=0 OR timeSend<=?)",
                           -1, &stmt, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const QVariant& v : list) {
            const QVariantMap e = v.toMap();
            const double t = e.value("timeSend").toDouble() / 1000.0;
            // Must follow the order of the eight placeholders; t appears twice, once as the new
            // value and once as the limit in the condition. Building the JSON text is part of the
            // timed work.
            const QVariantList values{1, e.value("content"), t, e.value("messageId"), 0,
                                      QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(e)).toJson(QJsonDocument::Compact)),
                                      e.value("jid"), t};
            FDBResultSet::bindValues(stmt, values, nullptr);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(stmt);
    }
    setRate(state, kEntries);
}

// --- roaming history -------------------------------------------------------------

QVariantList historyItems() {
    QVariantList out;
    for (int i = 0; i < kHistory; ++i) {
        // Each message is carried as JSON text inside its item, with its id nested under
        // messageHead. Ids are the index as 32 zero-padded hex digits, so they stay unique: item
        // 255 ends in "ff".
        const QJsonObject m{{"messageHead", QJsonObject{{"messageId", QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'))}}},
                            {"fromUserId", kPeer},
                            {"toUserId", kMe},
                            {"fromUserName", "Peer"},
                            {"type", 1},
                            {"content", QStringLiteral("history message %1 with a few words").arg(i)},
                            {"timeSend", 1700000000000.0 + i * 500},
                            {"seqNo", i + 1}};
        out << QVariantMap{{"message", QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact))}};
    }
    return out;
}

void BM_RoamingHistory_10000(benchmark::State& state) {
    const QVariantList items = historyItems();
    for (auto _ : state) {
        state.PauseTiming();
        // The same 10,000 ids are imported in every iteration, so each needs a database that has
        // not seen them.
        freshAccount();
        storeConversation(kPeer);
        state.ResumeTiming();
        // The outer transaction puts the whole import under a single commit rather than leaving
        // commits to the calls inside.
        FDBDatabase::shared()->FDB_inTransaction([&] {
            JXMessageObject().getHistory(items, kPeer);
            return true;
        });
    }
    setRate(state, kHistory);
}

void BM_RawSqliteInsert_10000(benchmark::State& state) {
    QList<QVariantList> rows;
    for (const QVariant& item : historyItems()) {
        JXMessageObject m;
        // Goes through the message object's own parsing, so the raw rows carry the values it
        // derives from the same text. This happens before runRawMessageInsert starts the timed
        // loop, so parsing is not in the raw figure.
        m.fromDictionary(QJsonDocument::fromJson(item.toMap().value("message").toString().toUtf8()).object().toVariantMap());
        rows << rawValues(m);
    }
    runRawMessageInsert(state, rows, g_root);
    setRate(state, kHistory);
}

} // namespace

// Iterations are fixed because the paused set-up is costly and would otherwise be repeated until
// enough timed work had built up. Real time makes the per-item figures include waiting on the
// disk, which CPU time would miss. Each raw reference runs right after the benchmark it is
// compared with.
BENCHMARK(BM_SeqCheck_InOrder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawBatchedUpdateReference_InOrder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SeqCheck_WithGaps)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawBatchedUpdateReference_WithGaps)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LastChatMerge_1000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RawSqliteUpdate_1000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RoamingHistory_10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawSqliteInsert_10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    return runBenchmarksInTempHome(argc, argv, g_root);
}
