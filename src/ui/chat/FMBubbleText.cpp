#include "ui/chat/FMBubbleText.h"

#include "presentation/FMEmojiFaces.h"
#include "presentation/FMTextBounds.h"
#include "ui/kit/FMRichText.h"
#include "ui/kit/FMTheme.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <optional>

namespace {

constexpr qreal kLineSpacing = FMBubbleText::kLineSpacing;

QColor selectionColor() {
    QColor c = FMTheme::color(FMTheme::Color::Accent);
    c.setAlpha(70);
    return c;
}

// A pressed link greys until the press ends.
QColor linkColor(bool pressed = false) {
    return FMTheme::color(pressed ? FMTheme::Color::SecondaryText : FMTheme::Color::Accent);
}

// Lays `text` out in lines of `width`; answers the size taken.
QSizeF layOut(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(Qt::AlignLeft);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (y > 0) y += kLineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, y};
}

// One text everywhere: a typed "\r\n" is one break. A row lays out a bounded
// start of it, whatever one message holds; offsets in that start stay the
// text's.
QString normalized(const QString& raw) {
    const QString text = FMTextBounds::bounded(raw);
    return text.contains(QLatin1Char('\r')) ? QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) : text;
}

// A row draws at most kRow.pictures pictures and then "…" (as FMRichText
// cuts the pictures it is given); the text is cut at the same place, so that
// what lies past the last picture is the "…" the person sees.
QString withBoundedPictures(const QString& text) {
    constexpr qsizetype most = FMTextBounds::kRow.pictures;
    if (text.count(QLatin1Char('[')) <= most) return text;
    const FMAttributedString shown = FMEmoji::get().getFaceStringWithString(text);
    qsizetype pictures = 0;
    qsizetype at = 0;
    for (const FMAttributedRun& run : shown.runs()) {
        if (!run.attachment) {
            at += run.text.size();
            continue;
        }
        if (pictures == most) return text.left(at) + QChar(0x2026);
        ++pictures;
        at += run.attachment->token.size();
    }
    return text;
}

// A text layout breaks lines only at its own separator, not at a typed
// "\n"; one character for another, so offsets stay the text's.
QString withBreaks(const QString& text) {
    if (!text.contains(QLatin1Char('\n'))) return text;
    return QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator);
}

// The text with its emoji tokens as pictures and its links coloured, and
// where each piece of the text lies in the laid-out document (a picture is
// one position for its whole token). Nothing when the text has no picture
// (it is then laid out as plain text).
struct Faces {
    FMAttributedString string;
    struct Piece {
        int from = 0;   // in the text
        int length = 0; // in the text
        int at = 0;     // in the document
        bool atomic = false;
    };
    QList<Piece> pieces;

    int toDocument(int offset, bool roundUp) const {
        for (const Piece& p : pieces) {
            if (offset > p.from + p.length) continue;
            if (!p.atomic) return p.at + (offset - p.from);
            if (offset <= p.from) return p.at;
            if (offset >= p.from + p.length) return p.at + 1;
            return roundUp ? p.at + 1 : p.at;
        }
        return pieces.isEmpty() ? 0 : pieces.last().at + (pieces.last().atomic ? 1 : pieces.last().length);
    }
    int toText(int position) const {
        for (const Piece& p : pieces) {
            const int size = p.atomic ? 1 : p.length;
            if (position > p.at + size) continue;
            if (!p.atomic) return p.from + (position - p.at);
            return position <= p.at ? p.from : p.from + p.length;
        }
        return pieces.isEmpty() ? 0 : pieces.last().from + pieces.last().length;
    }
};

std::optional<Faces> faces(const QString& text, const QList<FMTextLink>& links, int pressed = -1) {
    if (!text.contains(QLatin1Char('['))) return std::nullopt;
    const FMAttributedString emoji = FMEmoji::get().getFaceStringWithString(text);
    if (!FMRichText::hasImages(emoji)) return std::nullopt;
    Faces out;
    int from = 0;
    int at = 0;
    const auto rgb = [](const QColor& c) { return FMTextColor::rgb(c.redF(), c.greenF(), c.blueF(), c.alphaF()); };
    for (const FMAttributedRun& run : emoji.runs()) {
        if (run.attachment) {
            const QString token = run.attachment->token;
            if (text.mid(from, token.size()) != token) return std::nullopt; // not the text's own pieces
            // An unreadable picture is laid out as its token.
            const bool shown = !FMRichText::image(run.attachment->imagePath, run.attachment->size.toSize()).isNull();
            out.pieces.append({from, int(token.size()), at, shown});
            out.string.append(run);
            from += int(token.size());
            at += shown ? 1 : int(token.size());
            continue;
        }
        if (text.mid(from, run.text.size()) != run.text) return std::nullopt;
        // Cut at link edges so that links take their colour.
        int cut = 0;
        while (cut < run.text.size()) {
            const int here = from + cut;
            int end = int(run.text.size());
            int inLink = -1;
            for (int i = 0; i < links.size(); ++i) {
                const FMTextLink& l = links.at(i);
                if (here >= l.start && here < l.start + l.length) {
                    inLink = i;
                    end = std::min(end, l.start + l.length - from);
                } else if (l.start > here) {
                    end = std::min(end, l.start - from);
                }
            }
            FMAttributedRun piece = run;
            piece.text = run.text.mid(cut, end - cut);
            if (inLink >= 0) piece.attributes.foregroundColor = rgb(linkColor(inLink == pressed));
            out.string.append(piece);
            cut = end;
        }
        out.pieces.append({from, int(run.text.size()), at, false});
        from += int(run.text.size());
        at += int(run.text.size());
    }
    if (from != text.size()) return std::nullopt;
    return out;
}

QList<QTextLayout::FormatRange> linkFormats(const QList<FMTextLink>& links, int pressed) {
    QList<QTextLayout::FormatRange> formats;
    for (int i = 0; i < links.size(); ++i) {
        const FMTextLink& l = links.at(i);
        QTextLayout::FormatRange r;
        r.start = l.start;
        r.length = l.length;
        r.format.setForeground(linkColor(i == pressed));
        r.format.setFontUnderline(true);
        formats.append(r);
    }
    return formats;
}

// The line of `layout` under `y`: the first when above it, the last when below.
QTextLine lineAt(const QTextLayout& layout, qreal y) {
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (y < line.y() + line.height()) return line;
    }
    return layout.lineCount() > 0 ? layout.lineAt(layout.lineCount() - 1) : QTextLine();
}

} // namespace

FMBubbleText::FMBubbleText(const QString& text, const QFont& font, QList<FMTextLink> links)
    : m_text(text.isEmpty() ? QString() : withBoundedPictures(normalized(text))), m_font(font),
      m_links(std::move(links)) {}

QString FMBubbleText::textIn(Range range) const {
    const int from = std::clamp(range.from, 0, int(m_text.size()));
    const int to = std::clamp(range.to, from, int(m_text.size()));
    return m_text.mid(from, to - from);
}

QSizeF FMBubbleText::measure(qreal width) const {
    if (m_text.isEmpty()) return {0, 0};
    if (const auto rich = faces(m_text, {})) return FMRichText::measure(rich->string, m_font, width, kLineSpacing);
    QTextLayout layout(withBreaks(m_text), m_font);
    return layOut(layout, width);
}

void FMBubbleText::draw(QPainter* painter, const QRectF& rect, const QColor& color, Range selection, int pressedLink) const {
    if (m_text.isEmpty()) return;
    if (const auto rich = faces(m_text, m_links, pressedLink)) {
        const int from = selection.isEmpty() ? 0 : rich->toDocument(selection.from, false);
        const int to = selection.isEmpty() ? 0 : rich->toDocument(selection.to, true);
        return FMRichText::draw(painter, rect, rich->string, m_font, color, kLineSpacing, from, to, selectionColor());
    }
    QTextLayout layout(withBreaks(m_text), m_font);
    if (!m_links.isEmpty()) layout.setFormats(linkFormats(m_links, pressedLink));
    layOut(layout, rect.width());
    QList<QTextLayout::FormatRange> selections;
    if (!selection.isEmpty()) {
        QTextLayout::FormatRange r;
        r.start = selection.from;
        r.length = selection.to - selection.from;
        r.format.setBackground(selectionColor());
        selections.append(r);
    }
    painter->setPen(color);
    layout.draw(painter, rect.topLeft(), selections);
}

int FMBubbleText::offsetAt(qreal width, const QPointF& point) const {
    if (m_text.isEmpty()) return 0;
    if (const auto rich = faces(m_text, {}))
        return rich->toText(FMRichText::hitTest(rich->string, m_font, width, kLineSpacing, point));
    QTextLayout layout(withBreaks(m_text), m_font);
    layOut(layout, width);
    if (layout.lineCount() == 0 || point.y() < 0) return 0;
    const QTextLine line = lineAt(layout, point.y());
    if (point.y() >= line.y() + line.height()) return int(m_text.size());
    return std::clamp(line.xToCursor(point.x(), QTextLine::CursorBetweenCharacters), 0, int(m_text.size()));
}

int FMBubbleText::linkAt(qreal width, const QPointF& point) const {
    if (m_text.isEmpty() || m_links.isEmpty() || point.y() < 0) return -1;
    int offset = -1;
    if (const auto rich = faces(m_text, m_links)) {
        const int position = FMRichText::hitTest(rich->string, m_font, width, kLineSpacing, point, true);
        if (position >= 0) offset = rich->toText(position);
    } else {
        QTextLayout layout(withBreaks(m_text), m_font);
        layOut(layout, width);
        const QTextLine line = lineAt(layout, point.y());
        if (!line.isValid() || point.y() < line.y() || point.y() >= line.y() + line.height()) return -1;
        if (point.x() < line.x() || point.x() >= line.x() + line.naturalTextWidth()) return -1;
        offset = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
    }
    for (int i = 0; i < m_links.size(); ++i)
        if (offset >= m_links.at(i).start && offset < m_links.at(i).start + m_links.at(i).length) return i;
    return -1;
}
