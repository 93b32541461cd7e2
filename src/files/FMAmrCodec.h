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

// The samples of an AMR file's bytes; false when it does not begin with the
// magic text or holds no whole frame. A truncated last frame is dropped.
bool decode(const QByteArray& amr, std::vector<int16_t>& pcm);

// The PCM WAV file (8000 Hz, mono, 16-bit) of an AMR file's bytes; empty
// when they are no AMR-NB.
QByteArray decodeToWav(const QByteArray& amr);
// Decodes the AMR file at `amrPath` into a PCM WAV file at `wavPath`, a
// fresh file that replaces whatever the name held (a link is not followed).
// On failure nothing is written.
bool decodeFileToWav(const QString& amrPath, const QString& wavPath);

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
