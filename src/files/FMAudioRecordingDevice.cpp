/*
 * Turns the sound module's C function table into a voice source. The table is looked up once, a
 * capture source is opened from it, and the samples it delivers pass through a static callback to
 * the sink given at start.
 */
#include "files/FMAudioRecordingDevice.h"

#include "files/FMVoiceRecorder.h"
#include "foundation/FMModule.h"

#include <QByteArray>
#include <QString>

namespace {

const FMAudioCaptureCalls* captureCalls() {
    // The lookup runs once per process and its outcome is kept, a null one too.
    static const FMAudioCaptureCalls* const calls = FMModule::callTable<FMAudioCaptureCalls>(
        QStringLiteral("quib_sound.so"), kFMAudioCaptureCallsGetter, kFMAudioCaptureCallsVersion);
    return calls;
}

class Microphone : public FMVoiceSource {
public:
    Microphone(const FMAudioCaptureCalls* calls, FMAudioCaptureSource* source) : m_calls(calls), m_source(source) {}
    ~Microphone() override {
        // Stopped before it is closed, as the module holds `this` as its callback context.
        m_calls->stop(m_source);
        m_calls->close(m_source);
    }
    bool start(std::function<void(const QByteArray&)> sink) override {
        // Set before the device starts, so the first samples find their sink.
        m_sink = std::move(sink);
        return m_calls->start(m_source, &Microphone::deliver, this);
    }
    void stop() override {
        m_calls->stop(m_source);
        m_sink = nullptr;
    }

private:
    static void deliver(void* context, const char* pcm, int64_t size) {
        auto* self = static_cast<Microphone*>(context);
        // The samples are copied into the QByteArray; empty deliveries are dropped.
        if (self->m_sink && pcm && size > 0) self->m_sink(QByteArray(pcm, qsizetype(size)));
    }
    const FMAudioCaptureCalls* m_calls;
    FMAudioCaptureSource* m_source;
    std::function<void(const QByteArray&)> m_sink;
};

} // namespace

namespace FMAudioRecordingDevice {
std::unique_ptr<FMVoiceSource> makeMicrophone() {
    const FMAudioCaptureCalls* calls = captureCalls();
    FMAudioCaptureSource* source = calls ? calls->open() : nullptr;
    if (!source) return nullptr;
    return std::make_unique<Microphone>(calls, source);
}
} // namespace FMAudioRecordingDevice
