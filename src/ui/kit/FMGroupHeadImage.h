#pragma once

#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <functional>

class FMImageView;

// A group's avatar made of its members' thumbnails: the default group
// picture first, then a grid of the pieces once each has loaded or failed
// (a failed piece shows the default user picture).
namespace FMGroupHeadImage {

// Where the pieces go in a square of `side`: ceil(sqrt(n)) columns of
// square cells, full rows first, the short last row and the rows as a
// whole centred.
QList<QRectF> cells(int count, qreal side);
// The grid of `pieces` on a light ground, `side` logical pixels square.
QPixmap compose(const QList<QPixmap>& pieces, int side, qreal dpr = 1);
// A piece's picture: an http address through the image loader's caches
// (null when not loaded yet), any other text a local image by name.
QPixmap pieceImage(const QString& piece);
// Loads the pieces and answers their pictures, once all are in (failed
// ones replaced by the default user picture); at once when all are cached.
void loadPieces(const QStringList& pieces, QObject* context, std::function<void(const QList<QPixmap>&)> done);
// The grid of a room for a painted row, `side` logical pixels square: null
// until it is made. Reading the members and loading the pieces happen after
// the paint, once per room and size and again after the room's member list
// changed (the older grid is answered meanwhile); then the rows of `rowId`
// are told through the avatar provider (avatarChanged) and paint it.
QPixmap rowImage(const QString& roomId, const QString& rowId, int side, qreal dpr);
// The room's avatar into the view: the default group picture now, the grid
// of the room's stored members' thumbnails when they are in.
void roomHeadImageToView(const QString& roomId, FMImageView* view);

} // namespace FMGroupHeadImage
