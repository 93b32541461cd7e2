// The QR code libraries, as a loadable module (see foundation/FMQRCodeCalls.h):
// libqrencode and zxing-cpp (with its threading runtime) are linked here only.
#include "foundation/FMQRCodeCalls.h"

#include <qrencode.h>

// Must come before the ZXing header, which then makes Result::text() return UTF-8 in a
// std::string, the type copyOut takes.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Answers the symbol's width, or 0 on failure with *modules null. On success the caller owns width
// * width bytes, one per module, and gives them back through release.
int encode(const unsigned char* bytes, int size, int* version, unsigned char** modules) {
    *modules = nullptr;
    if (!bytes || size <= 0) return 0;
    // Version 0 lets libqrencode pick the smallest symbol that fits the data at level H.
    QRcode* code = QRcode_encodeData(size, bytes, 0, QR_ECLEVEL_H);
    if (!code) return 0;
    const size_t count = size_t(code->width) * size_t(code->width);
    auto* out = static_cast<unsigned char*>(std::malloc(count ? count : 1));
    if (!out) {
        QRcode_free(code);
        return 0;
    }
    // Only the low bit tells dark from light; the others are libqrencode's own marks.
    for (size_t i = 0; i < count; ++i) out[i] = code->data[i] & 1;
    const int width = code->width;
    *version = code->version;
    *modules = out;
    QRcode_free(code);
    return width;
}

char* copyOut(const std::string& s, int* size) {
    auto* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    *size = int(s.size());
    return out;
}

bool decode(const uint8_t* grey, int width, int height, int stride, char** text, int* textSize, char** ecLevel,
            int* ecLevelSize) {
    *text = *ecLevel = nullptr;
    *textSize = *ecLevelSize = 0;
    if (!grey || width <= 0 || height <= 0) return false;
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::Result result =
        ZXing::ReadBarcode(ZXing::ImageView(grey, width, height, ZXing::ImageFormat::Lum, stride), hints);
    if (!result.isValid()) return false;
    *text = copyOut(result.text(), textSize);
    *ecLevel = copyOut(result.ecLevel(), ecLevelSize);
    // Both texts or neither: when one allocation failed the other is freed, and free accepts null.
    if (*text && *ecLevel) return true;
    std::free(*text);
    std::free(*ecLevel);
    *text = *ecLevel = nullptr;
    return false;
}

void release(void* memory) { std::free(memory); }

const FMQRCodeCalls kCalls = {kFMQRCodeCallsVersion, encode, decode, release};

} // namespace

// C linkage keeps the name unmangled, so it can be looked up by that name in the loaded module.
extern "C" __attribute__((visibility("default"))) const FMQRCodeCalls* quib_qrcode_calls() { return &kCalls; }
