// File MD5 throughput: FMString::fm_fileMD5 (8192-byte pieces, constant
// memory) against md5sum on the same 1 GiB file in the same run. The file is
// made in /tmp, read from the page cache by both, and deleted at the end.
#include "security/FMEncryption.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace {

// Equals 1,073,741,824 bytes, exactly 1024 of makeFile's 1 MiB chunks, so its loop ends on this
// size. The 64-bit type matters in the products below: three iterations make 3,221,225,472, too
// large for a 32-bit int.
constexpr qint64 kFileSize = qint64(1) << 30;
QString gPath;
QString gExpected;
// Both rates stay 0 if their benchmark does not run, for example when a filter excludes it; main
// then prints no ratio.
double gOursMBps = 0;
double gReferenceMBps = 0;

// The value is a high-water mark and never falls. RUSAGE_CHILDREN gives the largest child already
// waited for, not a sum.
double maxRssMiB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

// The process id in the name keeps parallel runs apart. A failed write can leave a partial file,
// so main removes gPath on that path too.
bool makeFile() {
    gPath = QDir::temp().filePath(QStringLiteral("quib-bench-md5-%1.bin").arg(QCoreApplication::applicationPid()));
    QFile f(gPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    QRandomGenerator rng(20240605);
    for (qint64 written = 0; written < kFileSize; written += chunk.size()) {
        // fillRange counts 32-bit words, not bytes: 1,048,576 / 4 = 262,144.
        rng.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        if (f.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

QString runMd5sum() {
    QProcess p;
    p.start(QStringLiteral("md5sum"), {gPath});
    // -1 turns off the default 30-second limit. Failure yields an empty string, which main's
    // length check and the digest comparison both catch.
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return {};
    return QString::fromLatin1(p.readAllStandardOutput()).section(' ', 0, 0);
}

void BM_fm_fileMD5(benchmark::State& state) {
    const double rssBefore = maxRssMiB(RUSAGE_SELF);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const QString digest = FMString::fm_fileMD5(gPath);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (digest != gExpected)
            state.SkipWithError("digest differs from md5sum");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
    gOursMBps = double(state.iterations()) * kFileSize / 1e6 / seconds;
    state.counters["MB/s"] = gOursMBps;
    state.counters["peak_rss_MiB"] = maxRssMiB(RUSAGE_SELF);
    // Growth appears only if hashing exceeds the peak already reached, including makeFile's
    // buffer; otherwise it is 0.
    state.counters["rss_growth_MiB"] = maxRssMiB(RUSAGE_SELF) - rssBefore;
}

void BM_md5sum(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const QString digest = runMd5sum();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (digest != gExpected)
            state.SkipWithError("md5sum failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
    // MB here means 10^6 bytes: three passes in 6 s give 3221.2 / 6, about 537 MB/s. The time
    // includes starting the process.
    gReferenceMBps = double(state.iterations()) * kFileSize / 1e6 / seconds;
    state.counters["MB/s"] = gReferenceMBps;
    state.counters["child_peak_rss_MiB"] = maxRssMiB(RUSAGE_CHILDREN);
}

} // namespace

// Real time is needed because md5sum works in a child, whose CPU time is not counted as this
// process's own.
BENCHMARK(BM_md5sum)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fm_fileMD5)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!makeFile()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(gPath));
        QFile::remove(gPath);
        return 1;
    }
    gExpected = runMd5sum(); // also warms the page cache for both sides
    if (gExpected.size() != 32) {
        std::fprintf(stderr, "md5sum is not available\n");
        QFile::remove(gPath);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QFile::remove(gPath);
    if (gOursMBps > 0 && gReferenceMBps > 0)
        std::printf("fm_fileMD5 %.0f MB/s, md5sum %.0f MB/s, ratio %.2fx (1 GiB file, page cache)\n", gOursMBps,
                    gReferenceMBps, gOursMBps / gReferenceMBps);
    return 0;
}
