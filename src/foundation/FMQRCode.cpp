#include "foundation/FMQRCode.h"

#include <qrencode.h>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace FMQRCode {

Matrix encode(const QString& text) {
    Matrix m;
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) return m;
    QRcode* code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                                     QR_ECLEVEL_H);
    if (!code) return m;
    m.width = code->width;
    m.version = code->version;
    m.modules.resize(qsizetype(code->width) * code->width);
    for (qsizetype i = 0; i < m.modules.size(); ++i) m.modules[i] = char(code->data[i] & 1);
    QRcode_free(code);
    return m;
}

Reading decodeLuminance(const uint8_t* grey, int width, int height, int stride) {
    Reading r;
    if (!grey || width <= 0 || height <= 0) return r;
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::Result result =
        ZXing::ReadBarcode(ZXing::ImageView(grey, width, height, ZXing::ImageFormat::Lum, stride), hints);
    if (!result.isValid()) return r;
    r.found = true;
    r.text = QString::fromStdString(result.text());
    r.ecLevel = QString::fromStdString(result.ecLevel());
    return r;
}

} // namespace FMQRCode
