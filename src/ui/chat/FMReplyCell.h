#pragma once

#include "ui/chat/JXBaseChatCell.h"

// Quoted replies (type 94): the quote "name:preview" in grey, a line, then
// the reply text, both laid out in 350 points.
class FMReplyCell : public JXBaseChatCell {
public:
    QSize naturalSize() const override { return {630, 80}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;

    // Q and M: the quote's and the reply's heights, rounded up.
    static int quoteHeight(const FMChatRowValue& v);
    static int replyHeight(const FMChatRowValue& v);
    // Bubble: the wider of quote and reply + 30 by Q + M + 30.
    static QSize bubbleSize(const FMChatRowValue& v);
    // Row: 10 (25 for others' group messages), + 45 with a header or 5
    // without, + 10 + Q + M + 20 + 5.
    static int rowHeight(const FMChatRowValue& v);
    JXChatCellLayout layout(const FMChatRowValue& v, const QRect& content) const override;
    // The reply text (the quote is not selected).
    JXChatSelectableText selectableText(const FMChatRowValue& v, const QRect& content) const override;

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
};
