#pragma once

// Whether a view shows what it was given to draw: a page the browser engine
// paints a little after its text is there, a picture after it arrived.

#include <QImage>
#include <QWidget>

namespace quibtest {

// `view`'s picture holds more than one colour (its background alone: nothing
// painted on it yet).
inline bool showsMoreThanBackground(QWidget* view) {
    if (!view || view->size().isEmpty()) return false;
    const QImage picture = view->grab().toImage();
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            if (picture.pixel(x, y) != first) return true;
    return false;
}

} // namespace quibtest
