/*
 * Lays out, measures, paints and hit-tests attributed text. `measure`, `draw` and `hitTest` all
 * get their QTextDocument from `document`, which bounds the text, looks it up by key and builds it
 * on a miss; they agree with each other only when given the same font, width and line spacing.
 * `drawLine` takes a separate path and paints run by run with font metrics, without a document.
 * Both paths load pictures through `image`, and the two caches last as long as the program.
 */
#include "ui/kit/FMRichText.h"

#include "presentation/FMTextBounds.h"

#include <QAbstractTextDocumentLayout>
#include <QCache>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace FMRichText {

namespace {

// The caller's default colour is left out of the key: `draw` supplies it through the palette at
// paint time, so one document serves the same text in different default colours. A run's own
// colour is part of the key because `build` writes it into the document.
QString keyOf(const FMAttributedString& text, const QFont& font, qreal width, qreal lineSpacing) {
    QString key = font.key() + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') +
                  QString::number(lineSpacing) + QLatin1Char('|');
    for (const FMAttributedRun& run : text.runs()) {
        if (run.attachment)
            key += QStringLiteral("\x1f%1\x1f%2x%3\x1f").arg(run.attachment->imagePath).arg(run.attachment->size.width())
                       .arg(run.attachment->size.height());
        else
            key += run.text;
        if (run.attributes.foregroundColor) key += QStringLiteral("\x1e%1").arg(colorOf(run, QColor()).name(QColor::HexArgb));
    }
    return key;
}

// The cache owns its documents and holds up to 256, each inserted at the default cost of 1. An
// insertion can delete another document, so a pointer got from here is for immediate use and must
// not be stored.
QCache<QString, QTextDocument>& documents() {
    static QCache<QString, QTextDocument> cache(256);
    return cache;
}

QTextDocument* build(const FMAttributedString& text, const QFont& font, qreal width, qreal lineSpacing) {
    auto* doc = new QTextDocument;
    // Qt's default margin would shift every line and add to the measured size, while callers
    // expect the text to start at 0,0.
    doc->setDocumentMargin(0);
    doc->setDefaultFont(font);
    doc->setUndoRedoEnabled(false);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(Qt::AlignLeft);
    doc->setDefaultTextOption(option);
    doc->setTextWidth(width);
    QTextCursor cursor(doc);
    QTextBlockFormat block;
    block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    // This formats the block a new document already has; the later ones get the same format from
    // insertBlock.
    cursor.setBlockFormat(block);
    for (const FMAttributedRun& run : text.runs()) {
        QTextCharFormat format;
        if (run.attributes.foregroundColor) format.setForeground(colorOf(run, QColor()));
        if (run.attachment) {
            const QSize size = run.attachment->size.toSize();
            const QPixmap picture = image(run.attachment->imagePath, size);
            if (picture.isNull()) {
                // An unreadable picture shows its token.
                cursor.insertText(run.attachment->token, format);
                continue;
            }
            const QUrl name(QStringLiteral("fmrich:%1").arg(run.attachment->imagePath));
            // The image format below refers to the picture by name only, so the pixmap has to be
            // registered in the document under that name. An inserted image takes one character
            // position, which keeps selection and hit positions simple.
            doc->addResource(QTextDocument::ImageResource, name, picture);
            QTextImageFormat imageFormat;
            imageFormat.setName(name.toString());
            imageFormat.setWidth(size.width());
            imageFormat.setHeight(size.height());
            imageFormat.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            cursor.insertImage(imageFormat);
            continue;
        }
        // Each line break becomes a block of its own, and Windows breaks are folded first so that
        // no carriage return stays in the text. For example "a\r\n\r\nb" gives "a", an empty piece
        // and "b": two new blocks, the middle one left empty to show as a blank line.
        const QStringList lines = QString(run.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0) cursor.insertBlock(block);
            if (!lines.at(i).isEmpty()) cursor.insertText(lines.at(i), format);
        }
    }
    return doc;
}

} // namespace

bool hasImages(const FMAttributedString& text) {
    for (const FMAttributedRun& run : text.runs())
        if (run.attachment) return true;
    return false;
}

QColor colorOf(const FMAttributedRun& run, const QColor& fallback) {
    if (!run.attributes.foregroundColor) return fallback;
    const FMTextColor& c = *run.attributes.foregroundColor;
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// Keyed by the requested size, not the resulting one: a 40x20 picture asked for at 20x20 is stored
// under 20x20 but comes out 20x10, as the aspect ratio is kept. An empty size keeps the picture's
// own. A failed read is not cached, so the next call tries the file again.
QPixmap image(const QString& path, const QSize& size) {
    static QCache<QString, QPixmap> cache(512);
    const QString key = QStringLiteral("%1@%2x%3").arg(path).arg(size.width()).arg(size.height());
    if (QPixmap* cached = cache.object(key)) return *cached;
    QImageReader reader(path);
    QImage read = reader.read();
    if (read.isNull()) return {};
    auto* picture = new QPixmap(QPixmap::fromImage(
        read.scaled(size.isEmpty() ? read.size() : size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // Copied before the insert because the cache takes ownership and may delete the object; the
    // copy shares its pixels, so it costs little.
    const QPixmap out = *picture;
    cache.insert(key, picture);
    return out;
}

const QTextDocument* document(const FMAttributedString& whole, const QFont& font, qreal width, qreal lineSpacing) {
    // A bounded part of any text: one received message cannot stop the screen.
    const FMAttributedString text = FMTextBounds::bounded(whole);
    // The key is made from the bounded text, so a very long message does not make a very long key
    // either.
    const QString key = keyOf(text, font, width, lineSpacing);
    if (QTextDocument* doc = documents().object(key)) return doc;
    QTextDocument* doc = build(text, font, width, lineSpacing);
    documents().insert(key, doc);
    return doc;
}

QSizeF measure(const FMAttributedString& text, const QFont& font, qreal width, qreal lineSpacing) {
    // Even an empty document has one line with a height, so no text has to be answered here to
    // measure as nothing.
    if (text.isEmpty()) return {0, 0};
    const QTextDocument* doc = document(text, font, width, lineSpacing);
    qreal widest = 0;
    qreal bottom = 0;
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* lines = b.layout();
        // Line positions count from their block, so the block's top is added: a block at 20 with a
        // line at 18 that is 18 high ends at 56. Asking for the rectangle also makes Qt lay the
        // block out before its lines are counted.
        const QPointF at = layout->blockBoundingRect(b).topLeft();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            widest = std::max(widest, line.naturalTextWidth());
            bottom = std::max(bottom, at.y() + line.y() + line.height());
        }
    }
    return {widest, bottom};
}

void draw(QPainter* painter, const QRectF& rect, const FMAttributedString& text, const QFont& font,
          const QColor& color, qreal lineSpacing, int selectionFrom, int selectionTo, const QColor& selectionColor) {
    if (text.isEmpty()) return;
    const QTextDocument* doc = document(text, font, rect.width(), lineSpacing);
    QAbstractTextDocumentLayout::PaintContext context;
    // Runs without a colour of their own are painted in the palette's text colour.
    context.palette.setColor(QPalette::Text, color);
    if (selectionTo > selectionFrom) {
        QAbstractTextDocumentLayout::Selection selection;
        // The cast is needed because a cursor takes a non-const document. The cursor only selects;
        // editing through it would change the cached document for every later user.
        selection.cursor = QTextCursor(const_cast<QTextDocument*>(doc));
        // The character count includes the closing paragraph separator, so "abc" counts 4 and its
        // last position is 3; a selection reaching to 10 is clamped to 3.
        const int end = doc->characterCount() - 1;
        selection.cursor.setPosition(std::clamp(selectionFrom, 0, end));
        selection.cursor.setPosition(std::clamp(selectionTo, 0, end), QTextCursor::KeepAnchor);
        selection.format.setBackground(selectionColor.isValid() ? selectionColor : QColor(0, 120, 215, 80));
        context.selections.append(selection);
    }
    context.clip = QRectF(QPointF(0, 0), rect.size());
    painter->save();
    painter->translate(rect.topLeft());
    // The clip is set after the translation, so it is in the document's coordinates, and it is
    // intersected to keep whatever clip the caller had.
    painter->setClipRect(context.clip, Qt::IntersectClip);
    doc->documentLayout()->draw(painter, context);
    painter->restore();
}

int hitTest(const FMAttributedString& text, const QFont& font, qreal width, qreal lineSpacing, const QPointF& point,
            bool onCharacter) {
    if (text.isEmpty()) return onCharacter ? -1 : 0;
    const QTextDocument* doc = document(text, font, width, lineSpacing);
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    // The line under the point, by each block's own text layout: above the
    // first line the start, below the last the end.
    int last = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* lines = b.layout();
        const QPointF at = layout->blockBoundingRect(b).topLeft();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const qreal top = at.y() + line.y();
            const qreal bottom = top + line.height();
            // Remembers the end of the lines passed so far, which becomes the answer when the
            // point lies below all of them.
            last = b.position() + line.textStart() + line.textLength();
            if (point.y() >= bottom) continue;
            // Above the first line: the start; in the spacing above another
            // line: that line.
            if (point.y() < top && onCharacter) return -1;
            if (point.y() < top && b == doc->begin() && i == 0) return 0;
            const qreal x = point.x() - at.x();
            if (onCharacter) {
                // xToCursor answers the nearest position even for a point beside the text, so a
                // miss to the left or right has to be caught first.
                if (x < line.x() || x >= line.x() + line.naturalTextWidth()) return -1;
                // xToCursor counts from the start of the block. In "hello\nyou" the second block
                // starts at 6, so a hit on its "o" is 1 in the block and 7 in the text.
                return b.position() + line.xToCursor(x, QTextLine::CursorOnCharacter);
            }
            return b.position() + line.xToCursor(x, QTextLine::CursorBetweenCharacters);
        }
    }
    return onCharacter ? -1 : last;
}

void drawLine(QPainter* painter, const QRect& rect, const FMAttributedString& whole, const QFont& font,
              const QColor& color) {
    // No line shows more than this; the rest would only cost shaping.
    const FMAttributedString text = FMTextBounds::bounded(whole, FMTextBounds::kLine);
    painter->save();
    painter->setFont(font);
    painter->setClipRect(rect, Qt::IntersectClip);
    const QFontMetricsF metrics(font);
    const QString ellipsis(QChar(0x2026));
    const qreal ellipsisWidth = metrics.horizontalAdvance(ellipsis);
    // QRect::right() is the last column inside, so one more gives the edge: left 10 and width 100
    // end at 110.
    const qreal right = rect.right() + 1;
    const qreal baseline = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
    qreal x = rect.left();
    QColor last = color;
    // Pieces are laid one after another; the first that does not fit is cut.
    auto fits = [&](qreal w, bool more) { return x + w <= right - (more ? ellipsisWidth : 0); };
    const QList<FMAttributedRun>& runs = text.runs();
    for (int r = 0; r < runs.size(); ++r) {
        const FMAttributedRun& run = runs.at(r);
        const bool more = r + 1 < runs.size();
        last = colorOf(run, color);
        if (run.attachment) {
            const qreal side = std::min<qreal>(rect.height(), run.attachment->size.height());
            const QSize size(int(std::round(side * run.attachment->size.width() / std::max<qreal>(1, run.attachment->size.height()))),
                             int(std::round(side)));
            const QPixmap picture = image(run.attachment->imagePath, size);
            if (picture.isNull()) {
                // Shown as its token, like text.
                FMAttributedRun asText = run;
                asText.attachment.reset();
                asText.text = run.attachment->token;
                const qreal w = metrics.horizontalAdvance(asText.text);
                if (!fits(w, more)) break;
                painter->setPen(last);
                painter->drawText(QPointF(x, baseline), asText.text);
                x += w;
                continue;
            }
            if (!fits(size.width(), more)) {
                painter->setPen(last);
                painter->drawText(QPointF(x, baseline), ellipsis);
                painter->restore();
                return;
            }
            painter->drawPixmap(QPointF(x, rect.top() + (rect.height() - size.height()) / 2.0), picture);
            x += size.width();
            continue;
        }
        // One line: typed breaks become blanks.
        const QString piece = QString(run.text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter->setPen(last);
        const qreal w = metrics.horizontalAdvance(piece);
        if (fits(w, more)) {
            painter->drawText(QPointF(x, baseline), piece);
            x += w;
            continue;
        }
        // The cut leaves room for one ellipsis beyond the elided text, and the check below adds
        // the sign only if elidedText returned none, as it may when hardly any width is left. Runs
        // after the cut one are not drawn.
        QString cut = metrics.elidedText(piece, Qt::ElideRight, std::max<qreal>(0, right - x - ellipsisWidth));
        if (!cut.endsWith(ellipsis)) cut += ellipsis;
        painter->drawText(QPointF(x, baseline), cut);
        painter->restore();
        return;
    }
    painter->restore();
}

} // namespace FMRichText
