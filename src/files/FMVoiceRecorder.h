#pragma once

#include "foundation/JXTimerSource.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class WavWriter;

// Where a recording's sound comes from: the microphone (8000 Hz, mono,
// 16-bit little-endian) or, in tests, samples made by the test.
class FMVoiceSource {
public:
    virtual ~FMVoiceSource() = default;
    // Starts delivering PCM bytes to `sink` on the main thread; false when
    // there is no device.
    virtual bool start(std::function<void(const QByteArray& pcm)> sink) = 0;
    // Stops; nothing is delivered afterwards.
    virtual void stop() = 0;
};

// One voice recording: the sound goes into a WAV file (8000 Hz, mono,
// 16-bit) in the file cache while it runs; stopping converts the whole 20 ms
// frames to AMR-NB (12.2 kbit/s) beside it and deletes the WAV. Main thread.
class FMVoiceRecorder : public QObject {
    Q_OBJECT
public:
    using SourceFactory = std::function<std::unique_ptr<FMVoiceSource>()>;
    // The microphone by default (none where the machine has no device);
    // tests install their own. Null restores the default.
    static void setSourceFactory(SourceFactory factory);
    static std::unique_ptr<FMVoiceSource> makeSource();

    struct Result {
        QString amrPath;    // empty when no whole frame was recorded
        double seconds = 0; // the recording's length
        qint64 samples = 0;
    };

    explicit FMVoiceRecorder(QObject* parent = nullptr);
    ~FMVoiceRecorder() override;

    // Starts a new recording into a fresh "<uuid>.wav"; false when no sound
    // device or file could be had.
    bool start();
    bool isRecording() const { return m_source != nullptr; }
    QString wavPath() const { return m_wavPath; }
    // Stops and converts (the WAV is deleted).
    Result stop();
    // Stops and throws the recording away (no file is left).
    void discard();

    // The AMR bytes of whole 20 ms frames of 16-bit samples: "#!AMR\n" and
    // 32 bytes per frame.
    static QByteArray encodeWholeFrames(const QByteArray& pcm);
    // The AMR file made beside a WAV file ("x.wav" → "x.amr"); empty when it
    // holds no whole frame or cannot be read or written.
    static QString wavToAmr(const QString& wavPath);

private:
    void closeWav();

    std::unique_ptr<FMVoiceSource> m_source;
    QString m_wavPath;
    std::unique_ptr<WavWriter> m_wav;
    qint64 m_bytes = 0;
};
