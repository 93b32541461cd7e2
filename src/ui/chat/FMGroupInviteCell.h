#pragma once

#include "ui/chat/JXCardCell.h"

// Group invitations (type 45): the group's avatar, "<inviter> invites you
// ..." and the footer "群聊邀请", on a white card for own rows too.
class FMGroupInviteCell : public JXCardShapedCell {
public:
    static QRect avatarRect(const QRect& bubble) { return {bubble.left() + 10, bubble.top() + 10, 50, 50}; }
    static QRect titleRect(const QRect& bubble) { return {bubble.left() + 70, bubble.top() + 10, 170, 50}; }

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
    // Key requests keep the bubble's own colour.
    virtual bool whiteCard() const { return true; }
};

// Chat-key requests (type 804): the same card with the request's fixed text
// and the footer "发送秘钥", in the bubble's own colour.
class FMGroupChatKeyCell : public FMGroupInviteCell {
protected:
    bool whiteCard() const override { return false; }
};
