// A 10,000-message offline batch from frame body (command 16) to stored
// record with its receipt queued, through the IM session's processing,
// against a raw sqlite3 insert of the same rows in the same run.

#include "storage/JXUserObject.h"
#include "support/BenchMain.h"
#include "support/RawMessageInsert.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMIdentity.h"
#include "im/JXXMPP.h"
#include "im/Message.pb.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBResultSet.h"
#include "storage/FDBTableName.h"
#include "storage/JXMessageObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kBatch = 10000;
const QString kMe = QStringLiteral("10001");
const QString kPeer = QStringLiteral("20002");

QString g_root;

void freshAccount() {
    static int n = 0;
    benchSignIn(kMe);
    FMFileManager::sharedManager()->setFileDBPath(QString());
    FDBDatabase::shared()->close();
    FDBDatabase::shared()->setAccountId(kMe);
    // A new folder per run: the same account id, an empty database.
    const QString data = QDir(g_root).filePath(QStringLiteral("data%1").arg(++n));
    QDir().mkpath(data);
    setenv("XDG_DATA_HOME", data.toLocal8Bit().constData(), 1);
    FDBDatabase::shared()->db();
}

QByteArray offlineBody(int i) {
    Message::OffChatMessage w;
    auto* head = w.mutable_messagehead();
    head->set_from((kPeer + QStringLiteral("/android")).toStdString());
    head->set_to(kMe.toStdString());
    head->set_messageid(QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')).toStdString());
    head->set_chattype(1);
    w.set_fromuserid(kPeer.toStdString());
    w.set_fromusername("Peer");
    w.set_touserid(kMe.toStdString());
    w.set_type(1);
    w.set_content(QStringLiteral("message number %1 with a few words of text").arg(i).toStdString());
    w.set_timesend(1700000000000LL + i * 500);
    w.set_seqno(i + 1);
    return QByteArray::fromStdString(w.SerializeAsString());
}

QList<std::shared_ptr<JXMessageObject>> makeRecords() {
    QList<std::shared_ptr<JXMessageObject>> out;
    for (int i = 0; i < kBatch; ++i) {
        Message::OffChatMessage w;
        const QByteArray body = offlineBody(i);
        w.ParseFromArray(body.constData(), int(body.size()));
        out << JXMessageObject::getOffMsgObjWithPbobjc(w);
    }
    return out;
}

void setRate(benchmark::State& state, int perIteration) {
    state.counters["msg/s"] =
        benchmark::Counter(double(perIteration) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OfflineBatch_FrameToStoredWithReceipt(benchmark::State& state) {
    QList<QByteArray> bodies;
    for (int i = 0; i < kBatch; ++i) bodies << offlineBody(i);
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        struct Me : FMIdentity {
            QString userId() const override { return kMe; }
        } me;
        JXXMPP session(nullptr, &me);
        state.ResumeTiming();
        for (const QByteArray& body : bodies) session.chatResult(body, 16, false);
        while (session.receiptArray().size() < kBatch) QCoreApplication::processEvents();
        state.PauseTiming();
        const qint64 stored = FDBDatabase::shared()
                                  ->FDB_executeQuery(QStringLiteral("select count(*) as n from \"%1\"")
                                                         .arg(FDBTableName::messageTable(kPeer)))
                                  ->first()
                                  .value("n")
                                  .toLongLong();
        if (stored != kBatch) state.SkipWithError("not every message stored");
        state.ResumeTiming();
    }
    setRate(state, kBatch);
}

// Raw reference: see support/RawMessageInsert.h.
void BM_RawSqliteInsert_OneTransaction(benchmark::State& state) {
    const auto messages = makeRecords();
    QList<QVariantList> rows;
    rows.reserve(kBatch);
    for (const auto& m : messages) rows << rawValues(*m);
    runRawMessageInsert(state, rows, g_root);
    setRate(state, kBatch);
}


} // namespace

BENCHMARK(BM_OfflineBatch_FrameToStoredWithReceipt)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawSqliteInsert_OneTransaction)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    return runBenchmarksInTempHome(argc, argv, g_root);
}
