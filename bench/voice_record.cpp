// Recording a 60 s voice message: the samples delivered in 20 ms pieces as
// the microphone delivers them, written into the recording's WAV file, then
// stopped, which encodes the whole frames to AMR-NB beside it and deletes the
// WAV (FMVoiceRecorder) — against opencore-amr's own encode loop over the
// same samples (encode a frame, write it), in the same run. Target: within 1.5x.
#include "files/FMAmrCodec.h"
#include "files/FMVoiceRecorder.h"
#include "foundation/FMFileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <opencore-amrnb/interf_enc.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

std::vector<int16_t> gPcm;
double gOurs = 0, gReference = 0;
QString gRefAmr;

// Delivers the whole minute when started, piece by piece.
struct Microphone : FMVoiceSource {
    bool start(std::function<void(const QByteArray&)> sink) override {
        for (size_t at = 0; at < gPcm.size(); at += 160)
            sink(QByteArray::fromRawData(reinterpret_cast<const char*>(gPcm.data() + at), 320));
        return true;
    }
    void stop() override {}
};

// opencore-amr's encode loop, as its example encoder runs it.
long referenceEncode(const char* out) {
    FILE* f = std::fopen(out, "wb");
    if (!f) return -1;
    std::fwrite("#!AMR\n", 1, 6, f);
    void* amr = Encoder_Interface_init(0);
    long bytes = 6;
    for (size_t at = 0; at + 160 <= gPcm.size(); at += 160) {
        unsigned char buffer[500];
        const int n = Encoder_Interface_Encode(amr, MR122, gPcm.data() + at, buffer, 0);
        std::fwrite(buffer, 1, size_t(n), f);
        bytes += n;
    }
    Encoder_Interface_exit(amr);
    std::fclose(f);
    return bytes;
}

void BM_RecordAndEncode(benchmark::State& state) {
    qint64 size = 0;
    for (auto _ : state) {
        FMVoiceRecorder recorder;
        recorder.start();
        const auto r = recorder.stop();
        size = QFile(r.amrPath).size();
        QFile::remove(r.amrPath);
    }
    state.counters["amr_bytes"] = double(size);
}

void BM_opencore_encode_loop(benchmark::State& state) {
    long size = 0;
    for (auto _ : state) size = referenceEncode(gRefAmr.toLocal8Bit().constData());
    state.counters["amr_bytes"] = double(size);
}

} // namespace

BENCHMARK(BM_RecordAndEncode)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_opencore_encode_loop)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {
struct Collect : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const double seconds = r.real_accumulated_time / double(r.iterations);
            if (r.benchmark_name().find("RecordAndEncode") != std::string::npos) gOurs = seconds;
            if (r.benchmark_name().find("opencore") != std::string::npos) gReference = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gPcm.resize(60 * FMAmrCodec::kSampleRate);
    for (size_t i = 0; i < gPcm.size(); ++i)
        gPcm[i] = int16_t(6000 * std::sin(2 * M_PI * (300 + (i / 8000) * 20) * double(i) / 8000));
    const QString home = QDir::temp().filePath(QStringLiteral("quib-bench-record-%1").arg(QCoreApplication::applicationPid()));
    FMFileManager::sharedManager()->setAccountId(QStringLiteral("bench"));
    gRefAmr = home + "-ref.amr";
    FMVoiceRecorder::setSourceFactory([] { return std::make_unique<Microphone>(); });
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (gReference > 0)
        std::printf("record and encode %.1f ms, opencore-amr encode loop %.1f ms, ratio %.2fx (60 s of voice)\n",
                    gOurs * 1e3, gReference * 1e3, gOurs / gReference);
    QFile::remove(gRefAmr);
    return 0;
}
