#pragma once

#include "ui/chat/JXBaseChatCell.h"

// Video messages (type 6): the cover frame fills a bubble sized like an
// image's, with the play button, or the progress ring over a dimmed cover
// while the file moves. A received burn video is covered, and its play
// button stays above the cover so it can still be played.
class JXVideoCell : public JXBaseChatCell {
public:
    QSize naturalSize() const override { return {630, 260}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;
    JXChatCellLayout layout(const FMChatRowValue& v, const QRect& content) const override;
    // The play button and the ring share one place: 50 × 50 centred.
    static QRect playRect(const QRect& bubble);
    // Where the cover is read from: the own local file, else the address.
    static QString videoSource(const FMChatRowValue& v);

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
};
