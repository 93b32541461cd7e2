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
    m_file->seek(0);
    writeHeader(m_dataLength);
    m_file->close();
    m_file.reset();
}

void WavWriter::writeHeader(int32_t dataLength) {
    const int32_t blockAlign = (m_bitsPerSample / 8) * m_channels;
    writeTag("RIFF");
    writeInt32(dataLength + 40);
    writeTag("WAVE");
    writeTag("fmt ");
    writeInt32(20);
    writeInt16(1);
    writeInt16(static_cast<int16_t>(m_channels));
    writeInt32(m_sampleRate);
    writeInt32(m_sampleRate * blockAlign);
    writeInt16(static_cast<int16_t>(blockAlign));
    writeInt16(static_cast<int16_t>(m_bitsPerSample));
    writeInt32(0);
    writeTag("data");
    writeInt32(dataLength);
}

void WavWriter::writeTag(const char tag[4]) {
    if (m_file) m_file->write(tag, 4);
}

void WavWriter::writeInt32(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
    if (m_file) m_file->write(b, 4);
}

void WavWriter::writeInt16(int16_t value) {
    const auto v = static_cast<uint16_t>(value);
    const char b[2] = {char(v & 0xff), char((v >> 8) & 0xff)};
    if (m_file) m_file->write(b, 2);
}
