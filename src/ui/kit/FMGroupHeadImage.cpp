/*
 * Turns a room's list of picture pieces into one grid pixmap. loadPieces gathers the pictures,
 * compose lays them out with cells, and two callers use the result: roomHeadImageToView sets it on
 * a view, rowImage caches it for painted rows. The row cache is one static RowGrids, in which a
 * generation number per room tells whether a grid is still current. A member change raises that
 * number and announces the rows, whose next paint asks rowImage again.
 */
#include "ui/kit/FMGroupHeadImage.h"

#include "contacts/roomData.h"
#include "foundation/FMChanges.h"
#include "files/FMImageLoader.h"
#include "ui/kit/FMAvatarProvider.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QSet>

#include <cmath>
#include <memory>

namespace FMGroupHeadImage {

namespace {
bool isAddress(const QString& piece) { return piece.startsWith(QLatin1String("http")); }
QPixmap defaultUser() { return FMAvatarProvider::localImage(QString::fromLatin1(roomData::kUserHeadImage)); }
} // namespace

QList<QRectF> cells(int count, qreal side) {
    QList<QRectF> out;
    if (count <= 0 || side <= 0) return out;
    // Five pieces in a side of 60: 3 columns, 2 rows, cells of 20. The rows take 40, so top is 10,
    // and the last row holds 2 cells and starts at left 10.
    const int columns = int(std::ceil(std::sqrt(double(count))));
    const int rows = (count + columns - 1) / columns;
    const qreal cell = side / columns;
    const qreal top = (side - rows * cell) / 2;
    for (int i = 0; i < count; ++i) {
        const int row = i / columns;
        const int inRow = row == rows - 1 ? count - row * columns : columns;
        const qreal left = (side - inRow * cell) / 2;
        out << QRectF(left + (i % columns) * cell, top + row * cell, cell, cell);
    }
    return out;
}

QPixmap compose(const QList<QPixmap>& pieces, int side, qreal dpr) {
    // Painting is done in device pixels: side 60 at a ratio of 2 gives a pixmap of 120 by 120.
    const int pixels = std::max(1, int(std::lround(side * dpr)));
    QPixmap out(pixels, pixels);
    out.fill(QColor(238, 238, 238));
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QList<QRectF> places = cells(int(pieces.size()), pixels);
        for (int i = 0; i < pieces.size(); ++i) {
            // A hairline of ground between neighbours.
            const QRectF r = places.at(i).adjusted(0.5 * dpr, 0.5 * dpr, -0.5 * dpr, -0.5 * dpr);
            const QPixmap& piece = pieces.at(i).isNull() ? defaultUser() : pieces.at(i);
            p.drawPixmap(r, piece, QRectF(piece.rect()));
        }
    }
    // Set only after the painter is done; set earlier, it would make the painter scale the
    // coordinates, which are already in device pixels.
    out.setDevicePixelRatio(dpr);
    return out;
}

QPixmap pieceImage(const QString& piece) {
    if (piece.isEmpty()) return {};
    if (!isAddress(piece)) return FMAvatarProvider::localImage(piece);
    return FMWebImage::cachedPixmap(piece);
}

void loadPieces(const QStringList& pieces, QObject* context, std::function<void(const QList<QPixmap>&)> done) {
    struct State {
        QList<QPixmap> images;
        int waiting = 0;
        std::function<void(const QList<QPixmap>&)> done;
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    QList<int> missing;
    for (int i = 0; i < pieces.size(); ++i) {
        state->images << pieceImage(pieces.at(i));
        // Only addresses that can be fetched are waited for. A local name without a picture stays
        // null, and compose draws the default user in its place.
        if (state->images.last().isNull() && isAddress(pieces.at(i)) && FMImageLoader::isFetchable(pieces.at(i)))
            missing << i;
    }
    // The full count stands before the first load starts, so an answer arriving during the loop
    // cannot bring it to zero early.
    state->waiting = int(missing.size());
    // Here done runs before loadPieces returns, so callers must have their own state ready first.
    if (missing.isEmpty()) return state->done(state->images);
    QPointer<QObject> alive = context;
    for (int i : missing) {
        const QString address = pieces.at(i);
        FMWebImage::loader()->load(address, FMImageLoader::RetryFailed,
                                   [state, i, alive, address](const QByteArray& data, const QString&) {
                                       // Each answer goes into the slot of its own piece, so the
                                       // grid keeps the order of the pieces whatever order the
                                       // loads finish in.
                                       state->images[i] = FMWebImage::decode(address, data);
                                       // The last answer, failed or not, ends the wait; done is
                                       // skipped when the context has been destroyed meanwhile.
                                       if (--state->waiting == 0 && alive) state->done(state->images);
                                   });
    }
}

namespace {
// The rows' grids, by room, size and scale. A room's member list changing
// makes its grids out of date: each is made again at its next paint, the
// old one shown until then.
struct RowGrids {
    QHash<QString, QPixmap> grids;
    QHash<QString, int> madeFor;      // key -> the room's generation asked for
    QHash<QString, int> generation;   // room id -> changes of its members seen
    QHash<QString, QString> roomOfRow; // row id -> room id
    bool listening = false;
};
RowGrids& rowGrids() {
    static RowGrids g;
    return g;
}
void listenForMembers(FMAvatarProvider* provider) {
    RowGrids& g = rowGrids();
    // One subscription serves all rows, so later calls return here.
    if (g.listening) return;
    g.listening = true;
    FMChangeHub::shared().contacts().subscribe(provider, [provider](const FMContactUpdate& u) {
        if (!u.has(FMContactUpdate::Members) || u.userId.isEmpty()) return;
        RowGrids& g = rowGrids();
        // Announced by room id or by the group's row id.
        QString roomId = g.roomOfRow.value(u.userId);
        if (roomId.isEmpty()) roomId = u.userId;
        if (!g.generation.contains(roomId)) return; // no row drew it
        // The number no longer matches madeFor for any size of this room, so each size is made
        // again when next painted.
        ++g.generation[roomId];
        for (auto it = g.roomOfRow.cbegin(); it != g.roomOfRow.cend(); ++it)
            if (it.value() == roomId) Q_EMIT provider->avatarChanged(it.key());
    });
}
} // namespace

QPixmap rowImage(const QString& roomId, const QString& rowId, int side, qreal dpr) {
    if (roomId.isEmpty() || side <= 0) return {};
    RowGrids& g = rowGrids();
    FMAvatarProvider* provider = &FMAvatarProvider::shared();
    listenForMembers(provider);
    // Room "r1" at side 40 and ratio 2 has the key "r1|40|2", so each size and scale has its own
    // grid.
    const QString key = QStringLiteral("%1|%2|%3").arg(roomId).arg(side).arg(dpr);
    if (!rowId.isEmpty()) g.roomOfRow.insert(rowId, roomId);
    const int generation = g.generation.value(roomId); // 0 the first time
    // Storing even the first 0 matters: the member listener takes a room without an entry as one
    // no row has drawn.
    g.generation.insert(roomId, generation);
    const QPixmap grid = g.grids.value(key);
    const auto asked = g.madeFor.constFind(key);
    // Also true while the grid is still loading, so repeated paints do not start the same work
    // again; they get the older grid or a null one.
    if (asked != g.madeFor.constEnd() && *asked == generation) return grid;
    g.madeFor.insert(key, generation);
    // Queued so that the member lookup and avatarChanged stay out of the paint, even when all
    // pieces are cached and loadPieces answers at once.
    QMetaObject::invokeMethod(
        provider,
        [provider, roomId, rowId, side, dpr, key, generation] {
            loadPieces(roomData::roomHeadImageRoomId(roomId), provider,
                       [provider, rowId, side, dpr, key, generation, roomId](const QList<QPixmap>& images) {
                           RowGrids& g = rowGrids();
                           // A newer change asked again meanwhile: that answer counts.
                           if (g.generation.value(roomId) != generation) return;
                           g.grids.insert(key, compose(images, side, dpr));
                           Q_EMIT provider->avatarChanged(rowId);
                       });
        },
        Qt::QueuedConnection);
    return grid;
}

void roomHeadImageToView(const QString& roomId, FMImageView* view) {
    if (!view) return;
    // A view showing this room already keeps its grid until the new one is in.
    if (view->property("fmGroupHeadRoom").toString() != roomId || view->image().isNull())
        view->setImage(FMAvatarProvider::localImage(QString::fromLatin1(roomData::kGroupHeadImage)));
    // Recorded before the load because the answer compares against it, and it may come at once. An
    // empty id is recorded too, so a late grid of the previous room is dropped.
    view->setProperty("fmGroupHeadRoom", roomId);
    if (roomId.isEmpty()) return; // no room yet: the default picture
    const QStringList pieces = roomData::roomHeadImageRoomId(roomId);
    QPointer<FMImageView> target = view;
    const QString shown = roomId;
    loadPieces(pieces, view, [target, shown](const QList<QPixmap>& images) {
        // A view since given another room keeps that one.
        if (!target || target->property("fmGroupHeadRoom").toString() != shown) return;
        // The view is measured when the pieces are in, not when they were asked for; one without a
        // size yet gets a grid of 60.
        const int side = std::max(target->width(), target->height());
        target->setImage(compose(images, side > 0 ? side : 60, target->devicePixelRatioF()));
    });
}

} // namespace FMGroupHeadImage
