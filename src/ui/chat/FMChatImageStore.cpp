/*
 * Hands out pictures scaled to a row's size, loading each in the background and remembering the
 * result in memory. picture answers at once with a ready image or a null one; in the second case
 * it may start a load, whose result passes through a worker thread to finished, which files it as
 * ready or failed and emits pictureReady. A failed key is not loaded again until retry, retryAll,
 * forget or clear drops it. The key sets have no lock, so they are touched on the application's
 * thread and not on the workers.
 */
#include "ui/chat/FMChatImageStore.h"

#include "files/FMFileHelpers.h"
#include "files/FMImageLoader.h"
#include "foundation/FMReachability.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>

namespace {

// Aspect fill of `size`: scaled to cover it, the middle kept.
QImage fill(const QImage& image, const QSize& size) {
    // A null image passes through unchanged, and finished takes it as a failure.
    if (image.isNull() || size.isEmpty()) return image;
    // 400 x 300 into 100 x 100 scales to 133 x 100, then loses 16 columns at the left and 17 at
    // the right.
    const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const int x = (scaled.width() - size.width()) / 2;
    const int y = (scaled.height() - size.height()) / 2;
    return scaled.copy(x, y, size.width(), size.height());
}

// For example "i|120x90|/a/b.png". The source goes in last so that a "%20" in an address is not
// taken for a placeholder, and forget relies on it ending the key.
QString keyOf(FMChatImageStore::Source kind, const QString& source, const QSize& size) {
    return QStringLiteral("%1|%2x%3|%4")
        .arg(kind == FMChatImageStore::Source::Image ? 'i' : 'v')
        .arg(size.width())
        .arg(size.height())
        .arg(source);
}

} // namespace

FMChatImageStore& FMChatImageStore::shared() {
    static auto* store = new FMChatImageStore;
    return *store;
}

FMChatImageStore::FMChatImageStore(QObject* parent) : QObject(parent), m_ready(64 * 1024) {
    // Shared by the callback's copies. It starts false, so a first report of being online retries
    // nothing; only a change from down to up does.
    auto wasDown = std::make_shared<bool>(false);
    FMReachability::startMonitoring(this, [this, wasDown](qint64 status) {
        const bool down = status == FMReachability::StatusNotReachable;
        if (*wasDown && !down) retryAll();
        *wasDown = down;
    });
}

// Loads under way are not stopped and still file their result when they end.
void FMChatImageStore::clear() {
    m_ready.clear();
    m_failed.clear();
}

void FMChatImageStore::retry(const QString& rowToken) {
    if (rowToken.isEmpty()) return;
    bool any = false;
    for (auto it = m_failed.begin(); it != m_failed.end();) {
        if (it.value() == rowToken) {
            it = m_failed.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    // Nothing is loaded here: a listener has to call picture again. The failures are erased first,
    // or picture would still refuse them.
    if (any) Q_EMIT retried({rowToken});
}

void FMChatImageStore::retryAll() {
    if (m_failed.isEmpty()) return;
    QStringList ids = m_failed.values();
    ids.removeDuplicates();
    // Emptied before the signal, so that a listener may ask for its picture at once.
    m_failed.clear();
    Q_EMIT retried(ids);
}

void FMChatImageStore::forget(const QString& source) {
    if (source.isEmpty()) return;
    const QString suffix = QLatin1Char('|') + source;
    // keys() is a copy, so removing inside the loop is fine.
    for (const QString& key : m_ready.keys())
        if (key.endsWith(suffix)) m_ready.remove(key);
    for (auto it = m_failed.begin(); it != m_failed.end();) {
        if (it.key().endsWith(suffix)) it = m_failed.erase(it);
        else ++it;
    }
    for (const QString& key : std::as_const(m_loading))
        if (key.endsWith(suffix)) m_forgotten.insert(key);
}

bool FMChatImageStore::hasFailed(const QString& rowToken) const {
    // The map is keyed by picture, with the row as its value, so finding a row takes a scan.
    for (auto it = m_failed.cbegin(); it != m_failed.cend(); ++it)
        if (it.value() == rowToken) return true;
    return false;
}

QImage FMChatImageStore::picture(Source kind, const QString& source, const QString& rowToken, const QSize& size,
                                 Keeping keeping) {
    if (source.isEmpty() || size.isEmpty()) return {};
    const QString key = keyOf(kind, source, size);
    // Returned by value, since a later insert may evict and delete the cached object.
    if (const QImage* ready = m_ready.object(key)) return *ready;
    // One load per key at a time; the result is announced under the row token that started it.
    if (m_loading.contains(key) || m_failed.contains(key)) return {};
    m_loading.insert(key);
    // Asked again after a forget: this load is a new one.
    m_forgotten.remove(key);
    const bool onDisk = keeping == Keeping::Cached;
    ++m_loads;
    QPointer<FMChatImageStore> self(this);
    if (kind == Source::VideoCover) {
        // The placeholder delivery is not a frame: it is neither shown nor measured.
        FMFileHelpers::getVideoCoverWithURL(source, [self, key, source, rowToken, size](bool, const QImage& image,
                                                                                          bool placeholder) {
            if (!self || placeholder) return;
            self->decode(key, source, rowToken, QByteArray(), image, size);
        }, onDisk);
        return {};
    }
    if (source.startsWith(QLatin1String("http"))) {
        // The loader's own memory of a failure gives way: this store decides when to ask again.
        const unsigned options = FMImageLoader::RetryFailed | (onDisk ? 0u : unsigned(FMImageLoader::DontCache));
        FMImageLoader::shared()->load(source, options,
                                      [self, key, source, rowToken, size](const QByteArray& data, const QString&) {
                                          if (self) self->decode(key, source, rowToken, data, QImage(), size);
                                      });
        return {};
    }
    // A local file is read and decoded on a worker.
    QThreadPool::globalInstance()->start([self, key, source, rowToken, size] {
        QImageReader reader(source);
        // Applies the stored orientation, so `natural` is the upright size: a 4000 x 3000 photo
        // turned by 90 degrees reports 3000 x 4000.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        const QImage scaled = fill(image, size);
        const QSize natural = image.isNull() ? QSize() : image.size();
        // Queued to the application's thread, where `self` is checked and the store's sets are
        // changed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key, source, rowToken, scaled, natural] {
                if (self) self->finished(key, source, rowToken, scaled, natural);
            },
            Qt::QueuedConnection);
    });
    return {};
}

// Takes either encoded `bytes` or an already decoded `given`, which wins. With neither, the image
// stays null and the load counts as failed.
void FMChatImageStore::decode(const QString& key, const QString& source, const QString& rowToken,
                              const QByteArray& bytes, const QImage& given, const QSize& size) {
    QPointer<FMChatImageStore> self(this);
    QThreadPool::globalInstance()->start([self, key, source, rowToken, bytes, given, size] {
        QImage image = given;
        if (image.isNull() && !bytes.isEmpty()) {
            QBuffer buffer;
            buffer.setData(bytes);
            QImageReader reader(&buffer);
            reader.setAutoTransform(true);
            image = reader.read();
        }
        const QImage scaled = fill(image, size);
        const QSize natural = image.isNull() ? QSize() : image.size();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key, source, rowToken, scaled, natural] {
                if (self) self->finished(key, source, rowToken, scaled, natural);
            },
            Qt::QueuedConnection);
    });
}

void FMChatImageStore::finished(const QString& key, const QString& source, const QString& rowToken,
                                const QImage& scaled, const QSize& natural) {
    m_loading.remove(key);
    // Forgotten while it loaded (its message was burnt): nothing of it is kept.
    if (m_forgotten.remove(key)) return;
    if (scaled.isNull()) {
        m_failed.insert(key, rowToken);
    } else {
        // Cost is in KiB against a limit of 65536, that is 64 MiB: 200 x 200 at 4 bytes a pixel
        // costs 156. At least 1, so that no picture is free. The cache owns the new image.
        const qsizetype cost = std::max<qsizetype>(1, scaled.sizeInBytes() / 1024);
        m_ready.insert(key, new QImage(scaled), cost);
    }
    // Sent for failures too, with an invalid `natural`.
    Q_EMIT pictureReady(rowToken, source, natural);
}
