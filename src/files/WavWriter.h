#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>

// Writes PCM samples into a WAV file: a 48-byte header (RIFF/WAVE, a 20-byte
// "fmt " chunk, "data"), the samples as appended, and on close the header
// again with the counted data length. A file that cannot be opened leaves
// the writer without one: appending and closing then do nothing.
class WavWriter {
public:
    static constexpr int kHeaderSize = 48;

    // `fileName` is a path component below the user's Documents folder.
    WavWriter(const char* fileName, int sampleRate, int bitsPerSample, int channels);
    // Writes to `path` itself (the voice player's copy beside an AMR file).
    static std::unique_ptr<WavWriter> openAtPath(const QString& path, int sampleRate, int bitsPerSample, int channels);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    QString path() const { return m_path; }
    int32_t dataLength() const { return m_dataLength; }

    void appendData(const void* data, int64_t count);
    void close();

    // The 48-byte header of a file holding `dataLength` bytes of samples.
    static QByteArray header(int32_t dataLength, int sampleRate, int bitsPerSample, int channels);

    void writeHeader(int32_t dataLength);

private:
    WavWriter() = default;
    void openPath(const QString& path, int sampleRate, int bitsPerSample, int channels);

    std::unique_ptr<QFile> m_file;
    int32_t m_dataLength = 0;
    int32_t m_sampleRate = 0;
    int32_t m_bitsPerSample = 0;
    int32_t m_channels = 0;
    QString m_path;
};
