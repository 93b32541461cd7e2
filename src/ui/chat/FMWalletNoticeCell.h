#pragma once

#include "presentation/FMSystemRows.h"
#include "ui/chat/JXBaseChatCell.h"

// Payment notices of the conversation "1100": the send time above a white
// card 360 wide whatever the chat's width, with the type's icon and the
// description, a caption over the amount and its currency, and three
// caption and value rows. Always 300 high (the chat's last row gets no
// extra space); every text keeps one line. Nothing in it acts on a click.
class FMWalletMsgCell : public JXBaseChatCell {
public:
    QSize naturalSize() const override { return {630, FMSystemRows::kWalletRowHeight}; }
    bool hasFixedHeight() const override { return true; }
    QString avatarId(const QModelIndex&) const override { return {}; }

    static QFont amountFont() { return boldOf(36); }
    static QFont coinFont() { return boldOf(16); }

    struct Parts {
        QRectF time, card, icon, description, caption, amount;
        QRectF tips[3], values[3];
    };
    static Parts partsOf(const FMSystemRows::WalletNotice& n, const QRect& content);
    // Nothing to click: the bubble is empty.
    JXChatCellLayout layout(const FMChatRowValue& v, const QRect& content) const override;

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;

private:
    static QFont boldOf(int size);
};
