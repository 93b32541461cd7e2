#pragma once

#include <cstdint>

// The sound device's side of the voice player. It is built into a module of
// its own (files/module), loaded the first time a voice message is played:
// the multimedia libraries and the sound server's client are then mapped only
// by a process that plays sound, not by every launch. Plain C types only
// cross into the module, so it needs no symbol or class layout of the
// application.
struct FMAudioDeviceSink; // made and freed by the module

struct FMAudioDeviceCalls {
    uint32_t version; // kFMAudioDeviceCallsVersion
    // A sink on the default output device, or null when the machine has none.
    FMAudioDeviceSink* (*open)();
    void (*close)(FMAudioDeviceSink* sink);
    // The end of the sound and a failure of the device while playing, called
    // on the main thread with `context`.
    void (*listen)(FMAudioDeviceSink* sink, void (*finished)(void* context), void (*failed)(void* context),
                   void* context);
    // Takes (a copy of) PCM samples in the given format; false when the
    // device cannot play that format (nothing is loaded then).
    bool (*load)(FMAudioDeviceSink* sink, int sampleRate, int channels, int bitsPerSample, const char* pcm,
                 int64_t size);
    void (*play)(FMAudioDeviceSink* sink);
    void (*pause)(FMAudioDeviceSink* sink);
    // Stops and rewinds to the start.
    void (*stop)(FMAudioDeviceSink* sink);
    bool (*isPlaying)(const FMAudioDeviceSink* sink);
    // Stops and drops what is loaded.
    void (*clear)(FMAudioDeviceSink* sink);
};

// Raised whenever the table changes; a module of another version is refused.
inline constexpr uint32_t kFMAudioDeviceCallsVersion = 1;
using FMAudioDeviceCallsGetter = const FMAudioDeviceCalls* (*)();
inline constexpr char kFMAudioDeviceCallsGetter[] = "quib_sound_calls";
