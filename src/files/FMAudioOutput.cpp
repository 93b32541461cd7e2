#include "files/FMAudioOutput.h"

#include "files/FMAmrCodec.h"
#include "files/FMAudioDevice.h"
#include "foundation/FMLog.h"
#include "im/JXTimerSource.h"
#include "security/FMModule.h"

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

// The device's sink from the sound module; parsing and the playing time
// stay here.
class DeviceOutput final : public FMAudioOutput {
public:
    explicit DeviceOutput(std::unique_ptr<FMAudioDeviceSink> sink) : m_sink(std::move(sink)) {
        m_sink->onFinished = [this] {
            if (onFinished) onFinished();
        };
        m_sink->onDecodeError = [this] {
            if (onDecodeError) onDecodeError();
        };
    }

    bool load(const QByteArray& wav) override {
        m_sink->clear();
        FMWavData data;
        if (!FMWavData::parse(wav, data)) return false;
        if (!m_sink->load(data.sampleRate, data.channels, data.bitsPerSample,
                          wav.mid(data.dataOffset, data.dataSize))) {
            qCWarning(lcFiles) << "the audio device cannot play a voice message's format";
            return false;
        }
        m_duration = data.duration();
        return true;
    }
    void play() override { m_sink->play(); }
    void pause() override { m_sink->pause(); }
    void stop() override { m_sink->stop(); }
    bool isPlaying() const override { return m_sink->isPlaying(); }
    double duration() const override { return m_duration; }

private:
    std::unique_ptr<FMAudioDeviceSink> m_sink;
    double m_duration = 0;
};

// The sound module, loaded on the first sound played (security/FMModule.h).
FMAudioDeviceSinkMaker deviceSinkMaker() {
    static const auto maker = reinterpret_cast<FMAudioDeviceSinkMaker>(
        FMModule::resolve(QStringLiteral("quib_sound.so"), kFMAudioDeviceSinkMaker));
    return maker;
}

} // namespace

std::unique_ptr<FMAudioOutput> FMAudioOutput::makeDefault() {
    const FMAudioDeviceSinkMaker maker = deviceSinkMaker();
    std::unique_ptr<FMAudioDeviceSink> sink(maker ? maker() : nullptr);
    if (!sink) return makeNull();
    return std::make_unique<DeviceOutput>(std::move(sink));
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
