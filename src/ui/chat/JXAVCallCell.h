#pragma once

#include "ui/chat/JXBaseChatCell.h"

// Call and meeting records (types 103, 104, 113, 114, 115, 120, 143, 144,
// 145): the stored display line beside an icon telling a voice call, a
// video call or a screen sharing; own rows text first, others' icon first.
class JXAVCallCell : public JXBaseChatCell {
public:
    static constexpr int kIconSide = 20;
    QSize naturalSize() const override { return {630, 55}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;

    // The text's one-line size (0 x 0 without text).
    static QSize textSize(const QString& text);
    // Bubble: w + 45 by h + 20.
    static QSize bubbleSize(const FMChatRowValue& v);
    // Row: 55, 95 with a header, whatever the text.
    static int rowHeight(const FMChatRowValue& v) { return v.showTime ? 95 : 55; }
    static QRect iconRect(const FMChatRowValue& v, const QRect& bubble);
    static QRect textRect(const FMChatRowValue& v, const QRect& bubble);
    JXChatCellLayout layout(const FMChatRowValue& v, const QRect& content) const override;

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
};
