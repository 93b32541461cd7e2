/*
 * Measures and paints a file message as one fixed-size white card. Row height and card size come
 * from FMMediaRows, and the inner rects chain from the card: the icon hangs on its right edge, the
 * name fills the space left of the icon, the ring sits on the icon. paintContent and snapshot both
 * go through paintCard, so the chat row and the image of a file about to be sent look alike.
 */
#include "ui/chat/FMFileCell.h"

#include "files/FMFileHelpers.h"
#include "presentation/FMMediaRows.h"
#include "ui/chat/FMMediaCellPaint.h"
#include "ui/kit/FMTheme.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {
// The suffix is what follows the last dot: "a.tar.gz" looks up "gz".
QString iconOf(const QString& name) { return FMFileHelpers::getExtIconWithExt(QFileInfo(name).suffix()); }

// The name broken between words (inside a word only when it is longer
// than the line), at most three lines.
void drawName(QPainter* p, const QRect& rect, const QString& name) {
    QTextLayout layout(name, FMTheme::fontOfSize(14));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (int n = 0; n < 3; ++n) {
        // An invalid line means the text is used up; text beyond the third line is dropped without
        // an ellipsis.
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(rect.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    p->setPen(QColor(40, 40, 40));
    p->save();
    p->setClipRect(rect);
    layout.draw(p, rect.topLeft());
    p->restore();
}
} // namespace

int FMFileCell::heightForWidth(const QModelIndex& index, int) const { return FMMediaRows::fileRowHeight(valueOf(index)); }

JXChatCellLayout FMFileCell::layout(const FMChatRowValue& v, const QRect& content) const {
    return layoutFor(v, content, {FMMediaRows::kFileCardWidth, FMMediaRows::kFileCardHeight});
}

// QRect::right() is one less than the true edge, hence the + 1: a card from 0 to 249 puts the icon
// at 190..239, 10 points from the edge.
QRect FMFileCell::iconRect(const QRect& card) { return QRect(card.right() + 1 - 10 - 50, card.top() + 10, 50, 50); }
QRect FMFileCell::nameRect(const QRect& card) {
    const QRect icon = iconRect(card);
    return QRect(card.left() + 10, icon.top(), icon.left() - 10 - (card.left() + 10), icon.height());
}
// For an icon at 190..239 the centre rounds down to 214, so the ring covers 199..230 and leaves 9
// points on both sides.
QRect FMFileCell::ringRect(const QRect& card) {
    const QRect icon = iconRect(card);
    return QRect(icon.center().x() - 15, icon.center().y() - 15, 32, 32);
}

// Without a media context, a row that is not an upload shows the ring and an upload does not.
bool FMFileCell::ringShows(const FMChatRowValue& v) const {
    return context && context->media ? context->media->ringShows(v.key, v.isUpload) : !v.isUpload;
}

void FMFileCell::paintCard(QPainter* p, const QRect& card, const QString& name, bool ring, double progress) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(card, 5, 5);
    p->fillPath(path, Qt::white);
    p->setClipPath(path);
    if (!name.isEmpty()) drawName(p, nameRect(card), name);
    const QRect icon = iconRect(card);
    FMMediaCellPaint::fileIcon(p, icon, iconOf(name));
    if (ring) {
        FMMediaCellPaint::dim(p, icon, 0.3);
        FMMediaCellPaint::ring(p, ringRect(card), progress);
    }
    p->restore();
}

void FMFileCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                              const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    const JXChatCellLayout l = layout(v, content);
    paintFrame(p, v, l, false);
    paintCard(p, l.bubble, v.fileName, ringShows(v),
              context && context->media ? context->media->progress(v.key) : 0);
}

QImage FMFileCell::snapshot(const QString& fileName, const QString&, qreal dpr) {
    const QSize size(FMMediaRows::kFileCardWidth, FMMediaRows::kFileCardHeight);
    // The buffer is in pixels, the painting in points: at a ratio of 2 a 250 × 70 card gets 500 ×
    // 140 pixels.
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QRect card(QPoint(0, 0), size);
    paintCard(&p, card, QFileInfo(fileName).fileName(), false, 0);
    // paintCard restored the painter, which dropped its antialiasing hint.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgbF(0.95, 0.95, 0.95), 1.0));
    p.setBrush(Qt::NoBrush);
    // The half-point inset keeps the whole 1-point stroke inside the image; on the edge itself,
    // half of it would be cut off.
    p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    return image;
}
