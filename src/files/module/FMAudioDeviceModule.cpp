// The sound device behind the voice player, as a loadable module (see
// files/FMAudioDevice.h): Qt Multimedia is linked here only.
#include "files/FMAudioDevice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>

#include <memory>

namespace {

// The application's sound as the sink pulls it; unbuffered, so its end is
// the source's.
class PulledSound final : public QIODevice {
public:
    explicit PulledSound(const FMAudioDeviceSource& source) : m_source(source) {}
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_source.atEnd(m_source.context); }
    // Only back to the start.
    bool seek(qint64 pos) override {
        if (pos != 0) return false;
        m_source.rewind(m_source.context);
        return true;
    }

protected:
    qint64 readData(char* data, qint64 max) override { return m_source.read(m_source.context, data, max); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    FMAudioDeviceSource m_source;
};

} // namespace

struct FMAudioDeviceSink {
    explicit FMAudioDeviceSink(QAudioDevice d) : device(std::move(d)) {}
    ~FMAudioDeviceSink() { release(); }

    bool load(int sampleRate, int channels, int bitsPerSample, const FMAudioDeviceSource& source) {
        release();
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(bitsPerSample == 8    ? QAudioFormat::UInt8
                               : bitsPerSample == 16 ? QAudioFormat::Int16
                                                     : QAudioFormat::Int32);
        if (!device.isFormatSupported(format)) return false;
        buffer = std::make_unique<PulledSound>(source);
        buffer->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        sink = std::make_unique<QAudioSink>(device, format);
        sink->setVolume(1.0);
        QObject::connect(sink.get(), &QAudioSink::stateChanged, sink.get(), [this](QAudio::State state) {
            if (state != QAudio::IdleState && state != QAudio::StoppedState) return;
            if (!playing) return;
            const auto error = sink->error();
            // Idle with its source at the end is the end of the sound,
            // whatever error the backend names with it: some report an
            // underrun there, others none.
            if (state == QAudio::IdleState && buffer->atEnd()) {
                playing = false;
                sink->stop();
                buffer->seek(0);
                if (finished) finished(context);
            } else if (error != QAudio::NoError && error != QAudio::UnderrunError) {
                playing = false;
                if (failed) failed(context);
            }
        });
        return true;
    }
    void play() {
        if (!sink || playing) return;
        playing = true;
        if (sink->state() == QAudio::SuspendedState)
            sink->resume();
        else
            sink->start(buffer.get());
    }
    void pause() {
        if (!sink || !playing) return;
        playing = false;
        sink->suspend();
    }
    void stop() {
        playing = false;
        if (sink) sink->stop();
        if (buffer) buffer->seek(0);
    }
    void release() {
        playing = false;
        if (sink) {
            sink->disconnect();
            sink->stop();
        }
        sink.reset();
        buffer.reset();
    }

    QAudioDevice device;
    std::unique_ptr<PulledSound> buffer;
    std::unique_ptr<QAudioSink> sink;
    bool playing = false;
    void (*finished)(void*) = nullptr;
    void (*failed)(void*) = nullptr;
    void* context = nullptr;
};

namespace {

FMAudioDeviceSink* open() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return nullptr;
    return new FMAudioDeviceSink(device);
}

void close(FMAudioDeviceSink* sink) { delete sink; }

void listen(FMAudioDeviceSink* sink, void (*finished)(void*), void (*failed)(void*), void* context) {
    sink->finished = finished;
    sink->failed = failed;
    sink->context = context;
}

bool load(FMAudioDeviceSink* sink, int sampleRate, int channels, int bitsPerSample,
          const FMAudioDeviceSource* source) {
    if (!source || !source->read || !source->atEnd || !source->rewind) return false;
    return sink->load(sampleRate, channels, bitsPerSample, *source);
}

void play(FMAudioDeviceSink* sink) { sink->play(); }
void pause(FMAudioDeviceSink* sink) { sink->pause(); }
void stop(FMAudioDeviceSink* sink) { sink->stop(); }
bool isPlaying(const FMAudioDeviceSink* sink) { return sink->playing; }
// A sink that found nothing to pull stops asking until told so.
void moreReady(FMAudioDeviceSink* sink) {
    if (sink->playing && sink->buffer) Q_EMIT sink->buffer->readyRead();
}
void clear(FMAudioDeviceSink* sink) { sink->release(); }

const FMAudioDeviceCalls kCalls = {kFMAudioDeviceCallsVersion, open, close, listen, load, play, pause, stop,
                                   isPlaying, moreReady, clear};

} // namespace

extern "C" __attribute__((visibility("default"))) const FMAudioDeviceCalls* quib_sound_calls() { return &kCalls; }

// --- the microphone (files/FMAudioRecordingDevice.h) ----------------------------------------

#include "files/FMAudioRecordingDevice.h"

#include <QAudioSource>
#include <QPointer>

struct FMAudioCaptureSource {
    QAudioDevice device;
    QAudioFormat format;
    std::unique_ptr<QAudioSource> source;
    // The source's own device: it goes when the source stops.
    QPointer<QIODevice> io;
    void (*deliver)(void*, const char*, int64_t) = nullptr;
    void* context = nullptr;

    void stop() {
        if (io) io->disconnect();
        io = nullptr;
        if (source) {
            source->disconnect();
            source->stop();
        }
        source.reset();
        deliver = nullptr;
    }
};

namespace {

FMAudioCaptureSource* captureOpen() {
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) return nullptr;
    QAudioFormat format;
    format.setSampleRate(8000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return nullptr;
    auto* s = new FMAudioCaptureSource;
    s->device = device;
    s->format = format;
    return s;
}

void captureClose(FMAudioCaptureSource* s) {
    if (!s) return;
    s->stop();
    delete s;
}

bool captureStart(FMAudioCaptureSource* s, void (*deliver)(void*, const char*, int64_t), void* context) {
    s->stop();
    s->deliver = deliver;
    s->context = context;
    s->source = std::make_unique<QAudioSource>(s->device, s->format);
    s->io = s->source->start();
    if (!s->io) {
        s->stop();
        return false;
    }
    QObject::connect(s->io, &QIODevice::readyRead, s->source.get(), [s] {
        if (!s->io || !s->deliver) return;
        const QByteArray pcm = s->io->readAll();
        if (!pcm.isEmpty()) s->deliver(s->context, pcm.constData(), pcm.size());
    });
    return true;
}

void captureStop(FMAudioCaptureSource* s) {
    if (!s || !s->source) return;
    // What is still buffered belongs to the recording.
    if (s->io && s->deliver) {
        const QByteArray rest = s->io->readAll();
        if (!rest.isEmpty()) s->deliver(s->context, rest.constData(), rest.size());
    }
    s->stop();
}

const FMAudioCaptureCalls kCaptureCalls = {kFMAudioCaptureCallsVersion, captureOpen, captureClose, captureStart,
                                           captureStop};

} // namespace

extern "C" __attribute__((visibility("default"))) const FMAudioCaptureCalls* quib_sound_capture_calls() {
    return &kCaptureCalls;
}
