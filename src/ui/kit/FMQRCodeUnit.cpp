/*
 * Turns a text into a QR picture and reads the text back out of a picture. Both directions lean on
 * FMQRCode: drawing paints the module matrix it encodes, and reading hands it an 8-bit grey copy
 * of the image. Nothing is kept between calls.
 */
#include "ui/kit/FMQRCodeUnit.h"

#include "foundation/FMQRCode.h"

#include <QPainter>

#include <cmath>

QImage FMQRCodeUnit::createQRCodeImage(const QString& text, double size, const std::optional<QColor>& color,
                                       const QImage& logo, double logoSize) {
    if (size <= 0) size = kDefaultSize;
    const FMQRCode::Matrix m = FMQRCode::encode(text);
    if (m.isEmpty()) return {};
    const int side = int(std::lround(size));
    if (side <= 0) return {};
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(color ? QColor(Qt::transparent) : QColor(Qt::white));
    const QColor dark = color ? *color : QColor(Qt::black);
    const int modules = m.width + 2 * kQuietZone;
    // A 25-module code at 500 pixels spans 29 modules with its margin, so a step is about 17.24
    // pixels and the first module covers pixels 34 up to 52, where the next begins.
    const double step = double(side) / modules;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < m.width; ++y) {
        for (int x = 0; x < m.width; ++x) {
            if (!m.dark(x, y)) continue;
            // Whole-pixel edges, so neighbouring modules meet without seams.
            const int x0 = int(std::lround((x + kQuietZone) * step)), x1 = int(std::lround((x + kQuietZone + 1) * step));
            const int y0 = int(std::lround((y + kQuietZone) * step)), y1 = int(std::lround((y + kQuietZone + 1) * step));
            p.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), dark);
        }
    }
    // The logo hides the modules beneath it, so reading the code then relies on its error
    // correction.
    if (!logo.isNull() && logoSize > 0) {
        const double at = (size - logoSize) / 2;
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRectF(at, at, logoSize, logoSize), logo);
    }
    p.end();
    return image;
}

QString FMQRCodeUnit::recognizeQRCode(const QImage& image) {
    if (image.isNull()) return {};
    // Clear pixels read as white, as the picture shows on a light page.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    const QImage grey = flat.convertToFormat(QImage::Format_Grayscale8);
    // The stride is passed as well as the width because QImage pads each row to four bytes: a row
    // 30 pixels wide takes 32.
    const FMQRCode::Reading r = FMQRCode::decodeLuminance(grey.constBits(), grey.width(), grey.height(),
                                                          int(grey.bytesPerLine()));
    return r.found ? r.text : QString();
}
