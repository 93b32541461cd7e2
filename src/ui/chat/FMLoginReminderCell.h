#pragma once

#include "presentation/FMSystemRows.h"
#include "ui/chat/JXBaseChatCell.h"

// Login reminders (types 981 and 982, from the service's account only): the
// send time in a white pill and under it a white card 410 wide with the
// title (bold 15, up to 2 lines), the sentence (14, up to 3 lines), the
// account, platform, method and time lines, a thin line and the warning.
// The platform line is closed for type 981. No avatar, marks, menu, tick or
// click action. The row's height depends on the title's and the sentence's
// lines only, so it is measured once per row.
class FMLoginMsgCell : public JXBaseChatCell {
public:
    static constexpr int kTextWidth = 380;

    QSize naturalSize() const override { return {630, 260}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;
    QString avatarId(const QModelIndex&) const override { return {}; }

    static QFont titleFont();
    static QFont descriptionFont();
    static QFont lineFont();
    // Height of `text` in `width`, at most `lines` lines (an empty text takes one).
    static qreal textHeight(const QString& text, const QFont& font, qreal width, int lines);
    // The row's height for a reminder of `type`.
    static int rowHeight(int type, const FMSystemRows::LoginReminder& r);

    struct Parts {
        QRectF pill, card, title, description;
        QRectF accountTips, account, platformTips, platform, methodTips, method, timeTips, time;
        QRectF separator, warning;
    };
    static Parts partsOf(const FMSystemRows::LoginReminder& r, const QRect& content);
    // The tips texts, through the interface language.
    static QString tipsText(int line);
    // Nothing to click: the bubble is empty.
    JXChatCellLayout layout(const FMChatRowValue& v, const QRect& content) const override;

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
};
