/*
 * Sizes and paints the search row that turns hidden chats on or off. The row's isHideChat value
 * decides everything: on, it is only the 40-high heading band; off, two wrapped hint texts follow
 * below it. heightFor reserves the room that paint later fills, so the fonts, side margins and
 * gaps in both must stay equal. switchRect serves the painter and the list screen's click test
 * alike, which keeps the drawn switch and its clickable area together.
 */
#include "ui/conversations/FMMessageListHideChatSwitchCell.h"

#include "presentation/FMConversationSearchModel.h"
#include "presentation/FMRowModel.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QFontMetrics>
#include <QModelIndex>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace {
QString firstTip() { return FMKit::localized(QStringLiteral("你还未开启私密模式")); }
QString secondTip() { return FMKit::localized(QStringLiteral("开启后私密朋友会显示在这里")); }
// Measures wrapped text: the 10000 height leaves only the width to limit it, and a row narrower
// than its margins still gets a width of 1.
int textHeight(const QString& text, const QFont& font, int width) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, width), 10000), Qt::AlignCenter | Qt::TextWordWrap,
                                           text).height();
}
} // namespace

int FMMessageListHideChatSwitchCell::heightFor(bool isOn, int width) {
    if (isOn) return 40;
    // The 40 is the 20 margin on each side in paint. The 110 is 70 above the texts, 10 between
    // them and 30 below.
    const int inner = width - 40;
    return 110 + textHeight(firstTip(), FMTheme::fontOfSize(16, true), inner) +
           textHeight(secondTip(), FMTheme::font(FMTheme::Font::Body), inner);
}

int FMMessageListHideChatSwitchCell::heightForWidth(const QModelIndex& index, int width) const {
    return heightFor(index.data(FMRowModel::RowValueRole).value<FMConversationSearchRow>().isHideChat, width);
}

QRect FMMessageListHideChatSwitchCell::switchRect(const QRect& row) {
    // QRect::right() is the last pixel inside, hence the + 1. In a 260-wide row at 0,0 the switch
    // starts at x 210, y 8 and leaves 15 free at the right.
    return QRect(row.right() + 1 - 15 - 35, row.top() + 20 - 12, 35, 25);
}

void FMMessageListHideChatSwitchCell::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool on = index.data(FMRowModel::RowValueRole).value<FMConversationSearchRow>().isHideChat;
    const QRect r = option.rect;
    p->fillRect(r, FMTheme::color(FMTheme::Color::Background));
    FMRowPaint::elidedText(p, QRect(r.left() + 15, r.top() + 10, r.width() - 80, 20),
                           FMKit::localized(QStringLiteral("私密朋友")),
                           FMTheme::font(FMTheme::Font::Large, true), FMTheme::color(FMTheme::Color::Text));
    const QRectF track = switchRect(r);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(on ? Qt::NoPen : QPen(FMTheme::color(FMTheme::Color::SwitchOff), 1));
    // The hidden-chat switch takes the settings' tint, not the switch's default green.
    p->setBrush(on ? FMTheme::color(FMTheme::Color::Accent) : FMTheme::color(FMTheme::Color::Background));
    p->drawRoundedRect(track.adjusted(0.5, 3, -0.5, -3), 9.5, 9.5);
    const double d = track.height() - 8;
    // The track is 25 high, so the thumb is 17 across. In that same 260-wide row it starts at x
    // 226 when on and 212 when off.
    const QRectF thumb(on ? track.right() - d - 2 : track.left() + 2, track.top() + 4, d, d);
    p->setPen(QPen(FMTheme::color(FMTheme::Color::Border), 0.5));
    p->setBrush(FMTheme::color(FMTheme::Color::Background));
    p->drawEllipse(thumb);
    p->restore();
    if (!on) {
        const QRect text = r.adjusted(20, 70, -20, -30);
        const QFont first = FMTheme::fontOfSize(16, true);
        const int h1 = textHeight(firstTip(), first, text.width());
        p->setFont(first);
        p->setPen(FMTheme::color(FMTheme::Color::SecondaryText));
        p->drawText(QRect(text.left(), text.top(), text.width(), h1), Qt::AlignCenter | Qt::TextWordWrap, firstTip());
        p->setFont(FMTheme::font(FMTheme::Font::Body));
        p->setPen(FMTheme::color(FMTheme::Color::PlaceholderText));
        p->drawText(QRect(text.left(), text.top() + h1 + 10, text.width(), text.bottom() - text.top() - h1 - 10),
                    Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, secondTip());
    }
    FMRowPaint::separator(p, r, 0, FMTheme::color(FMTheme::Color::Separator));
}
