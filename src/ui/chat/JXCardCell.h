#pragma once

#include "ui/chat/JXBaseChatCell.h"

// The rows drawn as a 250 x 100 card inside the bubble: an avatar or a
// cover, a title, a thin line and a footer (cards, links, invitations, key
// requests). Own and others' rows are 140 high (180 with a header), others'
// group rows 15 more.
class JXCardShapedCell : public JXBaseChatCell {
public:
    static constexpr int kCardWidth = 250;
    static constexpr int kCardHeight = 100;

    QSize naturalSize() const override { return {630, 140}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;
    static int rowHeight(const FMChatRowValue& v);
    JXChatCellLayout layout(const FMChatRowValue& v, const QRect& content) const override;

protected:
    // The card's white ground over the frame's bubble.
    static void paintWhiteCard(QPainter* p, const QRect& bubble);
    // The line across the card at `y` and the footer below it, from `left`.
    static void paintFooter(QPainter* p, const QRect& bubble, int y, int left, const QString& text,
                            const QColor& line);
    // Text wrapped between words (inside a word only when it is longer than
    // the line), at most `lines` lines, clipped to `rect`.
    static void paintWrapped(QPainter* p, const QRect& rect, const QString& text, const QFont& font,
                             const QColor& color, int lines, Qt::Alignment vertical);
};

// User cards (type 8) and creator-account cards (type 11): round avatar,
// name, and the caption below the line.
class JXCardCell : public JXCardShapedCell {
public:
    // Parts inside the card, relative to the bubble.
    static QRect avatarRect(const QRect& bubble) { return {bubble.left() + 15, bubble.top() + 15, 50, 50}; }
    static QRect nameRect(const QRect& bubble) { return {bubble.left() + 75, bubble.top() + 15, 165, 50}; }

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
};
