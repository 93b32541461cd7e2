/*
 * Places the wave sign, the length text and the unread dot around a bubble whose size comes from
 * FMMediaRows. The sides are swapped between own and received messages, and waveRect and textRect
 * have to agree on that. While painting, the cell asks the shared media object in context which
 * frame to show and which message is playing, so it holds no playback state itself.
 */
#include "ui/chat/FMVoiceCell.h"

#include "presentation/FMMediaRows.h"
#include "ui/chat/FMMediaCellPaint.h"
#include "ui/kit/FMTheme.h"

#include <QPainter>
#include <QPainterPath>

int FMVoiceCell::heightForWidth(const QModelIndex& index, int) const { return FMMediaRows::voiceRowHeight(valueOf(index)); }

JXChatCellLayout FMVoiceCell::layout(const FMChatRowValue& v, const QRect& content) const {
    return layoutFor(v, content, {FMMediaRows::voiceBubbleWidth(v.timeLen), FMMediaRows::kVoiceBubbleHeight});
}

QRect FMVoiceCell::waveRect(const FMChatRowValue& v, const QRect& bubble) {
    // In a bubble 37 high the centre is row 18, so the sign covers 9 to 29.
    const int top = bubble.center().y() - 9;
    return v.isMySend ? QRect(bubble.right() + 1 - 10 - 20, top, 20, 20) : QRect(bubble.left() + 10, top, 20, 20);
}

QRect FMVoiceCell::textRect(const FMChatRowValue& v, const QRect& bubble) {
    // The 50 taken off are the outer margin of 10 and the sign's 20 with 10 on each side. In a
    // bubble 100 wide an own text spans 10 to 60 and the sign 70 to 90; a received one has the
    // sign at 10 to 30 and the text at 40 to 90.
    return v.isMySend ? QRect(bubble.left() + 10, bubble.top(), bubble.width() - 50, bubble.height())
                      : QRect(bubble.left() + 40, bubble.top(), bubble.width() - 50, bubble.height());
}

QRect FMVoiceCell::unreadDot(const FMChatRowValue& v, const QRect& bubble) {
    if (v.isMySend || v.isRead) return {};
    // 2 points right of the bubble, centred on its height.
    return QRect(bubble.right() + 1 + 2, bubble.center().y() - 4, 8, 8);
}

void FMVoiceCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                               const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    const JXChatCellLayout l = layout(v, content);
    paintFrame(p, v, l);
    // Without a context or media object the sign shows frame 3, its resting look.
    const int frame = context && context->media ? context->media->waveFrame(v.key) : 3;
    FMMediaCellPaint::wave(p, waveRect(v, l.bubble), frame, v.isMySend);
    p->setPen(QColor(40, 40, 40));
    p->setFont(FMTheme::fontOfSize(13));
    p->drawText(textRect(v, l.bubble), (v.isMySend ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                FMMediaRows::voiceText(v.timeLen));
    // The dot goes as soon as the message plays (it is read once played to the end).
    const bool playing = context && context->media && context->media->playing() == v.key;
    const QRect dot = playing ? QRect() : unreadDot(v, l.bubble);
    if (!dot.isNull()) {
        p->setPen(Qt::NoPen);
        p->setBrush(FMTheme::color(FMTheme::Color::Negative));
        p->drawEllipse(dot);
    }
}
