/*
 * Lays out and paints the newer chat rows. A row's value is turned into switches, and the switches
 * with a bubble size and row height give a layout in the content rectangle's coordinates. Painting
 * works from that layout, and the chat room tests clicks against it too, so a change of geometry
 * moves both together. Text rows measure their text first, and their row height and their bubble
 * come from the same measurement. The cells keep no state between calls: everything is worked out
 * again from the model's row value.
 */
#include "ui/altlayout/FMChatBaseCell.h"

#include "presentation/FMRowModel.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
FMChatRowValue valueOf(const QModelIndex& index) { return index.data(FMRowModel::RowValueRole).value<FMChatRowValue>(); }
QFont textFont() { return FMTheme::fontOfSize(15); }
} // namespace

// Row height and layout both start from these switches. If one of them decided the bands in
// another way, the bubble would no longer end at the row's bottom.
FMChatBaseCell::Switches FMChatBaseCell::switchesFor(const FMChatRowValue& v) {
    Switches s;
    s.isShowTime = v.showTime;
    s.isLeft = !v.isMySend;
    s.isShowNick = false;
    s.isShowHead = true;
    return s;
}

QString FMChatBaseCell::avatarId(const QModelIndex& index) const { return valueOf(index).fromUserId; }

// Worked example: an own message with text 100 x 18 and a time band, in a content rectangle 630
// wide at 0,0. The bubble asks for 110 x 38 and the row is 35 + 18 + 20 = 73 high. The bubble then
// starts at 630 - 57 - 110 = 463, runs from 35 down to 73, and the avatar sits at 583,45.
FMChatBaseCellLayout FMChatBaseCell::layoutFor(const Switches& s, const QRect& content, const QSize& bubbleSize,
                                               int rowHeight) {
    FMChatBaseCellLayout l;
    const int t = s.isShowTime ? kTimeHeight : 0;
    const int n = s.isShowNick ? kNickHeight : 0;
    const int x = s.isShowHead ? kBubbleInset : kBubbleInsetNoHead;
    if (t > 0) l.timeBand = QRect(content.left(), content.top(), content.width(), t);
    if (s.isShowHead) {
        // QRect::right() is the last column inside the rectangle, so 1 is added to get the true
        // edge.
        const int left = s.isLeft ? content.left() + kAvatarInset : content.right() + 1 - kAvatarInset - kAvatarSide;
        l.avatar = QRect(left, content.top() + t + 10, kAvatarSide, kAvatarSide);
    }
    if (n > 0) {
        const int width = content.width() / 2;
        const int left = s.isLeft ? content.left() + x : content.right() + 1 - x - width;
        l.nickname = QRect(left, content.top() + t, width, n);
    }
    // With no band above it, the bubble still keeps 10 free at the top.
    const int top = t + n < 1 ? 10 : t + n;
    // The bubble reaches the row's bottom, so the text's insets stay inside
    // the row whatever the bands above it.
    const int height = std::max(bubbleSize.height(), 30);
    // A given row height wins over the bubble's own height, which counts only when rowHeight is 0
    // or less. The bubble stays at least 1 high even when the bands are taller than the row.
    const int bottom = rowHeight > 0 ? std::max(top + 1, rowHeight) : top + height;
    const int width = std::max(bubbleSize.width(), 10);
    const int left = s.isLeft ? content.left() + x : content.right() + 1 - x - width;
    l.bubble = QRect(left, content.top() + top, width, bottom - top);
    l.height = rowHeight > 0 ? rowHeight : bottom;
    return l;
}

FMChatBaseCellLayout FMChatBaseCell::layout(const FMChatRowValue& v, const QRect& content) const {
    // An unset QSize is -1 x -1, so the bubble falls back to the minimum width of 10, and the row
    // height of 1 decides the rest.
    return layoutFor(switchesFor(v), content, QSize(), kEmptyHeight);
}

void FMChatBaseCell::paintContent(QPainter*, const QStyleOptionViewItem&, const QRect&, const QModelIndex&) const {}

void FMChatBaseCell::paintFrame(QPainter* p, const FMChatRowValue& v, const FMChatBaseCellLayout& l) const {
    p->setRenderHint(QPainter::Antialiasing);
    if (!l.timeBand.isNull() && !v.timeText.isEmpty()) {
        p->setFont(FMTheme::fontOfSize(13));
        p->setPen(FMTheme::color(FMTheme::Color::NoticeText));
        p->drawText(l.timeBand, Qt::AlignCenter, v.timeText);
    }
    // 18.5 is half of kAvatarSide, which makes the rounded square a circle; the two change
    // together.
    if (!l.avatar.isNull()) FMRowPaint::avatar(p, l.avatar, v.fromUserId, false, 18.5);
    QPainterPath bubble;
    bubble.addRoundedRect(l.bubble, 3, 3);
    p->fillPath(bubble, FMTheme::color(v.isMySend ? FMTheme::Color::Accent : FMTheme::Color::OtherBubble));
}

QSize FMTextCell::textSize(const FMChatRowValue& v) {
    // Rounded up, because a fraction cut off here would leave the row and the bubble too small for
    // the text.
    const QSizeF size = FMBubbleText(v.text, textFont()).measure(kTextWidth);
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

int FMTextCell::rowHeight(const FMChatRowValue& v) {
    const Switches s = switchesFor(v);
    return (s.isShowTime ? kTimeHeight : 0) + (s.isShowNick ? kNickHeight : 0) + textSize(v).height() + 20;
}

// The list's width plays no part: the text wraps at kTextWidth however wide the row is.
int FMTextCell::heightForWidth(const QModelIndex& index, int) const { return rowHeight(valueOf(index)); }

FMChatBaseCellLayout FMTextCell::layout(const FMChatRowValue& v, const QRect& content) const {
    const QSize text = textSize(v);
    FMChatBaseCellLayout l = layoutFor(switchesFor(v), content, QSize(text.width() + 10, text.height() + 20),
                                       rowHeight(v));
    // The text keeps 5 at the sides and sits in the middle of the bubble's height.
    const int gap = std::max(0, (l.bubble.height() - text.height()) / 2);
    // Without a time band the bubble starts at 10, so a text 18 high gives a row of 38 and a
    // bubble of 28; the gap is then 5, not 10. With the band the bubble is 38 high and the gap is
    // 10.
    l.text = QRect(l.bubble.left() + 5, l.bubble.top() + gap, text.width(), text.height());
    return l;
}

void FMTextCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                              const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    const FMChatBaseCellLayout l = layout(v, content);
    paintFrame(p, v, l);
    // White on the own bubble; others' white bubble takes the dark text.
    const QColor color = FMTheme::color(v.isMySend ? FMTheme::Color::OnShade : FMTheme::Color::BubbleText);
    // Text and font have to be the ones textSize measured, or the lines could break elsewhere and
    // miss the row's height.
    FMBubbleText(v.text, textFont()).draw(p, QRectF(l.text).adjusted(0, 0, 1, 1), color);
}

namespace FMChatBaseCells {
void registerKinds() {
    // The static's initialiser runs at the first call only, so each new chat room can call this
    // freely.
    static const bool once = [] {
        FM_ADD_ROW_KIND(FMChatBaseCell);
        FM_ADD_ROW_KIND(FMTextCell);
        return true;
    }();
    (void)once;
}
} // namespace FMChatBaseCells
