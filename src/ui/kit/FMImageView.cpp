#include "ui/kit/FMImageView.h"

#include <QPainter>

FMImageView::FMImageView(QWidget* parent) : QWidget(parent) {}

void FMImageView::setImage(const QPixmap& image) {
    m_image = image;
    updateGeometry();
    update();
}

void FMImageView::setImageMode(quint64 mode) {
    m_mode = mode;
    update();
}

void FMImageView::setImageSize(const QSizeF& size) {
    m_imageSize = size;
    setImageMode(FixedSize);
}

void FMImageView::setBackgroundColor(const QColor& color) {
    m_background = color;
    update();
}

QRectF FMImageView::fittedRect(quint64 mode, const QSizeF& image, const QSizeF& view, const QSizeF& fixedSize) {
    if (image.isEmpty() || view.isEmpty()) return {};
    const QRectF bounds(QPointF(0, 0), view);
    const auto centred = [&](const QSizeF& size) {
        return QRectF(QPointF((view.width() - size.width()) / 2, (view.height() - size.height()) / 2), size);
    };
    const double viewRatio = view.width() / view.height();
    const double imageRatio = image.width() / image.height();
    switch (mode) {
    case AspectFit:
        return centred(imageRatio >= viewRatio ? QSizeF(view.width(), view.width() / imageRatio)
                                               : QSizeF(imageRatio * view.height(), view.height()));
    case AspectFill:
        return centred(imageRatio >= viewRatio ? QSizeF(imageRatio * view.height(), view.height())
                                               : QSizeF(view.width(), view.width() / imageRatio));
    case FixedSize:
        return centred(fixedSize.isEmpty() ? image : fixedSize);
    case AsIs:
    case Stretch:
        return bounds;
    default:
        // An unknown mode draws as a new view does.
        return bounds;
    }
}

QRectF FMImageView::imageRect() const {
    if (m_image.isNull()) return {};
    return fittedRect(m_mode, m_image.deviceIndependentSize(), QSizeF(size()), m_imageSize);
}

QSize FMImageView::sizeHint() const {
    if (m_mode == FixedSize && !m_imageSize.isEmpty()) return m_imageSize.toSize();
    return m_image.isNull() ? QSize(0, 0) : m_image.deviceIndependentSize().toSize();
}

void FMImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_background.isValid()) p.fillRect(rect(), m_background);
    const QRectF target = imageRect();
    if (target.isEmpty()) return;
    p.setClipRect(rect()); // the overflow of an aspect fill is cut at the view
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(target, m_image, QRectF(m_image.rect()));
}
