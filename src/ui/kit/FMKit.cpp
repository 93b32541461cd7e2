#include "ui/kit/FMKit.h"

#include "foundation/JXConstant.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

std::shared_ptr<JXTimerSource>& clockSlot() {
    static std::shared_ptr<JXTimerSource> source;
    return source;
}

QPointer<QWidget>& windowSlot() {
    static QPointer<QWidget> window;
    return window;
}

QPixmap drawn(int side, const std::function<void(QPainter&)>& paint) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return pixmap;
}

} // namespace

namespace FMKit {

QPixmap loadImage(const QString& name);

QWidget* mainWindow() {
    if (QWidget* w = windowSlot().data()) return w;
    return QApplication::activeWindow();
}

void setMainWindow(QWidget* window) { windowSlot() = window; }

JXTimerSource& clock() {
    if (!clockSlot()) clockSlot() = JXTimerSource::systemSource();
    return *clockSlot();
}

void setClock(std::shared_ptr<JXTimerSource> source) { clockSlot() = std::move(source); }

ScopedClock::ScopedClock(std::shared_ptr<JXTimerSource> source) : m_previous(clockSlot()) {
    clockSlot() = std::move(source);
}
ScopedClock::~ScopedClock() { clockSlot() = m_previous; }

ScopedMainWindow::ScopedMainWindow(QWidget* window) : m_previous(windowSlot()) { windowSlot() = window; }
ScopedMainWindow::~ScopedMainWindow() { windowSlot() = m_previous; }

void Delay::start(double seconds, std::function<void()> action) {
    cancel();
    m_timer = clock().schedule(std::max(0.0, seconds), false, std::move(action));
}

void Delay::cancel() {
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
}

QPixmap namedImage(const QString& name) {
    // One shared image per name, as resources are.
    static QHash<QString, QPixmap> cache;
    if (const auto it = cache.constFind(name); it != cache.constEnd()) return *it;
    const QPixmap image = loadImage(name);
    cache.insert(name, image);
    return image;
}

QPixmap loadImage(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) return {};
    // Artwork shipped next to the program wins; the rest is drawn here.
    const QString file = JXConstant::resourceDirectory() + QStringLiteral("/images/") + name + QStringLiteral(".png");
    if (QPixmap shipped(file); !shipped.isNull()) return shipped;
    const QColor white(Qt::white);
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
            p.setPen(QPen(QColor(136, 136, 136), 2));
            QPainterPath eye;
            eye.moveTo(3, 15);
            eye.quadTo(15, 3, 27, 15);
            eye.quadTo(15, 27, 3, 15);
            p.drawPath(eye);
            p.drawEllipse(QPointF(15, 15), 4, 4);
            if (closed) p.drawLine(QPointF(5, 25), QPointF(25, 5));
        });
    }
    if (name == QLatin1String("officialself.accounts_return"))
        return drawn(30, [&](QPainter& p) {
            p.setPen(QPen(QColor(40, 40, 40), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(19, 5), QPointF(9, 15), QPointF(19, 25)}));
        });
    if (name.startsWith(QLatin1String("nodata_")))
        return drawn(150, [&](QPainter& p) {
            p.setPen(QPen(QColor(210, 210, 210), 4));
            p.drawRoundedRect(QRectF(35, 40, 80, 70), 10, 10);
            p.drawLine(QPointF(35, 65), QPointF(115, 65));
        });
    // The second half's controls: the list header's magnifier and add
    // button, the selection ticks of the rows.
    if (name == QLatin1String("icon_search"))
        return drawn(30, [&](QPainter& p) {
            p.setPen(QPen(QColor(150, 150, 150), 3, Qt::SolidLine, Qt::RoundCap));
            p.drawEllipse(QPointF(13, 13), 8, 8);
            p.drawLine(QPointF(19, 19), QPointF(26, 26));
        });
    if (name == QLatin1String("icon_add_menu"))
        return drawn(50, [&](QPainter& p) {
            p.setPen(QPen(QColor(110, 110, 110), 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(25, 12), QPointF(25, 38));
            p.drawLine(QPointF(12, 25), QPointF(38, 25));
        });
    if (name == QLatin1String("icon_select_yes") || name == QLatin1String("icon_select_no")) {
        const bool yes = name.endsWith(QLatin1String("yes"));
        return drawn(40, [&](QPainter& p) {
            p.setPen(yes ? Qt::NoPen : QPen(QColor(190, 190, 190), 2));
            p.setBrush(yes ? QColor(72, 84, 223) : QColor(Qt::transparent));
            p.drawEllipse(QPointF(20, 20), 16, 16);
            if (yes) {
                p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPolyline(QPolygonF({QPointF(12, 21), QPointF(18, 27), QPointF(29, 14)}));
            }
        });
    }
    return {};
}

QString localized(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }

} // namespace FMKit
