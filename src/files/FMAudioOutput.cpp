#include "files/FMAudioOutput.h"

#include "files/FMAmrCodec.h"
#include "foundation/FMLog.h"
#include "im/JXTimerSource.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

namespace {

class NullOutput final : public FMAudioOutput {
public:
    explicit NullOutput(std::shared_ptr<JXTimerSource> clock)
        : m_clock(clock ? std::move(clock) : JXTimerSource::systemSource()) {}
    ~NullOutput() override { cancelTimer(); }

    bool load(const QByteArray& wav) override {
        stop();
        FMWavData data;
        if (!FMWavData::parse(wav, data)) return false;
        m_duration = data.duration();
        return true;
    }
    void play() override {
        if (m_playing) return;
        m_playing = true;
        m_startedAt = m_clock->now();
        const double left = std::max(0.0, m_duration - m_position);
        m_timer = m_clock->schedule(left, false, [this] {
            m_timer.reset();
            m_playing = false;
            m_position = 0;
            if (onFinished) onFinished();
        });
    }
    void pause() override {
        if (!m_playing) return;
        m_position += m_clock->now() - m_startedAt;
        m_playing = false;
        cancelTimer();
    }
    void stop() override {
        m_playing = false;
        m_position = 0;
        cancelTimer();
    }
    bool isPlaying() const override { return m_playing; }
    double duration() const override { return m_duration; }

private:
    void cancelTimer() {
        if (m_timer) m_timer->invalidate();
        m_timer.reset();
    }
    std::shared_ptr<JXTimerSource> m_clock;
    std::shared_ptr<JXTimerSource::Timer> m_timer;
    double m_duration = 0;
    double m_position = 0;
    double m_startedAt = 0;
    bool m_playing = false;
};

class DeviceOutput final : public FMAudioOutput {
public:
    explicit DeviceOutput(QAudioDevice device) : m_device(std::move(device)) {}
    ~DeviceOutput() override { release(); }

    bool load(const QByteArray& wav) override {
        release();
        FMWavData data;
        if (!FMWavData::parse(wav, data)) return false;
        QAudioFormat format;
        format.setSampleRate(data.sampleRate);
        format.setChannelCount(data.channels);
        format.setSampleFormat(data.bitsPerSample == 8    ? QAudioFormat::UInt8
                               : data.bitsPerSample == 16 ? QAudioFormat::Int16
                                                          : QAudioFormat::Int32);
        if (!m_device.isFormatSupported(format)) {
            qCWarning(lcFiles) << "the audio device cannot play a voice message's format";
            return false;
        }
        m_pcm = wav.mid(data.dataOffset, data.dataSize);
        m_duration = data.duration();
        m_buffer = std::make_unique<QBuffer>(&m_pcm);
        m_buffer->open(QIODevice::ReadOnly);
        m_sink = std::make_unique<QAudioSink>(m_device, format);
        m_sink->setVolume(1.0);
        QObject::connect(m_sink.get(), &QAudioSink::stateChanged, m_sink.get(), [this](QAudio::State state) {
            if (state != QAudio::IdleState && state != QAudio::StoppedState) return;
            if (!m_playing) return;
            const auto error = m_sink->error();
            if (state == QAudio::IdleState && error == QAudio::UnderrunError && m_buffer->atEnd()) {
                m_playing = false;
                m_sink->stop();
                m_buffer->seek(0);
                if (onFinished) onFinished();
            } else if (error != QAudio::NoError && error != QAudio::UnderrunError) {
                m_playing = false;
                if (onDecodeError) onDecodeError();
            }
        });
        return true;
    }
    void play() override {
        if (!m_sink || m_playing) return;
        m_playing = true;
        if (m_sink->state() == QAudio::SuspendedState)
            m_sink->resume();
        else
            m_sink->start(m_buffer.get());
    }
    void pause() override {
        if (!m_sink || !m_playing) return;
        m_playing = false;
        m_sink->suspend();
    }
    void stop() override {
        m_playing = false;
        if (m_sink) m_sink->stop();
        if (m_buffer) m_buffer->seek(0);
    }
    bool isPlaying() const override { return m_playing; }
    double duration() const override { return m_duration; }

private:
    void release() {
        m_playing = false;
        if (m_sink) {
            m_sink->disconnect();
            m_sink->stop();
        }
        m_sink.reset();
        m_buffer.reset();
        m_pcm.clear();
    }
    QAudioDevice m_device;
    QByteArray m_pcm;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QAudioSink> m_sink;
    double m_duration = 0;
    bool m_playing = false;
};

} // namespace

std::unique_ptr<FMAudioOutput> FMAudioOutput::makeDefault() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return makeNull();
    return std::make_unique<DeviceOutput>(device);
}

std::unique_ptr<FMAudioOutput> FMAudioOutput::makeNull(std::shared_ptr<JXTimerSource> clock) {
    return std::make_unique<NullOutput>(std::move(clock));
}

namespace {
FMAudioOutput::Factory& installedFactory() {
    static FMAudioOutput::Factory factory;
    return factory;
}
} // namespace

void FMAudioOutput::setFactory(Factory factory) { installedFactory() = std::move(factory); }

std::unique_ptr<FMAudioOutput> FMAudioOutput::make() {
    if (installedFactory()) {
        if (auto out = installedFactory()()) return out;
    }
    return makeDefault();
}
