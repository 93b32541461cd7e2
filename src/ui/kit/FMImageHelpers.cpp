/*
 * Small stateless functions that reshape, join, encode and capture pictures, turn colours into
 * integers and back, and work out positions of points, views and windows. They share nothing but
 * their arguments: a picture function draws into a new image and leaves its input as it was. A
 * null picture or an empty size gives an empty result instead of an error, so callers test the
 * result. A few functions build on each other: the proportional resize draws where the fill
 * rectangle says, and compressing encoded bytes to a target size decodes them, works out a factor
 * and encodes once with it.
 */
#include "ui/kit/FMImageHelpers.h"

#include "ui/kit/FMViewHelpers.h"

#include <QBuffer>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace FMImageHelpers {

// The result starts fully transparent and the picture is drawn through a clip path, so whatever
// lies outside the rounded corners stays transparent. A negative radius is treated like 0.
QImage roundCornersImage(const QImage& image, double radius) {
    if (image.isNull()) return {};
    const int w = image.width(), h = image.height();
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    if (radius <= 0) clip.addRect(0, 0, w, h);
    else clip.addRoundedRect(QRectF(0, 0, w, h), radius, radius);
    p.setClipPath(clip);
    p.drawImage(QRect(0, 0, w, h), image);
    return out;
}

QImage resizeImage(const QImage& image, const QSize& size) {
    if (image.isNull() || size.isEmpty()) return {};
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The larger of the two scales is used, so one side fits exactly and the other overhangs equally
// at both ends. A 100 x 50 picture in a 200 x 200 target has scales 2 and 4; 4 wins, giving 400 x
// 200 placed at x = (200 - 400) * 0.5 = -100.
QRectF proportionalFillRect(const QSizeF& image, const QSizeF& target) {
    if (image.isEmpty() || target.isEmpty()) return {};
    if (image == target) return QRectF(QPointF(0, 0), target);
    const double sw = target.width() / image.width(), sh = target.height() / image.height();
    const double s = std::max(sw, sh);
    // Rounded up, so a fractional size cannot leave an unpainted strip at the target's edge.
    const double w1 = std::ceil(image.width() * s), h1 = std::ceil(image.height() * s);
    if (sw > sh) return QRectF(0, (target.height() - h1) * 0.5, w1, h1);
    if (sh > sw) return QRectF((target.width() - w1) * 0.5, 0, w1, h1);
    return QRectF(0, 0, w1, h1);
}

QImage resizeImage2(const QImage& image, const QSize& size) {
    if (image.isNull() || size.isEmpty()) return {};
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Source mode writes the picture's pixels, alpha included, in place of the background rather
    // than blending them with it.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(proportionalFillRect(image.size(), size), image);
    return out;
}

// The first pass measures and the second draws; both skip null pictures, so the offsets agree with
// the total width. Pictures of 10 x 20 and 30 x 40 give a 40 x 40 result, the first at (0, 20) and
// the second at (10, 0).
QImage jointedImageWithImages(const QList<QImage>& images) {
    int width = 0, height = 0;
    for (const QImage& i : images) {
        if (i.isNull()) continue;
        width += i.width();
        height = std::max(height, i.height());
    }
    if (width == 0 || height == 0) return {};
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    int x = 0;
    for (const QImage& i : images) {
        if (i.isNull()) continue;
        p.drawImage(QPoint(x, height - i.height()), i); // lower pictures stand on the bottom edge
        x += i.width();
    }
    return out;
}

QByteArray compressedImageData(const QImage& image, double rate) {
    if (image.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The rate is held to 0..1 and becomes Qt's 0..100 quality, so 0.756 is saved as 76.
    image.save(&buffer, "JPEG", int(std::lround(std::clamp(rate, 0.0, 1.0) * 100)));
    return bytes;
}

// A KB counts as 1000 bytes here: 500000 bytes with a target of 100 give 0.2. The factor passes 1
// when the data is already below the target; compressedImageData then limits it to full quality.
double compressionFactor(qsizetype byteCount, qint64 targetKB) {
    return byteCount > 0 ? double(targetKB) * 1000.0 / double(byteCount) : 0;
}

// The factor is used as a JPEG quality, not as a size ratio, so the result may be larger or
// smaller than the target. Bytes that don't decode as a picture give an empty result.
QByteArray compressImgData(const QByteArray& data, qint64 targetKB) {
    if (data.isEmpty()) return {};
    QImage image;
    if (!image.loadFromData(data)) return {};
    return compressedImageData(image, compressionFactor(data.size(), targetKB));
}

QColor colorWithHex(qint64 rgb, double alpha) {
    return QColor::fromRgbF(float(((rgb >> 16) & 0xff) / 255.0), float(((rgb >> 8) & 0xff) / 255.0),
                            float((rgb & 0xff) / 255.0), float(alpha));
}

QColor colorWithARGB(quint32 argb) {
    return QColor::fromRgbF(float(((argb >> 16) & 0xff) / 255.0), float(((argb >> 8) & 0xff) / 255.0),
                            float((argb & 0xff) / 255.0), float(((argb >> 24) & 0xff) / 255.0));
}

quint32 colorHex(const QColor& color) {
    const QColor c = color.toRgb();
    // The conversion to an integer truncates, so the small addition keeps a channel that comes
    // back a hair under a whole number, such as 127.99999, from dropping to 127. The alpha is left
    // out.
    auto byte = [](float v) { return quint32(std::clamp(v, 0.0f, 1.0f) * 255.0f + 1e-4f); };
    return (byte(c.redF()) << 16) | (byte(c.greenF()) << 8) | byte(c.blueF());
}

// Padded with zeros to six digits, so pure blue is "0000ff" and not "ff".
QString colorHexString(const QColor& color) { return QStringLiteral("%1").arg(colorHex(color), 6, 16, QLatin1Char('0')); }

QPainterPath closedPath(const QPainterPath& path) {
    QPainterPath out = path;
    if (out.elementCount() == 0) return out;
    const QPainterPath::Element last = out.elementAt(out.elementCount() - 1);
    // Find the start of the last subpath; close it when it does not end there.
    int start = out.elementCount() - 1;
    while (start > 0 && !out.elementAt(start).isMoveTo()) --start;
    const QPainterPath::Element first = out.elementAt(start);
    // A subpath of a single element has no line to close, and one that already ends at its start
    // needs no further segment.
    if (out.elementCount() - start > 1 && !(qFuzzyCompare(last.x, first.x) && qFuzzyCompare(last.y, first.y)))
        out.closeSubpath();
    return out;
}

bool isPointInView(const QWidget* view, const QPointF& point) {
    if (!view) return false;
    return point.x() >= 0 && point.y() >= 0 && point.x() < view->width() && point.y() < view->height();
}

QRect rectInScreen(const QWidget* view) {
    if (!view || !view->window()) return {};
    return QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
}

QRect centredFrame(const QRect& screenGeometry, const QSize& size) {
    // The centre is computed from the width and height because QRect::center() rounds to whole
    // pixels. A 500 x 500 window on a 1920 x 1080 screen at the origin has its centre at (960,
    // 540) and lands at (710, 290).
    const QPointF centre = screenGeometry.isNull() ? QPointF(0, 0)
                                                   : QPointF(screenGeometry.x() + screenGeometry.width() / 2.0,
                                                             screenGeometry.y() + screenGeometry.height() / 2.0);
    return QRect(int(std::lround(centre.x() - size.width() / 2.0)), int(std::lround(centre.y() - size.height() / 2.0)),
                 size.width(), size.height());
}

void setWindowSizeInScreenCenter(QWidget* window, const QSize& size, const QWidget* mainWindow) {
    FMViewHelpers::setWindowSizeInScreenCenter(window, size, mainWindow);
}

QImage bitmapOfImage(const QImage& image) {
    if (image.isNull()) return {};
    QImage bitmap(image.width(), image.height(), QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    QPainter p(&bitmap);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRect(0, 0, image.width(), image.height()), image);
    return bitmap;
}

QImage imageWithBitmap(const QImage& bitmap) {
    if (bitmap.isNull()) return {};
    // A deep copy, so changing the ratio or the pixels later doesn't touch the caller's bitmap.
    QImage image = bitmap.copy();
    image.setDevicePixelRatio(1.0);
    return image;
}

// The matrix keeps x and maps y to -y + 128: row 0 goes to 128, and row 64 stays where it is.
QTransform mirrorAbout64() { return QTransform(1, 0, 0, -1, 0, 128); }

QImage mirroredAbout64(const QImage& image, QRectF* extent) {
    // The extent is written before the null check, so a caller's rectangle never keeps an old
    // value. A picture 100 high gets an extent from y = 28 to y = 128.
    if (extent) *extent = image.isNull() ? QRectF() : mirrorAbout64().mapRect(QRectF(0, 0, image.width(), image.height()));
    if (image.isNull()) return {};
    return image.mirrored(false, true);
}

QImage imageWithView(QWidget* view) {
    if (!view || view->width() == 0 || view->height() == 0) return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The grabbed view goes through PNG in memory; if the encoding fails, a null image is
    // returned.
    if (!view->grab().save(&buffer, "PNG")) return {};
    return QImage::fromData(png, "PNG");
}

} // namespace FMImageHelpers
