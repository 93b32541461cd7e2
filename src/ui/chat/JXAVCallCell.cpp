/*
 * Shows a call record as a bubble with one line of text and an icon beside it. The text's measured
 * size sets the bubble, the text's place follows from the bubble, and the icon's place follows
 * from the text. Own records have the text first and the icon on the right; received ones have the
 * icon first. The distances in bubbleSize, textRect and iconRect depend on each other and have to
 * be changed together.
 */
#include "ui/chat/JXAVCallCell.h"

#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
QFont callFont() { return FMTheme::fontOfSize(14); }

// The icon drawn when no artwork of that name ships: a handset, a camera or a screen.
void drawIcon(QPainter* p, const QRect& r, const QString& name, const QColor& color) {
    // Artwork is preferred and is scaled to r in its own colours; the color argument affects only
    // the drawn signs.
    const QPixmap image = FMKit::namedImage(name);
    if (!image.isNull()) {
        p->drawPixmap(r, image);
        return;
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(Qt::NoBrush);
    const QRectF f(r);
    // Only the start of the name is compared, so variants with other endings share one sign. A
    // name matching neither prefix gets the screen.
    if (name.startsWith(QLatin1String("end_of_voice"))) {
        QPainterPath handset;
        handset.moveTo(f.left() + 3, f.top() + 11);
        handset.cubicTo(f.left() + 5, f.top() + 4, f.right() - 5, f.top() + 4, f.right() - 3, f.top() + 11);
        p->drawPath(handset);
        p->drawRoundedRect(QRectF(f.left() + 2, f.top() + 11, 5, 4), 1, 1);
        p->drawRoundedRect(QRectF(f.right() - 7, f.top() + 11, 5, 4), 1, 1);
    } else if (name.startsWith(QLatin1String("video_call"))) {
        p->drawRoundedRect(QRectF(f.left() + 2, f.top() + 6, 11, 9), 2, 2);
        p->drawPolygon(QPolygonF({QPointF(f.left() + 13, f.top() + 10), QPointF(f.right() - 2, f.top() + 6),
                                  QPointF(f.right() - 2, f.top() + 15)}));
    } else {
        p->drawRoundedRect(QRectF(f.left() + 2, f.top() + 4, f.width() - 4, 10), 1, 1);
        p->drawLine(QPointF(f.center().x(), f.top() + 14), QPointF(f.center().x(), f.top() + 17));
        p->drawLine(QPointF(f.left() + 6, f.top() + 17), QPointF(f.right() - 6, f.top() + 17));
    }
    p->restore();
}
} // namespace

QSize JXAVCallCell::textSize(const QString& text) {
    // An empty text takes no room at all, which leaves a bubble of 45 by 20 for the icon.
    if (text.isEmpty()) return {0, 0};
    const QFontMetricsF metrics(callFont());
    return {int(std::ceil(metrics.horizontalAdvance(text))), int(std::ceil(metrics.height()))};
}

QSize JXAVCallCell::bubbleSize(const FMChatRowValue& v) {
    const QSize text = textSize(v.text);
    // A text 60 by 17 gives a bubble of 105 by 37. The 20 in height are the 10 above the text, as
    // in textRect, and 10 below.
    return {text.width() + 45, text.height() + 20};
}

int JXAVCallCell::heightForWidth(const QModelIndex& index, int) const { return rowHeight(valueOf(index)); }

QRect JXAVCallCell::textRect(const FMChatRowValue& v, const QRect& bubble) {
    const QSize text = textSize(v.text);
    // A received record leaves room for the icon with 5 on each side before its text.
    const int left = v.isMySend ? 10 : 5 + kIconSide + 5;
    // The 5 extra in width give the text some slack over its measured advance.
    return {bubble.left() + left, bubble.top() + 10, text.width() + 5, text.height()};
}

QRect JXAVCallCell::iconRect(const FMChatRowValue& v, const QRect& bubble) {
    const QRect text = textRect(v, bubble);
    // QRect::right() is the last column inside, so + 1 gives the real edge. An own text 60 wide
    // spans 10 to 75 in the bubble, and the icon starts at 80.
    const int left = v.isMySend ? text.right() + 1 + 5 : bubble.left() + 5;
    // Centred on the text's middle, so the icon follows the text if its height or offset changes.
    return {left, text.center().y() - kIconSide / 2 + 1, kIconSide, kIconSide};
}

JXChatCellLayout JXAVCallCell::layout(const FMChatRowValue& v, const QRect& content) const {
    return layoutFor(v, content, bubbleSize(v));
}

void JXAVCallCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                                const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    const JXChatCellLayout l = layout(v, content);
    paintFrame(p, v, l);
    // Own records in the bubble text colour: white would vanish on the light own bubble.
    const QColor color = v.isMySend ? FMTheme::color(FMTheme::Color::BubbleText) : QColor(Qt::black);
    p->setFont(callFont());
    p->setPen(color);
    p->drawText(textRect(v, l.bubble), Qt::AlignLeft | Qt::AlignVCenter, v.text);
    // Drawn with the same bubble as the text, so both positions come from one layout. For own
    // records a drawn sign takes the accent colour, for received ones the text's black.
    drawIcon(p, iconRect(v, l.bubble), v.icon, v.isMySend ? FMTheme::color(FMTheme::Color::Accent) : color);
}
