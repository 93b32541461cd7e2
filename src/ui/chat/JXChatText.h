#pragma once

#include "presentation/FMChatRows.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

// Text of the chat cells: wrapped between words (inside a word only when it
// is longer than the line), 5 points between lines, emoji tokens drawn as
// pictures, links in the link colour. Measured, drawn and hit-tested the
// same way, with no effect. Offsets are positions in the text itself (an
// emoji picture stands for its whole token), so a selection copies exactly
// the characters it covers.
namespace JXChatText {

constexpr qreal kLineSpacing = 5;

// A range of the text [from, to); empty when to <= from.
struct Range {
    int from = 0;
    int to = 0;
    bool isEmpty() const { return to <= from; }
};

QSizeF measure(const QString& text, const QFont& font, qreal width);
// `selection` is drawn highlighted; `links` in the link colour, underlined.
void draw(QPainter* painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
          const QList<FMTextLink>& links = {}, Range selection = {});
// The offset a press or a drag at `point` (from the text's top left, the
// text laid out in `width`) puts the selection's end at: between two
// characters, never inside an emoji's token; before the first line the
// start, after the last the end.
int offsetAt(const QString& text, const QFont& font, qreal width, const QPointF& point);
// The link whose characters lie under `point`, -1 when none.
int linkAt(const QString& text, const QFont& font, qreal width, const QPointF& point, const QList<FMTextLink>& links);

} // namespace JXChatText
