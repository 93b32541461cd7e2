#pragma once

#include "ui/kit/FMRowKind.h"

#include <QColor>
#include <QRect>
#include <QString>

struct FMConversationRowValue;

// A conversation row, 70 high, painted from its FMConversationRowValue:
// the round avatar with the unread badge on its rim (grey when muted), the
// name with the system tag or the recommended mark, the time at the right,
// the preview below the name (led by the system tag where name and tag do
// not both fit before the time), the muted icon; pinned rows on a light grey,
// the selected row on the selection colour. Used by the conversation list
// and the search results.
class FMMsgListCell2 : public FMRowKind {
public:
    static constexpr int kHeight = 70;
    static constexpr int kAvatarSide = 44;

    QSize naturalSize() const override { return {260, kHeight}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QString avatarId(const QModelIndex& index) const override;
    QString cutTextAt(const QRect& row, const QModelIndex& index, const QPoint& pos) const override;

    // Where the parts go in a row (tests and the painter share it).
    struct Layout {
        QRect avatar, name, tag, mark, time, preview, mutedIcon;
        QPointF badgeCentre;
    };
    static Layout layout(const QRect& row, const FMConversationRowValue& value);
    static QColor background(const FMConversationRowValue& value, bool selected);
    static QColor badgeColor(const FMConversationRowValue& value);
    // The system tag's text: the localised "官方" with a blank on each side.
    static QString tagText();
};

// The 10-high gap after the hidden-chat section.
class FMSearchSpacerRowKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {260, 10}; }
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
};

namespace FMConversationKinds {
// Registers the three kinds once.
void registerKinds();
} // namespace FMConversationKinds
