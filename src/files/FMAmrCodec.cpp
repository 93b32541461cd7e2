/*
 * Converts AMR-NB bytes to 16-bit samples and back through opencore-amrnb, and locates the samples
 * in a WAV file's bytes. Decoding walks the frames twice: countFrames checks the magic text and
 * counts the whole frames, then decode takes exactly that many steps of the same size, which keeps
 * the second walk inside the bytes. Encoding runs one encoder state over blocks of 160 samples.
 * The WAV parser stands apart from both and records offsets instead of copying samples.
 */
#include "files/FMAmrCodec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cstring>
#include <limits>

namespace FMAmrCodec {

int frameBodySize(unsigned char header) {
    static constexpr int sizes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
    // Bits 3 to 6 pick the entry: header 0x3C shifted right by 3 gives 7, so 31 bytes follow. A
    // zero entry means the header stands alone, and a walk still moves on by one byte.
    return sizes[(header >> 3) & 0x0f];
}

qint64 countFrames(const QByteArray& amr, qint64 most) {
    if (amr.size() < kMagicSize || std::memcmp(amr.constData(), kMagic, kMagicSize) != 0) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(amr.constData());
    const qsizetype end = amr.size();
    qint64 frames = 0;
    // Testing with <= lets one frame past the bound be counted: five frames with most = 2 give 3.
    for (qsizetype at = kMagicSize; at < end && frames <= most;) {
        const qsizetype next = at + 1 + frameBodySize(p[at]);
        if (next > end) break;
        ++frames;
        at = next;
    }
    return frames;
}

Decoder::Decoder() : m_state(Decoder_Interface_init()) {}

Decoder::~Decoder() {
    if (m_state) Decoder_Interface_exit(m_state);
}

// Without a state the samples are left as they were, so check isValid() first.
void Decoder::decode(const unsigned char* frame, int16_t* samples) {
    if (m_state) Decoder_Interface_Decode(m_state, frame, samples, 0);
}

void Decoder::restart() {
    if (m_state) Decoder_Interface_exit(m_state);
    // Initialising can fail and leave null here, so isValid() may change after a restart.
    m_state = Decoder_Interface_init();
}

bool decode(const QByteArray& amr, std::vector<int16_t>& pcm) {
    pcm.clear();
    // One below the maximum, because the count may go one past its bound and must still fit.
    const qint64 frames = countFrames(amr, std::numeric_limits<qint64>::max() - 1);
    if (frames == 0) return false;
    Decoder decoder;
    if (!decoder.isValid()) return false;
    // Counted first, so the output is allocated once.
    pcm.resize(static_cast<size_t>(frames) * kSamplesPerFrame);
    const auto* p = reinterpret_cast<const unsigned char*>(amr.constData());
    qsizetype at = kMagicSize;
    int16_t* out = pcm.data();
    // Each frame fills its own 160 samples, so 50 frames give 8000 samples, one second.
    for (qint64 f = 0; f < frames; ++f) {
        decoder.decode(p + at, out);
        at += 1 + frameBodySize(p[at]);
        out += kSamplesPerFrame;
    }
    return true;
}

QByteArray encode(const int16_t* samples, int64_t count, int mode) {
    QByteArray out(kMagic, kMagicSize);
    // No samples still gives the magic text, so the result is never empty.
    if (!samples || count <= 0) return out;
    void* state = Encoder_Interface_init(0);
    if (!state) return out;
    // A mode outside 0..7 becomes 7, so both -1 and 9 encode at the highest rate.
    const enum Mode m = static_cast<enum Mode>(mode < 0 || mode > 7 ? 7 : mode);
    int16_t frame[kSamplesPerFrame];
    unsigned char buffer[64];
    for (int64_t at = 0; at < count; at += kSamplesPerFrame) {
        // 400 samples make three frames of 160, 160 and 80, the last filled up with 80 zeros.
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
    // Read as unsigned, since a signed byte of 0x80 or more would spread its sign into the higher
    // bits.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}
quint16 le16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint16(u[0] | (u[1] << 8));
}
} // namespace

// Fields are filled in as chunks are met, so after false `out` may hold a format without data.
bool FMWavData::parse(const QByteArray& bytes, FMWavData& out) {
    out = FMWavData();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return false;
    const char* p = bytes.constData();
    const qint64 end = bytes.size();
    qint64 at = 12;
    bool haveFormat = false;
    while (at + 8 <= end) {
        const QByteArray id(p + at, 4);
        // Held in 64 bits so that adding a size near 4 GB to the offset can't wrap round.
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
        // Chunks start on even offsets, so an odd size has a pad byte: a body at 20 of size 5 puts
        // the next chunk at 26.
        at = body + size + (size & 1);
    }
    return false;
}

double FMWavData::duration() const {
    // 8000 Hz, one channel and 16 bits make 16000 bytes a second, so 48000 bytes last 3 seconds.
    // An unparsed struct gives 0 rather than a division by zero.
    const qint64 perSecond = qint64(sampleRate) * channels * (bitsPerSample / 8);
    return perSecond > 0 ? double(dataSize) / double(perSecond) : 0;
}
