#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QTransform>

class QScreen;
class QWidget;

// Helpers on pictures, colours, views and windows.
namespace FMImageHelpers {

// A copy with corners of radius r (pixels) cut round; r 0 keeps the corners.
QImage roundCornersImage(const QImage& image, double radius);
// Stretched to the size.
QImage resizeImage(const QImage& image, const QSize& size);
// Filling the size in proportion, centred; what falls outside is cut off.
QImage resizeImage2(const QImage& image, const QSize& size);
// Where resizeImage2 draws the picture inside the target.
QRectF proportionalFillRect(const QSizeF& image, const QSizeF& target);
// Side by side, the widths added, standing on the bottom edge.
QImage jointedImageWithImages(const QList<QImage>& images);
// JPEG bytes at quality 0..1 (0 smallest); empty for a null picture.
QByteArray compressedImageData(const QImage& image, double rate);
// One encoding with the factor target x 1000 / the data's size.
double compressionFactor(qsizetype byteCount, qint64 targetKB);
QByteArray compressImgData(const QByteArray& data, qint64 targetKB);

// Bitmap conversions. A bitmap is 32-bit premultiplied ARGB, one pixel per
// point of the picture, the picture copied in (not blended).
QImage bitmapOfImage(const QImage& image);
// A picture of the bitmap, sized by its pixels (device pixel ratio 1).
QImage imageWithBitmap(const QImage& bitmap);
// The vertical mirror about the line y = 64: (x, y) goes to (x, 128 - y).
QTransform mirrorAbout64();
// The picture passed through that mirror: upside down, and the extent of
// the mirrored picture (its rows from 128 - height to 128).
QImage mirroredAbout64(const QImage& image, QRectF* extent = nullptr);
// A PNG-coded picture of the view as it draws itself; null for a missing or
// empty view.
QImage imageWithView(QWidget* view);

// Colours from integers: 0xRRGGBB with an alpha, and 0xAARRGGBB.
QColor colorWithHex(qint64 rgb, double alpha);
QColor colorWithARGB(quint32 argb);
quint32 colorHex(const QColor& color);
QString colorHexString(const QColor& color);

// A path whose last subpath is closed when it is left open.
QPainterPath closedPath(const QPainterPath& path);

// Whether a point in the view's coordinates lies in its bounds: the minimum
// edges are inside, the maximum edges are not.
bool isPointInView(const QWidget* view, const QPointF& point);
// The view's bounds in screen coordinates; empty without a window.
QRect rectInScreen(const QWidget* view);

// The frame of a window of `size` centred on the screen's geometry (the
// origin when there is no screen).
QRect centredFrame(const QRect& screenGeometry, const QSize& size);
// Sizes the window and centres it on the available area of the screen
// showing `mainWindow` (its own screen when none is given); the same as
// FMViewHelpers::setWindowSizeInScreenCenter.
void setWindowSizeInScreenCenter(QWidget* window, const QSize& size, const QWidget* mainWindow = nullptr);

} // namespace FMImageHelpers
