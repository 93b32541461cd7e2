#pragma once

#include "presentation/FMChatRows.h"
#include "ui/kit/FMItemDelegate.h"

#include <QRect>
#include <QSize>

// Where the parts of a newer bubble row lie, in the row's content rectangle.
struct FMChatBaseCellLayout {
    QRect timeBand;  // 35 high with the time header, else empty
    QRect avatar;    // 37 x 37, 10 in from the row's side
    QRect nickname;  // empty: every message turns the name band off
    QRect bubble;
    QRect text;      // the text inside the bubble
    int height = 0;
};

// The bubble base of the newer row design: a time band, the avatar, a name
// band and the bubble, placed by four switches (time, left side, name,
// avatar). Every message sets the time switch from its header, the side
// from its sender (others' messages at the left), and turns the name band
// off; the avatar always shows. As a kind of its own it is an empty row.
class FMChatBaseCell : public FMTableCellKind {
public:
    static constexpr int kTimeHeight = 35;   // T
    static constexpr int kNickHeight = 30;   // N
    static constexpr int kAvatarSide = 37;
    static constexpr int kAvatarInset = 10;
    static constexpr int kBubbleInset = 57;  // X with the avatar shown
    static constexpr int kBubbleInsetNoHead = 10;
    static constexpr int kEmptyHeight = 1;

    // The switches a message sets (the name band is off for every message).
    struct Switches {
        bool isShowTime = true;
        bool isLeft = true;
        bool isShowNick = true;
        bool isShowHead = true;
    };
    static Switches switchesFor(const FMChatRowValue& v);

    QSize naturalSize() const override { return {630, kEmptyHeight}; }
    bool hasFixedHeight() const override { return true; }
    QString avatarId(const QModelIndex& index) const override;

    // The parts for a bubble of `bubbleSize` in a row of `rowHeight` in `content`.
    static FMChatBaseCellLayout layoutFor(const Switches& s, const QRect& content, const QSize& bubbleSize,
                                          int rowHeight);
    virtual FMChatBaseCellLayout layout(const FMChatRowValue& v, const QRect& content) const;

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
    // The band, the avatar and the bubble's ground.
    void paintFrame(QPainter* painter, const FMChatRowValue& v, const FMChatBaseCellLayout& l) const;
};

// The newer text row: the message's text, emoji as pictures, laid out in
// 200 points inside the bubble with 10 above and below and 5 at the sides.
// Row height: 35 with the time band, + 30 with the name band, + the text's
// height rounded up + 20.
class FMTextCell : public FMChatBaseCell {
public:
    static constexpr int kTextWidth = 200;

    QSize naturalSize() const override { return {630, 50}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;

    static QSize textSize(const FMChatRowValue& v);
    static int rowHeight(const FMChatRowValue& v);
    FMChatBaseCellLayout layout(const FMChatRowValue& v, const QRect& content) const override;

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;
};

namespace FMChatBaseCells {
// Registers the two kinds (once per process).
void registerKinds();
} // namespace FMChatBaseCells
