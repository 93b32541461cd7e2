// The sound device behind the voice player, as a loadable module (see
// files/FMAudioDevice.h): Qt Multimedia is linked here only.
#include "files/FMAudioDevice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QObject>

#include <memory>

namespace {

class DeviceSink final : public FMAudioDeviceSink {
public:
    explicit DeviceSink(QAudioDevice device) : m_device(std::move(device)) {}
    ~DeviceSink() override { release(); }

    bool load(int sampleRate, int channels, int bitsPerSample, const QByteArray& pcm) override {
        release();
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(bitsPerSample == 8    ? QAudioFormat::UInt8
                               : bitsPerSample == 16 ? QAudioFormat::Int16
                                                     : QAudioFormat::Int32);
        if (!m_device.isFormatSupported(format)) return false;
        m_pcm = pcm;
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
    void clear() override { release(); }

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
    bool m_playing = false;
};

} // namespace

extern "C" Q_DECL_EXPORT FMAudioDeviceSink* quib_make_audio_device_sink() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return nullptr;
    return new DeviceSink(device);
}
