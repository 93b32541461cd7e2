/*
 * Paints a single line of notice text, with the time above it when the row shows one. The shared
 * layout is asked for with an empty bubble, as only its time header is used.
 */
#include "ui/chat/FMRedPacketCell.h"

#include "ui/kit/FMTheme.h"

#include <QPainter>

int FMRedPacketCell::heightForWidth(const QModelIndex& index, int) const { return rowHeight(valueOf(index)); }

void FMRedPacketCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                                   const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    const JXChatCellLayout l = layoutFor(v, content, QSize());
    if (!l.timeHeader.isNull()) {
        p->setFont(FMTheme::fontOfSize(13));
        p->setPen(FMTheme::color(FMTheme::Color::NoticeText));
        p->drawText(l.timeHeader.adjusted(-20, 0, 20, 0), Qt::AlignCenter, v.timeText);
    }
    // The text takes what the header leaves: 70 - 40 = 30 high, the same as a row without a
    // header.
    const QRect line = content.adjusted(0, v.showTime ? kHeaderHeight : 0, 0, 0);
    FMRowPaint::elidedText(p, line, v.text, FMTheme::fontOfSize(14), FMTheme::color(FMTheme::Color::NoticeText),
                           Qt::AlignHCenter);
}
