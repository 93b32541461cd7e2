#pragma once

// Bytes of media files a test serves: a picture and a short video.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace quibtest {

// A PNG of `width` × `height` in one colour.
inline QByteArray pngBytes(int width, int height, QColor color = QColor(90, 140, 200)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A second of raw 16 × 16 video carrying `mark` in its header.
inline QByteArray rawVideo(const QByteArray& mark = {}) {
    QByteArray out("YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg X" + mark + "\n");
    for (int i = 0; i < 25; ++i) out += "FRAME\n" + QByteArray(16 * 16, char(60)) + QByteArray(2 * 8 * 8, char(128));
    return out;
}

} // namespace quibtest
