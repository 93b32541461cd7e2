#pragma once

#include "ui/kit/FMRowKind.h"

#include <QRect>

// The hidden-chat switch row of the search results: the title "私密朋友"
// and a painted on/off switch; while off, two lines explaining private mode
// below. 40 high when on, 110 plus the two texts' heights when off. A click
// on the switch is the list screen's (switchRect says where it is).
class FMMessageListHideChatSwitchCell : public FMRowKind {
public:
    QSize naturalSize() const override { return {260, 40}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static int heightFor(bool isOn, int width);
    static QRect switchRect(const QRect& row);
};
