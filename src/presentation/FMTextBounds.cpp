#include "presentation/FMTextBounds.h"

#include <algorithm>

namespace FMTextBounds {

namespace {

const QChar kEllipsis(0x2026);

// A code point that joins the character before it rather than starting
// one: a mark, a variation selector, a joiner and what it joins, an emoji
// modifier or tag.
bool joins(char32_t c, char32_t previous) {
    if (previous == 0x200D) return true;
    if (c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F)) return true;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing: case QChar::Mark_SpacingCombining: case QChar::Mark_Enclosing: return true;
    default: return false;
    }
}

// Appends what fits of `text` to `out` within `budget` units; false when
// something was left out. Reads no further than it keeps (and one code
// point), so the work is bounded too: an over-long character ends the text.
bool take(const QString& text, qsizetype clusterUnits, qsizetype& budget, QString& out) {
    const qsizetype n = text.size();
    qsizetype start = 0; // of the character being read
    out.reserve(out.size() + std::min(n, budget) + 1);
    char32_t previous = 0;
    for (qsizetype i = 0; i < n;) {
        const QChar u = text.at(i);
        qsizetype width = 1;
        char32_t c = u.unicode();
        if (u.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(u, text.at(i + 1));
            width = 2;
        }
        if (!joins(c, previous)) start = i;
        if (i + width - start > clusterUnits || width > budget) return false;
        out += QStringView(text).mid(i, width);
        budget -= width;
        previous = c;
        i += width;
    }
    return true;
}

} // namespace

QString bounded(const QString& text, const Limits& limits) {
    QString out;
    qsizetype budget = limits.units;
    if (take(text, limits.clusterUnits, budget, out)) return out;
    return out + kEllipsis;
}

FMAttributedString bounded(const FMAttributedString& text, const Limits& limits) {
    FMAttributedString out;
    qsizetype budget = limits.units;
    qsizetype pictures = limits.pictures;
    FMTextAttributes last;
    for (const FMAttributedRun& run : text.runs()) {
        last = run.attributes;
        if (run.attachment) {
            if (budget < 1 || pictures < 1) {
                out.append(FMAttributedRun{QString(kEllipsis), std::nullopt, last});
                return out;
            }
            --budget;
            --pictures;
            out.append(run);
            continue;
        }
        FMAttributedRun piece{QString(), std::nullopt, run.attributes};
        const bool whole = take(run.text, limits.clusterUnits, budget, piece.text);
        if (!whole) {
            piece.text += kEllipsis;
            out.append(piece);
            return out;
        }
        if (!piece.text.isEmpty()) out.append(piece);
    }
    return out;
}

} // namespace FMTextBounds
