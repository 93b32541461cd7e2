#pragma once

#include "ui/chat/JXBaseChatCell.h"

// Notice lines (type 10): one centred grey line, 25 points high, carrying
// its own time when a header is due.
class JXRemindCell : public JXBaseChatCell {
public:
    static constexpr int kHeight = 25;
    QSize naturalSize() const override { return {630, kHeight}; }
    bool hasFixedHeight() const override { return true; }
    QString avatarId(const QModelIndex&) const override { return {}; }

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
};
