/*
 * Shows plain text with clickable ranges, laid out by a QTextDocument. Ranges come from two
 * sources: anchors stored in the document's character formats, reported with tag 0, and ranges
 * registered with their own tag. clickableRanges() merges both into one ordered list, and
 * m_focusRange is an index into it for keyboard use. Mouse releases and activation keys end in the
 * same callback. Positions on screen depend on the document's text width, so code that needs them
 * goes through layoutDocument() first.
 */
#include "ui/kit/FMLinkLabel.h"

#include "ui/kit/FMTheme.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

FMLinkLabel::FMLinkLabel(QWidget* parent) : QWidget(parent), m_doc(std::make_unique<QTextDocument>()) {
    m_color = FMTheme::color(FMTheme::Color::Text);
    setFocusPolicy(Qt::NoFocus);
    // Without a margin, document coordinates equal widget coordinates, so mouse points and range
    // rectangles need no offset.
    m_doc->setDocumentMargin(0);
    m_doc->setDefaultFont(font());
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

QString FMLinkLabel::text() const { return m_doc->toPlainText(); }

void FMLinkLabel::setText(const QString& text) {
    // Links and range colours vanish with the old content and have to be set again after this
    // call. Registered click ranges live in m_registered and are not touched.
    m_doc->clear();
    QTextCursor cursor(m_doc.get());
    QTextCharFormat format;
    format.setForeground(m_color);
    cursor.insertText(text, format); // plain text: nothing in it is read as markup
    m_focusRange = -1;
    setAccessibleName(text);
    updateFocusPolicy();
    updateGeometry();
    update();
}

void FMLinkLabel::setTextColor(const QColor& color) {
    m_color = color;
    QTextCursor cursor(m_doc.get());
    // Selects the whole document, so colours set earlier by setColorInRange() are overwritten: set
    // range colours after this. Merging leaves the links in place.
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(color);
    cursor.mergeCharFormat(format);
    update();
}

void FMLinkLabel::setFont(const QFont& font) {
    // QWidget::setFont is not virtual, so only a call through this class also reaches the
    // document, which does not follow the widget's font by itself.
    QWidget::setFont(font);
    m_doc->setDefaultFont(font);
    updateGeometry();
    update();
}

void FMLinkLabel::setColorInRange(qsizetype location, qsizetype length, const QColor& color) {
    QTextCursor cursor(m_doc.get());
    cursor.setPosition(int(location));
    cursor.setPosition(int(location + length), QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setForeground(color);
    cursor.mergeCharFormat(format);
    update();
}

void FMLinkLabel::setLinkInRange(qsizetype location, qsizetype length, const QString& url) {
    QTextCursor cursor(m_doc.get());
    cursor.setPosition(int(location));
    cursor.setPosition(int(location + length), QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(url);
    // The url stays in the character format; a click reports tag 0 with the range's position and
    // length, not the url.
    cursor.mergeCharFormat(format);
    updateFocusPolicy();
    update();
}

QTextDocument* FMLinkLabel::layoutDocument() const {
    // Laid out at the label's current width, as it is drawn.
    if (!qFuzzyCompare(m_doc->textWidth(), qreal(width()))) m_doc->setTextWidth(width());
    return m_doc.get();
}

QList<QRectF> FMLinkLabel::rectsForRange(qsizetype location, qsizetype length) const {
    QList<QRectF> rects;
    QTextDocument* doc = layoutDocument();
    const qsizetype end = location + length;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const qsizetype blockStart = block.position();
        // A block's length counts its separator, which is left out here. For "ab\ncdef" and
        // location 1, length 4, the first block yields "b" (1 to 2) and the second "cd" (3 to 5),
        // so the range gives two rectangles. A wrapped range likewise gives one per line.
        const qsizetype blockEnd = blockStart + block.length() - 1;
        if (blockEnd < location || blockStart >= end) continue;
        const QTextLayout* layout = block.layout();
        const QPointF origin = doc->documentLayout()->blockBoundingRect(block).topLeft();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const qsizetype lineStart = blockStart + line.textStart();
            const qsizetype lineEnd = lineStart + line.textLength();
            const qsizetype from = std::max(location, lineStart), to = std::min(end, lineEnd);
            if (from >= to) continue;
            const qreal x0 = line.cursorToX(int(from - blockStart)), x1 = line.cursorToX(int(to - blockStart));
            // In right-to-left text the end of the range lies left of its start, hence the minimum
            // and the absolute width.
            rects.append(QRectF(origin.x() + std::min(x0, x1), origin.y() + line.y(), std::abs(x1 - x0), line.height()));
        }
    }
    return rects;
}

void FMLinkLabel::addClickInRange(qsizetype location, qsizetype length, qint64 tag) {
    m_registered.append({location, length, tag});
    updateFocusPolicy();
}

QList<FMLinkLabelInfo> FMLinkLabel::clickableRanges() const {
    QList<FMLinkLabelInfo> ranges;
    auto add = [&](const FMLinkLabelInfo& info) {
        // linkInfos() answers one entry per line, so a link wrapped over three lines comes three
        // times with the same location and length and is kept once. Links are added first, so a
        // registered range that equals a link is dropped, as a click would also choose the link.
        for (const FMLinkLabelInfo& r : ranges)
            if (r.location == info.location && r.length == info.length) return;
        ranges.append({QRectF(), info.location, info.length, info.tag});
    };
    for (const FMLinkLabelInfo& info : linkInfos()) add(info);
    for (const Registered& r : m_registered) add({QRectF(), r.location, r.length, r.tag});
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const FMLinkLabelInfo& a, const FMLinkLabelInfo& b) { return a.location < b.location; });
    return ranges;
}

void FMLinkLabel::updateFocusPolicy() {
    // Only a label with something to click takes the keyboard focus.
    setFocusPolicy(clickableRanges().isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
}

void FMLinkLabel::setFocusRange(int index) {
    // Stored without a range check, so the readers of m_focusRange test it against the current
    // list, which may have changed since.
    m_focusRange = index;
    const QList<FMLinkLabelInfo> ranges = clickableRanges();
    if (index >= 0 && index < ranges.size())
        setAccessibleName(text().mid(ranges.at(index).location, ranges.at(index).length));
    else setAccessibleName(text());
    update();
}

void FMLinkLabel::activate(const FMLinkLabelInfo& info) {
    if (didClickInRangeActions) didClickInRangeActions(info.tag, info.location, info.length);
}

void FMLinkLabel::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    const int count = int(clickableRanges().size());
    setFocusRange(count == 0 ? -1 : e->reason() == Qt::BacktabFocusReason ? count - 1 : 0);
}

void FMLinkLabel::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    setFocusRange(-1);
}

bool FMLinkLabel::focusNextPrevChild(bool next) {
    // Tab walks the ranges first, then leaves the label.
    const int target = m_focusRange + (next ? 1 : -1);
    // With two ranges, Tab moves from 0 to 1 and answers true, which keeps the focus here. The
    // next target, 2, is out of range, so the base class moves on to another widget.
    if (hasFocus() && m_focusRange >= 0 && target >= 0 && target < clickableRanges().size()) {
        setFocusRange(target);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void FMLinkLabel::keyPressEvent(QKeyEvent* e) {
    const QList<FMLinkLabelInfo> ranges = clickableRanges();
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_focusRange >= 0 && m_focusRange < ranges.size()) {
            activate(ranges.at(m_focusRange));
            return e->accept();
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (m_focusRange > 0) {
            setFocusRange(m_focusRange - 1);
            return e->accept();
        }
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        // Also leads from -1 to the first range. At the last range the key is not used and goes to
        // the base class, so the arrows do not wrap round.
        if (m_focusRange + 1 < ranges.size()) {
            setFocusRange(m_focusRange + 1);
            return e->accept();
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(e);
}

QList<FMLinkLabelInfo> FMLinkLabel::customInfos() const {
    QList<FMLinkLabelInfo> infos;
    for (const Registered& r : m_registered)
        for (const QRectF& rect : rectsForRange(r.location, r.length)) infos.append({rect, r.location, r.length, r.tag});
    return infos;
}

QList<FMLinkLabelInfo> FMLinkLabel::linkInfos() const {
    QList<FMLinkLabelInfo> infos;
    for (QTextBlock block = m_doc->begin(); block.isValid(); block = block.next()) {
        // Fragments are runs of equal format, so a link with one part in another colour comes out
        // as several ranges, each focused and clicked by itself.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isAnchor()) continue;
            const qsizetype at = fragment.position(), len = fragment.length();
            for (const QRectF& r : rectsForRange(at, len)) infos.append({r, at, len, 0});
        }
    }
    return infos;
}

qsizetype FMLinkLabel::characterIndexAt(const QPointF& point) const {
    if (m_doc->isEmpty()) return -1;
    const int index = layoutDocument()->documentLayout()->hitTest(point, Qt::FuzzyHit);
    if (index < 0) return -1;
    // The hit gives a caret position; the character is the one the point lies on.
    const QList<QRectF> at = rectsForRange(index, 1);
    // A point on the right half of a character gives the caret after it: with character 4 from x
    // 40 to 50, a point at 47 gives 5, whose rectangle starts at 50, so the answer is 4. At the
    // end of a line there is no rectangle and the character before counts.
    if (index > 0 && (at.isEmpty() || point.x() < at.first().left())) return index - 1;
    return std::min<qsizetype>(index, text().size() - 1);
}

void FMLinkLabel::updateCursor(const QPointF& point) {
    bool over = false;
    for (const FMLinkLabelInfo& info : linkInfos()) over = over || info.rect.contains(point);
    for (const FMLinkLabelInfo& info : customInfos()) over = over || info.rect.contains(point);
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void FMLinkLabel::mouseMoveEvent(QMouseEvent* e) {
    updateCursor(e->position());
    e->accept();
}

// Accepting the press makes this widget receive the release, where the click is decided; an
// ignored press would go on to the parent.
void FMLinkLabel::mousePressEvent(QMouseEvent* e) { e->accept(); }

void FMLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    const qsizetype index = characterIndexAt(e->position());
    if (index < 0) return;
    // Link ranges first, then the registered ones; the first hit decides.
    QList<FMLinkLabelInfo> infos = linkInfos();
    for (const Registered& r : m_registered) infos.append({QRectF(), r.location, r.length, r.tag});
    for (const FMLinkLabelInfo& info : infos) {
        if (!info.contains(index)) continue;
        activate(info);
        return;
    }
}

void FMLinkLabel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutDocument();
}

int FMLinkLabel::heightForWidth(int width) const {
    // Leaves the document at the asked width until layoutDocument() next sets it back to the
    // label's own.
    m_doc->setTextWidth(width);
    return int(std::ceil(m_doc->size().height()));
}

QSize FMLinkLabel::sizeHint() const {
    const qreal ideal = m_doc->idealWidth();
    return QSize(int(std::ceil(ideal)), int(std::ceil(m_doc->size().height())));
}

void FMLinkLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    layoutDocument()->drawContents(&p, QRectF(rect()));
    const QList<FMLinkLabelInfo> ranges = clickableRanges();
    if (!hasFocus() || m_focusRange < 0 || m_focusRange >= ranges.size()) return;
    // The range in focus is outlined in the accent colour.
    p.setPen(QPen(FMTheme::color(FMTheme::Color::Accent), 1, Qt::DotLine));
    const FMLinkLabelInfo& focused = ranges.at(m_focusRange);
    // drawRect's one-pixel pen adds a pixel at the right and bottom, so the rectangle shrinks by 1
    // to stay within the range's box. A wrapped range gets an outline on each line.
    for (const QRectF& r : rectsForRange(focused.location, focused.length)) p.drawRect(r.adjusted(0, 0, -1, -1));
}
