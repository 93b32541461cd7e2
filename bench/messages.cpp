// Incoming messages through the store (de-duplicating insert and the
// conversation-row update) against a raw sqlite3 insert of the same rows, and
// the conversation list read back. Each write path runs in one transaction,
// as the raw reference does; the per-message commit figure shows what a
// transaction per message would cost.

#include "storage/FMUserModel.h"
#include "support/BenchMain.h"
#include "support/RawMessageInsert.h"
#include "foundation/FMFileManager.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBResultSet.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/FMStoredJSON.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMsgAndUserObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kMessages = 100000;
constexpr int kCommittedMessages = 2000;
const QString kMe = QStringLiteral("10001");
const QString kPeer = QStringLiteral("20002");

QString g_root;

void freshAccount() {
    static int n = 0;
    const QString id = QStringLiteral("9%1").arg(++n, 4, 10, QLatin1Char('0'));
    benchSignIn(id);
    FMFileManager::sharedManager()->setFileDBPath(QString());
    FDBDatabase::shared()->close();
    FDBDatabase::shared()->setAccountId(id);
    FDBDatabase::shared()->db();
}

std::shared_ptr<JXMessageObject> incoming(int i, const QString& me) {
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
    m->setFromUserId(kPeer);
    m->setToUserId(me);
    m->setFromId(kPeer + QStringLiteral("/android"));
    m->setToId(me + QStringLiteral("/pc"));
    m->fromUserName = QStringLiteral("Peer");
    m->type = qint64(1);
    m->content = QStringLiteral("message number %1 with a few words of text").arg(i);
    m->timeSend = 1700000000.0 + i * 0.5;
    m->isRead = qint64(0);
    m->seqNo = qint64(i + 1);
    return m;
}

QList<std::shared_ptr<JXMessageObject>> makeMessages(int count, const QString& me) {
    QList<std::shared_ptr<JXMessageObject>> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) out << incoming(i, me);
    return out;
}

void addPeerRow() {
    FMUserModel row;
    row.userId = kPeer;
    row.status = FMFriendStatusFriend;
    row.setUserNickname(QStringLiteral("Peer"));
    row.FDB_write();
}

void setRate(benchmark::State& state, int rows, const char* name = "msg/s") {
    state.counters[name] =
        benchmark::Counter(static_cast<double>(rows) * state.iterations(), benchmark::Counter::kIsRate);
}

// The store: each message as the IM dispatch stores it, then its row update.
void BM_StoreIncoming_OneTransaction(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        const QString me = QSettings().value(QStringLiteral("myUserId")).toString();
        addPeerRow();
        const auto messages = makeMessages(kMessages, me);
        state.ResumeTiming();
        int stored = 0;
        FDBDatabase::shared()->FDB_inTransaction([&] {
            for (const auto& m : messages) {
                if (m->insert()) ++stored;
                m->updateUserLastMessage(1);
            }
            return true;
        });
        if (stored != kMessages) state.SkipWithError("not every message was stored");
    }
    setRate(state, kMessages);
}

// The same with a commit per message (no caller transaction): the disk's
// synchronous writes dominate.
void BM_StoreIncoming_CommitPerMessage(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        const QString me = QSettings().value(QStringLiteral("myUserId")).toString();
        addPeerRow();
        const auto messages = makeMessages(kCommittedMessages, me);
        state.ResumeTiming();
        for (const auto& m : messages) {
            m->insert();
            m->updateUserLastMessage(1);
        }
    }
    setRate(state, kCommittedMessages);
}

// Duplicates arriving again (a group pull over stored messages): the lookup only.
void BM_StoreIncoming_AllDuplicates(benchmark::State& state) {
    freshAccount();
    const QString me = QSettings().value(QStringLiteral("myUserId")).toString();
    addPeerRow();
    const auto messages = makeMessages(kMessages, me);
    FDBDatabase::shared()->FDB_inTransaction([&] {
        for (const auto& m : messages) m->insert();
        return true;
    });
    for (auto _ : state) {
        int repeats = 0;
        for (const auto& m : messages) {
            m->isRepeat = false;
            if (!m->insert() && m->isRepeat) ++repeats;
        }
        if (repeats != kMessages) state.SkipWithError("duplicates stored");
    }
    setRate(state, kMessages);
}

// Raw reference: see support/RawMessageInsert.h.
void BM_RawSqliteInsert_OneTransaction(benchmark::State& state) {
    const auto messages = makeMessages(kMessages, kMe);
    QList<QVariantList> rows;
    rows.reserve(kMessages);
    for (const auto& m : messages) rows << rawValues(*m);
    runRawMessageInsert(state, rows, g_root);
    setRate(state, kMessages);
}

// `count` conversations (the benchmark's argument: 5,000 and 20,000), each
// with its last message, for the list reads.
int fillConversations(const benchmark::State& state) {
    const int count = int(state.range(0));
    freshAccount();
    FDBDatabase::shared()->FDB_inTransaction([count] {
        for (int i = 0; i < count; ++i) {
            FMUserModel row;
            row.userId = QString::number(30000000 + i);
            row.status = FMFriendStatusFriend;
            row.setUserNickname(QStringLiteral("Friend %1").arg(i));
            auto m = incoming(i, kMe);
            m->setFromUserId(row.userId);
            row.content = m->content;
            row.type = 1;
            row.setTimeSend(m->timeSend.toDouble());
            row.lastMsgId = m->messageId;
            row.lastMessage = m->toJSONMap(true);
            row.unReadMsgs = i % 7;
            if (i % 50 == 0) row.setOpenTopChatTime(1700000000 + i);
            row.FDB_write();
        }
        return true;
    });
    // One untimed read grows the process's heap to hold a list, then what it
    // remembered is forgotten: each benchmark below starts from the same
    // state whichever runs first. Otherwise the first read in the process
    // alone also pays the kernel for the fresh pages it touches (about
    // 13,500 here), whichever read that is.
    FDBServer::fetchMsgListOld();
    FMStoredJSON::clear();
    return count;
}

void BM_ConversationList_fetchMsgListOld(benchmark::State& state) {
    const int conversations = fillConversations(state);
    for (auto _ : state) {
        const auto list = FDBServer::fetchMsgListOld();
        if (list.size() != conversations) state.SkipWithError("row count");
        benchmark::DoNotOptimize(list.first()->message.get());
    }
    setRate(state, conversations, "rows/s");
}

void BM_ConversationList_fetchMsgList(benchmark::State& state) {
    const int conversations = fillConversations(state);
    for (auto _ : state) {
        const auto list = FDBServer::fetchMsgList();
        if (list.size() != conversations) state.SkipWithError("row count");
    }
    setRate(state, conversations, "rows/s");
}

// The same reads with nothing remembered from an earlier read (the first
// read after the account opens): every stored last message parsed.
void BM_ConversationList_fetchMsgListOld_FirstRead(benchmark::State& state) {
    const int conversations = fillConversations(state);
    for (auto _ : state) {
        state.PauseTiming();
        FMStoredJSON::clear();
        state.ResumeTiming();
        const auto list = FDBServer::fetchMsgListOld();
        if (list.size() != conversations) state.SkipWithError("row count");
    }
    setRate(state, conversations, "rows/s");
}

void BM_ConversationList_fetchMsgList_FirstRead(benchmark::State& state) {
    const int conversations = fillConversations(state);
    for (auto _ : state) {
        state.PauseTiming();
        FMStoredJSON::clear();
        state.ResumeTiming();
        const auto list = FDBServer::fetchMsgList();
        if (list.size() != conversations) state.SkipWithError("row count");
    }
    setRate(state, conversations, "rows/s");
}

// Raw reference: the same two queries stepped with every column read.
void BM_ConversationList_RawSqlite(benchmark::State& state) {
    const int conversations = fillConversations(state);
    sqlite3* db = FDBDatabase::shared()->db();
    const char* queries[] = {
        "SELECT * FROM friend WHERE ((userType=0 AND status==2) OR userType=6 OR userType=10 OR userId='LOCAL_10005') "
        "AND hideChatSwitch=0 AND LENGTH(content)>0 AND openTopChatTime>0 ORDER BY timeSend DESC",
        "SELECT * FROM friend WHERE ((userType=0 AND status==2) OR userType=6 OR userType=10 OR userId='LOCAL_10005') "
        "AND hideChatSwitch=0 AND LENGTH(content)>0  AND (openTopChatTime=0 OR openTopChatTime ISNULL) "
        "ORDER BY timeSend DESC"};
    for (auto _ : state) {
        int n = 0;
        for (const char* sql : queries) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
            const int cols = sqlite3_column_count(stmt);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                for (int c = 0; c < cols; ++c) benchmark::DoNotOptimize(FDBResultSet::columnValue(stmt, c));
                ++n;
            }
            sqlite3_finalize(stmt);
        }
        if (n != conversations) state.SkipWithError("row count");
    }
    setRate(state, conversations, "rows/s");
}

} // namespace

BENCHMARK(BM_StoreIncoming_OneTransaction)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawSqliteInsert_OneTransaction)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StoreIncoming_AllDuplicates)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StoreIncoming_CommitPerMessage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ConversationList_fetchMsgListOld)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_ConversationList_fetchMsgList)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_ConversationList_fetchMsgListOld_FirstRead)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_ConversationList_fetchMsgList_FirstRead)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_ConversationList_RawSqlite)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

int main(int argc, char** argv) {
    return runBenchmarksInTempHome(argc, argv, g_root);
}
