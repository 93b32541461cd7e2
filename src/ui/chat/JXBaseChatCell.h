#pragma once

#include "presentation/FMChatMediaState.h"
#include "presentation/FMChatRows.h"
#include "ui/chat/FMBubbleText.h"
#include "ui/kit/FMItemDelegate.h"

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSizeF>

#include <functional>
#include <memory>

class QPainter;

// What a chat row is drawn and hit-tested with, set by the chat screen on
// each of its row kinds: the multi-select ticks and the seconds left of a
// read burn message. Reading it has no effect.
struct JXChatCellContext {
    std::function<bool(int row)> isSelected;
    std::function<int(const FMMessageKey& message)> burnSecondsLeft;
    // The media rows' transfers and voice playback (none: rows at rest).
    QPointer<FMChatMediaState> media;
    // The selected part of one message's text (none: an empty key).
    FMMessageKey selectedMessage;
    FMBubbleText::Range selectedRange;
    // The link of that text a press holds (-1: none), drawn grey.
    int pressedLink = -1;
};

// The selectable text of a row: where it is drawn (in the list's viewport),
// what and how. No rectangle: the row has none (other kinds, burn messages).
struct JXChatSelectableText {
    QRectF rect;
    QString text;
    QFont font;
    QList<FMTextLink> links;
    bool isNull() const { return rect.isEmpty() || text.isEmpty(); }
    FMBubbleText bubbleText() const { return FMBubbleText(text, font, links); }
};

// Where the parts of a bubble row lie, in the row's content rectangle
// (own messages on the right, others' on the left). Empty rectangles are
// parts the row does not show.
struct JXChatCellLayout {
    QRect timeHeader;
    QRect avatar;
    QRect nickname;
    QRect bubble;
    QRect failedMark;
    QRect sentMark;
    QRect burnIcon;
    QRect countdown;
    int height = 0;
};


// The base of the chat's bubble rows: the time header, the sender's avatar,
// the sender's name above others' group messages, the bubble, the
// delivery marks and the burn icon. A subclass sizes its bubble, answers
// the row height from the row value and paints the bubble's content; no
// height computation has an effect. As a kind of its own it is the empty
// row of the types without a cell.
class JXBaseChatCell : public FMTableCellKind {
public:
    // Layout constants, in points.
    static constexpr int kAvatarSide = 37;
    static constexpr int kAvatarInset = 10;
    static constexpr int kOthersBubbleLeft = 57;
    static constexpr int kHeaderHeight = 40;   // T
    static constexpr int kGroupNameHeight = 15; // G
    static constexpr int kTextWidth = 350;
    static constexpr int kLastRowExtra = 20;
    // The empty row's height: the smallest a row can be.
    static constexpr int kEmptyHeight = 1;

    std::shared_ptr<JXChatCellContext> context;

    QSize naturalSize() const override { return {630, kEmptyHeight}; }
    bool hasFixedHeight() const override { return true; }
    QString avatarId(const QModelIndex& index) const override;

    // The bubble's top: 10, or 25 for others' group messages; 40 more with a header.
    static int bubbleTop(const FMChatRowValue& v);
    // The row's parts for a bubble of `bubbleSize` in `content`.
    static JXChatCellLayout layoutFor(const FMChatRowValue& v, const QRect& content, const QSize& bubbleSize);
    // This kind's layout of a row (empty for the base).
    virtual JXChatCellLayout layout(const FMChatRowValue& v, const QRect& content) const;
    // The row's selectable text for its content rectangle (none here).
    virtual JXChatSelectableText selectableText(const FMChatRowValue& v, const QRect& content) const;

    static FMChatRowValue valueOf(const QModelIndex& index);
    // Registers the chat's row kinds (once per process).
    static void registerKinds();

    // Only rows of the kinds that can be chosen show a tick (and move right).
    bool editsRow(const QModelIndex& index) const override;

protected:
    bool isSelect(const QModelIndex& index) const override;
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
    // The common parts: header, avatar, name, bubble background, marks.
    void paintFrame(QPainter* painter, const FMChatRowValue& v, const JXChatCellLayout& l,
                    bool fillBubble = true) const;
    int secondsLeft(const FMChatRowValue& v) const;
    // The selected part of the row's text (empty when another row's).
    FMBubbleText::Range selectionOf(const FMChatRowValue& v) const;
    // The link of the row's text a press holds, -1 for none.
    int pressedLinkOf(const FMChatRowValue& v) const;
    static QFont messageFont();
};
