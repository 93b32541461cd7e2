#pragma once

#include <cstdint>

// The video side of the desktop (the player window's view and the frames
// taken for covers), in a loadable module of its own (files/module): a
// launch maps no multimedia library. Only plain C types and an opaque
// widget handle cross into it.
struct FMVideoPlayer; // made and freed by the module

struct FMVideoDeviceCalls {
    uint32_t version; // kFMVideoDeviceCallsVersion
    // A player whose view (a widget of the process's toolkit, handed out as
    // an opaque handle) the window embeds; `ended` is called on the main
    // thread with `context` when an item has played to its end.
    FMVideoPlayer* (*open)(void (*ended)(void* context), void* context);
    void (*close)(FMVideoPlayer* player);
    void* (*view)(FMVideoPlayer* player);
    // Loads a local file or a URL (UTF-8) and plays it once it is ready.
    void (*load)(FMVideoPlayer* player, const char* source, bool isLocalFile);
    void (*play)(FMVideoPlayer* player);
    void (*pause)(FMVideoPlayer* player);
    // Pauses and unloads.
    void (*stop)(FMVideoPlayer* player);
    // The frame at `seconds` of a local file or URL, decoded on the calling
    // thread (within `timeoutMs`): `deliver` gets 32-bit ARGB pixels.
    bool (*frame)(const char* source, bool isLocalFile, double seconds, int timeoutMs,
                  void (*deliver)(void* context, const unsigned char* argb, int width, int height, int stride),
                  void* context);
};

inline constexpr uint32_t kFMVideoDeviceCallsVersion = 1;
inline constexpr char kFMVideoDeviceCallsGetter[] = "quib_video_calls";
