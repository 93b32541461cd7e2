/*
 * Paints a row's text in the notice colour at size 13, centred and kept 10 points clear of the
 * left and right edges.
 */
#include "ui/chat/JXRemindCell.h"

#include "ui/kit/FMTheme.h"

#include <QPainter>

void JXRemindCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                                const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    FMRowPaint::elidedText(p, content.adjusted(10, 0, -10, 0), v.text, FMTheme::fontOfSize(13),
                           FMTheme::color(FMTheme::Color::NoticeText), Qt::AlignHCenter);
}
