/*
 * Paints picture messages and stickers in a bubble whose size comes from the row's media values,
 * so a row has its final height before the picture is there. paintContent asks the image store for
 * the picture on each paint and draws a placeholder while the store has none, then lays the burn
 * cover, the dimming and the ring on top. The sticker cell inherits height and layout and replaces
 * only the painting.
 */
#include "ui/chat/FMImageCell.h"

#include "presentation/FMMediaRows.h"
#include "ui/chat/FMChatImageStore.h"
#include "ui/chat/FMChatStickers.h"
#include "ui/chat/FMMediaCellPaint.h"

#include <QPainter>

#include <cmath>

namespace {
QSize bubbleOf(const FMChatRowValue& v) {
    return FMMediaRows::bubbleSize(v.media);
}
} // namespace

int FMImageCell::heightForWidth(const QModelIndex& index, int) const {
    return FMMediaRows::imageRowHeight(valueOf(index));
}

JXChatCellLayout FMImageCell::layout(const FMChatRowValue& v, const QRect& content) const {
    return layoutFor(v, content, bubbleOf(v));
}

// A bubble from 0 to 119 has its centre at 59, so the ring covers 35..84 with 35 points free on
// both sides.
QRect FMImageCell::ringRect(const QRect& bubble) { return QRect(bubble.center().x() - 24, bubble.center().y() - 24, 50, 50); }

// Own rows prefer the local file, so the sender's picture does not depend on the address. Other
// rows prefer the address and fall back to the local file, which may be empty too.
QString FMImageCell::pictureSource(const FMChatRowValue& v) {
    if (v.isMySend && !v.localFile.isEmpty()) return v.localFile;
    if (!v.mediaUrl.isEmpty()) return v.mediaUrl;
    return v.localFile;
}

void FMImageCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                               const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    const JXChatCellLayout l = layout(v, content);
    // The bubble shows no colour around the picture.
    paintFrame(p, v, l, false);
    // The picture is requested in device pixels: a bubble 120 wide at a ratio of 2 asks for 240.
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // A received burn picture loads under its cover, but never onto the disk.
    const auto keeping = v.burningForMe ? FMChatImageStore::Keeping::MemoryOnly : FMChatImageStore::Keeping::Cached;
    const QImage picture = FMChatImageStore::shared().picture(FMChatImageStore::Source::Image, pictureSource(v),
                                                              v.key.token(), l.bubble.size() * dpr, keeping);
    if (picture.isNull())
        FMMediaCellPaint::placeholder(p, l.bubble);
    else
        p->drawImage(l.bubble, picture);
    // Drawn after the picture to hide it, and before the ring so that progress stays visible on a
    // covered row.
    if (v.burningForMe) FMMediaCellPaint::burnCover(p, l.bubble);
    const bool ring = context && context->media ? context->media->ringShows(v.key, v.isUpload) : !v.isUpload;
    if (ring) {
        FMMediaCellPaint::dim(p, l.bubble, 0.3);
        FMMediaCellPaint::ring(p, ringRect(l.bubble), context && context->media ? context->media->progress(v.key) : 0);
    }
}

void FMStickerCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                                 const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    const JXChatCellLayout l = layout(v, content);
    paintFrame(p, v, l, false);
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QImage frame = FMChatStickers::shared().picture(v.text, l.bubble.size() * dpr, v.key.token());
    // Unlike a picture, a missing frame gets no placeholder; the sticker's place stays empty.
    if (!frame.isNull()) p->drawImage(l.bubble, frame);
}
