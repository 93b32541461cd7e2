/*
 * Holds the toolkit's process-wide state: the registered main window, the image cache and access
 * to the clock that delays run on. Windows are looked up from the registered one with the active
 * window as fallback. An image request goes from namedImage, which settles the ratio and the
 * cache, to loadImage, which tries shipped files first and then draws the names it knows. The
 * slots are plain statics without locking, so use them from the main thread.
 */
#include "ui/kit/FMKit.h"

#include "foundation/JXConstant.h"
#include "ui/kit/FMTheme.h"

#include <QApplication>
#include <QDebug>
#include <QHash>
#include <QSet>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace {

// A QPointer, so a main window that has been destroyed reads as null and mainWindow() falls back
// to the active one.
QPointer<QWidget>& windowSlot() {
    static QPointer<QWidget> window;
    return window;
}

// The pixel ratio the image being made is for (set by namedImage).
qreal& drawRatio() {
    static qreal ratio = 1;
    return ratio;
}

// Drawn in logical coordinates on a pixmap of side x ratio device pixels.
QPixmap drawn(int side, const std::function<void(QPainter&)>& paint) {
    const qreal ratio = drawRatio();
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return pixmap;
}

QPixmap shippedImage(const QString& base, qreal ratio) {
    if (QImageReader::supportedImageFormats().contains("svg")) {
        QImageReader svg(base + QStringLiteral(".svg"));
        if (svg.canRead()) {
            // Scaled before reading, so the vector is rasterised at the final size: a 24 x 24
            // image at ratio 2 becomes 48 x 48 pixels and still measures 24 logically.
            svg.setScaledSize(svg.size() * ratio);
            QPixmap pixmap = QPixmap::fromImage(svg.read());
            if (!pixmap.isNull()) {
                pixmap.setDevicePixelRatio(ratio);
                return pixmap;
            }
        }
    }
    if (ratio > 1)
        if (QPixmap twice(base + QStringLiteral("@2x.png")); !twice.isNull()) {
            // Marked as 2 even when the ratio asked for is 1.5 or 3: the mark describes the file's
            // pixels, which keeps the logical size right, and the painter scales the rest.
            twice.setDevicePixelRatio(2);
            return twice;
        }
    return QPixmap(base + QStringLiteral(".png"));
}

} // namespace

namespace FMKit {

QPixmap loadImage(const QString& name, qreal ratio);

QWidget* mainWindow() {
    if (QWidget* w = windowSlot().data()) return w;
    return QApplication::activeWindow();
}

void setMainWindow(QWidget* window) { windowSlot() = window; }

QWidget* activeWindow() {
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible()) {
        const Qt::WindowType type = active->windowType();
        if (type != Qt::Popup && type != Qt::ToolTip) return active;
    }
    return mainWindow();
}

JXTimerSource& clock() {
    // The installed clock is held by its slot until replaced, which happens
    // on this thread only.
    return *JXTimerSource::shared();
}

// Nested scopes have to end in reverse order, since each puts back what it found. The previous
// window is held weakly, so one destroyed in between comes back as null.
ScopedMainWindow::ScopedMainWindow(QWidget* window) : m_previous(windowSlot()) { windowSlot() = window; }
ScopedMainWindow::~ScopedMainWindow() { windowSlot() = m_previous; }

void Delay::start(double seconds, std::function<void()> action) {
    // Cancelling first keeps at most one run pending. Negative delays become 0, and the clock is
    // looked up on each start, so a replaced clock serves the next start and not a run already
    // scheduled.
    cancel();
    m_timer = clock().schedule(std::max(0.0, seconds), false, std::move(action));
}

void Delay::cancel() {
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
}

QPixmap namedImage(const QString& name, qreal devicePixelRatio) {
    qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : qApp ? qApp->devicePixelRatio() : 1.0;
    ratio = std::clamp(ratio, 1.0, 4.0);
    // One shared image per name and ratio, as resources are.
    static QHash<QString, QPixmap> cache;
    const QString key = name + QLatin1Char('@') + QString::number(ratio);
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    const QPixmap image = loadImage(name, ratio);
    // Null answers are cached as well, so a missing name costs one file search per ratio, and
    // artwork added later is not noticed while the program runs.
    cache.insert(key, image);
    // Said once per name: a screen asking for it draws its own stand-in or nothing.
    static QSet<QString> missing;
    if (image.isNull() && !missing.contains(name)) {
        missing.insert(name);
        qWarning().noquote() << "no artwork for the image" << name;
    }
    return image;
}

QPixmap loadImage(const QString& name, qreal ratio) {
    // The name becomes part of a file path, so names with a slash or a leading dot are refused
    // before any file is looked for.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) return {};
    // Artwork shipped next to the program wins; the rest is drawn here.
    if (QPixmap shipped = shippedImage(JXConstant::resourceDirectory() + QStringLiteral("/images/") + name, ratio);
        !shipped.isNull())
        return shipped;
    // drawn() takes its ratio from this slot and not from an argument, so it has to be set before
    // any of the branches below.
    drawRatio() = ratio;
    const QColor white = FMTheme::color(FMTheme::Color::OnShade);
    if (name == QLatin1String("FMHUD_Success"))
        return drawn(100, [&](QPainter& p) {
            p.setPen(QPen(white, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(22, 52), QPointF(42, 72), QPointF(78, 30)}));
        });
    if (name == QLatin1String("FMHUD_Error"))
        return drawn(100, [&](QPainter& p) {
            p.setPen(QPen(white, 8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(28, 28), QPointF(72, 72));
            p.drawLine(QPointF(72, 28), QPointF(28, 72));
        });
    if (name == QLatin1String("Login_Secure_YES") || name == QLatin1String("Login_Secure_NO")) {
        const bool closed = name.endsWith(QLatin1String("YES"));
        return drawn(30, [&](QPainter& p) {
            p.setPen(QPen(FMTheme::color(FMTheme::Color::SecondaryText), 2));
            QPainterPath eye;
            eye.moveTo(3, 15);
            // The two curves meet at (3, 15) and (27, 15). A control point at y 3 pulls the curve
            // only halfway, to y 9, and the lower one reaches 21, which leaves room for the pupil
            // of radius 4.
            eye.quadTo(15, 3, 27, 15);
            eye.quadTo(15, 27, 3, 15);
            p.drawPath(eye);
            p.drawEllipse(QPointF(15, 15), 4, 4);
            if (closed) p.drawLine(QPointF(5, 25), QPointF(25, 5));
        });
    }
    if (name == QLatin1String("officialself.accounts_return"))
        return drawn(30, [&](QPainter& p) {
            p.setPen(QPen(FMTheme::color(FMTheme::Color::Text), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(19, 5), QPointF(9, 15), QPointF(19, 25)}));
        });
    // Any name with this prefix gets the same box when no artwork is shipped for it, so such names
    // do not come back null.
    if (name.startsWith(QLatin1String("nodata_")))
        return drawn(150, [&](QPainter& p) {
            p.setPen(QPen(FMTheme::color(FMTheme::Color::Border), 4));
            p.drawRoundedRect(QRectF(35, 40, 80, 70), 10, 10);
            p.drawLine(QPointF(35, 65), QPointF(115, 65));
        });
    // The second half's controls: the list header's magnifier and add
    // button, the selection ticks of the rows.
    if (name == QLatin1String("icon_search"))
        return drawn(30, [&](QPainter& p) {
            p.setPen(QPen(FMTheme::color(FMTheme::Color::PlaceholderText), 3, Qt::SolidLine, Qt::RoundCap));
            p.drawEllipse(QPointF(13, 13), 8, 8);
            p.drawLine(QPointF(19, 19), QPointF(26, 26));
        });
    if (name == QLatin1String("icon_add_menu"))
        return drawn(50, [&](QPainter& p) {
            p.setPen(QPen(FMTheme::color(FMTheme::Color::SecondaryText), 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(25, 12), QPointF(25, 38));
            p.drawLine(QPointF(12, 25), QPointF(38, 25));
        });
    if (name == QLatin1String("icon_select_yes") || name == QLatin1String("icon_select_no")) {
        const bool yes = name.endsWith(QLatin1String("yes"));
        // Drawn on a side of 40, twice the tick side of the rows, which scale it down. The disc of
        // radius 16 leaves a margin of 4 for the ring's pen.
        return drawn(40, [&](QPainter& p) {
            p.setPen(yes ? Qt::NoPen : QPen(FMTheme::color(FMTheme::Color::Disabled), 2));
            p.setBrush(yes ? FMTheme::color(FMTheme::Color::Accent) : QColor(Qt::transparent));
            p.drawEllipse(QPointF(20, 20), 16, 16);
            if (yes) {
                p.setPen(QPen(white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPolyline(QPolygonF({QPointF(12, 21), QPointF(18, 27), QPointF(29, 14)}));
            }
        });
    }
    return {};
}

QString localized(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }

} // namespace FMKit
