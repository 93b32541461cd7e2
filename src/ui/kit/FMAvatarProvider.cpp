#include "ui/kit/FMAvatarProvider.h"

#include "files/FMImageLoader.h"
#include "foundation/FMChanges.h"
#include "storage/FMAvatarAddress.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
bool isAddress(const QString& address) { return address.startsWith(QLatin1String("http")); }

QString shapeKey(const QString& source, int pixels, qreal radius) {
    return source + QLatin1Char('|') + QString::number(pixels) + QLatin1Char('|') + QString::number(radius);
}
} // namespace

FMAvatarProvider& FMAvatarProvider::shared() {
    // Lives as long as the process: views and lists of any lifetime use it.
    static FMAvatarProvider* provider = new FMAvatarProvider;
    provider->ensureSubscribed();
    return *provider;
}

void FMAvatarProvider::ensureSubscribed() {
    // The hub lives as long as the process: one subscription for good.
    if (m_subscribed) return;
    m_subscribed = true;
    FMChangeHub::shared().avatars().subscribe(this, [this](const FMAvatarUpdate& u) { announced(u.userId); });
}

QString FMAvatarProvider::placeholderName(bool isGroup) {
    return isGroup ? QStringLiteral("default_group_head") : QStringLiteral("avatar_normal");
}

QPixmap FMAvatarProvider::localImage(const QString& name) {
    if (name.isEmpty()) return {};
    QPixmap shipped = FMKit::namedImage(name);
    if (!shipped.isNull()) return shipped;
    static QHash<QString, QPixmap> drawn;
    if (const auto it = drawn.constFind(name); it != drawn.constEnd()) return *it;
    QPixmap pixmap(80, 80);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const uint h = qHash(name);
        p.setBrush(QColor::fromHsv(int(h % 360), 90, 210));
        p.drawEllipse(QRectF(0, 0, 80, 80));
    }
    drawn.insert(name, pixmap);
    return pixmap;
}

QPixmap FMAvatarProvider::shaped(const QString& address, const QString& cacheKey, const QPixmap& source, int side,
                                 qreal dpr, qreal radius) {
    if (source.isNull()) return {};
    const int pixels = std::max(1, int(std::lround(side * dpr)));
    // Stretched to the square, as the avatar views draw it.
    QPixmap out(pixels, pixels);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (radius > 0) {
            QPainterPath clip;
            clip.addRoundedRect(QRectF(0, 0, pixels, pixels), radius * dpr, radius * dpr);
            p.setClipPath(clip);
        }
        p.drawPixmap(QRect(0, 0, pixels, pixels), source);
    }
    out.setDevicePixelRatio(dpr);
    m_shaped.insert(cacheKey, new QPixmap(out), pixels * pixels * 4);
    m_keysOf[address].insert(cacheKey);
    return out;
}

QPixmap FMAvatarProvider::avatar(const QString& id, bool isGroup, int side, qreal dpr, qreal radius) {
    if (id.isEmpty() || side <= 0) return {};
    const int pixels = std::max(1, int(std::lround(side * dpr)));
    const QString address = FMAvatarAddress::userHeadImgUrl(id, isGroup);
    const QString key = shapeKey(address, pixels, radius);
    if (const QPixmap* hit = m_shaped.object(key)) return *hit;
    if (!isAddress(address)) return shaped(address, key, localImage(address), side, dpr, radius);

    // Bytes already in memory (whoever fetched them) decode at once;
    // anything else (disk, network) comes later and is announced.
    if (FMImageLoader::shared()->hasMemoryData(address)) {
        const QPixmap full = FMWebImage::cachedPixmap(address);
        if (!full.isNull()) return shaped(address, key, full, side, dpr, radius);
    }
    Load& load = m_addresses[address];
    load.ids.insert(id);
    if (!load.pending && !load.failed) startLoad(id, address);
    const QString placeholder = placeholderName(isGroup);
    const QString placeholderKey = shapeKey(placeholder, pixels, radius);
    if (const QPixmap* hit = m_shaped.object(placeholderKey)) return *hit;
    return shaped(placeholder, placeholderKey, localImage(placeholder), side, dpr, radius);
}

void FMAvatarProvider::startLoad(const QString& id, const QString& address) {
    Load& load = m_addresses[address];
    load.ids.insert(id);
    load.pending = true;
    ++m_loads;
    load.ticket = FMWebImage::loader()->load(address, FMImageLoader::RetryFailed, [this, address](const QByteArray& data, const QString&) {
        auto it = m_addresses.find(address);
        if (it == m_addresses.end()) return;
        it->pending = false;
        it->ticket = 0;
        if (FMWebImage::decode(address, data).isNull()) {
            // Not asked again on every paint; a change announcement retries.
            it->failed = true;
            return;
        }
        const QSet<QString> ids = it->ids;
        for (const QString& shownId : ids) Q_EMIT avatarChanged(shownId);
    });
}

void FMAvatarProvider::forgetAddress(const QString& address) {
    // The loader already holds the new bytes (the announcement follows their store).
    for (const QString& key : m_keysOf.take(address)) m_shaped.remove(key);
    auto it = m_addresses.find(address);
    if (it != m_addresses.end()) it->failed = false;
}

void FMAvatarProvider::announced(const QString& id) {
    for (bool group : {false, true}) {
        const QString address = FMAvatarAddress::userHeadImgUrl(id, group);
        if (isAddress(address)) forgetAddress(address);
    }
    if (auto it = m_watchers.constFind(id); it != m_watchers.constEnd()) {
        // A reload may add or drop watchers: walk a copy, skipping the dropped.
        const QList<const QObject*> views = it->keys();
        for (const QObject* view : views) {
            const auto now = m_watchers.constFind(id);
            if (now == m_watchers.constEnd()) break;
            const auto reload = now->constFind(view);
            if (reload != now->constEnd()) (*reload)();
        }
    }
    Q_EMIT avatarChanged(id);
}

void FMAvatarProvider::watch(const QString& id, const QObject* view, std::function<void()> reload) {
    if (id.isEmpty() || !view) return;
    m_watchers[id].insert(view, std::move(reload));
}

void FMAvatarProvider::unwatch(const QString& id, const QObject* view) {
    auto it = m_watchers.find(id);
    if (it == m_watchers.end()) return;
    it->remove(view);
    if (it->isEmpty()) m_watchers.erase(it);
}

int FMAvatarProvider::watcherCount(const QString& id) const { return int(m_watchers.value(id).size()); }

void FMAvatarProvider::clear() {
    for (const Load& load : std::as_const(m_addresses))
        if (load.ticket) FMImageLoader::shared()->cancel(load.ticket);
    m_addresses.clear();
    m_shaped.clear();
    m_keysOf.clear();
}
