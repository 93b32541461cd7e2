/*
 * Draws the small shapes that the chat's media rows are built from, straight into the painter and
 * rectangle the caller passes. The functions keep no state of their own and do not depend on each
 * other, so a cell may combine them in the order it wants them stacked. Those that change pen,
 * brush, font or render hints put them back with save and restore; the two that only fill a
 * rectangle have nothing to put back.
 */
#include "ui/chat/FMMediaCellPaint.h"

#include "ui/kit/FMTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace FMMediaCellPaint {

void ring(QPainter* p, const QRect& rect, double progress, qreal width) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // A pen stroke lies half on each side of its outline, so the circle moves in by half the width
    // to stay inside rect: 1.5 on each side for a ring 3 thick.
    const QRectF r = QRectF(rect).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(QColor(150, 150, 150), width));
    p->drawEllipse(r);
    // Values outside 0…1 are clamped, so the white arc never goes past one full turn.
    const double done = std::clamp(progress, 0.0, 1.0);
    if (done > 0) {
        p->setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree from three o'clock, and a negative span runs
        // clockwise. The arc therefore starts at twelve o'clock; progress 0.25 gives a span of
        // -1440, which ends at three o'clock.
        p->drawArc(r, 90 * 16, -int(done * 360 * 16));
    }
    p->restore();
}

// alpha must lie in 0…1, as it is scaled to the 0…255 that QColor accepts; 0.5 becomes 127.
void dim(QPainter* p, const QRect& rect, qreal alpha) { p->fillRect(rect, QColor(0, 0, 0, int(alpha * 255))); }

void playButton(QPainter* p, const QRect& rect) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(Qt::white, 2));
    p->setBrush(QColor(0, 0, 0, 110));
    p->drawEllipse(QRectF(rect).adjusted(1, 1, -1, -1));
    const QPointF c = QRectF(rect).center();
    // The triangle is sized from the width alone, so rect is expected to be square. At 50 wide s
    // is 9: the triangle runs from 7.2 left of the centre to 11.7 right of it, which puts its
    // centre of gravity close to the middle of the disc.
    const qreal s = rect.width() * 0.18;
    QPainterPath triangle;
    triangle.moveTo(c.x() - s * 0.8, c.y() - s * 1.2);
    triangle.lineTo(c.x() + s * 1.3, c.y());
    triangle.lineTo(c.x() - s * 0.8, c.y() + s * 1.2);
    triangle.closeSubpath();
    p->fillPath(triangle, Qt::white);
    p->restore();
}

void burnCover(QPainter* p, const QRect& rect) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->fillRect(rect, QColor(60, 60, 66));
    // QRect::center() rounds down for even sizes, and the + 1 makes up for it: in a rect 100 wide
    // starting at 0 the centre is 49, and the sign spans 35 to 65.
    const QRectF fire(rect.center().x() - 15 + 1, rect.center().y() - 15 + 1, 30, 30);
    QPainterPath flame;
    flame.moveTo(fire.center().x(), fire.top());
    // Two mirrored curves meet at the top and bottom middle. Their control points sit on the box's
    // sides, but the curve reaches only three quarters of the way there, so the flame is 22.5 wide
    // in its box of 30.
    flame.cubicTo(fire.right(), fire.top() + 12, fire.right(), fire.bottom(), fire.center().x(), fire.bottom());
    flame.cubicTo(fire.left(), fire.bottom(), fire.left(), fire.top() + 12, fire.center().x(), fire.top());
    p->fillPath(flame, FMTheme::color(FMTheme::Color::Negative));
    p->restore();
}

void placeholder(QPainter* p, const QRect& rect) { p->fillRect(rect, QColor(220, 220, 220)); }

void wave(QPainter* p, const QRect& rect, int frame, bool openRight) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QColor color(40, 40, 40);
    p->setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p->setBrush(Qt::NoBrush);
    const qreal cy = rect.center().y() + 0.5;
    const qreal x0 = openRight ? rect.left() + 3 : rect.right() - 3;
    // A dot and up to two arcs; the frame says how many arcs show.
    p->setBrush(color);
    p->drawEllipse(QPointF(x0, cy), 2, 2);
    p->setBrush(Qt::NoBrush);
    // Frame 1 shows the dot alone, 2 adds the arc of radius 6 and 3 also the one of radius 11.
    // Frames outside 1…3 are clamped, so 0 draws as 1.
    for (int i = 1; i < std::clamp(frame, 1, 3); ++i) {
        const qreal r = 5.0 * i + 1;
        const QRectF box(x0 - r, cy - r, 2 * r, 2 * r);
        // A quarter turn centred on the opening side: from -45° to 45° facing right, from 135° to
        // 225° facing left.
        p->drawArc(box, openRight ? -45 * 16 : 135 * 16, 90 * 16);
    }
    p->restore();
}

void fileIcon(QPainter* p, const QRect& rect, const QString& iconName) {
    static const struct {
        const char* name;
        const char* label;
        QRgb color;
    } kinds[] = {
        {"icon_file_image", "IMG", 0xff2fb36b}, {"icon_file_video", "VID", 0xff8a5cd6},
        {"icon_file_mp3", "AUD", 0xffef8c2a}, {"icon_file_zip", "ZIP", 0xff6d7b8a},
        {"icon_file_pdf", "PDF", 0xffe0453a},   {"icon_file_word", "DOC", 0xff2f6fd6},
        {"icon_file_excel", "XLS", 0xff1f9d55}, {"icon_file_ppt", "PPT", 0xffe06a2c},
    };
    // A name that is not in the table keeps this label and the grey below.
    QString label = QStringLiteral("FILE");
    QColor color(140, 150, 160);
    for (const auto& k : kinds) {
        if (iconName == QLatin1String(k.name)) {
            label = QString::fromLatin1(k.label);
            color = QColor::fromRgb(k.color);
        }
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The page is narrower than rect by 12% on each side: 40 wide gives a page of 30.4 and a cut
    // corner of 9.12.
    const QRectF page = QRectF(rect).adjusted(rect.width() * 0.12, 0, -rect.width() * 0.12, 0);
    const qreal fold = page.width() * 0.3;
    QPainterPath path;
    path.moveTo(page.topLeft());
    path.lineTo(page.right() - fold, page.top());
    path.lineTo(page.right(), page.top() + fold);
    path.lineTo(page.bottomRight());
    path.lineTo(page.bottomLeft());
    path.closeSubpath();
    p->fillPath(path, color);
    p->setPen(Qt::white);
    // A fifth of the height, but never under 8, so the label stays legible on small icons: 50 high
    // gives 10, 30 high gives 8.
    p->setFont(FMTheme::fontOfSize(std::max(8, rect.height() / 5), true));
    // The label is centred in the lower 70% of the page, which keeps it clear of the cut corner.
    p->drawText(page.adjusted(0, page.height() * 0.3, 0, 0), Qt::AlignHCenter | Qt::AlignVCenter, label);
    p->restore();
}

} // namespace FMMediaCellPaint
