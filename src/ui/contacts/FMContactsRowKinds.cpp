/*
 * Paints the rows of the contacts, friend request, blacklist, user search and group lists.
 * registerAll() files one row class per cell name, and a kind can be found by its name only once
 * that has run. Each paint() then reads its row value from the model index, derives every
 * rectangle from the row's own rectangle and draws through FMRowPaint and FMTheme. Button
 * rectangles come from functions outside the classes, so painting and hit testing can share one
 * geometry. No row class holds data of its own, so whatever a row shows must be in its value.
 */
#include "ui/contacts/FMContactsRowKinds.h"

#include "presentation/FMContactsBlacklist.h"
#include "presentation/FMContactsList.h"
#include "presentation/FMFriendRequests.h"
#include "presentation/FMGroupList.h"
#include "presentation/FMUserSearch.h"
#include "ui/kit/FMAvatarProvider.h"
#include "ui/kit/FMGroupHeadImage.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>

namespace FMContactsRowKinds {

namespace {

QColor textColor() { return FMTheme::color(FMTheme::Color::Text); }
QColor secondaryColor() { return FMTheme::color(FMTheme::Color::SecondaryText); }
QColor separatorColor() { return FMTheme::color(FMTheme::Color::Separator); }

// An avatar: the fixed image of a fixed row, else the shared provider's.
void paintAvatar(QPainter* p, const QRect& rect, const QString& id, bool isGroup, qreal radius, const QString& name) {
    // An empty result means the id has no fixed image. Only that branch uses isGroup and name; a
    // fixed image needs just the rectangle and the radius.
    const QString fixed = fixedImageOf(id);
    if (fixed.isEmpty()) {
        FMRowPaint::avatar(p, rect, id, isGroup, radius, name);
        return;
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // The radius decides the shape: on a 30-px avatar, 15 gives a full circle and 5 a square with
    // soft corners. The clip ends with the restore() below, so later drawing in the row is not
    // cut.
    clip.addRoundedRect(rect, radius, radius);
    p->setClipPath(clip);
    p->drawPixmap(rect, FMAvatarProvider::localImage(fixed));
    p->restore();
}

// QVariant::value() yields a default-constructed T when the stored value is of another,
// unconvertible type. A row class paired with the wrong model therefore paints empty fields
// instead of failing, so T must match what the model puts under RowValueRole.
template <typename T>
T valueOf(const QModelIndex& index) { return index.data(FMRowModel::RowValueRole).value<T>(); }

// Index letter of the contacts list.
class LetterKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {300, 40}; }
    // The text box starts at the row's middle and is 20 high. In a 40-px row with top 0 the middle
    // is 19, so the box covers 19 to 38 and its own middle lies about 10 below the row's.
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        p->fillRect(o.rect, FMTheme::color(FMTheme::Color::Background));
        const auto row = valueOf<FMContactsRowValue>(i);
        // The letter sits 10 below the row's middle.
        FMRowPaint::elidedText(p, QRect(o.rect.left() + 15, o.rect.center().y() + 10 - 10, o.rect.width() - 30, 20),
                               row.name, FMTheme::font(FMTheme::Font::Large, true), secondaryColor());
    }
};

// A friend, or a fixed row / service account with badge and official tag.
class FMFriendListCell : public FMRowKind {
public:
    QSize naturalSize() const override { return {300, 60}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const auto row = valueOf<FMContactsRowValue>(i);
        FMRowPaint::background(p, o, FMTheme::color(FMTheme::Color::Background));
        const bool system = row.kind == FMContactsRowValue::System;
        const QRect avatar(o.rect.left() + 15, o.rect.center().y() - 15, 30, 30);
        // 15 is half of the 30-px side, so friends get a round avatar; system rows get a square
        // one with 5-px corners.
        paintAvatar(p, avatar, row.userId, false, system ? 5 : 15, row.name);
        // Both the name and the tag are placed in one step because each limits the other. at.tag
        // stays a null rectangle unless the row is official, so it is read only inside that
        // branch.
        const Places at = places(o.rect, row);
        if (row.official) {
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(FMTheme::color(FMTheme::Color::AccentSoft));
            p->drawRoundedRect(at.tag, 8, 8);
            p->restore();
            FMRowPaint::elidedText(p, at.tag, tagText(), tagFont(), FMTheme::color(FMTheme::Color::Accent),
                                   Qt::AlignCenter);
        }
        FMRowPaint::elidedText(p, at.name, row.name, nameFont(), textColor());
        // A count of zero or less draws nothing. The badge is placed 25 from the right end, within
        // the 45 px that places() keeps free of a system row's name.
        if (row.badge > 0) FMRowPaint::badge(p, QPointF(o.rect.right() - 25, o.rect.center().y()), row.badge);
        FMRowPaint::separator(p, o.rect, 0, separatorColor());
    }
    QString avatarId(const QModelIndex& i) const override { return valueOf<FMContactsRowValue>(i).userId; }
    QString cutTextAt(const QRect& r, const QModelIndex& i, const QPoint& pos) const override {
        const auto row = valueOf<FMContactsRowValue>(i);
        // Uses the same rectangle, text and font as paint(). If either side changed alone, the
        // answer would no longer fit the name as drawn.
        return FMRowPaint::cutTextAt(places(r, row).name, row.name, nameFont(), pos);
    }

private:
    struct Places {
        QRect name;
        QRect tag; // an official row's tag after the name
    };
    static QFont nameFont() { return FMTheme::font(FMTheme::Font::Large); }
    static QFont tagFont() { return FMTheme::fontOfSize(10); }
    static QString tagText() { return QStringLiteral(" %1 ").arg(FMKit::localized(QStringLiteral("官方"))); }
    // Works in QRect terms, where right() is left + width - 1. For a 300-px row at 0, right() is
    // 299 and the text starts at 60. A plain friend's name may then run up to 284, a system row's
    // up to 254.
    static Places places(const QRect& r, const FMContactsRowValue& row) {
        const bool system = row.kind == FMContactsRowValue::System;
        const int textLeft = r.left() + 15 + 29 + 16; // right of the 30-px avatar
        // A system row's text keeps clear of the badge's place.
        int right = r.right() - (system ? 45 : 15);
        Places at;
        if (row.official) {
            // Measured from the localized text, so the tag grows with the language: an advance of
            // 24 gives 28, while a very short text still gets 20.
            const int tagWidth = std::max(20, QFontMetrics(tagFont()).horizontalAdvance(tagText()) + 4);
            // The tag follows the name and may reach 15 from the row's end:
            // the name gives way only where the two use the room up. A few
            // pixels of slack: the eliding measures a little wider than the advance.
            right = std::min(right, r.right() - 15 - tagWidth - 10);
            // Example for a 300-px system row with a 30-px tag: right is min(254, 244) = 244,
            // which leaves 184 for the name. An advance of 100 gives a name width of 104 and a tag
            // at 174. An advance of 300 is cut to 184 and the tag moves to 254, ending at 283.
            const int nameWidth = std::min(QFontMetrics(nameFont()).horizontalAdvance(row.name) + 4, right - textLeft);
            at.tag = QRect(textLeft + nameWidth + 10, r.center().y() - 7, tagWidth, 16);
            // The name now ends 10 before the tag, which makes at.name exactly nameWidth wide.
            right = at.tag.left() - 10;
        }
        at.name = QRect(textLeft, r.top(), right - textLeft, r.height());
        return at;
    }
};

// A fixed row or service account: the friend row draws the square avatar,
// the badge and the official tag from the row's kind.
class FMFriendListSystemCell : public FMFriendListCell {};

// A friend request: avatar, name, time, event text and up to two buttons.
class RequestKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {400, 70}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const auto row = valueOf<FMFriendRequestRowValue>(i);
        p->fillRect(o.rect, FMTheme::color(FMTheme::Color::Background));
        const QRect avatar(o.rect.left() + 15, o.rect.center().y() - 20, 40, 40);
        FMRowPaint::avatar(p, avatar, row.userId, false, 20, row.name);
        // The first button's place is computed even when it has no title, because the text limit
        // below depends on it.
        const QRect first = requestButtonRect(o.rect, 0);
        // One title is enough to reserve both button places, so the text column does not shift
        // between rows with one and two answers. In a 400-px row the text ends at 245 with buttons
        // and at 384 without.
        const int right = (row.offer.first.titleKey.isEmpty() && row.offer.second.titleKey.isEmpty())
                              ? o.rect.right() - 15
                              : first.left() - 10;
        const int left = avatar.right() + 13;
        // The name gives up 90 px at its right end to the time, which is right-aligned on the same
        // line. With buttons in a 400-px row, the name covers 67 to 154 and the time 155 to 244.
        FMRowPaint::elidedText(p, QRect(left, o.rect.top() + 12, right - left - 90, 22), row.name,
                               FMTheme::font(FMTheme::Font::Large, true), textColor());
        FMRowPaint::elidedText(p, QRect(right - 90, o.rect.top() + 12, 90, 22), row.time,
                               FMTheme::font(FMTheme::Font::Small), secondaryColor(), Qt::AlignRight);
        FMRowPaint::elidedText(p, QRect(left, o.rect.top() + 36, right - left, 22), row.content,
                               FMTheme::font(FMTheme::Font::Body), secondaryColor());
        if (!row.offer.first.titleKey.isEmpty())
            paintButton(p, first, FMKit::localized(row.offer.first.titleKey), true);
        if (!row.offer.second.titleKey.isEmpty())
            paintButton(p, requestButtonRect(o.rect, 1), FMKit::localized(row.offer.second.titleKey), false);
        FMRowPaint::separator(p, o.rect, 0, separatorColor());
    }
    QString avatarId(const QModelIndex& i) const override { return valueOf<FMFriendRequestRowValue>(i).userId; }
};

// A blacklisted user with the remove button.
class BlacklistKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {400, 60}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const auto row = valueOf<FMBlacklistRowValue>(i);
        p->fillRect(o.rect, FMTheme::color(FMTheme::Color::Background));
        const QRect avatar(o.rect.left() + 15, o.rect.center().y() - 20, 40, 40);
        FMRowPaint::avatar(p, avatar, row.userId, false, 20, row.name);
        const QRect button = blacklistButtonRect(o.rect);
        const int left = avatar.right() + 16;
        // Both text lines stop 15 before the button, so a wider localized button title narrows
        // them. In a 400-px row with an 80-px button this is 305 - 15 - 70 = 220.
        const int width = button.left() - 15 - left;
        FMRowPaint::elidedText(p, QRect(left, o.rect.center().y() - 23, width, 20), row.name,
                               FMTheme::font(FMTheme::Font::Large, true), textColor());
        FMRowPaint::elidedText(p, QRect(left, o.rect.center().y() + 3, width, 20), row.description,
                               FMTheme::font(FMTheme::Font::Large), secondaryColor());
        paintButton(p, button, FMKit::localized(QStringLiteral("移除黑名单")), true);
        FMRowPaint::separator(p, o.rect, 0, separatorColor());
    }
    QString avatarId(const QModelIndex& i) const override { return valueOf<FMBlacklistRowValue>(i).userId; }
};

// A found user: avatar, name, gender mark, account and the action button.
class SearchKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {400, 60}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const auto row = valueOf<FMUserSearchRowValue>(i);
        FMRowPaint::background(p, o, FMTheme::color(FMTheme::Color::Background));
        const QRect avatar(o.rect.left() + 15, o.rect.center().y() - 20, 40, 40);
        FMRowPaint::avatar(p, avatar, row.userId, false, 20, row.name);
        const QRect button = searchButtonRect(o.rect);
        const int left = avatar.right() + 16;
        // Without an action title no button is painted, and the text may use its room: in a 400-px
        // row the limit is 384 instead of 290.
        const int right = (row.actionTitle.isEmpty() ? o.rect.right() : button.left()) - 15;
        const QFont nameFont = FMTheme::font(FMTheme::Font::Medium);
        // The 17 px held back are the 5-px gap plus the 12-px gender mark, so a long name cannot
        // push the mark into the button. With the limit at 290 the name gets at most 203, and the
        // mark covers 278 to 289.
        const int nameWidth = std::min(QFontMetrics(nameFont).horizontalAdvance(row.name) + 4, right - left - 17);
        FMRowPaint::elidedText(p, QRect(left, avatar.top(), nameWidth + 1, 20), row.name, nameFont, textColor());
        // Any value other than 0 or 1 leaves the mark out; the name's limit stays the same.
        if (row.sex == 0 || row.sex == 1) {
            const QString image = row.sex == 1 ? QStringLiteral("icon_sex_men") : QStringLiteral("icon_sex_women");
            p->save();
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->drawPixmap(QRect(left + nameWidth + 5, avatar.top() + 4, 12, 12), FMKit::namedImage(image));
            p->restore();
        }
        FMRowPaint::elidedText(p, QRect(left, avatar.bottom() - 18, right - left, 18), row.account,
                               FMTheme::font(FMTheme::Font::Body), FMTheme::color(FMTheme::Color::Accent));
        if (!row.actionTitle.isEmpty()) paintButton(p, button, FMKit::localized(row.actionTitle), true);
    }
    QString avatarId(const QModelIndex& i) const override { return valueOf<FMUserSearchRowValue>(i).userId; }
};

// A group-list section header with its fold arrow.
class GroupHeaderKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {300, 60}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const auto row = valueOf<FMGroupListRowValue>(i);
        p->fillRect(o.rect, FMTheme::color(FMTheme::Color::Background));
        // The title starts at 15 and is 60 narrower than the row, which keeps it clear of the
        // arrow: in a 300-px row the text ends at 254 and the arrow is centred at 277.
        FMRowPaint::elidedText(p, QRect(o.rect.left() + 15, o.rect.top(), o.rect.width() - 60, o.rect.height()),
                               FMKit::localized(row.title), FMTheme::font(FMTheme::Font::Large), textColor());
        // The arrow: right when folded, down when open.
        const QPointF c(o.rect.right() - 22, o.rect.center().y());
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(textColor(), 1.5));
        if (row.folded) p->drawPolyline(QPolygonF({c + QPointF(-3, -5), c + QPointF(2, 0), c + QPointF(-3, 5)}));
        else p->drawPolyline(QPolygonF({c + QPointF(-5, -2), c + QPointF(0, 3), c + QPointF(5, -2)}));
        p->restore();
        FMRowPaint::separator(p, o.rect, 0, separatorColor());
    }
};

// A group: avatar, name and the recommended mark.
class GroupKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {300, 60}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const auto row = valueOf<FMGroupListRowValue>(i);
        FMRowPaint::background(p, o, FMTheme::color(FMTheme::Color::Background));
        const QRect avatar(o.rect.left() + 15, o.rect.center().y() - 15, 30, 30);
        // The members' grid once it is made; the group's own picture meanwhile.
        const QPixmap grid =
            FMGroupHeadImage::rowImage(row.roomId, row.userId, avatar.width(), p->device()->devicePixelRatioF());
        // Both branches give a 30-px circle, radius 15 here and an ellipse clip below, so the
        // avatar keeps its shape when the grid replaces the picture.
        if (grid.isNull()) {
            FMRowPaint::avatar(p, avatar, row.userId, true, 15, row.title);
        } else {
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            QPainterPath circle;
            circle.addEllipse(QRectF(avatar));
            // IntersectClip narrows the clip the painter already carries instead of replacing it,
            // so the grid cannot paint outside that area.
            p->setClipPath(circle, Qt::IntersectClip);
            p->drawPixmap(avatar, grid);
            p->restore();
        }
        const QRect name = nameRect(o.rect, row.title);
        FMRowPaint::elidedText(p, name, row.title, nameFont(), textColor());
        if (row.recommended)
            p->drawPixmap(QRect(name.right() + 5, o.rect.center().y() - 6, 14, 14),
                          FMAvatarProvider::localImage(QStringLiteral("icon_msg_list_vip")));
        FMRowPaint::separator(p, o.rect, 15, separatorColor());
    }
    QString avatarId(const QModelIndex& i) const override { return valueOf<FMGroupListRowValue>(i).userId; }
    QString cutTextAt(const QRect& r, const QModelIndex& i, const QPoint& pos) const override {
        const QString title = valueOf<FMGroupListRowValue>(i).title;
        return FMRowPaint::cutTextAt(nameRect(r, title), title, nameFont(), pos);
    }

private:
    static QFont nameFont() { return FMTheme::font(FMTheme::Font::Large); }
    // Right of the 30-px avatar, as wide as the name up to the recommended mark's room.
    static QRect nameRect(const QRect& r, const QString& title) {
        const int left = r.left() + 15 + 29 + 16;
        // The 19 px are the mark's 14 plus the 5-px gap before it, held back whether or not the
        // group is recommended. In a 300-px row the name gets at most 205, its rectangle ends at
        // 265 and the mark covers 270 to 283.
        const int nameWidth = std::min(QFontMetrics(nameFont()).horizontalAdvance(title) + 4, r.right() - 15 - 19 - left);
        return {left, r.top(), nameWidth + 1, r.height()};
    }
};

} // namespace

void registerAll() {
    // The static's initializer runs on the first call only, so repeated calls register nothing
    // twice. The strings are the lookup names and have to match the names the lists ask for.
    static const bool once = [] {
        FMRowKinds::add<LetterKind>(QStringLiteral("FMFriendListFirstWordCell"));
        FMRowKinds::add<FMFriendListSystemCell>(QStringLiteral("FMFriendListSystemCell"));
        FMRowKinds::add<FMFriendListCell>(QStringLiteral("FMFriendListCell"));
        FMRowKinds::add<RequestKind>(QStringLiteral("JXNewFriendCell"));
        FMRowKinds::add<BlacklistKind>(QStringLiteral("FMBlackListCell"));
        FMRowKinds::add<SearchKind>(QStringLiteral("FMSearchUserCell"));
        FMRowKinds::add<GroupHeaderKind>(QStringLiteral("FMGroupListHeaderCell"));
        FMRowKinds::add<GroupKind>(QStringLiteral("FMGroupListCell"));
        return true;
    }();
    (void)once;
}

QRect requestButtonRect(const QRect& row, int which) {
    // Two 60 x 28 buttons at the right, 10 apart, the first leftmost.
    const int right = row.right() - 15;
    // The + 1 makes up for right() being the last pixel inside. In a 400-px row the second button
    // covers 325 to 384 and the first, moved by 60 + 10, covers 255 to 314. Any index other than 0
    // yields the second.
    const QRect second(right - 60 + 1, row.center().y() - 14, 60, 28);
    return which == 0 ? second.translated(-70, 0) : second;
}

QRect blacklistButtonRect(const QRect& row) {
    // 80 wide, wider when the title needs it.
    const int title = QFontMetrics(FMTheme::font(FMTheme::Font::Body))
                          .horizontalAdvance(FMKit::localized(QStringLiteral("移除黑名单")));
    // The 16 px leave 8 on each side of the title. An advance of 60 keeps the width at 80, one of
    // 90 makes it 106; the right edge stays put and the button grows to the left.
    const int width = std::max(80, title + 16);
    return QRect(row.right() - 15 - width + 1, row.center().y() - 17, width, 35);
}

QRect searchButtonRect(const QRect& row) { return QRect(row.right() - 15 - 80 + 1, row.center().y() - 15, 80, 30); }

QString fixedImageOf(const QString& userId) {
    static const QHash<QString, QString> images{
        {"10000", "system_user_service"},         {"1300", "system_user_quick_msg"},
        {"1100", "system_user_wallet_help"},      {"1400", "system_user_file_help"},
        {"LOCAL_10001", "system_user_new_friend"}, {"LOCAL_10003", "system_user_black_list"},
        {"LOCAL_10004", "system_user_tag"},       {"LOCAL_10005", "system_user_official_account"},
    };
    // An id outside the table gives an empty string, which paintAvatar() takes as the sign to draw
    // the ordinary avatar.
    return images.value(userId);
}

void paintButton(QPainter* p, const QRect& rect, const QString& title, bool filled) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QColor accent = FMTheme::color(FMTheme::Color::Accent);
    p->setPen(filled ? Qt::NoPen : QPen(FMTheme::color(FMTheme::Color::Border), 1));
    p->setBrush(filled ? accent : FMTheme::color(FMTheme::Color::Background));
    // The 1-px pen is centred on the path, so insetting by half a pixel keeps the whole border
    // inside rect and on full pixels.
    p->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p->restore();
    // Drawn after restore(), so the button's pen and brush do not carry over. The title has 4 px
    // less on each side, 52 px in a 60-px button, and is elided beyond that.
    FMRowPaint::elidedText(p, rect.adjusted(4, 0, -4, 0), title, FMTheme::font(FMTheme::Font::Body),
                           filled ? FMTheme::color(FMTheme::Color::OnShade) : FMTheme::color(FMTheme::Color::Text),
                           Qt::AlignCenter);
}

} // namespace FMContactsRowKinds
