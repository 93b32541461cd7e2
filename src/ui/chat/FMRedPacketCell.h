#pragma once

#include "ui/chat/JXBaseChatCell.h"

// Red-packet notices (types 28 and 83): one centred grey line below the
// time header; 70 points high with the header, 30 without.
class FMRedPacketCell : public JXBaseChatCell {
public:
    QSize naturalSize() const override { return {630, 30}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;
    QString avatarId(const QModelIndex&) const override { return {}; }
    static int rowHeight(const FMChatRowValue& v) { return v.showTime ? 70 : 30; }

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
};
