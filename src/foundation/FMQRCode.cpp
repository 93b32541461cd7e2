#include "foundation/FMQRCode.h"

#include "foundation/FMLog.h"
#include "foundation/FMModule.h"
#include "foundation/FMQRCodeCalls.h"

namespace FMQRCode {

namespace {

// The QR libraries come with a module, loaded on the first code made or
// read (they are not needed to show the first window). Null when it cannot
// be loaded: no code is made and none is found.
const FMQRCodeCalls* calls() {
    static const FMQRCodeCalls* const table = []() -> const FMQRCodeCalls* {
        const FMQRCodeCalls* t = FMModule::callTable<FMQRCodeCalls>(QStringLiteral("quib_qrcode.so"),
                                                                    kFMQRCodeCallsGetter, kFMQRCodeCallsVersion);
        if (!t || !t->encode || !t->decode || !t->release) {
            qCWarning(lcFoundation) << "QR codes can be neither made nor read: the QR module is missing";
            return nullptr;
        }
        return t;
    }();
    return table;
}

} // namespace

Matrix encode(const QString& text) {
    Matrix m;
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) return m;
    const FMQRCodeCalls* qr = calls();
    if (!qr) return m;
    int version = 0;
    unsigned char* modules = nullptr;
    const int width = qr->encode(reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()),
                                 &version, &modules);
    if (width <= 0 || !modules) {
        qr->release(modules);
        return m;
    }
    m.width = width;
    m.version = version;
    m.modules = QByteArray(reinterpret_cast<const char*>(modules), qsizetype(width) * width);
    qr->release(modules);
    return m;
}

Reading decodeLuminance(const uint8_t* grey, int width, int height, int stride) {
    Reading r;
    if (!grey || width <= 0 || height <= 0) return r;
    const FMQRCodeCalls* qr = calls();
    if (!qr) return r;
    char* text = nullptr;
    char* ecLevel = nullptr;
    int textSize = 0, ecLevelSize = 0;
    if (!qr->decode(grey, width, height, stride, &text, &textSize, &ecLevel, &ecLevelSize)) return r;
    r.found = true;
    r.text = QString::fromUtf8(text, textSize);
    r.ecLevel = QString::fromUtf8(ecLevel, ecLevelSize);
    qr->release(text);
    qr->release(ecLevel);
    return r;
}

} // namespace FMQRCode
