/*
 * Lays out and paints a conversation row, and registers the row kinds that the conversation
 * screens use. Each paint reads the row's value from the index, has layout compute all the
 * rectangles from it, and then draws into them; cutTextAt goes through the same layout, so its
 * answer matches what is on screen. Parts a row lacks keep a null rectangle, which paint takes as
 * "do not draw". Nothing is kept between calls, so a changed value needs no more than a repaint.
 */
#include "ui/conversations/FMMsgListCell2.h"

#include "ui/conversations/FMMessageListHideChatSwitchCell.h"

#include "presentation/FMConversationRow.h"
#include "presentation/FMConversationSearchModel.h"
#include "presentation/FMRowModel.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMRichText.h"
#include "ui/kit/FMTheme.h"

#include <QFontMetrics>
#include <QModelIndex>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>

#include <cmath>

namespace {

constexpr int kInset = 15;
constexpr int kGap = 10;
// The badge sits where the avatar's circle meets its 45-degree diagonal.
const double kBadgeOffset = (FMMsgListCell2::kAvatarSide / 2.0) * std::cos(M_PI / 4);

// An index without such a value gives a default-constructed one.
FMConversationRowValue valueOf(const QModelIndex& index) {
    return index.data(FMRowModel::RowValueRole).value<FMConversationRowValue>();
}

QFont nameFont() { return FMTheme::font(FMTheme::Font::Medium); }
QFont smallFont() { return FMTheme::font(FMTheme::Font::Small); }
QFont tagFont() { return FMTheme::fontOfSize(10); }

// A crossed-out bell, the muted mark.
void paintMutedIcon(QPainter* p, const QRectF& r) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPen pen(FMTheme::color(FMTheme::Color::PlaceholderText), 1.2);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    // In the 15 by 15 icon the bell's box runs from 3 to 12 across and from 1.5 to 11.25 down,
    // which leaves room below for the clapper line at 13.
    const QRectF bell = r.adjusted(r.width() * 0.2, r.height() * 0.1, -r.width() * 0.2, -r.height() * 0.25);
    QPainterPath path;
    path.moveTo(bell.bottomLeft());
    path.cubicTo(bell.left() + 2, bell.bottom() - 2, bell.left() + 1, bell.top(), bell.center().x(), bell.top());
    path.cubicTo(bell.right() - 1, bell.top(), bell.right() - 2, bell.bottom() - 2, bell.right(), bell.bottom());
    // Closing the path draws the bell's straight lower rim.
    path.closeSubpath();
    p->drawPath(path);
    p->drawLine(QPointF(r.center().x() - 1.5, r.bottom() - 2), QPointF(r.center().x() + 1.5, r.bottom() - 2));
    p->drawLine(r.topLeft() + QPointF(1, 1), r.bottomRight() - QPointF(1, 1));
    p->restore();
}

void paintRecommendedMark(QPainter* p, const QRectF& r) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(FMTheme::color(FMTheme::Color::Accent));
    p->drawEllipse(r);
    // The disc is drawn without a pen so it gets no outline; drawText needs one again for the
    // letter.
    p->setPen(FMTheme::color(FMTheme::Color::OnShade));
    p->setFont(FMTheme::fontOfSize(9, true));
    p->drawText(r, Qt::AlignCenter, QStringLiteral("V"));
    p->restore();
}

} // namespace

QString FMMsgListCell2::tagText() {
    return QStringLiteral(" %1 ").arg(FMKit::localized(QStringLiteral("官方")));
}

// Works from the outside in: avatar and time first, then the name in what is left between them,
// then the preview line. For a 260 by 70 row at 0,0 the avatar covers 15 to 58 across and 13 to 56
// down, texts start at 69 and the right limit is 245.
FMMsgListCell2::Layout FMMsgListCell2::layout(const QRect& row, const FMConversationRowValue& value) {
    Layout l;
    l.avatar = QRect(row.left() + kInset, row.top() + (row.height() - kAvatarSide) / 2, kAvatarSide, kAvatarSide);
    const QPointF centre = QRectF(l.avatar).center();
    l.badgeCentre = QPointF(centre.x() + kBadgeOffset, centre.y() - kBadgeOffset);
    const int textLeft = l.avatar.right() + 1 + kGap;
    const int right = row.right() + 1 - kInset;
    const QFontMetrics small(smallFont());
    // Advances are rounded: a little slack keeps a text that fits from being elided.
    constexpr int kSlack = 4;
    const int timeWidth = value.timeText.isEmpty() ? 0 : small.horizontalAdvance(value.timeText) + kSlack;
    l.time = QRect(right - timeWidth, l.avatar.top(), timeWidth, 20);
    // The name gives way to the time, never the other way round.
    int nameRight = (timeWidth ? l.time.left() - kGap : right);
    const int nameNeeds = QFontMetrics(nameFont()).horizontalAdvance(value.name) + kSlack;
    const int tagWidth = value.systemTag ? QFontMetrics(tagFont()).horizontalAdvance(tagText()) + 4 : 0;
    // The tag follows the name while both fit before the time; else it
    // leads the preview line, so the name keeps the room (an English name
    // beside "Official" and "10 min ago" would keep three letters).
    const bool tagBelow = value.systemTag && textLeft + nameNeeds + 5 + tagWidth > nameRight;
    int besideWidth = 0;
    if (value.systemTag && !tagBelow) besideWidth = tagWidth;
    else if (!value.systemTag && value.recommended) besideWidth = 14;
    if (besideWidth) nameRight -= besideWidth + 5;
    // std::clamp needs an upper bound no smaller than the lower one, hence the inner max; a very
    // narrow row still gives the name 30.
    const int nameWidth = std::clamp(nameNeeds, 30, std::max(30, nameRight - textLeft));
    l.name = QRect(textLeft, l.avatar.top(), nameWidth, 20);
    // center() rounds up to the pixel above the middle, so the + 1 is what centres the 16-high tag
    // on the 20-high name.
    if (value.systemTag && !tagBelow) l.tag = QRect(l.name.right() + 1 + 5, l.name.center().y() + 1 - 8, tagWidth, 16);
    else if (!value.systemTag && value.recommended) l.mark = QRect(l.name.right() + 1 + 5, l.name.center().y() + 1 - 7, 14, 14);
    const int previewRight = right - (value.muted ? 25 : 0);
    // Name, gap and preview add up to 20 + 4 + 20 = 44, the avatar's height, so the preview ends
    // level with it.
    l.preview = QRect(textLeft, l.name.bottom() + 1 + 4, previewRight - textLeft, 20);
    if (tagBelow) {
        l.tag = QRect(textLeft, l.preview.center().y() + 1 - 8, tagWidth, 16);
        // setLeft moves only the left edge, so the preview gets narrower and still stops before
        // the muted icon.
        l.preview.setLeft(l.tag.right() + 1 + 5);
    }
    if (value.muted) l.mutedIcon = QRect(right - 15, l.preview.center().y() - 7, 15, 15);
    return l;
}

// Selection wins over pinning. Other rows return transparent, and paint then skips the fill.
QColor FMMsgListCell2::background(const FMConversationRowValue& value, bool selected) {
    if (selected) return FMTheme::color(FMTheme::Color::SelectedRow);
    if (value.pinned) return FMTheme::color(FMTheme::Color::SecondaryBackground);
    return QColor(Qt::transparent);
}

QColor FMMsgListCell2::badgeColor(const FMConversationRowValue& value) {
    return FMTheme::color(value.badgeMuted ? FMTheme::Color::BadgeMuted : FMTheme::Color::Badge);
}

QString FMMsgListCell2::avatarId(const QModelIndex& index) const { return valueOf(index).conversationId; }

QString FMMsgListCell2::cutTextAt(const QRect& row, const QModelIndex& index, const QPoint& pos) const {
    const FMConversationRowValue v = valueOf(index);
    // Must use the same font as paint, or the name would be judged cut at a different width than
    // the one drawn.
    return FMRowPaint::cutTextAt(layout(row, v).name, v.name, nameFont(), pos);
}

void FMMsgListCell2::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const FMConversationRowValue v = valueOf(index);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor back = background(v, selected);
    if (back.alpha() > 0) p->fillRect(option.rect, back);
    const Layout l = layout(option.rect, v);
    FMRowPaint::avatar(p, l.avatar, v.conversationId, v.isGroup, kAvatarSide / 2.0, v.name);
    FMRowPaint::elidedText(p, l.name, v.name, nameFont(), FMTheme::color(FMTheme::Color::Text));
    if (!l.tag.isNull()) {
        // Saved and restored so that the tag's brush and antialiasing do not carry over into the
        // parts drawn after it.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(FMTheme::color(FMTheme::Color::SystemTag));
        p->drawRoundedRect(l.tag, 8, 8);
        p->restore();
        FMRowPaint::elidedText(p, l.tag, tagText(), tagFont(), FMTheme::color(FMTheme::Color::SystemTagText),
                               Qt::AlignHCenter);
    }
    if (!l.mark.isNull()) paintRecommendedMark(p, l.mark);
    FMRowPaint::elidedText(p, l.time, v.timeText, smallFont(), FMTheme::color(FMTheme::Color::SecondaryText),
                           Qt::AlignRight);
    // The styled preview: emoji as pictures, markers ("[有人@我]") in their colours.
    if (!v.preview.isEmpty())
        FMRichText::drawLine(p, l.preview, v.preview, smallFont(), FMTheme::color(FMTheme::Color::SecondaryText));
    else
        FMRowPaint::elidedText(p, l.preview, v.previewText, smallFont(),
                               FMTheme::color(FMTheme::Color::SecondaryText));
    if (!l.mutedIcon.isNull()) paintMutedIcon(p, l.mutedIcon);
    // Drawn after the avatar because it overlaps the avatar's rim.
    FMRowPaint::badge(p, l.badgeCentre, v.unreadCount, badgeColor(v));
    FMRowPaint::separator(p, option.rect, 0, FMTheme::color(FMTheme::Color::Separator));
}

void FMConversationKinds::registerKinds() {
    // The static's initialiser runs on the first call only, so both list controllers can call this
    // from their constructors in either order.
    static const bool once = [] {
        FMRowKinds::add<FMMsgListCell2>(QString::fromLatin1(FMConversationSearchModel::kResultKind));
        FMRowKinds::add<FMMessageListHideChatSwitchCell>(QString::fromLatin1(FMConversationSearchModel::kSwitchKind));
        FMRowKinds::add<FMSearchSpacerRowKind>(QString::fromLatin1(FMConversationSearchModel::kSpacerKind));
        return true;
    }();
    (void)once;
}
