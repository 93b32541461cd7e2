#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// AMR-NB (the voice messages' format, a file beginning with "#!AMR\n") to
// PCM and back, over opencore-amr. Every frame is 20 ms: 160 samples of
// 16-bit mono at 8000 Hz.
namespace FMAmrCodec {

inline constexpr char kMagic[] = "#!AMR\n";
inline constexpr int kMagicSize = 6;
inline constexpr int kSampleRate = 8000;
inline constexpr int kSamplesPerFrame = 160;

// Bytes that follow a frame's header byte, by the header's mode bits.
int frameBodySize(unsigned char header);
// The longest frame: its header byte and 31 bytes (12.2 kbit/s).
inline constexpr int kLongestFrame = 32;

// The whole frames of an AMR file's bytes, counted from the magic text on
// and at most `most` of them (one more is counted when there are more, so a
// caller sees it is past its bound); 0 when they do not begin with the
// magic text. A truncated last frame is no frame.
qint64 countFrames(const QByteArray& amr, qint64 most);

// One decoding of a run of frames: each frame carries on from the one
// before, so frames go through it in order.
class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    bool isValid() const { return m_state != nullptr; }
    // The frame whose header byte is at `frame` into 160 samples.
    void decode(const unsigned char* frame, int16_t* samples);
    // Back to the start of a run.
    void restart();

private:
    void* m_state = nullptr;
};

// The samples of an AMR file's bytes; false when it does not begin with the
// magic text or holds no whole frame. A truncated last frame is dropped.
bool decode(const QByteArray& amr, std::vector<int16_t>& pcm);

// Encodes 16-bit mono 8000 Hz samples (a whole number of frames; a partial
// last one is padded with silence) at the given mode (0..7, 7 = 12.2 kbit/s),
// the magic text first. What a recording becomes before it is sent.
QByteArray encode(const int16_t* samples, int64_t count, int mode = 7);

} // namespace FMAmrCodec

// The PCM part of a WAV file's bytes.
struct FMWavData {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    qint64 dataOffset = 0; // where the samples begin in the file's bytes
    qint64 dataSize = 0;

    // Walks the chunks; false for anything that is not uncompressed PCM
    // with a data chunk (the data length is cut to what the bytes hold).
    static bool parse(const QByteArray& bytes, FMWavData& out);
    // Seconds of sound the data holds.
    double duration() const;
};
