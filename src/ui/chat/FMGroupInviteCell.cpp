/*
 * Paints the invitation card and, through the subclass, the key-request card from the row's
 * values: frame, card, avatar, title, footer. The order matters, since the white card would cover
 * what was drawn before it; whiteCard() is the one step a subclass switches.
 */
#include "ui/chat/FMGroupInviteCell.h"

#include "ui/kit/FMTheme.h"

#include <QPainter>

void FMGroupInviteCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                                     const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    const JXChatCellLayout l = layout(v, content);
    paintFrame(p, v, l);
    if (whiteCard()) paintWhiteCard(p, l.bubble);
    const QRect avatar = avatarRect(l.bubble);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor::fromRgbF(0.95, 0.95, 0.95));
    // The grey disc stays visible when the row has no image id.
    p->drawEllipse(avatar);
    if (!v.imageId.isEmpty()) FMRowPaint::avatar(p, avatar, v.imageId, v.imageIsGroup, avatar.width() / 2.0);
    paintWrapped(p, titleRect(l.bubble), v.title, FMTheme::fontOfSize(14), FMTheme::color(FMTheme::Color::BubbleText), 3,
                 Qt::AlignTop);
    paintFooter(p, l.bubble, l.bubble.top() + 70, 10, v.caption, QColor::fromRgbF(0.95, 0.95, 0.95));
}
