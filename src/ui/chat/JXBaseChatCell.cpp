/*
 * Works out where the parts of a bubble row lie and paints the ones the row kinds share. A
 * subclass's layout() hands its bubble size to layoutFor(), which returns rectangles in the
 * content's coordinates, and paintFrame() draws the optional parts whose rectangles are not null,
 * so a part is hidden by clearing its rectangle. The chat screen hit-tests with the same layout,
 * which keeps presses and drawing in step. Selection, burn seconds and the held link are read from
 * the shared context, and without a context a row counts as unselected, with no countdown and no
 * held link.
 */
#include "ui/chat/JXBaseChatCell.h"

#include "presentation/FMEmojiFaces.h"
#include "presentation/FMRowModel.h"
#include "ui/chat/FMArticleCell.h"
#include "ui/chat/FMGroupInviteCell.h"
#include "ui/chat/FMLoginReminderCell.h"
#include "ui/chat/FMWalletNoticeCell.h"
#include "ui/chat/FMLinkCell.h"
#include "ui/chat/FMNoticeCell.h"
#include "ui/chat/FMFileCell.h"
#include "ui/chat/FMImageCell.h"
#include "ui/chat/FMRedPacketCell.h"
#include "ui/chat/FMVoiceCell.h"
#include "ui/chat/FMReplyCell.h"
#include "ui/chat/JXAVCallCell.h"
#include "ui/chat/JXCardCell.h"
#include "ui/chat/JXRemindCell.h"
#include "ui/chat/JXTextCell.h"
#include "ui/kit/FMRichText.h"
#include "ui/chat/JXVideoCell.h"
#include "ui/chat/JXVoiceCell.h"
#include "ui/kit/FMTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>
#include <optional>


QFont JXBaseChatCell::messageFont() { return FMTheme::fontOfSize(15); }

FMChatRowValue JXBaseChatCell::valueOf(const QModelIndex& index) {
    return index.data(FMRowModel::RowValueRole).value<FMChatRowValue>();
}

QString JXBaseChatCell::avatarId(const QModelIndex& index) const { return valueOf(index).fromUserId; }

// Both the context and its callback may be unset, as for a kind used outside a chat screen; the
// row then counts as not selected.
bool JXBaseChatCell::isSelect(const QModelIndex& index) const {
    return context && context->isSelected && context->isSelected(index.row());
}

bool JXBaseChatCell::editsRow(const QModelIndex& index) const {
    return isEdit && FMChatRows::showsTick(valueOf(index).type);
}

// -1 stands for no known countdown, and paintFrame() draws a number only above 0, so -1 and 0 both
// leave the icon alone.
int JXBaseChatCell::secondsLeft(const FMChatRowValue& v) const {
    return context && context->burnSecondsLeft ? context->burnSecondsLeft(v.key) : -1;
}

// For another member's group message under a time header this gives 10 + 15 + 40 = 65; the same
// message sent by oneself starts at 50, since own rows carry no name.
int JXBaseChatCell::bubbleTop(const FMChatRowValue& v) {
    const int top = v.isGroup && !v.isMySend ? 10 + kGroupNameHeight : 10;
    return v.showTime ? top + kHeaderHeight : top;
}

namespace {
// The burn icon keeps 15 points from a voice bubble (its unread dot sits
// between them), 10 from any other.
int burnGap(const FMChatRowValue& v) { return v.type == JXMessageTypeVoice ? 15 : 10; }
} // namespace

// Places the parts outwards from the avatar, then clears those the row's state rules out. With an
// own 250-wide bubble in a 630-wide content starting at 0, the avatar begins at 630 - 10 - 37 =
// 583 and the bubble at 583 - 10 - 250 = 323. Sizes are not checked here: a bubble wider than the
// room simply runs past the opposite edge.
JXChatCellLayout JXBaseChatCell::layoutFor(const FMChatRowValue& v, const QRect& content, const QSize& bubbleSize) {
    JXChatCellLayout l;
    const int t = v.showTime ? kHeaderHeight : 0;
    if (v.showTime) l.timeHeader = QRect(content.center().x() - 40, content.top() + 17, 80, 15);
    const int top = content.top() + bubbleTop(v);
    if (v.isMySend) {
        // QRect::right() is left + width - 1, so the + 1 restores the true edge; the same
        // correction recurs wherever right() or bottom() is used here.
        l.avatar = QRect(content.right() + 1 - kAvatarInset - kAvatarSide, content.top() + 10 + t, kAvatarSide, kAvatarSide);
        l.bubble = QRect(QPoint(l.avatar.left() - 10 - bubbleSize.width(), top), bubbleSize);
        const int middle = l.bubble.center().y();
        l.failedMark = QRect(l.bubble.left() - 10 - 20, middle - 10, 20, 20);
        l.sentMark = QRect(l.bubble.left() - 10 - 25, l.bubble.top() + 2, 25, 15);
        // Centred on the bubble, but clear of the sent mark.
        const int burnTop = std::max(middle - 7, l.sentMark.bottom() + 1 + 5);
        // A 35-point bubble at top 10 would centre the icon at 20, but the sent mark ends at 27,
        // so the icon starts at 32. The mark's rectangle must still be filled in at this point; it
        // is cleared further down.
        l.burnIcon = QRect(l.bubble.left() - burnGap(v) - 15, burnTop, 15, 15);
    } else {
        l.avatar = QRect(content.left() + kAvatarInset, content.top() + 10 + t, kAvatarSide, kAvatarSide);
        l.bubble = QRect(QPoint(content.left() + kOthersBubbleLeft, top), bubbleSize);
        const int middle = l.bubble.center().y();
        l.failedMark = QRect(l.bubble.right() + 1 + 10, middle - 10, 20, 20);
        l.burnIcon = QRect(l.bubble.right() + 1 + burnGap(v), middle - 7, 15, 15);
        if (v.isGroup) l.nickname = QRect(content.left() + 62, content.top() + 6 + t, 200, 20);
    }
    l.countdown = QRect(l.burnIcon.right() + 1 + 5, l.burnIcon.top(), 15, 15);
    // Marks by delivery state (one-to-one own messages only).
    if (!v.showsMarks || v.sendState >= 0) l.failedMark = QRect();
    // With marks shown, a negative state keeps the failed mark, 1 keeps the sent mark and other
    // values keep neither, so the two never appear together.
    if (!v.showsMarks || v.sendState != 1) l.sentMark = QRect();
    // The failed mark and the burn icon share the space beside the bubble, so a failed message
    // gives up its icon and countdown. This test relies on failedMark having been cleared already
    // for rows that did not fail.
    if (!v.isReadDel || !l.failedMark.isNull()) {
        l.burnIcon = QRect();
        l.countdown = QRect();
    }
    // Ten points stay free below the bubble: one 100 high at top 10 gives 120. The bubble alone
    // decides the height; avatar and marks do not stretch it.
    l.height = l.bubble.bottom() + 1 + 10 - content.top();
    return l;
}

JXChatCellLayout JXBaseChatCell::layout(const FMChatRowValue&, const QRect&) const { return {}; }

JXChatSelectableText JXBaseChatCell::selectableText(const FMChatRowValue&, const QRect&) const { return {}; }

// An empty key means that no message is selected, so a row whose own key is empty is turned away
// first; otherwise it would match that state and show a range.
FMBubbleText::Range JXBaseChatCell::selectionOf(const FMChatRowValue& v) const {
    if (!context || v.key.isEmpty() || context->selectedMessage != v.key) return {};
    return context->selectedRange;
}

int JXBaseChatCell::pressedLinkOf(const FMChatRowValue& v) const {
    if (!context || v.key.isEmpty() || context->selectedMessage != v.key) return -1;
    return context->pressedLink;
}

void JXBaseChatCell::paintContent(QPainter*, const QStyleOptionViewItem&, const QRect&, const QModelIndex&) const {}

void JXBaseChatCell::paintFrame(QPainter* p, const FMChatRowValue& v, const JXChatCellLayout& l,
                                bool fillBubble) const {
    p->setRenderHint(QPainter::Antialiasing);
    if (!l.timeHeader.isNull()) {
        p->setFont(FMTheme::fontOfSize(13));
        p->setPen(FMTheme::color(FMTheme::Color::NoticeText));
        // The header rectangle is 80 wide; 20 more on either side give longer time texts 120
        // points without moving their centre.
        p->drawText(l.timeHeader.adjusted(-20, 0, 20, 0), Qt::AlignCenter, v.timeText);
    }
    if (!l.avatar.isNull()) FMRowPaint::avatar(p, l.avatar, v.fromUserId, false, l.avatar.width() / 2.0, v.senderName);
    if (!l.nickname.isNull())
        FMRowPaint::elidedText(p, l.nickname, v.senderName, FMTheme::fontOfSize(12),
                               FMTheme::color(FMTheme::Color::SecondaryText));
    if (fillBubble) {
        QPainterPath bubble;
        bubble.addRoundedRect(l.bubble, 3, 3);
        p->fillPath(bubble, FMTheme::color(v.isMySend ? FMTheme::Color::OwnBubble : FMTheme::Color::OtherBubble));
    }
    if (!l.failedMark.isNull()) {
        p->setPen(Qt::NoPen);
        p->setBrush(FMTheme::color(FMTheme::Color::Negative));
        p->drawEllipse(l.failedMark);
        p->setPen(FMTheme::color(FMTheme::Color::OnShade));
        p->setFont(FMTheme::fontOfSize(14, true));
        p->drawText(l.failedMark, Qt::AlignCenter, QStringLiteral("!"));
    }
    if (!l.sentMark.isNull()) {
        p->setPen(FMTheme::color(v.isRead ? FMTheme::Color::Accent : FMTheme::Color::SecondaryText));
        p->setFont(FMTheme::fontOfSize(11));
        p->drawText(l.sentMark, Qt::AlignRight | Qt::AlignVCenter,
                    v.isRead ? QStringLiteral("✓✓") : QStringLiteral("✓"));
    }
    if (!l.burnIcon.isNull()) {
        p->setPen(Qt::NoPen);
        p->setBrush(FMTheme::color(FMTheme::Color::Negative));
        p->drawEllipse(l.burnIcon.adjusted(3, 1, -3, -1));
        const int left = secondsLeft(v);
        if (left > 0) {
            p->setPen(FMTheme::color(FMTheme::Color::Negative));
            p->setFont(FMTheme::fontOfSize(12));
            p->drawText(l.countdown, Qt::AlignCenter, QString::number(left));
        }
    }
}

// The registrations sit in the initializer of a function-local static, so they run at the first
// call and later calls do nothing. Each chat controller can therefore call this from its
// constructor.
void JXBaseChatCell::registerKinds() {
    // The cells the kind table (FMChatKinds) names, and the rows that are
    // not bubbles: articles, login reminders, payment notices.
    static const bool once = [] {
        FM_ADD_ROW_KIND(JXBaseChatCell);
        FM_ADD_ROW_KIND(JXTextCell);
        FM_ADD_ROW_KIND(FMReplyCell);
        FM_ADD_ROW_KIND(JXRemindCell);
        FM_ADD_ROW_KIND(FMRedPacketCell);
        FM_ADD_ROW_KIND(JXCardCell);
        FM_ADD_ROW_KIND(FMLinkCell);
        FM_ADD_ROW_KIND(FMGroupInviteCell);
        FM_ADD_ROW_KIND(FMGroupChatKeyCell);
        FM_ADD_ROW_KIND(FMNoticeCell);
        FM_ADD_ROW_KIND(JXAVCallCell);
        FM_ADD_ROW_KIND(FMImageCell);
        FM_ADD_ROW_KIND(FMStickerCell);
        FM_ADD_ROW_KIND(JXVideoCell);
        FM_ADD_ROW_KIND(FMVoiceCell);
        FM_ADD_ROW_KIND(JXVoiceCell);
        FM_ADD_ROW_KIND(FMFileCell);
        FM_ADD_ROW_KIND(FMTextImageSingleCell);
        FM_ADD_ROW_KIND(FMTextImageMultipleCell);
        FM_ADD_ROW_KIND(FMTextVideoCell);
        FM_ADD_ROW_KIND(FMLoginMsgCell);
        FM_ADD_ROW_KIND(FMWalletMsgCell);
        return true;
    }();
    (void)once;
}
