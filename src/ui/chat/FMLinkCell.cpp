/*
 * Paints a shared link as a white card with title, cover and footer, and fetches covers on demand.
 * Painting itself starts the load: coverOf answers from the cache or requests the address once,
 * and the arrival updates the view, whose next paint finds the cover in the cache. Until then the
 * row shows the default picture.
 */
#include "ui/chat/FMLinkCell.h"

#include "files/FMImageLoader.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSet>
#include <QStyleOptionViewItem>

namespace {

// The cover of `url`, or null while it loads (the view repaints when it has come).
QPixmap coverOf(const QString& url, const QWidget* view) {
    if (url.isEmpty()) return {};
    QPixmap cached = FMWebImage::cachedPixmap(url);
    // An address that cannot be fetched ends here with a null pixmap and never enters the loading
    // set.
    if (!cached.isNull() || !FMImageLoader::isFetchable(url)) return cached;
    // Shared by all link rows: paints that come while an address is loading must not request it
    // again.
    static QSet<QString> loading;
    if (loading.contains(url)) return {};
    loading.insert(url);
    // The view may be gone when the cover arrives; QPointer then turns null and the update is
    // skipped.
    QPointer<QWidget> target = const_cast<QWidget*>(view);
    FMWebImage::loader()->load(url, FMImageLoader::RetryFailed, [target](const QByteArray& data, const QString& key) {
        // Done for failures too; an address left in the set would never be requested again.
        loading.remove(key);
        // A failed cover keeps its placeholder: no repaint, so no new attempt until one comes anyway.
        if (target && !data.isEmpty()) target->update();
    });
    // Finds the cover at once if load() delivered it before returning; otherwise this is null.
    return FMWebImage::cachedPixmap(url);
}

} // namespace

void FMLinkCell::paintContent(QPainter* p, const QStyleOptionViewItem& option, const QRect& content,
                              const QModelIndex& index) const {
    const FMChatRowValue v = valueOf(index);
    const JXChatCellLayout l = layout(v, content);
    paintFrame(p, v, l);
    paintWhiteCard(p, l.bubble);
    paintWrapped(p, titleRect(l.bubble), v.title, FMTheme::fontOfSize(14), FMTheme::color(FMTheme::Color::BubbleText), 3,
                 Qt::AlignTop);
    const QRect cover = coverRect(l.bubble);
    QPainterPath round;
    round.addRoundedRect(cover, 5, 5);
    p->save();
    p->setClipPath(round);
    p->fillRect(cover, QColor::fromRgbF(0.95, 0.95, 0.95));
    QPixmap picture = coverOf(v.imageUrl, option.widget);
    if (picture.isNull()) picture = FMKit::namedImage(QStringLiteral("Default_Gray"));
    if (!picture.isNull()) {
        // Aspect fill: the picture covers the square, centred.
        const QSizeF size = picture.deviceIndependentSize().scaled(cover.size(), Qt::KeepAspectRatioByExpanding);
        // A 100 × 50 picture keeps that size for the 50-point square and sticks out about 25
        // points left and right; the rounded clip cuts that off.
        const QRectF target(cover.center().x() + 0.5 - size.width() / 2, cover.center().y() + 0.5 - size.height() / 2,
                            size.width(), size.height());
        // The source rect is in the pixmap's own pixels, while the target was worked out from its
        // device-independent size.
        p->drawPixmap(target, picture, QRectF(picture.rect()));
    }
    p->restore();
    paintFooter(p, l.bubble, l.bubble.top() + 70, 10, v.caption, QColor::fromRgbF(0.95, 0.95, 0.95));
}
