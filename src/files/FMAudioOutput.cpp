/*
 * Supplies the outputs a voice plays to: one drives a sink in the sound module through its table
 * of calls, the other plays nothing and only keeps time. make() asks the installed factory first
 * and otherwise opens the device, giving null when the module or its sink can't be had. Device
 * sound is pulled: the module calls back with the DeviceOutput as context, which reads from the
 * loaded FMVoiceSound. Those callbacks hold a bare pointer, so the sink has to be closed before
 * the object is gone.
 */
#include "files/FMAudioOutput.h"

#include "files/FMAudioDevice.h"
#include "files/FMVoiceSound.h"
#include "foundation/FMLog.h"
#include "foundation/JXTimerSource.h"
#include "security/FMModule.h"

namespace {

// m_position holds the seconds played before the last pause, and m_startedAt the clock's time when
// the present run began; together they say how much is left.
class NullOutput final : public FMAudioOutput {
public:
    explicit NullOutput(std::shared_ptr<JXTimerSource> clock)
        : m_clock(clock ? std::move(clock) : JXTimerSource::shared()) {}
    // The timer's callback captures this object, so it must not fire after destruction.
    ~NullOutput() override { cancelTimer(); }

    bool load(std::shared_ptr<FMVoiceSound> sound) override {
        // Stopping first cancels the old sound's timer, which would otherwise end the new sound
        // early.
        stop();
        if (!sound) return false;
        m_duration = sound->duration();
        return true;
    }
    void play() override {
        if (m_playing) return;
        m_playing = true;
        m_startedAt = m_clock->now();
        // A 5 second sound paused after 2 has 3 left. The floor of zero covers a pause that came
        // after the full length had passed.
        const double left = std::max(0.0, m_duration - m_position);
        // The state is put back to the start before onFinished runs, so a handler sees isPlaying()
        // false and can call play() again at once.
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

// The device's sink from the sound module, pulling the sound as it plays;
// the playing time stays here.
class DeviceOutput final : public FMAudioOutput {
public:
    // The callbacks capture nothing, so they convert to the plain function pointers the module
    // takes. They look up onFinished and onDecodeError when called, which lets the owner set those
    // after construction.
    DeviceOutput(const FMAudioDeviceCalls* calls, FMAudioDeviceSink* sink) : m_calls(calls), m_sink(sink) {
        m_calls->listen(
            m_sink,
            [](void* self) {
                auto* out = static_cast<DeviceOutput*>(self);
                if (out->onFinished) out->onFinished();
            },
            [](void* self) {
                auto* out = static_cast<DeviceOutput*>(self);
                if (out->onDecodeError) out->onDecodeError();
            },
            this);
    }
    ~DeviceOutput() override {
        // The sound is shared and may outlive this output, so its callback is dropped first. The
        // sink is then closed while m_sound still exists, as members are destroyed only after this
        // body.
        if (m_sound) m_sound->setWhenReady(nullptr);
        m_calls->close(m_sink);
    }

    bool load(std::shared_ptr<FMVoiceSound> sound) override {
        // The sink lets go of the old source before m_sound is replaced, because its reads go
        // through that pointer.
        m_calls->clear(m_sink);
        if (m_sound) m_sound->setWhenReady(nullptr);
        m_sound = std::move(sound);
        if (!m_sound) return false;
        // A sink that ran dry while the decoding fell behind pulls again.
        m_sound->setWhenReady([this] { m_calls->moreReady(m_sink); });
        // A local is enough, since load copies the table; only `this` has to last.
        const FMAudioDeviceSource source{
            this,
            [](void* self, char* data, int64_t max) -> int64_t {
                return static_cast<DeviceOutput*>(self)->m_sound->read(data, max);
            },
            [](void* self) { return static_cast<DeviceOutput*>(self)->m_sound->atEnd(); },
            [](void* self) { static_cast<DeviceOutput*>(self)->m_sound->rewind(); },
        };
        // On refusal the sound is released as well, so no ready callback reaches a sink with
        // nothing loaded.
        if (!m_calls->load(m_sink, FMVoiceSound::kSampleRate, FMVoiceSound::kChannels, FMVoiceSound::kBitsPerSample,
                           &source)) {
            qCWarning(lcFiles) << "the audio device cannot play a voice message's format";
            m_sound->setWhenReady(nullptr);
            m_sound.reset();
            return false;
        }
        m_duration = m_sound->duration();
        return true;
    }
    void play() override { m_calls->play(m_sink); }
    void pause() override { m_calls->pause(m_sink); }
    void stop() override { m_calls->stop(m_sink); }
    bool isPlaying() const override { return m_calls->isPlaying(m_sink); }
    double duration() const override { return m_duration; }

private:
    const FMAudioDeviceCalls* m_calls;
    FMAudioDeviceSink* m_sink;
    // What the sink pulls from: kept until the next load (the sink goes first).
    std::shared_ptr<FMVoiceSound> m_sound;
    double m_duration = 0;
};

// The sound module, loaded on the first sound played (security/FMModule.h).
const FMAudioDeviceCalls* deviceCalls() {
    // The static is set once, so a null result is kept too and the module is not tried again in
    // this process.
    static const FMAudioDeviceCalls* const calls = FMModule::callTable<FMAudioDeviceCalls>(
        QStringLiteral("quib_sound.so"), kFMAudioDeviceCallsGetter, kFMAudioDeviceCallsVersion);
    return calls;
}

} // namespace

std::unique_ptr<FMAudioOutput> FMAudioOutput::makeDefault() {
    const FMAudioDeviceCalls* calls = deviceCalls();
    FMAudioDeviceSink* sink = calls ? calls->open() : nullptr;
    if (!sink) return nullptr;
    return std::make_unique<DeviceOutput>(calls, sink);
}

std::unique_ptr<FMAudioOutput> FMAudioOutput::makeNull(std::shared_ptr<JXTimerSource> clock) {
    return std::make_unique<NullOutput>(std::move(clock));
}

namespace {
FMAudioOutput::Factory& installedFactory() {
    // Built on first use, so a factory can be installed at any point of start-up.
    static FMAudioOutput::Factory factory;
    return factory;
}
} // namespace

// An empty factory brings back the default device.
void FMAudioOutput::setFactory(Factory factory) { installedFactory() = std::move(factory); }

std::unique_ptr<FMAudioOutput> FMAudioOutput::make() {
    // A null from the installed factory is returned as it is, without falling back to the device;
    // that is how a machine without sound is imitated.
    if (installedFactory()) return installedFactory()();
    return makeDefault();
}
