#pragma once

#include "presentation/FMAttributedString.h"

#include <QString>

// How much of one text a row lays out. A received message may hold anything
// (tens of thousands of emoji tokens, a letter under a hundred thousand
// combining marks), and laying all of it out would stop the screen for
// seconds; a row shows at most this much and ends in "…". The message keeps
// its whole text: copying or opening it takes all of it.
namespace FMTextBounds {

struct Limits {
    qsizetype units;        // UTF-16 units of text, a picture counting as one
    qsizetype pictures;     // inline pictures (emoji)
    qsizetype clusterUnits; // UTF-16 units of one character as the reader sees it (a letter and its marks)
};

// A chat bubble: far more than any bubble of this client's own messages.
inline constexpr Limits kRow{3000, 60, 32};
// One line (previews, titles): more than any line can show.
inline constexpr Limits kLine{512, 64, 32};

// The text as laid out: its start, cut where the units run out or at a
// character longer than its units (at a code point), then "…" when anything
// was left out.
QString bounded(const QString& text, const Limits& limits = kRow);
FMAttributedString bounded(const FMAttributedString& text, const Limits& limits = kRow);

} // namespace FMTextBounds
