#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QObject;
class QWidget;

// Helpers on views and windows: separator lines, the controller that owns a
// view, snapshots, masks, and window size and placement.
namespace FMViewHelpers {

// The colour of a separator line when none is given: white 0.9, opaque.
QColor defaultLineColor();
// A new separator line: a plain view filled with `color` (the default when
// invalid), added as the last child of `parent` and laid out by `layout`
// (given the new line). Null without a parent.
QWidget* addLineViewToView(QWidget* parent, const QColor& color, const std::function<void(QWidget*)>& layout);

// Marks `view` as the view of `controller` (null clears it).
void setViewController(QWidget* view, QObject* controller);
// The first controller found on the view's superview, its superview and so
// on upwards; the view's own mark is not asked. Null when there is none.
QObject* viewController(const QWidget* view);

// A picture of `rect` of the view (view coordinates), PNG-coded when
// `alpha`, JPEG-coded otherwise; null when the view's bounds or the rectangle
// has a zero width or height. The view stays where it is.
QImage screenshotsInRect(QWidget* view, const QRect& rect, bool alpha);
// The whole view with its transparency.
QImage screenshots(QWidget* view);

// Masks the view with the picture stretched over its bounds: its opaque
// pixels stay visible. A null picture changes nothing.
void addMaskWithImage(QWidget* view, const QImage& mask);

// Windows (the frame, title bar included, is what is placed).
// The frame of `size` whose centre is `centre`.
QRect frameAround(const QPoint& centre, const QSize& size);
// Keeps the frame's origin and sets the window's size.
void setWindowSize(QWidget* window, const QSize& size);
// Sizes the window and puts its frame's centre at `centre`.
void setCenter(QWidget* window, const QPoint& centre, const QSize& size);
// The available area (without panels and docks) of the screen showing
// `reference`, else the primary screen's; empty without any screen.
QRect availableArea(const QWidget* reference);
// Sizes the window and centres it on the available area of the screen
// showing `mainWindow` (the window's own when none is given).
void setWindowSizeInScreenCenter(QWidget* window, const QSize& size, const QWidget* mainWindow = nullptr);
// Keeps the size and centres the window the same way.
void moveToScreenCenter(QWidget* window, const QWidget* mainWindow = nullptr);

} // namespace FMViewHelpers
