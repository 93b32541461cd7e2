#pragma once

#include <QByteArray>

#include <functional>

// The sound device's side of the voice player. It is built into a module of
// its own (files/module), loaded the first time a voice message is played:
// the multimedia libraries and the sound server's client are then mapped only
// by a process that plays sound, not by every launch. Only this header is
// shared by both sides, so the module needs no symbol of the application.
class FMAudioDeviceSink {
public:
    virtual ~FMAudioDeviceSink() = default;

    // Takes PCM samples in the given format; false when the device cannot
    // play that format (nothing is loaded then).
    virtual bool load(int sampleRate, int channels, int bitsPerSample, const QByteArray& pcm) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Stops and rewinds to the start.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Stops and drops what is loaded.
    virtual void clear() = 0;

    // The end of the sound, and a failure of the device while playing.
    std::function<void()> onFinished;
    std::function<void()> onDecodeError;
};

// The module's one entry point: a sink on the default output device, or null
// when the machine has none.
using FMAudioDeviceSinkMaker = FMAudioDeviceSink* (*)();
inline constexpr char kFMAudioDeviceSinkMaker[] = "quib_make_audio_device_sink";
