/*
 * Draws a pixmap fitted into a widget, and adds a clickable variant that reports to a delegate.
 * Setters only store a value and ask for a repaint; the placement is worked out anew at paint
 * time, where paintImage takes its target from imageRect and that from the static fittedRect. The
 * clickable view reuses paintImage under its own opacity, and sends mouse and keyboard input
 * through one touch() function.
 */
#include "ui/kit/FMImageView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

FMImageView::FMImageView(QWidget* parent) : QWidget(parent) {}

void FMImageView::setImage(const QPixmap& image) {
    m_image = image;
    // The size hint can follow the image, so the layout must ask for it again.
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
    updateGeometry(); // the size hint is the fixed size now
}

void FMImageView::setBackgroundColor(const QColor& color) {
    m_background = color;
    update();
}

void FMImageView::setCornerRadius(double radius) {
    m_cornerRadius = std::max(0.0, radius);
    update();
}

QRectF FMImageView::fittedRect(quint64 mode, const QSizeF& image, const QSizeF& view, const QSizeF& fixedSize) {
    // This also keeps the ratios below from dividing by zero.
    if (image.isEmpty() || view.isEmpty()) return {};
    const QRectF bounds(QPointF(0, 0), view);
    const auto centred = [&](const QSizeF& size) {
        return QRectF(QPointF((view.width() - size.width()) / 2, (view.height() - size.height()) / 2), size);
    };
    const double viewRatio = view.width() / view.height();
    const double imageRatio = image.width() / image.height();
    switch (mode) {
    case AspectFit:
        // An image relatively wider than the view is bound by the width: 200 x 100 in a 100 x 100
        // view becomes 100 x 50 at (0, 25).
        return centred(imageRatio >= viewRatio ? QSizeF(view.width(), view.width() / imageRatio)
                                               : QSizeF(imageRatio * view.height(), view.height()));
    case AspectFill:
        // The opposite choice: the same 200 x 100 image keeps 200 x 100 at (-50, 0), covering the
        // view and overhanging at both sides.
        return centred(imageRatio >= viewRatio ? QSizeF(imageRatio * view.height(), view.height())
                                               : QSizeF(view.width(), view.width() / imageRatio));
    case FixedSize:
        // The fixed size isn't limited to the view; a larger one gets negative offsets and is cut
        // by the clip in paintImage.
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
    // Measured in device-independent units, like the widget: 200 pixels at a ratio of 2 count as
    // 100.
    return fittedRect(m_mode, m_image.deviceIndependentSize(), QSizeF(size()), m_imageSize);
}

QSize FMImageView::sizeHint() const {
    if (m_mode == FixedSize && !m_imageSize.isEmpty()) return m_imageSize.toSize();
    return m_image.isNull() ? QSize(0, 0) : m_image.deviceIndependentSize().toSize();
}

void FMImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintImage(p);
}

void FMImageView::paintImage(QPainter& p) {
    if (m_cornerRadius > 0) {
        const QRectF bounds(rect());
        // Capped here and not in the setter, because the limit changes with the view's size: a
        // radius of 50 in a 100 x 40 view draws as 20.
        const double r = std::min(m_cornerRadius, std::min(bounds.width(), bounds.height()) / 2);
        QPainterPath shape;
        shape.addRoundedRect(bounds, r, r);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(shape);
    } else {
        p.setClipRect(rect()); // the overflow of an aspect fill is cut at the view
    }
    // Painted before the test for an empty target, so a view without an image still shows its
    // background. The default colour is invalid and paints nothing.
    if (m_background.isValid()) p.fillRect(rect(), m_background);
    const QRectF target = imageRect();
    if (target.isEmpty()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source rectangle is in the pixmap's own pixels, while the target is in widget units.
    p.drawPixmap(target, m_image, QRectF(m_image.rect()));
}

// --- Clickable image ------------------------------------------------------------------

JXImageView::JXImageView(QWidget* parent) : FMImageView(parent) { setFocusPolicy(Qt::StrongFocus); }

void JXImageView::setDidTouch(QObject* delegate, const QByteArray& didTouch) {
    m_delegate = delegate;
    m_didTouch = didTouch;
    // Clearing the delegate doesn't switch the dimming off again; that takes
    // setChangeAlpha(false).
    if (delegate && !didTouch.isEmpty()) setChangeAlpha(true);
}

void JXImageView::touch() {
    QObject* target = m_delegate.data();
    if (!target || m_didTouch.isEmpty()) return;
    // Only a delegate that has the method hears about it.
    const QByteArray signature = QMetaObject::normalizedSignature(m_didTouch + "(JXImageView*)");
    // The lookup finds only methods known to the meta-object system (signals, slots and
    // Q_INVOKABLE ones); a plain member function is passed over silently.
    if (target->metaObject()->indexOfMethod(signature.constData()) < 0) return;
    // A direct call: the delegate's method has finished by the time touch() returns.
    QMetaObject::invokeMethod(target, m_didTouch.constData(), Qt::DirectConnection, Q_ARG(JXImageView*, this));
}

void JXImageView::setChangeAlpha(bool on) {
    m_changeAlpha = on;
    update();
}

void JXImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Dimmed to half while pressed.
    if (m_changeAlpha && m_pressed) p.setOpacity(0.5);
    paintImage(p);
}

void JXImageView::mousePressEvent(QMouseEvent* e) {
    // Other buttons are ignored so that the event can go on to the parent widget.
    if (e->button() != Qt::LeftButton) return e->ignore();
    e->accept();
    // The pressed state is set before the delegate is called, so isPressed() is already true
    // inside its method.
    m_pressed = true;
    update();
    // The delegate hears on the press, as the rows expect.
    touch();
}

// Only ends the dimming. The action has already run on the press, so releasing outside the view
// doesn't cancel it.
void JXImageView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return e->ignore();
    e->accept();
    m_pressed = false;
    update();
}

void JXImageView::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    // Auto-repeat is left out so that a held key acts once. The keyboard doesn't set the pressed
    // state, so the view doesn't dim.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && !e->isAutoRepeat()) {
        touch();
        return e->accept();
    }
    FMImageView::keyPressEvent(e);
}
