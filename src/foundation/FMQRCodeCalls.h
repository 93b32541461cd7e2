#pragma once

#include <cstdint>

// The QR code libraries' calls, built into a module of their own
// (foundation/module), loaded on the first code made or read: the encoder,
// the reader and the reader's threading runtime are then not mapped by the
// launch. Plain C types only, so the module needs no symbol of the
// application.
struct FMQRCodeCalls {
    uint32_t version; // kFMQRCodeCallsVersion
    // The code of `size` bytes in byte mode, error correction level H, the
    // smallest version that holds them: answers its width (0: no code) and
    // sets `version` and `modules` (width * width bytes, row by row, 1 dark,
    // 0 light; free it with release()).
    int (*encode)(const unsigned char* bytes, int size, int* version, unsigned char** modules);
    // A QR code read from a grey picture (one byte of luminance per pixel,
    // `stride` bytes per row): true when found, with its text and its error
    // correction level in UTF-8 (free both with release()).
    bool (*decode)(const uint8_t* grey, int width, int height, int stride, char** text, int* textSize,
                   char** ecLevel, int* ecLevelSize);
    void (*release)(void* memory);
};

// Raised whenever the table changes; a module of another version is refused.
inline constexpr uint32_t kFMQRCodeCallsVersion = 1;
using FMQRCodeCallsGetter = const FMQRCodeCalls* (*)();
inline constexpr char kFMQRCodeCallsGetter[] = "quib_qrcode_calls";
