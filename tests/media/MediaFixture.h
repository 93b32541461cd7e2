#pragma once

// Shared pieces of the media tests: a desktop that records what it was asked
// to open, spoken test input made at run time (a tone encoded as AMR-NB), and
// little-endian readers for WAV headers.

#include "files/FMAmrCodec.h"
#include "files/FilesTestSupport.h"
#include "media/RecordingDesktop.h"

#include <QImage>
#include <QStringList>

#include <cmath>
#include <vector>

namespace media_test {

using namespace files_test;

// `seconds` of a 440 Hz tone at 8000 Hz.
inline std::vector<int16_t> tone(double seconds) {
    std::vector<int16_t> pcm(static_cast<size_t>(seconds * FMAmrCodec::kSampleRate));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * double(i) / FMAmrCodec::kSampleRate));
    return pcm;
}

inline QByteArray amrTone(double seconds) {
    const auto pcm = tone(seconds);
    return FMAmrCodec::encode(pcm.data(), static_cast<int64_t>(pcm.size()));
}

inline quint32 le32(const QByteArray& b, int at) {
    const auto* u = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}
inline quint16 le16(const QByteArray& b, int at) {
    const auto* u = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return quint16(u[0] | (u[1] << 8));
}

} // namespace media_test
