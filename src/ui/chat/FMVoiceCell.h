#pragma once

#include "ui/chat/JXBaseChatCell.h"

// Voice messages (type 3): a bubble 37 high whose width grows with the
// length (FMMediaRows::voiceBubbleWidth), the length text and the wave sign
// (own: text left, wave right; others': the other way round), animated while
// the message plays; a received message not yet played has a red dot.
class FMVoiceCell : public JXBaseChatCell {
public:
    QSize naturalSize() const override { return {630, 55}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;
    JXChatCellLayout layout(const FMChatRowValue& v, const QRect& content) const override;
    // The wave sign (20 × 20) and the length text inside the bubble.
    static QRect waveRect(const FMChatRowValue& v, const QRect& bubble);
    static QRect textRect(const FMChatRowValue& v, const QRect& bubble);
    // The unread dot beside a received bubble (empty when read).
    static QRect unreadDot(const FMChatRowValue& v, const QRect& bubble);

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
};
