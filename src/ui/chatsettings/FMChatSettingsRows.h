#pragma once

#include "presentation/FMChatSettingReactor.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMRowKind.h"

#include <QRect>
#include <QStringList>

// The painted items of the chat settings grid, one kind per row type: the
// member head, the editable text row, the arrow row, the switch row, the
// button row and the section footer line. They paint the row value only;
// the panel decides what a click does.
namespace FMChatSettingsRows {

// A grid value that is the line below a section (not a row of the view model).
constexpr int kFooterCellType = 5;
constexpr int kFooterHeight = 5;
constexpr int kGap = 15;
constexpr int kArrowHeight = 25;
constexpr int kSwitchHeight = 25;
constexpr int kButtonHeight = 40;
constexpr int kTitleHeight = 15;

// The kind that paints a value (by its cell type).
QString kindOf(const FMChatSettingCellModel& cell);
// The item size of a value in a grid whose rows are `rowWidth` wide (the
// panel's width less 80); a head is four to a line with gaps of 15.
QSize sizeOf(const FMChatSettingCellModel& cell, int rowWidth);
int headWidth(int rowWidth);
// Where a head's name is written under its avatar (`item` the head's
// rectangle): as wide as the head and half the gap on each side, two lines
// of the small font high.
QRect headNameRect(const QRect& item);
int headNameHeight();
// A member's name as written there: whole on one line; else on two, broken
// between words (inside a word only when one is wider than the line), the
// second losing its middle when it still does not fit. `cut`: not all of
// it shows (then the whole name shows on hover).
struct HeadName {
    QStringList lines;
    bool cut = false;
};
HeadName headNameLines(const QString& name, int width);
// Where line `line` of `lines` is written inside a name's rectangle.
QRect headNameLineRect(const QRect& name, int line, int lines);
// A text row's height at a width: one wrapped line or more of its value
// (a blank when empty), plus the title line.
int textRowHeight(const QString& value, int width);

// Where the controls lie inside an item.
QRect switchRect(const QRect& item);
QRect buttonRect(const QRect& item);
QRect pencilRect(const QRect& item);

void registerKinds();

} // namespace FMChatSettingsRows

