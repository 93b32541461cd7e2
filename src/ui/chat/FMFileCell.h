#pragma once

#include "ui/chat/JXBaseChatCell.h"

#include <QImage>

// File messages (types 9 and 401): a white card 250 × 70 with the file's
// name at the left (at most three lines, broken anywhere) and the icon of
// its extension at the right, dimmed under a 32-point ring while the file
// moves. A click counts only once the file is there (no ring).
class FMFileCell : public JXBaseChatCell {
public:
    QSize naturalSize() const override { return {630, 110}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;
    JXChatCellLayout layout(const FMChatRowValue& v, const QRect& content) const override;
    static QRect iconRect(const QRect& card);
    static QRect nameRect(const QRect& card);
    static QRect ringRect(const QRect& card);
    // Whether the row shows its ring (a click then does nothing).
    bool ringShows(const FMChatRowValue& v) const;

    // The card of a file about to be sent, as an image: the name's icon
    // (the extension argument is not used), a 1-point border, no ring.
    static QImage snapshot(const QString& fileName, const QString& fileExt, qreal devicePixelRatio = 1.0);

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;

private:
    static void paintCard(QPainter* p, const QRect& card, const QString& name, bool ring, double progress);
};
