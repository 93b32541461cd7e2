#pragma once

#include "ui/chat/JXBaseChatCell.h"

// Image messages (type 2) and GIF stickers (type 5): the picture fills a
// bubble sized from the stored size (FMMediaRows::pictureSize); a received
// burn image is covered; while its file moves the picture is dimmed under a
// progress ring.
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
