// The sound device behind the voice player and the microphone, as a
// loadable module (see files/FMAudioDevice.h, files/FMAudioRecordingDevice.h):
// the sound server's client is linked here only.
//
// The module owns its connection to the sound server: one thread of the
// server's client library and one context, made on the main thread by the
// first sink or source opened and released there once the last is closed,
// in order: the client's thread is stopped first, then the streams and the
// context go, so nothing of the connection is let go while that thread may
// still be working on it. The application's own calls (the source's reads,
// the ends and failures it is told, the recorded samples) are all made on
// the main thread: the client's thread only posts to it.
#include "files/FMAudioDevice.h"
#include "files/FMAudioRecordingDevice.h"

#include <QByteArray>
#include <QObject>

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>

namespace {

// The connection to the sound server, shared by every open sink and source.
class Server {
public:
    // The connection (made now when there is none), or null when no sound
    // server answers. Main thread; one `release` for each.
    static Server* acquire() {
        if (!s_server) {
            std::unique_ptr<Server> made(new Server);
            if (!made->connect()) return nullptr;
            s_server = made.release();
        }
        ++s_server->m_users;
        return s_server;
    }
    void release() {
        if (--m_users > 0) return;
        s_server = nullptr;
        delete this;
    }

    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* loop() const { return m_loop; }
    // The client's lock: every call on the context or a stream holds it.
    struct Lock {
        explicit Lock(const Server* s) : loop(s->m_loop) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };
    // Waits, lock held, until `op` has ended (its callback signals the loop).
    void waitFor(pa_operation* op) const {
        if (!op) return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(m_loop);
        pa_operation_unref(op);
    }
    // The server's default output or input, empty when it has none.
    std::string defaultDevice(bool output) const {
        struct Asked {
            const Server* server;
            bool output;
            std::string name;
        } asked{this, output, {}};
        Lock lock(this);
        waitFor(pa_context_get_server_info(
            m_context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* a = static_cast<Asked*>(data);
                const char* name = info ? (a->output ? info->default_sink_name : info->default_source_name) : nullptr;
                if (name) a->name = name;
                pa_threaded_mainloop_signal(a->server->m_loop, 0);
            },
            &asked));
        return asked.name;
    }

    ~Server() {
        // The client's thread first: once it is stopped nothing else touches
        // the context, which then goes.
        if (m_loop) pa_threaded_mainloop_stop(m_loop);
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop) pa_threaded_mainloop_free(m_loop);
    }
private:
    Server() = default;
    bool connect() {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) return false;
        Lock lock(this);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "quib");
        if (!m_context) return false;
        pa_context_set_state_callback(
            m_context,
            [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
            m_loop);
        // A server that is not running is not started for a voice.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(state)) return false;
            pa_threaded_mainloop_wait(m_loop);
        }
    }

    static inline Server* s_server = nullptr;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    int m_users = 0;
};

// A sink or source on the server's default output or input, or null when
// there is no server or no such device.
template <class T>
T* openDefault(bool output) {
    Server* server = Server::acquire();
    if (!server) return nullptr;
    std::string device = server->defaultDevice(output);
    if (device.empty()) {
        server->release();
        return nullptr;
    }
    return new T(server, std::move(device));
}

// The server's lock held: no callback of the stream runs once this returns.
void letGo(pa_stream*& stream) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

pa_sample_format_t sampleFormat(int bitsPerSample) {
    return bitsPerSample == 8 ? PA_SAMPLE_U8 : bitsPerSample == 16 ? PA_SAMPLE_S16LE : PA_SAMPLE_S32LE;
}

} // namespace

struct FMAudioDeviceSink {
    FMAudioDeviceSink(Server* s, std::string d) : server(s), device(std::move(d)) {}
    ~FMAudioDeviceSink() {
        release();
        delete relay;
        server->release();
    }

    bool load(int sampleRate, int channels, int bitsPerSample, const FMAudioDeviceSource& from) {
        release();
        const pa_sample_spec spec{sampleFormat(bitsPerSample), uint32_t(sampleRate), uint8_t(channels)};
        if (!pa_sample_spec_valid(&spec)) return false;
        Server::Lock lock(server);
        stream = pa_stream_new(server->context(), "voice", &spec, nullptr);
        if (!stream) return false;
        pa_stream_set_state_callback(stream, &FMAudioDeviceSink::stateChanged, this);
        pa_stream_set_write_callback(stream, &FMAudioDeviceSink::writable, this);
        // Connected quiet: a play lets it go. A quarter of a second is kept
        // ahead at the server, the rest pulled as it plays.
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        pa_buffer_attr ahead;
        ahead.maxlength = uint32_t(-1);
        ahead.tlength = uint32_t(pa_usec_to_bytes(250 * PA_USEC_PER_MSEC, &spec));
        ahead.prebuf = uint32_t(-1);
        ahead.minreq = uint32_t(-1);
        ahead.fragsize = uint32_t(-1);
        if (pa_stream_connect_playback(stream, device.empty() ? nullptr : device.c_str(), &ahead, flags, nullptr,
                                       nullptr) < 0) {
            dropStream();
            return false;
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) {
                dropStream();
                return false;
            }
            pa_threaded_mainloop_wait(server->loop());
        }
        source = from;
        loaded = true;
        return true;
    }
    void play() {
        if (!loaded || playing) return;
        playing = true;
        {
            Server::Lock lock(server);
            cancelDrain();
            pa_operation* op = pa_stream_cork(stream, 0, nullptr, nullptr);
            if (op) pa_operation_unref(op);
        }
        feed();
    }
    void pause() {
        if (!loaded || !playing) return;
        playing = false;
        Server::Lock lock(server);
        cancelDrain();
        pa_operation* op = pa_stream_cork(stream, 1, nullptr, nullptr);
        if (op) pa_operation_unref(op);
    }
    void stop() {
        playing = false;
        if (!loaded) return;
        {
            Server::Lock lock(server);
            cancelDrain();
            for (pa_operation* op :
                 {pa_stream_cork(stream, 1, nullptr, nullptr), pa_stream_flush(stream, nullptr, nullptr)})
                if (op) pa_operation_unref(op);
        }
        source.rewind(source.context);
    }
    // Main thread: as much of the sound as the server takes now; the end
    // of it is drained, and told once it has been heard.
    void feed() {
        if (!loaded || !playing) return;
        Server::Lock lock(server);
        size_t room = pa_stream_writable_size(stream);
        while (room > 0 && room != size_t(-1)) {
            void* data = nullptr;
            size_t size = room;
            if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) break;
            const int64_t got = source.read(source.context, static_cast<char*>(data), int64_t(size));
            if (got <= 0) {
                pa_stream_cancel_write(stream);
                break;
            }
            pa_stream_write(stream, data, size_t(got), nullptr, 0, PA_SEEK_RELATIVE);
            room -= size_t(got);
        }
        if (!draining && source.atEnd(source.context)) {
            draining = pa_stream_drain(stream, &FMAudioDeviceSink::drained, this);
            drainRound = round;
        }
    }
    void release() {
        playing = false;
        if (!stream) return;
        Server::Lock lock(server);
        cancelDrain();
        dropStream();
    }

    Server* server;
    std::string device;
    pa_stream* stream = nullptr;
    FMAudioDeviceSource source{};
    bool loaded = false;
    bool playing = false;
    // The drain of the sound's end under way, and the round it belongs to:
    // a stop, a pause or another sound begins another round, and what the
    // client's thread told of an earlier one is dropped.
    pa_operation* draining = nullptr;
    quint64 round = 0, drainRound = 0;
    // Lives on the main thread: what the client's thread posts goes through it.
    QObject* relay = new QObject;
    void (*finished)(void*) = nullptr;
    void (*failed)(void*) = nullptr;
    void* context = nullptr;

private:
    // Lock held.
    void cancelDrain() {
        ++round;
        if (!draining) return;
        pa_operation_cancel(draining);
        pa_operation_unref(draining);
        draining = nullptr;
    }
    void dropStream() {
        letGo(stream);
        loaded = false;
    }
    void post(void (FMAudioDeviceSink::*step)(quint64), quint64 of) {
        QMetaObject::invokeMethod(relay, [this, step, of] { (this->*step)(of); }, Qt::QueuedConnection);
    }
    void onEnded(quint64 of) {
        if (of != round || !playing) return;
        playing = false;
        {
            Server::Lock lock(server);
            if (draining) {
                pa_operation_unref(draining);
                draining = nullptr;
            }
            pa_operation* op = pa_stream_cork(stream, 1, nullptr, nullptr);
            if (op) pa_operation_unref(op);
        }
        source.rewind(source.context);
        if (finished) finished(context);
    }
    void onFailed(quint64 of) {
        if (of != round || !playing) return;
        playing = false;
        if (failed) failed(context);
    }
    void onWritable(quint64) { feed(); }

    // The client's thread, its lock held.
    static void stateChanged(pa_stream* s, void* self) {
        auto* sink = static_cast<FMAudioDeviceSink*>(self);
        const pa_stream_state_t state = pa_stream_get_state(s);
        pa_threaded_mainloop_signal(sink->server->loop(), 0);
        if (state == PA_STREAM_FAILED) sink->post(&FMAudioDeviceSink::onFailed, sink->round);
    }
    static void writable(pa_stream*, size_t, void* self) {
        static_cast<FMAudioDeviceSink*>(self)->post(&FMAudioDeviceSink::onWritable, 0);
    }
    static void drained(pa_stream*, int success, void* self) {
        auto* sink = static_cast<FMAudioDeviceSink*>(self);
        if (success) sink->post(&FMAudioDeviceSink::onEnded, sink->drainRound);
    }
};

namespace {

FMAudioDeviceSink* open() { return openDefault<FMAudioDeviceSink>(true); }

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
// A sink that found nothing to pull asks again now.
void moreReady(FMAudioDeviceSink* sink) { sink->feed(); }
void clear(FMAudioDeviceSink* sink) { sink->release(); }

const FMAudioDeviceCalls kCalls = {kFMAudioDeviceCallsVersion, open, close, listen, load, play, pause, stop,
                                   isPlaying, moreReady, clear};

} // namespace

extern "C" __attribute__((visibility("default"))) const FMAudioDeviceCalls* quib_sound_calls() { return &kCalls; }

// --- the microphone (files/FMAudioRecordingDevice.h) ----------------------------------------

struct FMAudioCaptureSource {
    FMAudioCaptureSource(Server* s, std::string d) : server(s), device(std::move(d)) {}
    ~FMAudioCaptureSource() {
        stop();
        delete relay;
        server->release();
    }

    bool start(void (*to)(void*, const char*, int64_t), void* with) {
        stop();
        deliver = to;
        context = with;
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 8000, 1};
        Server::Lock lock(server);
        stream = pa_stream_new(server->context(), "voice recording", &spec, nullptr);
        if (!stream) return false;
        pa_stream_set_state_callback(
            stream,
            [](pa_stream*, void* self) {
                pa_threaded_mainloop_signal(static_cast<FMAudioCaptureSource*>(self)->server->loop(), 0);
            },
            this);
        pa_stream_set_read_callback(stream, &FMAudioCaptureSource::readable, this);
        // Delivered a tenth of a second at a time.
        pa_buffer_attr pieces;
        pieces.maxlength = uint32_t(-1);
        pieces.tlength = pieces.prebuf = pieces.minreq = uint32_t(-1);
        pieces.fragsize = uint32_t(pa_usec_to_bytes(100 * PA_USEC_PER_MSEC, &spec));
        if (pa_stream_connect_record(stream, device.empty() ? nullptr : device.c_str(), &pieces,
                                     PA_STREAM_ADJUST_LATENCY) < 0) {
            dropStream();
            return false;
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) return true;
            if (!PA_STREAM_IS_GOOD(state)) {
                dropStream();
                return false;
            }
            pa_threaded_mainloop_wait(server->loop());
        }
    }
    // What is still recorded belongs to the recording.
    void stop() {
        if (stream) {
            take();
            Server::Lock lock(server);
            dropStream();
        }
        deliver = nullptr;
    }
    // Main thread: the samples recorded so far, to the recording.
    void take() {
        QByteArray pcm;
        {
            Server::Lock lock(server);
            if (!stream) return;
            for (;;) {
                const void* data = nullptr;
                size_t size = 0;
                if (pa_stream_peek(stream, &data, &size) < 0 || size == 0) break;
                // A hole in what was recorded is silence.
                if (data) pcm.append(static_cast<const char*>(data), qsizetype(size));
                else pcm.append(qsizetype(size), '\0');
                pa_stream_drop(stream);
            }
        }
        if (!pcm.isEmpty() && deliver) deliver(context, pcm.constData(), pcm.size());
    }

    Server* server;
    std::string device;
    pa_stream* stream = nullptr;
    QObject* relay = new QObject;
    void (*deliver)(void*, const char*, int64_t) = nullptr;
    void* context = nullptr;

private:
    void dropStream() { letGo(stream); }
    // The client's thread, its lock held.
    static void readable(pa_stream*, size_t, void* self) {
        auto* source = static_cast<FMAudioCaptureSource*>(self);
        QMetaObject::invokeMethod(source->relay, [source] { source->take(); }, Qt::QueuedConnection);
    }
};

namespace {

FMAudioCaptureSource* captureOpen() { return openDefault<FMAudioCaptureSource>(false); }

void captureClose(FMAudioCaptureSource* s) { delete s; }

bool captureStart(FMAudioCaptureSource* s, void (*deliver)(void*, const char*, int64_t), void* context) {
    return s->start(deliver, context);
}

void captureStop(FMAudioCaptureSource* s) {
    if (s) s->stop();
}

const FMAudioCaptureCalls kCaptureCalls = {kFMAudioCaptureCallsVersion, captureOpen, captureClose, captureStart,
                                           captureStop};

} // namespace

extern "C" __attribute__((visibility("default"))) const FMAudioCaptureCalls* quib_sound_capture_calls() {
    return &kCaptureCalls;
}
