/*
 * Stacks a quote, a thin line and the reply text in one bubble. The two heights, each rounded up,
 * feed the bubble size, the row height and the drawing positions, so these sums have to change
 * together. Painting and text selection both take the reply's place from replyRect, which keeps
 * the selectable area on the drawn text.
 */
#include "ui/chat/FMReplyCell.h"

#include "ui/kit/FMTheme.h"

#include <QPainter>

#include <cmath>

namespace {
// Must use the font and width limit that the texts are drawn for, or the wrapped lines would no
// longer fit the measured height.
QSizeF quoteSize(const FMChatRowValue& v) {
    return FMBubbleText(v.quote, FMTheme::fontOfSize(15)).measure(JXBaseChatCell::kTextWidth);
}
QSizeF replySize(const FMChatRowValue& v) {
    return FMBubbleText(v.text, FMTheme::fontOfSize(15)).measure(JXBaseChatCell::kTextWidth);
}
} // namespace

int FMReplyCell::quoteHeight(const FMChatRowValue& v) { return int(std::ceil(quoteSize(v).height())); }
int FMReplyCell::replyHeight(const FMChatRowValue& v) { return int(std::ceil(replySize(v).height())); }

QSize FMReplyCell::bubbleSize(const FMChatRowValue& v) {
    // The wider text sets the width, with 10 spare and then 20 more for the sides. A quote 120.3
    // wide over a reply 80 wide gives 121 + 10 + 20 = 151.
    const int content = std::max(int(std::ceil(quoteSize(v).width())), int(std::ceil(replySize(v).width()))) + 10;
    return {content + 20, quoteHeight(v) + replyHeight(v) + 30};
}

int FMReplyCell::rowHeight(const FMChatRowValue& v) {
    const int top = v.isGroup && !v.isMySend ? 25 : 10;
    // With Q 18 and M 36, an own message without a header takes 10 + 5 + 10 + 18 + 36 + 20 + 5 =
    // 104, while its bubble is 84 high.
    return top + (v.showTime ? 45 : 5) + 10 + quoteHeight(v) + replyHeight(v) + 20 + 5;
}

int FMReplyCell::heightForWidth(const QModelIndex& index, int) const { return rowHeight(valueOf(index)); }

JXChatCellLayout FMReplyCell::layout(const FMChatRowValue& v, const QRect& content) const {
    return layoutFor(v, content, bubbleSize(v));
}

namespace {
QRectF replyRect(const FMChatRowValue& v, const QRect& bubble) {
    // The same position as lineY in paintContent. From the top: 10, Q, 5, the line of 1, 4, M and
    // 10, which adds up to the bubble's Q + M + 30.
    const int lineY = bubble.top() + 10 + FMReplyCell::quoteHeight(v) + 5;
    return QRectF(bubble.left() + 5, lineY + 1 + 4, bubble.width() - 10, FMReplyCell::replyHeight(v));
}
} // namespace

JXChatSelectableText FMReplyCell::selectableText(const FMChatRowValue& v, const QRect& content) const {
    // A message burning for this user or shown as a placeholder offers no text to select.
    if (v.burningForMe || v.isPlaceholder) return {};
    return {replyRect(v, layout(v, content).bubble), v.text, FMTheme::fontOfSize(15), v.links};
}

void FMReplyCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                               const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    const JXChatCellLayout l = layout(v, content);
    paintFrame(p, v, l);
    const int q = quoteHeight(v);
    const QRectF quote(l.bubble.left() + 5, l.bubble.top() + 10, l.bubble.width() - 10, q);
    FMBubbleText(v.quote, FMTheme::fontOfSize(15)).draw(p, quote, FMTheme::color(FMTheme::Color::QuoteText));
    // QRectF::bottom() is top plus height, unlike QRect's, so no + 1 is needed here.
    const int lineY = int(quote.bottom()) + 5;
    p->fillRect(QRect(l.bubble.left() + 10, lineY, l.bubble.width() - 20, 1),
                FMTheme::color(v.isMySend ? FMTheme::Color::OwnQuoteLine : FMTheme::Color::OtherQuoteLine));
    const QColor color = FMTheme::color(v.isPlaceholder ? FMTheme::Color::BurnPlaceholder : FMTheme::Color::BubbleText);
    // A placeholder is drawn without links, so the message's link ranges are not applied to it.
    FMBubbleText(v.text, FMTheme::fontOfSize(15), v.isPlaceholder ? QList<FMTextLink>() : v.links)
        .draw(p, replyRect(v, l.bubble), color, selectionOf(v), pressedLinkOf(v));
}
