#include "files/FMAmrCodec.h"

#include "files/FMFileNames.h"
#include "files/WavWriter.h"
#include "foundation/FMLog.h"

#include <QFile>

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cstring>

namespace FMAmrCodec {

int frameBodySize(unsigned char header) {
    static constexpr int sizes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
    return sizes[(header >> 3) & 0x0f];
}

bool decode(const QByteArray& amr, std::vector<int16_t>& pcm) {
    pcm.clear();
    if (amr.size() < kMagicSize || std::memcmp(amr.constData(), kMagic, kMagicSize) != 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(amr.constData());
    const qsizetype end = amr.size();
    qsizetype at = kMagicSize;
    // Count whole frames first so the output is allocated once.
    qsizetype frames = 0;
    for (qsizetype i = at; i < end;) {
        const qsizetype next = i + 1 + frameBodySize(p[i]);
        if (next > end) break;
        ++frames;
        i = next;
    }
    if (frames == 0) return false;
    pcm.resize(static_cast<size_t>(frames) * kSamplesPerFrame);
    void* state = Decoder_Interface_init();
    if (!state) return false;
    int16_t* out = pcm.data();
    for (qsizetype f = 0; f < frames; ++f) {
        Decoder_Interface_Decode(state, p + at, out, 0);
        at += 1 + frameBodySize(p[at]);
        out += kSamplesPerFrame;
    }
    Decoder_Interface_exit(state);
    return true;
}

QByteArray decodeToWav(const QByteArray& amr) {
    std::vector<int16_t> pcm;
    if (!decode(amr, pcm)) return {};
    const qsizetype bytes = qsizetype(pcm.size() * sizeof(int16_t));
    QByteArray wav = WavWriter::header(int32_t(bytes), kSampleRate, 16, 1);
    wav.append(reinterpret_cast<const char*>(pcm.data()), bytes);
    return wav;
}

bool decodeFileToWav(const QString& amrPath, const QString& wavPath) {
    QFile in(amrPath);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray wav = decodeToWav(in.readAll());
    if (wav.isEmpty()) {
        qCWarning(lcFiles) << "a voice file is not AMR-NB";
        return false;
    }
    return FMFileNames::writeReplacing(wavPath, wav);
}

QByteArray encode(const int16_t* samples, int64_t count, int mode) {
    QByteArray out(kMagic, kMagicSize);
    if (!samples || count <= 0) return out;
    void* state = Encoder_Interface_init(0);
    if (!state) return out;
    const enum Mode m = static_cast<enum Mode>(mode < 0 || mode > 7 ? 7 : mode);
    int16_t frame[kSamplesPerFrame];
    unsigned char buffer[64];
    for (int64_t at = 0; at < count; at += kSamplesPerFrame) {
        const int64_t n = std::min<int64_t>(kSamplesPerFrame, count - at);
        std::memcpy(frame, samples + at, static_cast<size_t>(n) * sizeof(int16_t));
        if (n < kSamplesPerFrame) std::memset(frame + n, 0, static_cast<size_t>(kSamplesPerFrame - n) * sizeof(int16_t));
        const int bytes = Encoder_Interface_Encode(state, m, frame, buffer, 0);
        if (bytes > 0) out.append(reinterpret_cast<const char*>(buffer), bytes);
    }
    Encoder_Interface_exit(state);
    return out;
}

} // namespace FMAmrCodec

namespace {
quint32 le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}
quint16 le16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint16(u[0] | (u[1] << 8));
}
} // namespace

bool FMWavData::parse(const QByteArray& bytes, FMWavData& out) {
    out = FMWavData();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return false;
    const char* p = bytes.constData();
    const qint64 end = bytes.size();
    qint64 at = 12;
    bool haveFormat = false;
    while (at + 8 <= end) {
        const QByteArray id(p + at, 4);
        const qint64 size = le32(p + at + 4);
        const qint64 body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > end) return false;
            if (le16(p + body) != 1) return false; // PCM only
            out.channels = le16(p + body + 2);
            out.sampleRate = static_cast<int>(le32(p + body + 4));
            out.bitsPerSample = le16(p + body + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat || out.channels <= 0 || out.sampleRate <= 0 ||
                (out.bitsPerSample != 8 && out.bitsPerSample != 16 && out.bitsPerSample != 32))
                return false;
            out.dataOffset = body;
            out.dataSize = std::min<qint64>(size, end - body);
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

double FMWavData::duration() const {
    const qint64 perSecond = qint64(sampleRate) * channels * (bitsPerSample / 8);
    return perSecond > 0 ? double(dataSize) / double(perSecond) : 0;
}
