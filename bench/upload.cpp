// A 100 MiB multipart upload over loopback to the test object store (on a
// thread of its own): the object-storage client's resumable upload (1 MiB
// parts read from disk, each with its Content-MD5, an upload record, the part
// list, the completion) against one plain signed HTTP PUT of the same file
// streamed by a bare QNetworkAccessManager, in the same run. Counters: MiB/s,
// the growth of resident memory during the transfer and the CPU time of the
// whole process per transfer (the store, the network thread and the pool
// threads that hash parts included; the CPU column counts this thread only).
#include "files/oss/FMObjectStoreClient.h"
#include "oss/TestObjectStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// 104857600 bytes, which makes 100 parts of 1 MiB. The source file is written to exactly this
// length, and the PUT's Content-Length and both throughput figures are taken from it instead of
// from the file.
constexpr qint64 kSize = 100LL * 1024 * 1024;

// Set in main before the benchmarks run and deleted after them; both benchmarks use it without a
// null check.
quibtest::TestObjectStoreThread* g_store = nullptr;
QString g_file;
QString g_records;
// Shared by both benchmarks and raised on every iteration, so each upload gets a new key and the
// final look-up in the store cannot be satisfied by an object from an earlier iteration.
int g_serial = 0;

qint64 residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The second field of statm counts resident pages, so 5000 pages of 4096 bytes give 20480000.
    // A missing field yields 0 through value().
    return parts.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// The process clock adds up the time of all threads, so the difference over a transfer can exceed
// the elapsed time.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the event loop (blocking while idle) until `done` holds; memory is
// sampled every 10 ms, so measuring does not compete with the transfer.
bool pumpUntil(const std::function<bool()>& done, qint64& peakRss, int ms = 300000) {
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer sampler;
    sampler.setInterval(10);
    // Only this tick ends the loop: a completion is noticed at the next sample, so a measured time
    // can include up to about 10 ms of waiting. The same tick enforces the limit, 300000 ms or
    // five minutes by default.
    QObject::connect(&sampler, &QTimer::timeout, &loop, [&] {
        peakRss = std::max(peakRss, residentBytes());
        if (done() || t.elapsed() > ms) loop.quit();
    });
    sampler.start();
    // A transfer that has already completed skips the loop, and the peak then stays at the
    // caller's starting value. The final done() tells completion from a timeout.
    if (!done()) loop.exec();
    return done();
}

// The credential is issued once and copied into the provider, which returns that same copy
// whenever it is asked. Both benchmarks declare the manager before the client, so the client is
// destroyed first.
std::shared_ptr<FMObjectStoreClient> makeClient(QNetworkAccessManager* nam) {
    const auto c = g_store->store().issueCredential();
    const FMObjectStoreCredential credential{c.accessKeyId, c.accessKeySecret, c.securityToken, c.expiration};
    return std::make_shared<FMObjectStoreClient>(g_store->store().endpoint(), [credential] { return credential; }, nam);
}

void BM_MultipartUpload(benchmark::State& state) {
    QNetworkAccessManager nam;
    auto client = makeClient(&nam);
    qint64 bytes = 0;
    double seconds = 0;
    qint64 growth = 0;
    double cpu = 0;
    for (auto _ : state) {
        // Building the request and checking the result are kept out of the benchmark's own clock;
        // the rate below uses a separate timer that covers only the transfer.
        state.PauseTiming();
        auto request = std::make_shared<FMResumableUploadRequest>();
        request->bucketName = QStringLiteral("bench");
        request->objectKey = QStringLiteral("multi/%1.bin").arg(++g_serial);
        request->uploadingFile = g_file;
        request->partSize = 1024 * 1024;
        request->recordDirectoryPath = g_records;
        request->deleteUploadIdOnCancelling = false;
        bool done = false;
        std::shared_ptr<FMError> error;
        const qint64 rssBefore = residentBytes();
        qint64 peak = rssBefore;
        state.ResumeTiming();
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer t;
        t.start();
        client->resumableUpload(request, [&](const std::shared_ptr<FMError>& e) {
            error = e;
            done = true;
        });
        const bool ok = pumpUntil([&] { return done; }, peak);
        const double s = t.elapsed() / 1000.0;
        const double used = processCpuSeconds() - cpuBefore;
        state.PauseTiming();
        // A run counts only if it ended within the limit, reported no error and left an object
        // under its key in the store. Returning here skips the counters, so a failed run shows no
        // rate.
        if (!ok || error || g_store->store().objectMd5("bench", request->objectKey).isEmpty()) {
            state.SkipWithError("the multipart upload did not finish");
            return;
        }
        bytes += kSize;
        seconds += s;
        cpu += used;
        // The largest growth of any iteration is kept, not the sum or the mean.
        growth = std::max(growth, peak - rssBefore);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
    // Three iterations move 300 MiB; if they take 1.5 s together, this shows 200 MiB/s.
    state.counters["MiB/s"] = double(bytes) / (1024 * 1024) / seconds;
    state.counters["rss growth MiB"] = double(growth) / (1024 * 1024);
    state.counters["process CPU ms"] = cpu * 1000 / double(state.iterations());
}
// Real time is used because this thread mostly waits in the event loop while other threads work.
BENCHMARK(BM_MultipartUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference: one signed PUT of the whole file, streamed from disk.
void BM_RawSinglePut(benchmark::State& state) {
    QNetworkAccessManager nam;
    auto client = makeClient(&nam);
    qint64 bytes = 0;
    double seconds = 0;
    qint64 growth = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString key = QStringLiteral("single/%1.bin").arg(++g_serial);
        // The client only builds the signed request here; the bytes go directly through the
        // manager, without parts or an upload record.
        QNetworkRequest request = client->makeRequest({"PUT", QStringLiteral("bench"), key, {}, "application/octet-stream", {}, {}});
        request.setHeader(QNetworkRequest::ContentLengthHeader, kSize);
        // Qt reads the file while the event loop runs, so it must stay open until the reply
        // finishes. It lives on the iteration's stack, past pumpUntil.
        QFile file(g_file);
        file.open(QIODevice::ReadOnly);
        const qint64 rssBefore = residentBytes();
        qint64 peak = rssBefore;
        state.ResumeTiming();
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer t;
        t.start();
        QNetworkReply* reply = nam.put(request, &file);
        bool done = false;
        QObject::connect(reply, &QNetworkReply::finished, reply, [&done] { done = true; });
        const bool ok = pumpUntil([&] { return done; }, peak);
        const double s = t.elapsed() / 1000.0;
        const double used = processCpuSeconds() - cpuBefore;
        state.PauseTiming();
        // Without an HTTP answer the attribute is invalid and converts to 0, which fails the check
        // for 200.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (!ok || status != 200 || g_store->store().objectMd5("bench", key).isEmpty()) {
            state.SkipWithError("the reference upload did not finish");
            return;
        }
        bytes += kSize;
        seconds += s;
        cpu += used;
        growth = std::max(growth, peak - rssBefore);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
    state.counters["MiB/s"] = double(bytes) / (1024 * 1024) / seconds;
    state.counters["rss growth MiB"] = double(growth) / (1024 * 1024);
    state.counters["process CPU ms"] = cpu * 1000 / double(state.iterations());
}
BENCHMARK(BM_RawSinglePut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quib-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 1;
    const QString root = QString::fromLocal8Bit(made);
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        g_file = root + QStringLiteral("/source.bin");
        g_records = root + QStringLiteral("/records");
        QFile out(g_file);
        if (!out.open(QIODevice::WriteOnly)) return 1;
        QByteArray slice(1024 * 1024, Qt::Uninitialized);
        for (qint64 done = 0; done < kSize; done += slice.size()) {
            // The value comes from the offset in the whole file, not in the slice, so neighbouring
            // 1 MiB parts differ. The product is taken in 64 bits and peaks near 2.8e17, well
            // short of overflow.
            for (int i = 0; i < slice.size(); ++i) slice[i] = char(((done + i) * 2654435761u) >> 13);
            out.write(slice);
        }
        out.close();
        g_store = new quibtest::TestObjectStoreThread();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // The store goes while the application object still exists, and the events left for this
        // thread are handled before the block ends.
        delete g_store;
        QCoreApplication::processEvents();
    }
    QDir(root).removeRecursively();
    return status;
}
