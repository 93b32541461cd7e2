/*
 * Builds the widgets and pictures that cards and pages are put together from, with colours and
 * fonts taken from FMTheme. The factory functions return new widgets without a parent, so the
 * caller has to place them in a layout or give them a parent that will own them. image() answers
 * shipped artwork first and otherwise draws the picture once and keeps it in a cache.
 */
#include "ui/kit/FMCardParts.h"

#include "ui/kit/FMKit.h"

#include "ui/kit/FMImageView.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace FMCardParts {

void FilledButton::paintEvent(QPaintEvent* e) {
    {
        // The painter lives in its own block so that it has ended before FMButton::paintEvent()
        // opens another one on the same widget for the focus ring; two painters may not be active
        // on one widget.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(border.isValid() ? QPen(border, 1) : QPen(Qt::NoPen));
        p.setBrush(fill.isValid() ? fill : Qt::transparent);
        // The inset of 0.5 puts the middle of the 1-wide border line on the pixel centres, so the
        // whole line lies inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    FMButton::paintEvent(e);
}

FMLabel* label(const QString& text, FMTheme::Font font, FMTheme::Color color, bool bold) {
    auto* l = new FMLabel(text);
    l->setFont(FMTheme::font(font, bold));
    l->setTextColor(FMTheme::color(color));
    return l;
}

QFrame* line(bool vertical) {
    auto* f = new QFrame;
    f->setFrameShape(QFrame::NoFrame);
    // The line is the widget's own background: the frame draws nothing, and Qt fills the area with
    // the palette's Window colour set below.
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, FMTheme::color(FMTheme::Color::Separator));
    f->setPalette(p);
    // Only the thickness is fixed; the length is left to the layout.
    if (vertical) f->setFixedWidth(1);
    else f->setFixedHeight(1);
    return f;
}

FMButton* accentButton(const QString& text, int minWidth, int height) {
    auto* b = new FilledButton;
    b->setText(text);
    b->setTextColor(FMTheme::color(FMTheme::Color::OnShade));
    // Fill, border and radius are plain fields that trigger no repaint, so they are set here
    // before the button is shown.
    b->fill = FMTheme::color(FMTheme::Color::Accent);
    b->radius = 5;
    b->setContentInsets(QMarginsF(20, 0, 20, 0));
    // The insets of 20 on each side count towards the wanted width: a text 28 wide asks for 68 and
    // gets the default minimum of 80, while one 60 wide asks for 100.
    b->setMinimumWidth(minWidth);
    b->setFixedHeight(height);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

FMButton* plainButton(const QString& text, int minWidth, int height) {
    auto* b = new FilledButton;
    b->setText(text);
    b->setTextColor(FMTheme::color(FMTheme::Color::SecondaryText));
    b->fill = FMTheme::color(FMTheme::Color::Background);
    // FilledButton draws an outline only when this colour is valid, which is why the accent button
    // has none.
    b->border = FMTheme::color(FMTheme::Color::Border);
    b->radius = 3;
    b->setContentInsets(QMarginsF(20, 0, 20, 0));
    b->setMinimumWidth(minWidth);
    b->setFixedHeight(height);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

namespace {

// Drawn on a 40 x 40 logical square at the application's pixel ratio.
QPixmap drawn(const std::function<void(QPainter&)>& paint) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // At a ratio of 1.5 the pixmap has 60 x 60 real pixels; with the ratio set on it, the painter
    // still works in 40 x 40 coordinates.
    QPixmap pixmap(QSize(40, 40) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return pixmap;
}

QPen stroke(const QColor& c, qreal width = 3) { return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

} // namespace

QPixmap image(const QString& name) {
    // Shipped artwork wins over a drawing and is not put into the cache here.
    if (QPixmap shipped = FMKit::namedImage(name); !shipped.isNull()) return shipped;
    static QHash<QString, QPixmap> cache;
    if (const auto it = cache.constFind(name); it != cache.constEnd()) return *it;
    const QColor ink = FMTheme::color(FMTheme::Color::SecondaryText);
    const QColor accent = FMTheme::color(FMTheme::Color::Accent);
    QPixmap out;
    if (name == QLatin1String("icon_user_panel_add")) {
        out = drawn([&](QPainter& p) {
            p.setPen(stroke(ink));
            p.drawEllipse(QRectF(9, 5, 14, 14));
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
            // this is the upper half of the ellipse: the shoulders under the head.
            p.drawArc(QRectF(3, 21, 26, 22), 0, 180 * 16);
            p.drawLine(QPointF(31, 10), QPointF(31, 22));
            p.drawLine(QPointF(25, 16), QPointF(37, 16));
        });
    } else if (name == QLatin1String("icon_user_panel_chat")) {
        out = drawn([&](QPainter& p) {
            p.setPen(stroke(ink));
            QPainterPath bubble;
            bubble.addRoundedRect(QRectF(4, 6, 32, 22), 7, 7);
            p.drawPath(bubble);
            // The tail starts and ends on the bubble's lower edge, at y = 6 + 22 = 28.
            p.drawPolyline(QPolygonF({QPointF(12, 28), QPointF(10, 36), QPointF(19, 28)}));
        });
    } else if (name == QLatin1String("icon_user_panel_share")) {
        out = drawn([&](QPainter& p) {
            p.setPen(stroke(ink));
            p.drawPolyline(QPolygonF({QPointF(14, 14), QPointF(6, 14), QPointF(6, 35), QPointF(30, 35), QPointF(30, 26)}));
            p.drawLine(QPointF(16, 24), QPointF(34, 6));
            p.drawPolyline(QPolygonF({QPointF(23, 6), QPointF(34, 6), QPointF(34, 17)}));
        });
    } else if (name == QLatin1String("icon_user_panel_qrcode")) {
        out = drawn([&](QPainter& p) {
            p.setPen(stroke(ink, 2.5));
            for (const QPointF at : {QPointF(5, 5), QPointF(23, 5), QPointF(5, 23)}) p.drawRect(QRectF(at, QSizeF(12, 12)));
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            // The first three dots sit inside the three frames, such as the one at (9, 9) in the
            // frame at (5, 5); the other four fill the lower right quarter.
            for (const QPointF at : {QPointF(9, 9), QPointF(27, 9), QPointF(9, 27), QPointF(23, 23), QPointF(31, 31),
                                     QPointF(31, 23), QPointF(23, 31)})
                p.drawRect(QRectF(at, QSizeF(5, 5)));
        });
    } else if (name == QLatin1String("icon_sex_men") || name == QLatin1String("icon_sex_women")) {
        // "women" also ends with "men", so the first test alone would give both names the same
        // mark.
        const bool men = name.endsWith(QLatin1String("men")) && !name.endsWith(QLatin1String("women"));
        const QColor tint = men ? accent : FMTheme::color(FMTheme::Color::Negative);
        out = drawn([&](QPainter& p) {
            p.setPen(stroke(tint, 4));
            if (men) {
                p.drawEllipse(QRectF(5, 13, 20, 20));
                p.drawLine(QPointF(22, 16), QPointF(34, 5));
                p.drawPolyline(QPolygonF({QPointF(24, 5), QPointF(34, 5), QPointF(34, 15)}));
            } else {
                p.drawEllipse(QRectF(10, 3, 20, 20));
                p.drawLine(QPointF(20, 23), QPointF(20, 37));
                p.drawLine(QPointF(13, 31), QPointF(27, 31));
            }
        });
    } else if (name == QLatin1String("icon_button_edit")) {
        out = drawn([&](QPainter& p) {
            p.setPen(stroke(ink));
            p.drawPolygon(QPolygonF({QPointF(8, 32), QPointF(10, 24), QPointF(27, 7), QPointF(33, 13), QPointF(16, 30)}));
            p.drawLine(QPointF(23, 11), QPointF(29, 17));
        });
    } else if (name == QLatin1String("icon_button_delete")) {
        out = drawn([&](QPainter& p) {
            p.setPen(stroke(ink));
            p.drawLine(QPointF(7, 11), QPointF(33, 11));
            p.drawPolyline(QPolygonF({QPointF(15, 11), QPointF(16, 6), QPointF(24, 6), QPointF(25, 11)}));
            p.drawPolyline(QPolygonF({QPointF(10, 11), QPointF(12, 35), QPointF(28, 35), QPointF(30, 11)}));
            p.drawLine(QPointF(17, 17), QPointF(17, 29));
            p.drawLine(QPointF(23, 17), QPointF(23, 29));
        });
    } else if (name == QLatin1String("friend_list_tag_del")) {
        out = drawn([&](QPainter& p) {
            p.setPen(stroke(ink));
            p.drawLine(QPointF(10, 10), QPointF(30, 30));
            p.drawLine(QPointF(30, 10), QPointF(10, 30));
        });
    }
    // A name without a drawing is stored as a null pixmap, so callers must expect one, and the
    // next request for it ends at the cache lookup.
    cache.insert(name, out);
    return out;
}

// The returned struct only points at the parts. The widgets get their parent once the caller
// installs `layout` on a widget or adds it to a layout that is installed; the texts and pictures
// start empty for the caller to fill in.
PersonHeader personHeader(const QFont& nickFont, FMTheme::Font lineFont, int lineGap, int avatarSide) {
    PersonHeader h;
    h.layout = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    auto* nameRow = new QHBoxLayout;
    h.nick = label({}, FMTheme::Font::Large, FMTheme::Color::Text);
    // Replaces the Large font that label() has just set, as the caller brings a complete QFont.
    h.nick->setFont(nickFont);
    h.sex = new FMImageView;
    h.sex->setFixedSize(15, 15);
    nameRow->addWidget(h.nick);
    nameRow->addSpacing(5);
    nameRow->addWidget(h.sex);
    // Takes up the spare width, so the sex mark stays right beside a short nickname.
    nameRow->addStretch(1);
    h.line = label({}, lineFont, FMTheme::Color::SecondaryText);
    names->addLayout(nameRow);
    names->addSpacing(lineGap);
    names->addWidget(h.line);
    // Keeps both lines at the top when the avatar is taller than they are.
    names->addStretch(1);
    h.avatar = new ProfilePhotoView;
    h.avatar->setFixedSize(avatarSide, avatarSide);
    h.avatar->setCornerRadius(avatarSide / 2.0); // a round avatar, no square backdrop
    h.layout->addLayout(names, 1);
    h.layout->addWidget(h.avatar, 0, Qt::AlignTop);
    return h;
}

void setPlain(FMLabel* label, const QString& text) {
    // With the format fixed first, a text such as "<b>hi</b>" is shown as typed and not read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

} // namespace FMCardParts
