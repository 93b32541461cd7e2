#pragma once

#include "ui/chat/JXBaseChatCell.h"

// Image messages (type 2): the picture fills a bubble sized from the stored
// size (FMMediaRows::pictureSize); a received burn image is covered; while
// its file moves the picture is dimmed under a progress ring.
class FMImageCell : public JXBaseChatCell {
public:
    QSize naturalSize() const override { return {630, 260}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;
    JXChatCellLayout layout(const FMChatRowValue& v, const QRect& content) const override;
    // The ring (50 × 50, centred on the bubble).
    static QRect ringRect(const QRect& bubble);
    // What the picture is read from: the own local file, else the address.
    static QString pictureSource(const FMChatRowValue& v);

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
};

// GIF stickers (type 5), laid out as pictures of 120 × 120: the frame of
// now of the sticker the row's text names, uncovered, without a ring. A
// name no sticker has shows nothing. The row is painted again, by its key,
// when the sticker's next frame is due (FMChatStickers::rowsDue).
class FMStickerCell : public FMImageCell {
protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
};
