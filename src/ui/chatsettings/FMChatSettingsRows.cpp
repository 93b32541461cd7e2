/*
 * Draws and measures the rows of the chat settings grid. A cell's type is turned into a kind name
 * by kindOf(), and registerKinds() puts a painter class under each of those names, so it has to
 * run before a name is looked up. Each painter reads the cell back from the model index and takes
 * its rectangles from the functions in the second half, which sizeOf() also builds on. Measuring
 * and painting therefore share the same numbers, and a change to one of these functions moves
 * both. Nothing here keeps state between calls: the result follows from the cell, the rectangle
 * and the theme's fonts.
 */
#include "ui/chatsettings/FMChatSettingsRows.h"

#include "presentation/FMRowModel.h"
#include "ui/kit/FMAvatarProvider.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMSwitchButton.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>
#include <QTextLayout>

#include <algorithm>

namespace {

// Returns a copy of the cell. An index whose data holds no such value yields a default-constructed
// cell instead of failing, as QVariant::value() does.
FMChatSettingCellModel valueOf(const QModelIndex& index) {
    return index.data(FMRowModel::RowValueRole).value<FMChatSettingCellModel>();
}

QColor dark() { return QColor(40, 40, 40); }
QColor accent() { return QColor(72, 84, 223); }

void title(QPainter* p, const QRect& rect, const QString& text, const QColor& color) {
    FMRowPaint::elidedText(p, rect, text, FMTheme::font(FMTheme::Font::Body), color);
}

// A round head with a name of up to two lines under it. The item's width alone sets the disc's
// diameter; the height left below belongs to the name.
class HeadKind : public FMRowKind {
public:
    // 35 for the disc plus 20 for a one-line name. sizeOf() reserves headNameHeight() instead,
    // which can be more, since it leaves room for two lines.
    QSize naturalSize() const override { return {35, 55}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const FMChatSettingCellModel cell = valueOf(i);
        const int side = o.rect.width();
        const QRect disc(o.rect.topLeft(), QSize(side, side));
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        // The pale disc goes down first under every head. It is all that shows in the circle when
        // the cell has neither an image nor a user id.
        p->setBrush(QColor(248, 248, 248));
        p->drawEllipse(disc);
        if (cell.firstIsImage) {
            const QPixmap image = FMKit::namedImage(cell.firstValue);
            if (!image.isNull()) {
                p->drawPixmap(disc, image);
            } else { // no artwork: a plus or a minus in the grey circle
                p->setPen(QPen(QColor(136, 136, 136), 1.5));
                p->setBrush(Qt::NoBrush);
                // Drawn 0.75 inside the disc, half of the 1.5 pen, so the outer edge of the ring
                // stays within the disc.
                p->drawEllipse(QRectF(disc).adjusted(0.75, 0.75, -0.75, -0.75));
                const QPointF c = QRectF(disc).center();
                // With a side of 35 each arm is 7.7 long, so the sign spans 15.4 and stays clear
                // of the ring.
                const double arm = side * 0.22;
                p->drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
                // Only the remove-members cell keeps the bare horizontal stroke; an image cell
                // with another event gets the plus.
                if (cell.eventType != EventRemoveMembers) p->drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
            }
        } else if (!cell.userId.isEmpty()) {
            FMRowPaint::avatar(p, disc, cell.userId, cell.userIsGroup, side / 2.0, cell.secondValue);
        }
        p->restore();
        const QRect name = FMChatSettingsRows::headNameRect(o.rect);
        const FMChatSettingsRows::HeadName lines = FMChatSettingsRows::headNameLines(cell.secondValue, name.width());
        // The line count is passed along because a lone line is placed differently from the first
        // of two. The lines were already shortened by headNameLines(), hence no further eliding
        // here.
        for (int k = 0; k < lines.lines.size(); ++k)
            FMRowPaint::elidedText(p, FMChatSettingsRows::headNameLineRect(name, k, int(lines.lines.size())),
                                   lines.lines.at(k), FMTheme::font(FMTheme::Font::Small), dark(), Qt::AlignHCenter,
                                   Qt::ElideNone);
    }
    QString avatarId(const QModelIndex& i) const override { return valueOf(i).userId; }
    // Over the head or its name: the whole name, when the name is cut.
    QString cutTextAt(const QRect& r, const QModelIndex& i, const QPoint& pos) const override {
        // The name's rectangle is wider than the item by 7 on both sides, so the item's own
        // rectangle is not enough for the hit test. The width must be the one paint() uses, or the
        // answer would not match what is drawn.
        const QString name = valueOf(i).secondValue;
        const QRect nameRect = FMChatSettingsRows::headNameRect(r);
        if (!r.contains(pos) && !nameRect.contains(pos)) return {};
        return FMChatSettingsRows::headNameLines(name, nameRect.width()).cut ? name : QString();
    }
};

// What a text row shows under its title: its value, or its hint when empty.
QString shownValue(const FMChatSettingCellModel& cell) { return cell.thirdValue.isEmpty() ? cell.secondValue : cell.thirdValue; }

// A title line, the wrapped value below it and a pencil in the lower right corner. The height
// follows the text, so it is worked out per row.
class TextKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {185, 30}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& i, int width) const override {
        // Measures shownValue(), not the raw value: an empty row with a long hint needs the height
        // of the hint.
        const FMChatSettingCellModel cell = valueOf(i);
        return FMChatSettingsRows::textRowHeight(shownValue(cell), width);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const FMChatSettingCellModel cell = valueOf(i);
        title(p, QRect(o.rect.topLeft(), QSize(o.rect.width(), FMChatSettingsRows::kTitleHeight)), cell.firstValue,
              dark());
        const QRect pencil = FMChatSettingsRows::pencilRect(o.rect);
        // The value ends 3 before the pencil, which is 12 wide, so it gets the row's width less
        // 15: 170 of 185. textRowHeight() wraps at the same width; if the two differed, the last
        // lines could be clipped or leave a gap.
        QRect value(o.rect.left(), o.rect.top() + FMChatSettingsRows::kTitleHeight,
                    pencil.left() - 3 - o.rect.left(), o.rect.height() - FMChatSettingsRows::kTitleHeight);
        p->save();
        p->setFont(FMTheme::font(FMTheme::Font::Body));
        const bool empty = cell.thirdValue.isEmpty();
        p->setPen(empty ? FMTheme::color(FMTheme::Color::PlaceholderText) : QColor(136, 136, 136));
        // The hint wraps as a value does: the row is measured for it.
        p->drawText(value, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, shownValue(cell));
        const QPixmap image = FMKit::namedImage(QStringLiteral("friend_list_tag_editor"));
        if (!image.isNull()) p->drawPixmap(pencil, image);
        else {
            p->setPen(QPen(QColor(136, 136, 136), 1.2));
            p->drawLine(pencil.bottomLeft() + QPoint(1, -1), pencil.topRight() + QPoint(-1, 1));
        }
        p->restore();
    }
};

// A title with room kept on the right for an arrow. The cell's flag selects the indented form.
class ArrowKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {185, FMChatSettingsRows::kArrowHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const FMChatSettingCellModel cell = valueOf(i);
        const QColor grey = FMTheme::color(FMTheme::Color::SecondaryText);
        QRect text = o.rect;
        if (cell.flag) { // the indented sub-row: a grey dash, a grey title
            title(p, QRect(o.rect.left(), o.rect.top(), 15, o.rect.height()), QStringLiteral("-"), grey);
            text.setLeft(o.rect.left() + 20);
        }
        // The right 65 stay free whether or not the arrow shows, so the title does not change its
        // length when the pointer enters the row.
        text.setRight(o.rect.right() - 65);
        title(p, text, cell.firstValue, cell.flag ? grey : dark());
        if (o.state & QStyle::State_MouseOver) { // the arrow only under the pointer
            const QRect arrow(o.rect.right() - 15, o.rect.center().y() - 7, 15, 15);
            const QPixmap image = FMKit::namedImage(QStringLiteral("arrow_dark_black_right"));
            p->save();
            if (!image.isNull()) p->drawPixmap(arrow, image);
            else {
                p->setRenderHint(QPainter::Antialiasing);
                p->setPen(QPen(dark(), 1.5));
                p->drawPolyline(QPolygon({arrow.topLeft() + QPoint(5, 3), QPoint(arrow.left() + 10, arrow.center().y()),
                                          arrow.bottomLeft() + QPoint(5, -3)}));
            }
            p->restore();
        }
    }
};

// A picture of a switch, not a live control: its state is the cell's flag, and the shapes come
// from FMSwitchButton so that it follows that control's look.
class SwitchKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {185, FMChatSettingsRows::kSwitchHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const FMChatSettingCellModel cell = valueOf(i);
        const QRect sw = FMChatSettingsRows::switchRect(o.rect);
        title(p, QRect(o.rect.left(), o.rect.top(), sw.left() - 8 - o.rect.left(), o.rect.height()), cell.firstValue,
              dark());
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The switch's geometry is drawn from its own origin.
        p->translate(sw.topLeft());
        // After the translation the frame starts at 0, 0, so the track and the thumb need no row
        // offset. The restore below undoes the shift.
        const QRectF frame(QPointF(0, 0), QSizeF(sw.size()));
        p->setPen(Qt::NoPen);
        p->setBrush(cell.flag ? accent() : QColor::fromRgbF(0.8f, 0.8f, 0.8f));
        p->drawPath(FMSwitchButton::trackPath(frame));
        p->setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        p->setBrush(Qt::white);
        p->drawEllipse(FMSwitchButton::thumbRect(frame, cell.flag, false));
        p->restore();
    }
};

// A filled, centred button whose title falls back to the small font when it is too wide for one
// line.
class ButtonKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {185, FMChatSettingsRows::kButtonHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const FMChatSettingCellModel cell = valueOf(i);
        const QRect button = FMChatSettingsRows::buttonRect(o.rect);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush((o.state & QStyle::State_MouseOver) ? accent().darker(110) : accent());
        p->drawRoundedRect(button, 5, 5);
        p->restore();
        // A title longer than the button (English "Clear chat history on
        // both sides") takes two smaller lines rather than an ellipsis.
        const QRect text = button.adjusted(6, 0, -6, 0);
        const QFont body = FMTheme::font(FMTheme::Font::Body);
        // Measured against the button less 6 at each end. On a button 170 wide the limit is 158,
        // so a title of 160 already wraps, although it would just fit edge to edge.
        if (QFontMetrics(body).horizontalAdvance(cell.firstValue) <= text.width()) {
            FMRowPaint::elidedText(p, button, cell.firstValue, body, Qt::white, Qt::AlignHCenter);
        } else {
            p->save();
            p->setFont(FMTheme::font(FMTheme::Font::Small));
            p->setPen(Qt::white);
            p->drawText(text, Qt::AlignCenter | Qt::TextWordWrap, cell.firstValue);
            p->restore();
        }
    }
};

class FooterKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {185, FMChatSettingsRows::kFooterHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex&) const override {
        // bottom() is the last pixel row inside the rectangle, so the 1 added reaches the true
        // lower edge. For a footer of height 10 at 0 the line covers 9.5 to 10.
        p->fillRect(QRectF(o.rect.left(), o.rect.bottom() + 1 - 0.5, o.rect.width(), 0.5), QColor(229, 229, 229));
    }
};

} // namespace

namespace FMChatSettingsRows {

// These names must match those in registerKinds() letter for letter. A new cell type needs an
// entry here, in sizeOf() and in registerKinds(); an unknown type gets an empty name here and a
// size of 0 by 0 there.
QString kindOf(const FMChatSettingCellModel& cell) {
    switch (cell.cellType) {
    case CellHead: return QStringLiteral("FMChatSettingUserHeadCell");
    case CellText: return QStringLiteral("FMChatSettingTextFieldCell");
    case CellArrow: return QStringLiteral("FMChatSettingNextCell");
    case CellSwitch: return QStringLiteral("FMChatSettingSwitchCell");
    case CellButton: return QStringLiteral("FMChatSettingButtonCell");
    case kFooterCellType: return QStringLiteral("FMChatSettingFooterView");
    default: return QString();
    }
}

// Four heads share what is left after 45, three gaps of 15. A row of 185 gives 35 each; a row
// narrower than 45 gives 0, not a negative width. The division rounds down, so up to 3 may stay
// unused.
int headWidth(int rowWidth) { return std::max(0, (rowWidth - 45) / 4); }

// Two lines of the small font with 2 above and 2 below, and at least the 20 that a single line
// takes.
int headNameHeight() {
    return std::max(20, 2 * QFontMetrics(FMTheme::font(FMTheme::Font::Small)).lineSpacing() + 4);
}

// Reaches 7 past the head on both sides, so a head of 35 has 49 for its name. Heads 15 apart then
// still keep 1 between their names; a larger overhang would make neighbours overlap.
QRect headNameRect(const QRect& item) {
    const int side = item.width();
    return {item.left() - 7, item.top() + side, side + 14, headNameHeight()};
}

QRect headNameLineRect(const QRect& name, int line, int lines) {
    // One line sits where a single name always did, in the 20 below the head.
    if (lines <= 1) return {name.left(), name.top(), name.width(), 20};
    const int spacing = QFontMetrics(FMTheme::font(FMTheme::Font::Small)).lineSpacing();
    // With a spacing of 14 the two lines start at 2 and 16 and end at 30, inside the 32 that
    // headNameHeight() gives.
    return {name.left(), name.top() + 2 + line * spacing, name.width(), spacing};
}

// Splits a name into the lines to draw, none for a blank name or no width. `cut` is set as soon as
// any text is left out, and cutTextAt() relies on it to offer the whole name.
HeadName headNameLines(const QString& name, int width) {
    HeadName out;
    const QString whole = name.trimmed();
    if (whole.isEmpty() || width <= 0) return out;
    const QFont font = FMTheme::font(FMTheme::Font::Small);
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(whole) <= width) {
        out.lines = {whole};
        return out;
    }
    // Where the first line ends: between words, else inside the word.
    QTextLayout layout(whole, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Only the first line is laid out, since the layout is needed just for the break position. The
    // rest of the name becomes the second line, whatever its length.
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (first.isValid()) first.setLineWidth(width);
    layout.endLayout();
    const int end = first.isValid() ? first.textLength() : 0;
    const QString one = whole.left(end).trimmed();
    const QString two = whole.mid(end).trimmed();
    // No usable break was found, so one half is empty. The name then goes on one line with its
    // middle left out.
    if (one.isEmpty() || two.isEmpty()) {
        out.lines = {metrics.elidedText(whole, Qt::ElideMiddle, width)};
        out.cut = true;
        return out;
    }
    // A second line that still does not fit loses its middle, not its end:
    // "Demo Member One" and "Demo Member Two" stay apart.
    const QString second = metrics.elidedText(two, Qt::ElideMiddle, width);
    // The layout and the font metrics may measure slightly differently, so the first line is
    // checked again; the painter does not elide it later.
    const QString firstShown = metrics.horizontalAdvance(one) <= width ? one : metrics.elidedText(one, Qt::ElideRight, width);
    out.lines = {firstShown, second};
    out.cut = second != two || firstShown != one;
    return out;
}

int textRowHeight(const QString& value, int width) {
    // The 15 are the pencil's 12 and the gap of 3 before it, as in the row's painting.
    const int inner = std::max(0, width - 15);
    const QFontMetrics fm(FMTheme::font(FMTheme::Font::Body));
    const QString text = value.isEmpty() ? QStringLiteral(" ") : value;
    const QRect bounds = fm.boundingRect(QRect(0, 0, std::max(1, inner), 100000), Qt::TextWordWrap, text);
    // The value gets at least one full line, so a row without any text keeps its height and a
    // place for the pencil.
    return std::max(bounds.height(), fm.height()) + kTitleHeight;
}

QSize sizeOf(const FMChatSettingCellModel& cell, int rowWidth) {
    switch (cell.cellType) {
    case CellHead: {
        // The head is the one type that does not fill the row. At a row width of 185 it is 35 wide
        // and 35 plus the name's height tall.
        const int side = headWidth(rowWidth);
        return {side, side + headNameHeight()};
    }
    case CellText: return {rowWidth, textRowHeight(shownValue(cell), rowWidth)};
    case CellArrow: return {rowWidth, kArrowHeight};
    case CellSwitch: return {rowWidth, kSwitchHeight};
    case CellButton: return {rowWidth, kButtonHeight};
    case kFooterCellType: return {rowWidth, kFooterHeight};
    default: return {0, 0};
    }
}

// right() is left + width - 1 in QRect, hence the 1 added to sit flush with the edge. In a row of
// 185 at 0 the switch spans 150 to 185.
QRect switchRect(const QRect& item) { return {item.right() + 1 - 35, item.center().y() - 12, 35, 25}; }

// At most 170 wide, less in a narrower row. In an item of 185 by 50 at 0, 0 the centre is 92, 24,
// which puts the button at 7, 7.
QRect buttonRect(const QRect& item) {
    const int w = std::min(170, item.width());
    return {item.center().x() - w / 2, item.center().y() - 17, w, 35};
}

// 12 by 12, flush right and 3 above the bottom: in a row of 185 by 60 at 0, 0 it starts at 173,
// 45. In a tall row it stays beside the last line of the value.
QRect pencilRect(const QRect& item) { return {item.right() + 1 - 12, item.bottom() + 1 - 3 - 12, 12, 12}; }

void registerKinds() {
    // The head's name stands for the whole set, so a repeated call does nothing. The six kinds
    // must stay registered together for this one check to hold.
    if (FMRowKinds::contains(QStringLiteral("FMChatSettingUserHeadCell"))) return;
    FMRowKinds::add<HeadKind>(QStringLiteral("FMChatSettingUserHeadCell"));
    FMRowKinds::add<TextKind>(QStringLiteral("FMChatSettingTextFieldCell"));
    FMRowKinds::add<ArrowKind>(QStringLiteral("FMChatSettingNextCell"));
    FMRowKinds::add<SwitchKind>(QStringLiteral("FMChatSettingSwitchCell"));
    FMRowKinds::add<ButtonKind>(QStringLiteral("FMChatSettingButtonCell"));
    FMRowKinds::add<FooterKind>(QStringLiteral("FMChatSettingFooterView"));
}

} // namespace FMChatSettingsRows

