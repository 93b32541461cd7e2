/*
 * Streams raw samples to disk behind a WAV header whose sizes are known only at the end. Both ways
 * of opening lead to openPath, which writes a header for zero bytes; appendData then adds samples
 * after it and counts them, and close goes back to fill in the count. The open file itself is the
 * state: without it, appending and closing return at once.
 */
#include "files/WavWriter.h"

#include "foundation/FMLog.h"

#include <QDir>
#include <QStandardPaths>

WavWriter::WavWriter(const char* fileName, int sampleRate, int bitsPerSample, int channels) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    qCDebug(lcFiles) << "documentPath=" << documents;
    const QString name = QString::fromUtf8(fileName ? fileName : "");
    if (name.isEmpty() || documents.isEmpty() || !QDir().mkpath(documents)) return;
    openPath(QDir(documents).filePath(name), sampleRate, bitsPerSample, channels);
}

// Never returns null: when the open fails the caller still gets a writer, so isOpen() tells the
// outcome.
std::unique_ptr<WavWriter> WavWriter::openAtPath(const QString& path, int sampleRate, int bitsPerSample,
                                                 int channels) {
    std::unique_ptr<WavWriter> w(new WavWriter());
    w->openPath(path, sampleRate, bitsPerSample, channels);
    return w;
}

void WavWriter::openPath(const QString& path, int sampleRate, int bitsPerSample, int channels) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcFiles) << "a WAV file could not be created";
        return;
    }
    m_file = std::move(file);
    m_path = path;
    m_dataLength = 0;
    m_sampleRate = sampleRate;
    m_bitsPerSample = bitsPerSample;
    m_channels = channels;
    // Holds the header's place so samples start at byte 48; it reads the format fields, so they
    // are set first.
    writeHeader(0);
}

WavWriter::~WavWriter() { close(); }

void WavWriter::appendData(const void* data, int64_t count) {
    if (!m_file || !data || count <= 0) return;
    m_file->write(static_cast<const char*>(data), count);
    m_dataLength += static_cast<int32_t>(count);
}

void WavWriter::close() {
    if (!m_file) return;
    // writeHeader writes at the current position, which after appending is the end of the samples.
    m_file->seek(0);
    writeHeader(m_dataLength);
    m_file->close();
    // Makes a second close, such as the destructor's, do nothing.
    m_file.reset();
}

QByteArray WavWriter::header(int32_t dataLength, int sampleRate, int bitsPerSample, int channels) {
    QByteArray out;
    out.reserve(kHeaderSize);
    const auto int32 = [&out](int32_t value) {
        const auto v = static_cast<uint32_t>(value);
        const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
        out.append(b, 4);
    };
    const auto int16 = [&out](int16_t value) {
        const auto v = static_cast<uint16_t>(value);
        const char b[2] = {char(v & 0xff), char((v >> 8) & 0xff)};
        out.append(b, 2);
    };
    const int32_t blockAlign = (bitsPerSample / 8) * channels;
    out.append("RIFF", 4);
    // The file's size less the first 8 bytes: 48 + dataLength - 8.
    int32(dataLength + 40);
    out.append("WAVEfmt ", 8);
    int32(20);
    int16(1);
    int16(static_cast<int16_t>(channels));
    int32(sampleRate);
    // Bytes per second: 8000 Hz, 16 bits, mono gives 8000 * 2 = 16000.
    int32(sampleRate * blockAlign);
    int16(static_cast<int16_t>(blockAlign));
    int16(static_cast<int16_t>(bitsPerSample));
    // Fills the 20-byte chunk: the fields before it take 16.
    int32(0);
    out.append("data", 4);
    int32(dataLength);
    return out;
}

void WavWriter::writeHeader(int32_t dataLength) {
    if (m_file) m_file->write(header(dataLength, m_sampleRate, m_bitsPerSample, m_channels));
}
