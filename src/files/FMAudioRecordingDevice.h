#pragma once

#include <cstdint>
#include <memory>

class FMVoiceSource;

// The microphone's side of voice recording, in the sound module beside the
// player's device (files/module): it is loaded on the first recording, so a
// launch maps no multimedia library. Plain C types only cross into it.
struct FMAudioCaptureSource; // made and freed by the module

struct FMAudioCaptureCalls {
    uint32_t version; // kFMAudioCaptureCallsVersion
    // The default input device recording 8000 Hz mono 16-bit samples, or
    // null when the machine has none (or it cannot record that format).
    FMAudioCaptureSource* (*open)();
    void (*close)(FMAudioCaptureSource* source);
    // Starts; `deliver` gets the samples on the main thread with `context`.
    bool (*start)(FMAudioCaptureSource* source, void (*deliver)(void* context, const char* pcm, int64_t size),
                  void* context);
    void (*stop)(FMAudioCaptureSource* source);
};

inline constexpr uint32_t kFMAudioCaptureCallsVersion = 1;
using FMAudioCaptureCallsGetter = const FMAudioCaptureCalls* (*)();
inline constexpr char kFMAudioCaptureCallsGetter[] = "quib_sound_capture_calls";

namespace FMAudioRecordingDevice {
// A source over the default microphone; null when there is none.
std::unique_ptr<FMVoiceSource> makeMicrophone();
} // namespace FMAudioRecordingDevice
