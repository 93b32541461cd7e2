/*
 * Measures and paints a group notice as a card whose height follows its text. textHeight is the
 * base of everything: the bubble size, the row height and the position of the separator all add
 * fixed distances to it. Measuring and painting go through the same layOut with the same font, so
 * the lines drawn are the lines that were counted. A change to a distance in paintContent has to
 * be matched in kFixedPart and checkRect.
 */
#include "ui/chat/FMNoticeCell.h"

#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace {
QFont textFont() { return FMTheme::fontOfSize(14); }

// Lays the notice text out in lines of 250 points; answers the height.
qreal layOut(QTextLayout& layout) {
    QTextOption option;
    // Breaks at word boundaries where it can and inside a word where it must, so a long unbroken
    // string cannot run out of the card.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    // createLine gives an invalid line once the text is used up, which ends the loop. The width
    // has to be set before the height is read, because it decides what the line holds.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(FMNoticeCell::kTextWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}
} // namespace

int FMNoticeCell::textHeight(const QString& text) {
    // An empty text still takes its one line.
    if (text.isEmpty()) return int(std::ceil(QFontMetricsF(textFont()).height()));
    QTextLayout layout(text, textFont());
    return int(std::ceil(layOut(layout)));
}

QSize FMNoticeCell::bubbleSize(const FMChatRowValue& v) { return {kWidth, textHeight(v.text) + kFixedPart}; }

// The width plays no part, since the text always wraps at kTextWidth. Text 34 high in another
// member's message with a time header gives 34 + 73 + 40 + 25 + 20 = 192.
int FMNoticeCell::rowHeight(const FMChatRowValue& v) {
    const int top = v.isGroup && !v.isMySend ? 25 : 10;
    return textHeight(v.text) + kFixedPart + (v.showTime ? kHeaderHeight : 0) + top + 20;
}

int FMNoticeCell::heightForWidth(const QModelIndex& index, int) const { return rowHeight(valueOf(index)); }

QRect FMNoticeCell::checkRect(const QRect& bubble) {
    // QRect::bottom() is the last row inside, hence the + 1. With text 34 high the bubble is 107
    // high and the link takes 85 to 100, 5 below the separator at 79 and 7 above the lower edge.
    return {bubble.left() + 10, bubble.bottom() + 1 - 7 - 15, bubble.width() - 20, 15};
}

JXChatCellLayout FMNoticeCell::layout(const FMChatRowValue& v, const QRect& content) const {
    return layoutFor(v, content, bubbleSize(v));
}

void FMNoticeCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                                const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    const JXChatCellLayout l = layout(v, content);
    paintFrame(p, v, l);
    QPainterPath card;
    card.addRoundedRect(l.bubble, 5, 5);
    p->fillPath(card, FMTheme::color(FMTheme::Color::OtherBubble));
    const QRect icon(l.bubble.left() + 10, l.bubble.top() + 10, 15, 15);
    const QPixmap image = FMKit::namedImage(QStringLiteral("icon_notice_blue"));
    if (!image.isNull()) {
        p->drawPixmap(icon, image);
    } else {
        // A small speaker in the accent colour.
        p->setPen(Qt::NoPen);
        p->setBrush(FMTheme::color(FMTheme::Color::Accent));
        p->drawRoundedRect(icon.adjusted(1, 4, -9, -4), 1, 1);
        p->drawPolygon(QPolygon({QPoint(icon.left() + 5, icon.top() + 5), QPoint(icon.left() + 11, icon.top() + 1),
                                 QPoint(icon.left() + 11, icon.bottom()), QPoint(icon.left() + 5, icon.bottom() - 4)}));
    }
    // Starts 30 from the card's left edge, past the icon, and is 225 wide in a card of 270, which
    // leaves 15 free on the right.
    FMRowPaint::elidedText(p, QRect(icon.right() + 6, icon.top() - 2, l.bubble.width() - 45, 19),
                           FMKit::localized(QStringLiteral("群内公告")), FMTheme::fontOfSize(13),
                           FMTheme::color(FMTheme::Color::NoticeText));
    // Taken from textHeight rather than from layOut's result below, so the separator uses the very
    // number that bubbleSize used, also for an empty text.
    const int h = textHeight(v.text);
    QTextLayout text(v.text, textFont());
    layOut(text);
    p->setPen(FMTheme::color(FMTheme::Color::BubbleText));
    text.draw(p, QPointF(l.bubble.left() + 10, l.bubble.top() + 35));
    p->fillRect(QRect(l.bubble.left(), l.bubble.top() + 35 + h + 10, l.bubble.width(), 1),
                QColor::fromRgbF(0.95, 0.95, 0.95));
    FMRowPaint::elidedText(p, checkRect(l.bubble), v.caption, FMTheme::fontOfSize(13),
                           v.inactive ? QColor(136, 136, 136) : FMTheme::color(FMTheme::Color::NoticeText),
                           Qt::AlignHCenter);
}
