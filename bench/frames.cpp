// Frames through the stream reader: 10,000 chat frames of 200 bytes each,
// arriving in 4 KiB chunks, against a plain memcpy of the same chunks. The
// reader is handed each chunk as the socket hands it over (moved, owned by
// nobody else): bodies are views of it, so the reader copies nothing.
#include "im/JXPacket.h"
#include "im/Message.pb.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

constexpr int kFrames = 10000;
constexpr int kFrameSize = 200;
constexpr int kChunk = 4096;
const QString kMask = QStringLiteral("1234567");

// A real chat message padded so the whole frame is 200 bytes.
QByteArray chatBody() {
    Message::ChatMessage m;
    m.mutable_messagehead()->set_from("10001/mac");
    m.mutable_messagehead()->set_to("20002");
    m.mutable_messagehead()->set_messageid("0123456789abcdef0123456789abcdef");
    m.mutable_messagehead()->set_chattype(1);
    m.set_fromuserid("10001");
    m.set_touserid("20002");
    m.set_timesend(1700000000123LL);
    m.set_type(1);
    for (std::string content;; content += 'x') {
        m.set_content(content);
        if (int(m.ByteSizeLong()) + JXPacket::kHeaderLength >= kFrameSize) break;
    }
    return QByteArray::fromStdString(m.SerializeAsString());
}

const std::vector<QByteArray>& chunks() {
    static const std::vector<QByteArray> out = [] {
        const QByteArray frame = JXPacket::encode(JXPacketCmdChat, chatBody(), kMask);
        QByteArray stream;
        stream.reserve(qsizetype(kFrames) * frame.size());
        for (int i = 0; i < kFrames; ++i) stream += frame;
        std::vector<QByteArray> c;
        for (qsizetype at = 0; at < stream.size(); at += kChunk) c.push_back(stream.mid(at, kChunk));
        return c;
    }();
    return out;
}

qint64 streamBytes() {
    qint64 n = 0;
    for (const QByteArray& c : chunks()) n += c.size();
    return n;
}

void report(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * streamBytes());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

void BM_ReaderChatFrames(benchmark::State& state) {
    const auto& in = chunks();
    int64_t frames = 0;
    int64_t bodyBytes = 0;
    JXPacketReader reader([&](int command, QByteArrayView body) {
        frames += command == JXPacketCmdChat;
        bodyBytes += body.size();
    });
    reader.setMcode(kMask);
    std::vector<QByteArray> owned;
    for (auto _ : state) {
        // Fresh buffers, as each readAll() gives: made outside the timing.
        state.PauseTiming();
        owned.clear();
        for (const QByteArray& c : in) owned.push_back(QByteArray(c.constData(), c.size()));
        state.ResumeTiming();
        for (QByteArray& c : owned) reader.readData(std::move(c));
        benchmark::DoNotOptimize(bodyBytes);
    }
    if (frames != int64_t(state.iterations()) * kFrames || reader.pendingBytes() != 0)
        state.SkipWithError("frames lost");
    report(state);
}
BENCHMARK(BM_ReaderChatFrames)->Unit(benchmark::kMillisecond);

// The reference: the same bytes in the same chunks, copied once.
void BM_MemcpySameChunks(benchmark::State& state) {
    const auto& in = chunks();
    std::vector<char> out(static_cast<size_t>(streamBytes()));
    for (auto _ : state) {
        char* d = out.data();
        for (const QByteArray& c : in) {
            std::memcpy(d, c.constData(), size_t(c.size()));
            d += c.size();
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_MemcpySameChunks)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
