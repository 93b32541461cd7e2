/*
 * Paints a video row in layers: black bubble, cover picture, burn cover, then the progress ring or
 * the play button. The row's value supplies the source, and the media state in `context` chooses
 * between ring and button.
 */
#include "ui/chat/JXVideoCell.h"

#include "presentation/FMMediaRows.h"
#include "ui/chat/FMChatImageStore.h"
#include "ui/chat/FMMediaCellPaint.h"

#include <QPainter>

int JXVideoCell::heightForWidth(const QModelIndex& index, int) const { return FMMediaRows::videoRowHeight(valueOf(index)); }

JXChatCellLayout JXVideoCell::layout(const FMChatRowValue& v, const QRect& content) const {
    return layoutFor(v, content, FMMediaRows::bubbleSize(v.media));
}

// For a 100 by 100 bubble at the origin the centre is 49, so the square runs from 25 to 74.
// Presses are tested against this same rectangle, so what is drawn and what plays stay together.
QRect JXVideoCell::playRect(const QRect& bubble) { return QRect(bubble.center().x() - 24, bubble.center().y() - 24, 50, 50); }

QString JXVideoCell::videoSource(const FMChatRowValue& v) {
    if (!v.localFile.isEmpty()) return v.localFile;
    return v.mediaUrl;
}

void JXVideoCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                               const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    const JXChatCellLayout l = layout(v, content);
    paintFrame(p, v, l, false);
    p->fillRect(l.bubble, Qt::black);
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // A received burn video's cover is never kept on disk.
    const auto keeping = v.burningForMe ? FMChatImageStore::Keeping::MemoryOnly : FMChatImageStore::Keeping::Cached;
    const QImage cover = FMChatImageStore::shared().picture(FMChatImageStore::Source::VideoCover, videoSource(v),
                                                            v.key.token(), l.bubble.size() * dpr, keeping);
    if (!cover.isNull()) p->drawImage(l.bubble, cover);
    // Without a media state the row's own isUpload decides, and a ring then stands at 0.
    const bool ring = context && context->media ? context->media->ringShows(v.key, v.isUpload) : !v.isUpload;
    // The burn cover goes on before the ring and the button, which therefore stay visible above
    // it.
    if (v.burningForMe) FMMediaCellPaint::burnCover(p, l.bubble);
    if (ring) {
        FMMediaCellPaint::dim(p, l.bubble, 0.5);
        FMMediaCellPaint::ring(p, playRect(l.bubble), context && context->media ? context->media->progress(v.key) : 0);
    } else {
        FMMediaCellPaint::playButton(p, playRect(l.bubble));
    }
}
