/*
 * Measures a message's text once for all uses: the bubble, the row height, the selectable area and
 * the painting build on the same font and width. A change to one of these sums must be carried to
 * the others, or text and bubble drift apart.
 */
#include "ui/chat/JXTextCell.h"

#include "ui/kit/FMTheme.h"

#include <QPainter>

#include <cmath>

QSizeF JXTextCell::textSize(const FMChatRowValue& v) { return FMBubbleText(v.text, messageFont()).measure(kTextWidth); }

QSize JXTextCell::bubbleSize(const FMChatRowValue& v) {
    const QSizeF text = textSize(v);
    // A text measuring 100.2 by 17 gets a bubble of 101 + 30 = 131 by 17 + 20 = 37.
    return {int(std::ceil(text.width())) + 30, int(std::ceil(text.height())) + 20};
}

int JXTextCell::rowHeight(const FMChatRowValue& v) {
    int height = int(std::ceil(textSize(v).height())) + 40;
    if (v.isGroup && !v.isMySend) height += kGroupNameHeight;
    if (v.showTime) height += kHeaderHeight;
    return height;
}

int JXTextCell::heightForWidth(const QModelIndex& index, int) const { return rowHeight(valueOf(index)); }

JXChatCellLayout JXTextCell::layout(const FMChatRowValue& v, const QRect& content) const {
    return layoutFor(v, content, bubbleSize(v));
}

JXChatSelectableText JXTextCell::selectableText(const FMChatRowValue& v, const QRect& content) const {
    // A received burn message is never selected (nor copied in part).
    if (v.burningForMe || v.isPlaceholder) return {};
    // The inset of 10 must stay equal to the one in paintContent, so that a selection falls on the
    // painted letters.
    return {QRectF(layout(v, content).bubble).adjusted(10, 10, -10, -10), v.text, messageFont(), v.links};
}

void JXTextCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                              const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    const JXChatCellLayout l = layout(v, content);
    paintFrame(p, v, l);
    const QColor color = FMTheme::color(v.isPlaceholder ? FMTheme::Color::BurnPlaceholder : FMTheme::Color::BubbleText);
    FMBubbleText(v.text, messageFont(), v.isPlaceholder ? QList<FMTextLink>() : v.links)
        .draw(p, QRectF(l.bubble).adjusted(10, 10, -10, -10), color, selectionOf(v), pressedLinkOf(v));
}
