#include "presentation/FMTextBounds.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace FMTextBounds {

namespace {

const QChar kEllipsis(0x2026);

// Appends what fits of `text` to `out` within `budget` units; false when
// something was left out.
bool take(const QString& text, qsizetype clusterUnits, qsizetype& budget, QString& out) {
    // Short enough that no character can be over long and all of it fits.
    if (text.size() <= clusterUnits && text.size() <= budget) {
        out += text;
        budget -= text.size();
        return true;
    }
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    bool whole = true;
    for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary()) {
        qsizetype keep = std::min(next - start, clusterUnits);
        if (keep < next - start) {
            whole = false;
            // Never half a surrogate pair.
            if (keep > 0 && text.at(start + keep - 1).isHighSurrogate()) --keep;
        }
        if (keep > budget) return false;
        out += QStringView(text).mid(start, keep);
        budget -= keep;
        start = next;
    }
    return whole;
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
