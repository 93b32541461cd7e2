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

// A message text as the chat rows show it: wrapped between words (inside a
// word only when it is longer than the line), 5 points between lines, emoji
// tokens drawn as pictures, web addresses marked as links (underlined in the
// link colour, grey while pressed). Measured, drawn and hit-tested the same
// way, with no effect. Offsets are positions in the text as shown (an emoji
// picture stands for its whole token; a text cut for its length or its
// number of pictures ends in "…"), so a selection copies exactly the
// characters it covers.
// A range of a text [from, to); empty when to <= from.
struct FMBubbleTextRange {
    int from = 0;
    int to = 0;
    bool isEmpty() const { return to <= from; }
};

class FMBubbleText {
public:
    static constexpr qreal kLineSpacing = 5;
    using Range = FMBubbleTextRange;

    explicit FMBubbleText(const QString& text, const QFont& font, QList<FMTextLink> links = {});

    // The text as shown: the message's own, or its start and "…".
    const QString& stringValue() const { return m_text; }
    // The characters `range` covers as shown (the "…" of a cut text as
    // itself, never the characters it stands for).
    QString textIn(Range range) const;

    QSizeF measure(qreal width) const;
    // `selection` is drawn highlighted; the link `pressedLink` (an index of
    // the links, -1 for none) grey instead of in the link colour.
    void draw(QPainter* painter, const QRectF& rect, const QColor& color, Range selection = {},
              int pressedLink = -1) const;
    // The offset a press or a drag at `point` (from the text's top left, the
    // text laid out in `width`) puts the selection's end at: between two
    // characters, never inside an emoji's token; before the first line the
    // start, after the last the end.
    int offsetAt(qreal width, const QPointF& point) const;
    // The link whose characters lie under `point`, -1 when none.
    int linkAt(qreal width, const QPointF& point) const;

private:
    QString m_text; // one break per typed line break, cut as a row shows it
    QFont m_font;
    QList<FMTextLink> m_links;
};
