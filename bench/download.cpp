// A 200 MiB download over loopback from the test file server (on a thread of
// its own): a transfer task (ranged request, file writes, content digest,
// record writes, reports to a monitor) against a plain QNetworkAccessManager
// GET of the same file written to disk, in the same run. Counters: MiB/s,
// the growth of resident memory during the transfer, record writes per second,
// and the task's pace against the content digest alone (its ceiling).
#include "files/FMDigestStream.h"
#include "files/FMOSSFileManager.h"
#include "files/FMOSSFileTask.h"
#include "files/TestFileServer.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMIdentity.h"
#include "storage/FDBDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr qint64 kSize = 200LL * 1024 * 1024;

struct Account : FMIdentity {
    QString userId() const override { return QStringLiteral("20000001"); }
};

quibtest::TestFileServerThread* g_server = nullptr;
QByteArray g_bytes;
QByteArray g_etag; // worked out once: the server would otherwise hash 200 MiB before each answer
int g_serial = 0;

qint64 residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// Minor page faults of the whole process so far: a transfer that allocates
// and frees its buffers as bytes move faults afresh on every page, whatever
// else the machine runs.
qint64 minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

bool pumpUntil(const std::function<bool()>& done, qint64& peakRss, int ms = 120000) {
    QElapsedTimer t;
    t.start();
    qint64 sampledAt = -1;
    while (!done()) {
        const qint64 now = t.elapsed();
        if (now > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Sampled every few milliseconds, not every turn: reading the process
        // status costs the main thread more than a turn of the transfer does.
        if (now - sampledAt >= 2) {
            sampledAt = now;
            peakRss = std::max(peakRss, residentBytes());
        }
    }
    peakRss = std::max(peakRss, residentBytes());
    return true;
}

// A new path per iteration, all serving the same bytes.
QString nextUrl() {
    const QString path = QStringLiteral("bench/big%1.bin").arg(++g_serial);
    g_server->server().setFile(path, g_bytes);
    g_server->server().script(path, [](quibtest::FileScript& s) { s.etag = g_etag; });
    return g_server->server().fileUrl(path);
}

void BM_TaskDownload(benchmark::State& state) {
    auto registry = FMOSSFileManager::sharedInstance();
    qint64 bytes = 0;
    double seconds = 0;
    qint64 growth = 0;
    qint64 faults = 0;
    quint64 writes = 0;
    quint64 allReports = 0;
    // The content digest alone over the same bytes, untimed: the share of the
    // task's main-thread work no copy or batching can remove.
    QElapsedTimer digestClock;
    digestClock.start();
    FMDigestStream digest;
    for (qint64 at = 0; at < kSize; at += 256 * 1024) digest.add(g_bytes.constData() + at, 256 * 1024);
    (void)digest.result();
    const double digestSeconds = digestClock.nsecsElapsed() / 1e9;
    for (auto _ : state) {
        state.PauseTiming();
        const QString url = nextUrl();
        auto task = FMOSSFileTask::initWithURL(url, QString(), QString());
        QObject monitor;
        quint64 reports = 0;
        task->monitor(&monitor, [&reports](const FMOSSFileInfoPtr&, const std::shared_ptr<FMError>&) { ++reports; });
        const qint64 rssBefore = residentBytes();
        const qint64 faultsBefore = minorFaults();
        qint64 peak = rssBefore;
        const quint64 writesBefore = registry->recordWrites();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        task->resume();
        const bool ok = pumpUntil([&] { return task->fileInfo()->taskStatus == 6 && !task->isBusy(); }, peak);
        const double s = t.elapsed() / 1000.0;
        faults += minorFaults() - faultsBefore;
        state.PauseTiming();
        if (!ok || task->fileInfo()->fileCurrentSize != quint64(kSize)) {
            state.SkipWithError("the download did not finish");
            return;
        }
        bytes += kSize;
        seconds += s;
        growth = std::max(growth, peak - rssBefore);
        writes += registry->recordWrites() - writesBefore;
        allReports += reports;
        QFile::remove(task->fileInfo()->filePath);
        FMOSSFileManager::removeTask(task);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
    state.counters["faults/MiB"] = double(faults) / (double(bytes) / (1024 * 1024));
    state.counters["MiB/s"] = double(bytes) / (1024 * 1024) / seconds;
    state.counters["rss growth MiB"] = double(growth) / (1024 * 1024);
    state.counters["record writes/s"] = double(writes) / seconds;
    state.counters["reports/s"] = double(allReports) / seconds;
    state.counters["digest alone MiB/s"] = double(kSize) / (1024 * 1024) / digestSeconds;
    // Every byte is hashed before the task reports it finished, so the digest
    // alone is the task's ceiling whatever the network does.
    state.counters["of the digest's pace"] = (double(bytes) / seconds) / (double(kSize) / digestSeconds);
}
BENCHMARK(BM_TaskDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference: the same GET through a bare network manager, each chunk
// appended to a file as it arrives.
void BM_RawNetworkManagerGet(benchmark::State& state) {
    QNetworkAccessManager nam;
    qint64 bytes = 0;
    double seconds = 0;
    qint64 growth = 0;
    qint64 faults = 0;
    const QString path = QDir(FMFileManager::sharedManager()->fileCachePath()).filePath(QStringLiteral("raw.bin"));
    for (auto _ : state) {
        state.PauseTiming();
        const QString url = nextUrl();
        QFile out(path);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const qint64 rssBefore = residentBytes();
        const qint64 faultsBefore = minorFaults();
        qint64 peak = rssBefore;
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        QNetworkRequest request{QUrl(url)};
        QNetworkReply* reply = nam.get(request);
        reply->setReadBufferSize(1 << 20);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &out] { out.write(reply->readAll()); });
        bool done = false;
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &out, &done] {
            out.write(reply->readAll());
            done = true;
        });
        const bool ok = pumpUntil([&] { return done; }, peak);
        out.close();
        const double s = t.elapsed() / 1000.0;
        faults += minorFaults() - faultsBefore;
        state.PauseTiming();
        reply->deleteLater();
        if (!ok || QFileInfo(path).size() != kSize) {
            state.SkipWithError("the reference download did not finish");
            return;
        }
        bytes += kSize;
        seconds += s;
        growth = std::max(growth, peak - rssBefore);
        QFile::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
    state.counters["faults/MiB"] = double(faults) / (double(bytes) / (1024 * 1024));
    state.counters["MiB/s"] = double(bytes) / (1024 * 1024) / seconds;
    state.counters["rss growth MiB"] = double(growth) / (1024 * 1024);
}
BENCHMARK(BM_RawNetworkManagerGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/quib-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 1;
    const QString root = QString::fromLocal8Bit(made);
    for (const char* name : {"data", "cache", "config"}) QDir().mkpath(root + "/" + name);
    setenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit().constData(), 1);
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("quib-bench"));
        QCoreApplication::setApplicationName(QStringLiteral("quib-bench"));
        Account account;
        FMScopedWiring<FMIdentity> signedIn(&account);
        FDBDatabase::shared()->openForAccount(account.userId());
        g_bytes = QByteArray(kSize, Qt::Uninitialized);
        for (qint64 i = 0; i < kSize; ++i) g_bytes[i] = char((i * 2654435761u) >> 13);
        g_etag = quibtest::TestFileServer::md5Etag(g_bytes);
        g_server = new quibtest::TestFileServerThread();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (auto m = FMSingletonSlot<FMOSSFileManager>::peek()) m->destroyInstance();
        delete g_server;
        FDBDatabase::shared()->openForAccount(QString());
        QCoreApplication::processEvents();
    }
    QDir(root).removeRecursively();
    return status;
}
