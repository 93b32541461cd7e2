#pragma once

#include "ui/chat/JXCardCell.h"

// Shared links (type 82): the title (up to three lines) at the left, the
// square cover at the right, the line and the footer "链接". The cover is
// loaded by address; "Default_Gray" stands in until it comes (or when it
// fails, or there is none).
class FMLinkCell : public JXCardShapedCell {
public:
    static QRect titleRect(const QRect& bubble) { return {bubble.left() + 10, bubble.top() + 10, 170, 50}; }
    static QRect coverRect(const QRect& bubble) { return {bubble.left() + 190, bubble.top() + 10, 50, 50}; }

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
};
