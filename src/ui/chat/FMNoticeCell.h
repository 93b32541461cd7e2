#pragma once

#include "ui/chat/JXBaseChatCell.h"

// Group notices (type 905): a white card 270 wide with the icon and
// "群内公告", the notice text over as many lines as it needs (250 wide), a
// line and the centred link "查看", or "公告已删除" in a darker grey once the
// group's record no longer lists the notice.
class FMNoticeCell : public JXBaseChatCell {
public:
    static constexpr int kWidth = 270;
    static constexpr int kTextWidth = 250;
    static constexpr int kFixedPart = 73; // 35 + 10 + 5 + 15 + 8

    QSize naturalSize() const override { return {630, 120}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;

    // The text's height in 250 points, rounded up.
    static int textHeight(const QString& text);
    // Bubble: 270 by the text's height + 73.
    static QSize bubbleSize(const FMChatRowValue& v);
    // Row: text + 73, + 40 with a header, + the bubble's top offset (10, or
    // 25 for others' group rows), + 20.
    static int rowHeight(const FMChatRowValue& v);
    static QRect checkRect(const QRect& bubble);
    JXChatCellLayout layout(const FMChatRowValue& v, const QRect& content) const override;

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
};
