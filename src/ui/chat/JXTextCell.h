#pragma once

#include "ui/chat/JXBaseChatCell.h"

// Text messages (types 1, 29, 980): the text in a bubble 30 points wider
// and 20 points taller than the text laid out in 350 points; a received
// burn message shows its placeholder until read, then the countdown.
class JXTextCell : public JXBaseChatCell {
public:
    QSize naturalSize() const override { return {630, 60}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;

    // The text's measured size in the 350-point width.
    static QSizeF textSize(const FMChatRowValue& v);
    // Bubble: ceil(w) + 30 by ceil(h) + 20.
    static QSize bubbleSize(const FMChatRowValue& v);
    // Row: ceil(h) + 40, + 15 for others' group messages, + 40 with a header.
    static int rowHeight(const FMChatRowValue& v);
    JXChatCellLayout layout(const FMChatRowValue& v, const QRect& content) const override;
    JXChatSelectableText selectableText(const FMChatRowValue& v, const QRect& content) const override;

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
};
