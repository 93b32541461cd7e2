#pragma once

#include "presentation/FMAttributedString.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QSizeF>

class QPainter;
class QTextDocument;

// Styled text with inline pictures (emoji, markers) measured and drawn the
// same way, with no effect. Documents and pictures are cached: a row is
// drawn many times for one layout.
namespace FMRichText {

// Whether any run is a picture.
bool hasImages(const FMAttributedString& text);
// A run's own colour, `fallback` without one.
QColor colorOf(const FMAttributedRun& run, const QColor& fallback);
// The picture at `path` scaled to `size` (null when it cannot be read).
QPixmap image(const QString& path, const QSize& size);

// Wrapped between words in `width` (inside a word longer than the line at
// any character), `lineSpacing` between lines; a
// typed line break starts a new line. Answers the widest line and the
// bottom of the last line.
QSizeF measure(const FMAttributedString& text, const QFont& font, qreal width, qreal lineSpacing);
// Positions [selectionFrom, selectionTo) of the laid-out text (a picture
// is one position) are drawn on `selectionColor`.
void draw(QPainter* painter, const QRectF& rect, const FMAttributedString& text, const QFont& font,
          const QColor& color, qreal lineSpacing, int selectionFrom = 0, int selectionTo = 0,
          const QColor& selectionColor = QColor());
// The position of the laid-out text at `point` (from its top left): the
// nearest place between two characters, or with `onCharacter` the character
// under the point (-1 outside every line's text).
int hitTest(const FMAttributedString& text, const QFont& font, qreal width, qreal lineSpacing, const QPointF& point,
            bool onCharacter = false);
// The cached document `measure` and `draw` lay the text out with.
const QTextDocument* document(const FMAttributedString& text, const QFont& font, qreal width, qreal lineSpacing);

// One line in `rect`: runs in their colours, pictures scaled to at most the
// line's height, cut with an ellipsis where the width ends.
void drawLine(QPainter* painter, const QRect& rect, const FMAttributedString& text, const QFont& font,
              const QColor& color);

} // namespace FMRichText
