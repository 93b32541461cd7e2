#pragma once

#include <cstdint>

// The sound device's side of the voice player. It is built into a module of
// its own (files/module), loaded the first time a voice message is played:
// the multimedia libraries and the sound server's client are then mapped only
// by a process that plays sound, not by every launch. Plain C types only
// cross into the module, so it needs no symbol or class layout of the
// application.
struct FMAudioDeviceSink; // made and freed by the module

// A sound the device pulls as it plays, its calls made on the main thread
// with `context`: `read` gives at most `max` bytes of samples (none while
// none is ready yet: `moreReady` follows once there are), `atEnd` says
// every sample was given, `rewind` starts it again from its first.
struct FMAudioDeviceSource {
    void* context;
    int64_t (*read)(void* context, char* data, int64_t max);
    bool (*atEnd)(void* context);
    void (*rewind)(void* context);
};

struct FMAudioDeviceCalls {
    uint32_t version; // kFMAudioDeviceCallsVersion
    // A sink on the default output device, or null when the machine has none.
    FMAudioDeviceSink* (*open)();
    void (*close)(FMAudioDeviceSink* sink);
    // The end of the sound and a failure of the device while playing, called
    // on the main thread with `context`.
    void (*listen)(FMAudioDeviceSink* sink, void (*finished)(void* context), void (*failed)(void* context),
                   void* context);
    // Takes a source of PCM samples in the given format (the table is
    // copied; the source lives until the sink is cleared or closed); false
    // when the device cannot play that format (nothing is loaded then).
    bool (*load)(FMAudioDeviceSink* sink, int sampleRate, int channels, int bitsPerSample,
                 const FMAudioDeviceSource* source);
    void (*play)(FMAudioDeviceSink* sink);
    void (*pause)(FMAudioDeviceSink* sink);
    // Stops and rewinds to the start.
    void (*stop)(FMAudioDeviceSink* sink);
    bool (*isPlaying)(const FMAudioDeviceSink* sink);
    // The source has samples again after a read that found none: a device
    // that ran dry meanwhile goes on pulling (it would wait for ever).
    void (*moreReady)(FMAudioDeviceSink* sink);
    // Stops and drops what is loaded.
    void (*clear)(FMAudioDeviceSink* sink);
};

// Raised whenever the table changes; a module of another version is refused.
inline constexpr uint32_t kFMAudioDeviceCallsVersion = 3;
using FMAudioDeviceCallsGetter = const FMAudioDeviceCalls* (*)();
inline constexpr char kFMAudioDeviceCallsGetter[] = "quib_sound_calls";
