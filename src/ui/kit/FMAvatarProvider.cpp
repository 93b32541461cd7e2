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
// The prefix also matches "https"; whatever fails this test is taken as the name of a local image.
bool isAddress(const QString& address) { return address.startsWith(QLatin1String("http")); }

// Pixels are device pixels while the radius is unscaled: source "a", 80 pixels and radius 8 give
// "a|80|8".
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
    // Set before subscribing, so a nested call cannot subscribe a second time.
    m_subscribed = true;
    FMChangeHub::shared().avatars().subscribe(this, [this](const FMAvatarUpdate& u) { announced(u.userId); });
}

QString FMAvatarProvider::placeholderName(bool isGroup) {
    return isGroup ? QStringLiteral("default_group_head") : QStringLiteral("avatar_normal");
}

// Without a shipped image, draws a disc whose hue comes from the name's hash: a hash of 725 gives
// hue 5. Only drawn discs are kept here, and clear() does not touch them.
QPixmap FMAvatarProvider::localImage(const QString& name) {
    if (name.isEmpty()) return {};
    QPixmap shipped = FMKit::namedImage(name);
    if (!shipped.isNull()) return shipped;
    static QHash<QString, QPixmap> drawn;
    if (const auto it = drawn.constFind(name); it != drawn.constEnd()) return *it;
    QPixmap pixmap(80, 80);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into the table.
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

// "ada lovelace byron" gives "AL", "李 雷" gives "李", and "Anna (work)" gives "A" because the second
// word starts with neither letter nor digit. A blank name gives an empty string, which makes
// initialsImage() draw a figure instead.
QString FMAvatarProvider::initialsOf(const QString& name) {
    const QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return {};
    const auto first = [](const QString& word) {
        // Whole characters: a surrogate pair stays together.
        const int length = word.size() > 1 && word.at(0).isHighSurrogate() ? 2 : 1;
        return word.left(length);
    };
    const QString lead = first(words.first());
    // Scripts without capitals (Han, Kana, Hangul...) show one character.
    if (!lead.at(0).isLetter() || lead.at(0).toUpper() == lead.at(0).toLower()) return lead;
    QString out = lead.toUpper();
    if (words.size() > 1) {
        const QString next = first(words.at(1));
        if (next.at(0).isLetterOrNumber()) out += next.toUpper();
    }
    return out;
}

QPixmap FMAvatarProvider::initialsImage(const QString& id, const QString& name, bool isGroup, int side, qreal dpr) {
    // Soft colours white letters read on; the id picks one, the same every run.
    static const QColor palette[] = {
        QColor(0x4F, 0x7C, 0xF0), QColor(0x2F, 0xA8, 0x8B), QColor(0xE0, 0x7A, 0x3E), QColor(0x9B, 0x6B, 0xE0),
        QColor(0xD9, 0x5C, 0x7F), QColor(0x3B, 0x9E, 0xC9), QColor(0x6F, 0x9C, 0x3D), QColor(0xC7, 0x8B, 0x2C),
        QColor(0x5E, 0x6A, 0xD2), QColor(0xC2, 0x55, 0x55), QColor(0x2C, 0x8F, 0x6E), QColor(0x8A, 0x6F, 0x5C),
    };
    quint32 hash = 2166136261u; // FNV-1a: the same colour in every process
    // The unsigned product wraps at 32 bits by design. The id "a" hashes to 3826002220, and modulo
    // the 12 colours that is entry 4. Reordering or resizing the palette changes the colours of
    // existing ids.
    for (const char byte : id.toUtf8()) hash = (hash ^ quint8(byte)) * 16777619u;
    const QColor ground = palette[hash % (sizeof palette / sizeof *palette)];
    const int pixels = std::max(1, int(std::lround(side * dpr)));
    QPixmap out(pixels, pixels);
    out.fill(ground);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const qreal s = pixels;
        const QString letters = initialsOf(name);
        if (!letters.isEmpty()) {
            QFont font = p.font();
            font.setWeight(QFont::DemiBold);
            // Two letters get a smaller font so they fit side by side: at 80 pixels, 30 for two
            // and 35 for one.
            font.setPixelSize(std::max(1, int(std::lround(s * (letters.size() > 1 ? 0.38 : 0.44)))));
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, letters);
        } else {
            // No name known: an outline of a person, or two for a group.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 230));
            // A head circle above the top half of an ellipse; drawPie counts in sixteenths of a
            // degree, hence 180 * 16. With s = 100 and scale 1 the head spans 25 to 55 vertically
            // and the shoulders 60 to 88.
            const auto figure = [&](qreal cx, qreal scale) {
                p.drawEllipse(QPointF(cx, s * 0.40), s * 0.15 * scale, s * 0.15 * scale);
                p.drawPie(QRectF(cx - s * 0.28 * scale, s * (0.60 + 0.02 * (1 - scale)), s * 0.56 * scale,
                                 s * 0.56 * scale), 0, 180 * 16);
            };
            if (isGroup) {
                figure(s * 0.36, 0.85);
                figure(s * 0.64, 0.85);
            } else {
                figure(s * 0.5, 1.0);
            }
        }
    }
    // Set after painting, since the drawing above uses device pixels; set earlier, the painter
    // would scale those coordinates again.
    out.setDevicePixelRatio(dpr);
    return out;
}

// Empty names are ignored, so a caller that does not know the name cannot erase one learnt before.
void FMAvatarProvider::rememberName(const QString& id, const QString& name) {
    if (id.isEmpty() || name.isEmpty()) return;
    auto it = m_names.find(id);
    if (it != m_names.end() && *it == name) return;
    m_names.insert(id, name);
}

// Draws the source into a square with optional rounded corners, stores it under cacheKey and files
// that key under the address. A null source gives a null pixmap and stores nothing.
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
    // The cache owns this copy and may evict it at once if it is too large, so the local pixmap is
    // returned. The cost is in bytes: 80 x 80 pixels count as 25600.
    m_shaped.insert(cacheKey, new QPixmap(out), pixels * pixels * 4);
    // Keys stay listed after their pixmap is evicted; removing a missing key later does no harm.
    m_keysOf[address].insert(cacheKey);
    return out;
}

// Checks the cheapest source first. A null result means an empty id, a side of zero or less, or no
// usable local image.
QPixmap FMAvatarProvider::avatar(const QString& id, bool isGroup, int side, qreal dpr, qreal radius,
                                 const QString& name) {
    if (id.isEmpty() || side <= 0) return {};
    rememberName(id, name);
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
    // Recorded even while a load is running, so every id waiting on this address is told when it
    // ends.
    load.ids.insert(id);
    if (!load.pending && !load.failed) startLoad(id, address);
    // The stand-in is kept with the id's address, so the picture replaces it.
    const QString shown = m_names.value(id);
    const QString standInKey = shapeKey(QStringLiteral("initials|") + id + QLatin1Char('|') + shown, pixels, radius);
    if (const QPixmap* hit = m_shaped.object(standInKey)) return *hit;
    return shaped(address, standInKey, initialsImage(id, shown, isGroup, side, dpr), side, dpr, radius);
}

void FMAvatarProvider::startLoad(const QString& id, const QString& address) {
    Load& load = m_addresses[address];
    load.ids.insert(id);
    load.pending = true;
    ++m_loads;
    load.ticket = FMWebImage::loader()->load(address, FMImageLoader::RetryFailed, [this, address](const QByteArray& data, const QString&) {
        auto it = m_addresses.find(address);
        // clear() may have emptied the table since the load began.
        if (it == m_addresses.end()) return;
        it->pending = false;
        it->ticket = 0;
        // Decoding here only tests the data; each size is shaped when a view next calls avatar().
        if (FMWebImage::decode(address, data).isNull()) {
            // Not asked again on every paint; a change announcement retries.
            it->failed = true;
            return;
        }
        // Copied because a receiver may call avatar(), which changes the table and this set.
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
    // The announcement carries only an id, so both the user and the group address are dropped.
    // This comes before the reloads, which would otherwise get the old pixmap from the cache.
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

// A view has one reload per id, and a second call replaces the first. The pointer serves only as a
// key and its deletion goes unnoticed here, so the view must call unwatch() before it is
// destroyed.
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

// Loads are cancelled first because their tickets are lost with the table. Names and watchers are
// kept, and no signal is sent, so views keep their current picture until they ask again.
void FMAvatarProvider::clear() {
    for (const Load& load : std::as_const(m_addresses))
        if (load.ticket) FMImageLoader::shared()->cancel(load.ticket);
    m_addresses.clear();
    m_shaped.clear();
    m_keysOf.clear();
}
