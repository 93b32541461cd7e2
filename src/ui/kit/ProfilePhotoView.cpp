/*
 * Shows the avatar of a user or group id, first from what is at hand and then from the network.
 * setUserObj settles the id and its kind, setShownId moves the change subscription to it, and
 * downloadImage turns it into an address, shows a cached picture or initials and starts a load.
 * Picture bytes are kept by FMImageLoader under the address and decoded pixmaps in QPixmapCache
 * under a prefixed form of it, so whoever replaces the bytes must also forget the pixmap. Late
 * answers are checked against m_headURL.
 */
#include "ui/kit/ProfilePhotoView.h"

#include "files/FMImageLoader.h"
#include "storage/FMAvatarAddress.h"
#include "storage/FMStoreWrites.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "ui/kit/FMAvatarProvider.h"
#include "ui/kit/FMKit.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>

// --- Decoded pictures ----------------------------------------------------------

namespace FMWebImage {

// The filter is set again only when the shared loader is a different object from the last one
// seen. Code that goes to FMImageLoader::shared() for a load calls this first so that isImageData
// is in place.
FMImageLoader* loader() {
    FMImageLoader* l = FMImageLoader::shared();
    static FMImageLoader* filtered = nullptr;
    if (filtered != l) {
        l->setAcceptData(&isImageData);
        filtered = l;
    }
    return l;
}

namespace {
// QPixmapCache is shared by the whole application; the prefix keeps these entries apart from
// others.
QString pixmapKey(const QString& key) { return QStringLiteral("fmweb:") + key; }
} // namespace

bool isImageData(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // canRead() only peeks at the data, so a picture that is cut short may pass here and still
    // fail in decode().
    return reader.canRead();
}

QPixmap decode(const QString& key, const QByteArray& data) {
    // Checked before the cache, so a key whose bytes are gone gives no picture even if its pixmap
    // is still cached.
    if (data.isEmpty()) return {};
    QPixmap pixmap;
    // A hit is returned without looking at `data`: new bytes under an old key show only after
    // forget(). An empty key bypasses the cache.
    if (!key.isEmpty() && QPixmapCache::find(pixmapKey(key), &pixmap)) return pixmap;
    if (!pixmap.loadFromData(data)) return {};
    if (!key.isEmpty()) QPixmapCache::insert(pixmapKey(key), pixmap);
    return pixmap;
}

QPixmap cachedPixmap(const QString& key) {
    if (key.isEmpty()) return {};
    QPixmap pixmap;
    // The pixmap alone is not enough; the loader must still hold the bytes in memory. Otherwise
    // the bytes are asked for again, and decode() gives a null pixmap when there are none.
    if (QPixmapCache::find(pixmapKey(key), &pixmap) && loader()->hasMemoryData(key)) return pixmap;
    return decode(key, loader()->cachedData(key));
}

void forget(const QString& key) { QPixmapCache::remove(pixmapKey(key)); }

} // namespace FMWebImage

namespace {

// Strings and numbers become ids, so the number 42 gives "42"; a null value or another type gives
// an empty string.
QString idText(const QVariant& id) {
    if (!id.isValid() || id.isNull()) return {};
    switch (id.metaType().id()) {
    case QMetaType::QString: return id.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::Short: return id.toString();
    default: return {};
    }
}

// Goes by the stored type, so the string "42" does not count as a number.
bool isNumber(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Long: case QMetaType::Short: return true;
    default: return false;
    }
}

} // namespace

// --- View ----------------------------------------------------------------------

ProfilePhotoView::ProfilePhotoView(QWidget* parent) : FMImageView(parent) {
    setBackgroundColor(QColor::fromRgbF(0.95f, 0.95f, 0.95f, 1.0f));
    setImageMode(FMImageView::AsIs);
}

ProfilePhotoView::~ProfilePhotoView() {
    if (m_ticket) FMImageLoader::shared()->cancel(m_ticket);
    // The watch callback captures a bare `this`, so it has to be removed before the view is gone.
    // The load callback guards itself with a QPointer.
    FMAvatarProvider::shared().unwatch(m_userId, this);
}

QString ProfilePhotoView::getUserHeadImgUrlStringWithUserID(const QVariant& userId, bool isGroup) {
    return FMAvatarAddress::userHeadImgUrl(idText(userId), isGroup);
}

QPixmap ProfilePhotoView::imageCacheWithUserId(const QVariant& userId, bool isGroup) {
    // Unlike the address function above, this takes string ids only: a numeric id gives a null
    // pixmap.
    if (userId.metaType().id() != QMetaType::QString || userId.toString().isEmpty()) return {};
    const QString address = getUserHeadImgUrlStringWithUserID(userId, isGroup);
    if (!address.startsWith(QLatin1String("http"))) return {};
    return FMWebImage::cachedPixmap(address);
}

void ProfilePhotoView::removeCacheWithUserId(const QVariant& userId, bool isGroup) {
    if (userId.metaType().id() != QMetaType::QString || userId.toString().isEmpty()) return;
    const QString id = userId.toString();
    // The delayed work captures just the id and the flag, so it does not depend on a view being
    // alive when it runs.
    FMKit::clock().schedule(0.5, false, [id, isGroup] {
        const QString address = getUserHeadImgUrlStringWithUserID(id, isGroup);
        if (!address.startsWith(QLatin1String("http"))) return;
        FMWebImage::loader();
        FMImageLoader::shared()->load(
            address, FMImageLoader::RefreshCache | FMImageLoader::RetryFailed | FMImageLoader::LowPriority |
                         FMImageLoader::DontCache,
            [id](const QByteArray& data, const QString& key) {
                // The old picture is removed only below this check, so a failed or unreadable
                // download does not reach the removal.
                if (data.isEmpty() || !FMWebImage::isImageData(data)) return;
                // `key` and `data` are captured by reference and last only for this callback, so
                // the inner function must run before replaceAvatar returns.
                FMStoreWrites::replaceAvatar(id, [&key, &data] {
                    FMImageLoader::shared()->removeData(key);
                    // Left in place, the old pixmap would be found first by decode() and hide the
                    // new bytes.
                    FMWebImage::forget(key);
                    FMImageLoader::shared()->storeData(key, data);
                });
            });
    });
}

QPixmap ProfilePhotoView::localImage(const QString& name) { return FMAvatarProvider::localImage(name); }

int ProfilePhotoView::viewCountForUserId(const QString& userId) {
    return FMAvatarProvider::shared().watcherCount(userId);
}

void ProfilePhotoView::setShownId(const QString& userId, bool isGroup) {
    // The same id keeps its subscription, and only the group flag is updated.
    if (userId != m_userId) {
        // Uses the old id, so it must come before m_userId is overwritten.
        FMAvatarProvider::shared().unwatch(m_userId, this);
        m_userId = userId;
        // The change announcement reaches only the views of its id.
        FMAvatarProvider::shared().watch(m_userId, this, [this] {
            if (m_userObj.isValid()) downloadImage();
        });
    }
    m_isGroup = isGroup;
}

void ProfilePhotoView::clearImage() {
    // Cancelling the load in flight keeps its answer from filling the view again after it was
    // cleared.
    if (m_ticket) FMImageLoader::shared()->cancel(m_ticket);
    m_ticket = 0;
    m_hasPicture = false;
    setImage(QPixmap());
}

void ProfilePhotoView::setUserObj(const QVariant& object) {
    if (!object.isValid() || object.isNull()) {
        clearImage();
        setShownId(QString(), false);
        m_headURL.clear();
        return;
    }
    if (object.metaType().id() == QMetaType::QString) {
        m_userObj = object;
        const QString id = object.toString();
        // An id without a stored row is treated as a user, not a group.
        bool group = false;
        if (!id.isEmpty())
            if (auto row = FDBModel::FDB_read<FMUserModel>(id)) {
                group = row->isGroup();
                FMAvatarProvider::shared().rememberName(id, row->showNickName());
            }
        setShownId(id, group);
    } else if (isNumber(object)) {
        // Stored as text, the same form as a string id. No row is read here, so a numeric id is
        // shown as a user.
        m_userObj = object.toString();
        setShownId(object.toString(), false);
    } else {
        m_userObj = object;
        clearImage();
        return;
    }
    downloadImage();
}

void ProfilePhotoView::setUserObj(const FMUserModel& user) {
    m_userObj = user.userId;
    // The name is handed over before downloadImage, which may draw the initials from it. The model
    // already tells the kind, so no row is read.
    FMAvatarProvider::shared().rememberName(user.userId, user.showNickName());
    setShownId(user.userId, user.isGroup());
    downloadImage();
}

void ProfilePhotoView::downloadImage() {
    ++m_loads;
    m_headURL = getUserHeadImgUrlStringWithUserID(m_userId, m_isGroup);
    if (m_ticket) FMImageLoader::shared()->cancel(m_ticket);
    m_ticket = 0;
    m_hasPicture = false;
    // Anything but a web address is taken as the name of a local picture and shown at once, with
    // no load and with m_hasPicture left false.
    if (!m_headURL.startsWith(QLatin1String("http"))) {
        setImage(localImage(m_headURL));
        return;
    }
    // The cached picture of this address (imageCacheWithUserId without working
    // the address out twice).
    QPixmap placeholder = FMWebImage::cachedPixmap(m_headURL);
    // True for a real avatar only; the initials drawn below do not count.
    m_hasPicture = !placeholder.isNull();
    if (placeholder.isNull()) {
        // The longer side, but at least 40: a view of 60 x 48 gives 60, one of 20 x 20 gives 40.
        const int side = std::max({width(), height(), 40});
        placeholder = FMAvatarProvider::initialsImage(m_userId, FMAvatarProvider::shared().knownName(m_userId),
                                                      m_isGroup, side, devicePixelRatioF());
    }
    setImage(placeholder);
    FMWebImage::loader();
    QPointer<ProfilePhotoView> self(this);
    // The load is started even when a cached picture is already showing.
    m_ticket = FMImageLoader::shared()->load(m_headURL, FMImageLoader::RetryFailed,
                                             [self](const QByteArray& data, const QString& key) {
                                                 if (!self) return;
                                                 // A view now showing another id ignores a late answer.
                                                 if (key != self->m_headURL) return;
                                                 // Cleared only after the key check: for an answer to
                                                 // an earlier address, m_ticket already belongs to a
                                                 // newer load.
                                                 self->m_ticket = 0;
                                                 const QPixmap image = FMWebImage::decode(key, data);
                                                 // On failure the cached picture or the initials stay
                                                 // on show.
                                                 if (image.isNull()) return;
                                                 self->m_hasPicture = true;
                                                 self->setImage(image);
                                             });
}

void ProfilePhotoView::mouseReleaseEvent(QMouseEvent* e) {
    FMImageView::mouseReleaseEvent(e);
    // The release must fall inside the view, so dragging out before letting go cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && didClickAction)
        didClickAction(m_userId);
}
