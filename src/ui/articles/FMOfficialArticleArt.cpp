/*
 * Supplies pixmaps by resource name: image() asks the kit for shipped artwork first and otherwise
 * turns to draw(), which compares the name with a chain of literals and paints the symbol with
 * QPainter. The shapes go through drawn(), which prepares a transparent canvas at the screen's
 * pixel ratio, or through tile(), which first lays a filled disc under a white symbol. What draw()
 * returns is kept in a static cache by name, so theme colours and pixel ratio are those of the
 * first request. QPixmap and the unlocked cache both call for the GUI thread.
 */
#include "ui/articles/FMOfficialArticleArt.h"

#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace {

// Drawn on a 40 x 40 logical square at the application's pixel ratio.
QPixmap drawn(const std::function<void(QPainter&)>& paint, QSize size = {40, 40}) {
    // At ratio 2 the default size becomes an 80 x 80 pixel buffer; setDevicePixelRatio() then lets
    // the painter go on in 40 x 40 logical units, so the coordinates below need no scaling.
    // Without an application object the ratio is 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents; the parts no shape covers would show them without this
    // fill.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return pixmap;
}

// Round caps reach half the width past the end points: a line of width 3 from x = 8 to 32 covers
// 6.5 to 33.5. Coordinates near the canvas edge have to leave room for that.
QPen stroke(const QColor& c, qreal width = 3) { return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A round tile of `fill` with a white symbol on it (the share sheet's buttons).
QPixmap tile(const QColor& fill, const std::function<void(QPainter&)>& symbol) {
    // Capturing by reference works because drawn() runs the painter function before it returns.
    // Pen and brush are reset after the disc, so a symbol gets a white outline without a fill
    // unless it sets a brush itself.
    return drawn([&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(1, 1, 38, 38));
        p.setPen(stroke(Qt::white, 2.5));
        p.setBrush(Qt::NoBrush);
        symbol(p);
    });
}

// Names must match exactly, case included; one that matches no branch falls through to the null
// pixmap at the end.
QPixmap draw(const QString& name) {
    const QColor ink = FMTheme::color(FMTheme::Color::SecondaryText);
    const QColor accent = FMTheme::color(FMTheme::Color::Accent);
    if (name == QLatin1String("share_icon_mssage"))
        return tile(QColor(72, 84, 223), [](QPainter& p) {
            QPainterPath bubble;
            bubble.addRoundedRect(QRectF(10, 11, 20, 14), 4, 4);
            p.drawPath(bubble);
            // An open line: both ends lie on the bubble's lower edge at y = 11 + 14 = 25, which
            // closes the tail visually.
            p.drawPolyline(QPolygonF({QPointF(15, 25), QPointF(14, 30), QPointF(20, 25)}));
        });
    if (name == QLatin1String("share_icon_collection"))
        return tile(QColor(240, 170, 40), [](QPainter& p) {
            QPolygonF star;
            for (int i = 0; i < 10; ++i) {
                // Ten points 36 degrees apart, alternating between radius 10 and 4.5. The start at
                // -90 degrees is straight up because y grows downwards: i = 0 gives (20, 11), i =
                // 1 about (22.6, 17.4).
                const double r = i % 2 ? 4.5 : 10.0;
                const double a = -M_PI / 2 + i * M_PI / 5;
                star << QPointF(20 + r * std::cos(a), 21 + r * std::sin(a));
            }
            p.drawPolygon(star);
        });
    if (name == QLatin1String("share_copyURL_icon"))
        return tile(QColor(60, 170, 110), [](QPainter& p) {
            // The two links span x = 9 to 22 and 18 to 31; the overlap of 4 makes them read as a
            // chain.
            p.drawRoundedRect(QRectF(9, 16, 13, 8), 4, 4);
            p.drawRoundedRect(QRectF(18, 16, 13, 8), 4, 4);
        });
    if (name == QLatin1String("chat_input_button_keyboard_on") || name == QLatin1String("chat_input_button_keyboard_off"))
        return drawn([&](QPainter& p) {
            p.setPen(stroke(ink, 2.5));
            p.drawRoundedRect(QRectF(4, 10, 32, 21), 3, 3);
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            // Keys start at x = 8, 13.5, 19, 24.5 and 30, so the last ends at 33, inside the
            // frame's right edge at 36.
            for (int row = 0; row < 2; ++row)
                for (int col = 0; col < 5; ++col) p.drawRect(QRectF(8 + col * 5.5, 14 + row * 5, 3, 3));
            p.drawRect(QRectF(12, 25, 16, 2.5));
            if (name.endsWith(QLatin1String("off"))) {
                // Back to the menu: three lines in the corner.
                p.setBrush(accent);
                p.drawRect(QRectF(28, 2, 10, 2));
                p.drawRect(QRectF(28, 6, 10, 2));
            }
        });
    if (name == QLatin1String("chat_input_button_face"))
        return drawn([&](QPainter& p) {
            p.setPen(stroke(ink, 2.5));
            p.drawEllipse(QRectF(5, 5, 30, 30));
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. From 200 over 140 to 340 degrees is the lower part of the ellipse, a smile.
            p.drawArc(QRectF(12, 14, 16, 13), 200 * 16, 140 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(QPointF(15, 16), 2, 2);
            p.drawEllipse(QPointF(25, 16), 2, 2);
        });
    if (name == QLatin1String("icon_mian_menu_more"))
        return drawn([&](QPainter& p) {
            p.setPen(stroke(ink, 3));
            for (int i = 0; i < 3; ++i) p.drawLine(QPointF(8, 11 + i * 9), QPointF(32, 11 + i * 9));
        });
    if (name == QLatin1String("official_accounts_play"))
        return drawn(
            [](QPainter& p) {
                // The one picture that is not square. The disc's centre is (50, 30), the middle of
                // the 100 x 60 canvas, and the triangle's corners average x = 50.3, so it looks
                // centred.
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 110));
                p.drawEllipse(QRectF(30, 10, 40, 40));
                p.setBrush(Qt::white);
                p.drawPolygon(QPolygonF({QPointF(45, 20), QPointF(45, 40), QPointF(61, 30)}));
            },
            QSize(100, 60));
    if (name == QLatin1String("icon_user_panel_article"))
        return drawn([&](QPainter& p) {
            p.setPen(stroke(ink));
            p.drawRoundedRect(QRectF(7, 4, 26, 32), 3, 3);
            for (int i = 0; i < 3; ++i) p.drawLine(QPointF(13, 13 + i * 7), QPointF(27, 13 + i * 7));
        });
    if (name == QLatin1String("icon_user_panel_unfollow"))
        return drawn([&](QPainter& p) {
            p.setPen(stroke(ink));
            p.drawEllipse(QRectF(9, 5, 14, 14));
            // Half a turn from three o'clock draws the upper half only, y = 21 to 32. The box
            // reaches to 43, beyond the canvas, but that half is not drawn.
            p.drawArc(QRectF(3, 21, 26, 22), 0, 180 * 16);
            p.drawLine(QPointF(25, 16), QPointF(37, 16));
        });
    if (name == QLatin1String("icon_user_panel_share"))
        return drawn([&](QPainter& p) {
            p.setPen(stroke(ink));
            // The box stays open at its upper right, where the arrow passes; the arrow's shaft and
            // head meet at (34, 6).
            p.drawPolyline(QPolygonF({QPointF(14, 14), QPointF(6, 14), QPointF(6, 35), QPointF(30, 35), QPointF(30, 26)}));
            p.drawLine(QPointF(16, 24), QPointF(34, 6));
            p.drawPolyline(QPolygonF({QPointF(23, 6), QPointF(34, 6), QPointF(34, 17)}));
        });
    if (name == QLatin1String("official_accounts_intro") || name == QLatin1String("official_accounts_owner") ||
        name == QLatin1String("official_accounts_company") || name == QLatin1String("official_accounts_code"))
        return drawn([&](QPainter& p) {
            p.setPen(stroke(accent));
            // The outer test lets in exactly four names, so the last branch can only be the one
            // ending in "code".
            if (name.endsWith(QLatin1String("intro"))) {
                p.drawRoundedRect(QRectF(7, 5, 26, 30), 3, 3);
                p.drawLine(QPointF(13, 15), QPointF(27, 15));
                p.drawLine(QPointF(13, 24), QPointF(23, 24));
            } else if (name.endsWith(QLatin1String("owner"))) {
                p.drawEllipse(QRectF(13, 5, 14, 14));
                p.drawArc(QRectF(7, 21, 26, 22), 0, 180 * 16);
            } else if (name.endsWith(QLatin1String("company"))) {
                p.drawRect(QRectF(8, 10, 24, 26));
                p.drawLine(QPointF(14, 17), QPointF(26, 17));
                p.drawLine(QPointF(14, 24), QPointF(26, 24));
                p.drawLine(QPointF(14, 4), QPointF(26, 4));
            } else {
                p.drawRect(QRectF(5, 9, 30, 22));
                p.drawLine(QPointF(11, 16), QPointF(11, 24));
                p.drawLine(QPointF(17, 16), QPointF(17, 24));
                p.drawLine(QPointF(23, 16), QPointF(23, 24));
                p.drawLine(QPointF(29, 16), QPointF(29, 24));
            }
        });
    if (name == QLatin1String("official_accounts_company_certification"))
        return drawn([&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(QRectF(3, 3, 34, 34));
            p.setPen(stroke(Qt::white, 4));
            p.drawPolyline(QPolygonF({QPointF(11, 20), QPointF(18, 27), QPointF(29, 13)}));
        });
    return {};
}

} // namespace

namespace FMOfficialArt {

QPixmap image(const QString& name) {
    // Asked on each call and before the cache, so shipped artwork wins even over a picture drawn
    // earlier. It is not stored in the cache here.
    if (QPixmap shipped = FMKit::namedImage(name); !shipped.isNull()) return shipped;
    static QHash<QString, QPixmap> cache;
    // An unknown name is stored as a null pixmap and counts as a hit next time, so draw() runs
    // once per name. Returning a QPixmap by value is cheap, as its data is implicitly shared.
    if (const auto it = cache.constFind(name); it != cache.constEnd()) return *it;
    const QPixmap out = draw(name);
    cache.insert(name, out);
    return out;
}

} // namespace FMOfficialArt
