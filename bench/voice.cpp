// Voice messages: reading and decoding a 60 s AMR-NB message as the voice
// players hear it (FMVoiceSound: the file read and checked, its samples
// decoded ahead on the pool and read to the end) against opencore-amr's own
// decode loop over the same frames in the same run (read a frame, decode
// it, write its samples). The message is a tone encoded at 12.2 kbit/s when
// the run starts, in /tmp, deleted at the end.
#include "files/FMAmrCodec.h"
#include "files/FMVoiceSound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <opencore-amrnb/interf_dec.h>

#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

QString gAmr, gRefWav;
qint64 gSampleBytes = 0;
double gOurs = 0, gReference = 0; // seconds per decode

bool makeMessage() {
    std::vector<int16_t> pcm(60 * FMAmrCodec::kSampleRate);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(6000 * std::sin(2 * M_PI * (300 + (i / 8000) * 20) * double(i) / 8000));
    const QByteArray amr = FMAmrCodec::encode(pcm.data(), int64_t(pcm.size()));
    const QString base = QDir::temp().filePath(QStringLiteral("quib-bench-voice-%1").arg(QCoreApplication::applicationPid()));
    gAmr = base + ".amr";
    gRefWav = base + "-ref.wav";
    QFile f(gAmr);
    return f.open(QIODevice::WriteOnly) && f.write(amr) == amr.size();
}

// opencore-amr's decode loop, as its example decoder runs it.
bool referenceDecode(const char* in, const char* out) {
    FILE* fin = std::fopen(in, "rb");
    if (!fin) return false;
    char magic[6];
    if (std::fread(magic, 1, 6, fin) != 6 || std::memcmp(magic, "#!AMR\n", 6) != 0) {
        std::fclose(fin);
        return false;
    }
    FILE* fout = std::fopen(out, "wb");
    unsigned char header[44] = {0};
    std::fwrite(header, 1, sizeof header, fout); // rewritten below, as a WAV writer does
    static const int sizes[] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
    void* amr = Decoder_Interface_init();
    long bytes = 0;
    for (;;) {
        unsigned char buffer[500];
        if (std::fread(buffer, 1, 1, fin) != 1) break;
        const int size = sizes[(buffer[0] >> 3) & 0x0f];
        if (std::fread(buffer + 1, 1, size_t(size), fin) != size_t(size)) break;
        int16_t outbuffer[160];
        Decoder_Interface_Decode(amr, buffer, outbuffer, 0);
        std::fwrite(outbuffer, 2, 160, fout);
        bytes += 320;
    }
    Decoder_Interface_exit(amr);
    std::fseek(fout, 40, SEEK_SET);
    const unsigned char len[4] = {uint8_t(bytes), uint8_t(bytes >> 8), uint8_t(bytes >> 16), uint8_t(bytes >> 24)};
    std::fwrite(len, 1, 4, fout);
    std::fclose(fout);
    std::fclose(fin);
    return bytes > 0;
}

void BM_opencore_decode_loop(benchmark::State& state) {
    const QByteArray in = QFile::encodeName(gAmr), out = QFile::encodeName(gRefWav);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!referenceDecode(in.constData(), out.constData())) state.SkipWithError("reference decode failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    gReference = seconds / double(state.iterations());
}

void BM_voiceSound(benchmark::State& state) {
    double seconds = 0;
    std::vector<char> buffer(4096);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const FMVoiceSound::Opened opened = FMVoiceSound::openNow(gAmr, 60);
        if (!opened.sound) {
            state.SkipWithError("the voice was refused");
            break;
        }
        qint64 bytes = 0;
        while (!opened.sound->atEnd()) {
            const qint64 n = opened.sound->read(buffer.data(), qint64(buffer.size()));
            if (n == 0) std::this_thread::yield(); // the pool decodes ahead
            bytes += n;
        }
        gSampleBytes = bytes;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    gOurs = seconds / double(state.iterations());
}

} // namespace

BENCHMARK(BM_opencore_decode_loop)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_voiceSound)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!makeMessage()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(gAmr));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gReference > 0)
        std::printf("voice sound %.1f ms (%.3f ms per second of voice), opencore-amr decode loop %.1f ms, ratio %.2fx "
                    "(60 s voice message)\n",
                    gOurs * 1e3, gOurs * 1e3 / 60, gReference * 1e3, gOurs / gReference);
    const qint64 reference = QFile(gRefWav).size();
    if (gSampleBytes != reference - 44)
        std::fprintf(stderr, "sample data differ in length: %lld vs %lld\n", gSampleBytes, reference - 44);
    QFile::remove(gAmr);
    QFile::remove(gRefWav);
    return 0;
}
