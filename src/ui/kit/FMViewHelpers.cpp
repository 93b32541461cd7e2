/*
 * Free functions over plain widgets that keep no state of their own: what has to be remembered,
 * such as a view's controller, is stored on the widget as a dynamic property. Snapshots render the
 * widget and pass the pixels through an image coder in memory. The placement functions tell the
 * window's content size from its outer frame, and resize before they move. A null view or window
 * ends a call without effect, while availableArea falls back to the primary screen.
 */
#include "ui/kit/FMViewHelpers.h"

#include "ui/kit/FMImageHelpers.h"

#include <QBitmap>
#include <QBuffer>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace FMViewHelpers {

namespace {
// Written by setViewController and read by viewController; the two must share the name or the
// lookup finds nothing.
constexpr char kControllerProperty[] = "fm_viewController";
} // namespace

QColor defaultLineColor() { return QColor::fromRgbF(0.9, 0.9, 0.9, 1.0); }

QWidget* addLineViewToView(QWidget* parent, const QColor& color, const std::function<void(QWidget*)>& layout) {
    if (!parent) return nullptr;
    auto* line = new QWidget(parent);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color.isValid() ? color : defaultLineColor());
    line->setPalette(palette);
    // A plain QWidget paints no background of its own, so the palette colour shows only with
    // auto-fill on.
    line->setAutoFillBackground(true);
    line->raise(); // the last child: drawn over its siblings
    if (layout) layout(line);
    // A child added to a parent that is already visible stays hidden until shown; doing it after
    // the layout keeps it from appearing at its default geometry.
    line->show();
    return line;
}

void setViewController(QWidget* view, QObject* controller) {
    if (!view) return;
    // The QPointer does not keep the controller alive and reads as null once it is deleted.
    // Setting an invalid QVariant removes the property.
    view->setProperty(kControllerProperty, controller ? QVariant::fromValue(QPointer<QObject>(controller)) : QVariant());
}

QObject* viewController(const QWidget* view) {
    for (const QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
        const QVariant mark = w->property(kControllerProperty);
        if (!mark.isValid()) continue;
        // A mark whose controller has been deleted gives null here, and the walk goes on to the
        // next ancestor.
        if (QObject* controller = mark.value<QPointer<QObject>>()) return controller;
    }
    return nullptr;
}

QImage screenshotsInRect(QWidget* view, const QRect& rect, bool alpha) {
    if (!view) return {};
    view->ensurePolished();
    if (QLayout* layout = view->layout()) layout->activate();
    if (view->width() == 0 || view->height() == 0 || rect.width() == 0 || rect.height() == 0) return {};
    const QPixmap pixels = view->grab(rect);
    QByteArray coded;
    QBuffer buffer(&coded);
    buffer.open(QIODevice::WriteOnly);
    // The result has been through the coder, so a JPG picture comes back without alpha and with
    // lossy pixels.
    if (!pixels.save(&buffer, alpha ? "PNG" : "JPG")) return {};
    return QImage::fromData(coded, alpha ? "PNG" : "JPG");
}

QImage screenshots(QWidget* view) {
    if (!view) return {};
    return screenshotsInRect(view, QRect(0, 0, view->width(), view->height()), true);
}

void addMaskWithImage(QWidget* view, const QImage& mask) {
    if (!view || mask.isNull() || view->width() == 0 || view->height() == 0) return;
    // The mask is a bitmap of the view's present size and does not follow later resizes.
    const QImage stretched = mask.convertToFormat(QImage::Format_ARGB32)
                                 .scaled(view->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // createAlphaMask marks transparent pixels; the mask keeps the others.
    view->setMask(QBitmap::fromImage(stretched.createAlphaMask()));
}

QRect frameAround(const QPoint& centre, const QSize& size) {
    // Halves are rounded down: centre (100, 50) with size 31 x 20 gives the origin (85, 40).
    return QRect(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

namespace {

// The decorations around the window's content (none before it is shown).
QMargins decorations(const QWidget* window) {
    // Content at (8, 31) in a frame at (0, 0) gives left 8 and top 31. Right and bottom subtract
    // the other way round, so they come out positive too.
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

// Places the window so that its frame is `frame` (content `size`).
void placeFrame(QWidget* window, const QRect& frame, const QSize& size) {
    window->resize(size);
    window->move(frame.topLeft()); // a top-level window moves by its frame
}

} // namespace

void setWindowSize(QWidget* window, const QSize& size) {
    if (!window) return;
    const QPoint origin = window->frameGeometry().topLeft();
    window->resize(size);
    window->move(origin);
}

void setCenter(QWidget* window, const QPoint& centre, const QSize& size) {
    if (!window) return;
    const QMargins m = decorations(window);
    // Content of 400 x 300 with margins 8, 31, 8, 8 makes a frame of 416 x 339; centring that
    // counts the title bar in.
    const QSize frameSize = size.grownBy(m);
    placeFrame(window, frameAround(centre, frameSize), size);
}

QRect availableArea(const QWidget* reference) {
    QScreen* screen = reference ? reference->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void setWindowSizeInScreenCenter(QWidget* window, const QSize& size, const QWidget* mainWindow) {
    if (!window) return;
    const QMargins m = decorations(window);
    const QRect frame = FMImageHelpers::centredFrame(availableArea(mainWindow ? mainWindow : window), size.grownBy(m));
    placeFrame(window, frame, size);
}

void moveToScreenCenter(QWidget* window, const QWidget* mainWindow) {
    if (!window) return;
    setWindowSizeInScreenCenter(window, window->size(), mainWindow);
}

} // namespace FMViewHelpers
