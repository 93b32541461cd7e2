/*
 * Fetches encoded image bytes over the web and keeps them in a memory cache backed by hashed files
 * on disk. A load that misses memory gets a ticket and an entry in m_pending, then on a later loop
 * turn tries disk and after that the network. That entry is the shared state: cancel and stop
 * withdraw it, and finish takes it out to run the completion. Addresses that failed are remembered
 * in m_failed and answered empty until a load asks to retry.
 */
#include "files/FMImageLoader.h"

#include "foundation/FMFileManager.h"
#include "foundation/FMLog.h"
#include "foundation/FMDispatch.h"
#include "http/FMHTTPTransport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

namespace {
// Costs in the memory cache are byte counts, so two images of kLargestImage (32 MiB each) fill it.
constexpr qint64 kMemoryBytes = 64 * 1024 * 1024;
constexpr qint64 kLargestImage = 32 * 1024 * 1024;
} // namespace

FMImageLoader::FMImageLoader(QObject* parent) : QObject(parent) {
    m_memory.setMaxCost(kMemoryBytes);
}

FMImageLoader* FMImageLoader::shared() {
    static QPointer<FMImageLoader> instance;
    if (!instance) instance = new FMImageLoader(QCoreApplication::instance());
    return instance;
}

QNetworkAccessManager* FMImageLoader::network() {
    // One of the application's managers: its thread stops, and the fetches
    // still out end, while the application is whole.
    if (!m_network) m_network = FMHTTPTransport::newApplicationManager();
    return m_network;
}

// The 32-byte digest gives 64 hexadecimal digits, so a key of any length or with slashes still
// makes a valid file name.
QString FMImageLoader::diskFileName(const QString& key) {
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString FMImageLoader::diskFolder() {
    QString folder = m_diskFolder;
    // The root is asked for on each call and not kept in m_diskFolder. Without a root the answer
    // is empty, and callers then work with memory alone.
    if (folder.isEmpty()) {
        const QString root = FMFileManager::sharedManager()->cacheRootPath();
        if (root.isEmpty()) return {};
        folder = QDir(root).filePath(QStringLiteral("images"));
    }
    FMFileManager::createDirectoryWithPath(folder);
    return folder;
}

void FMImageLoader::setDiskFolder(const QString& folder) { m_diskFolder = folder; }

QByteArray FMImageLoader::cachedData(const QString& key) {
    if (key.isEmpty()) return {};
    if (const QByteArray* hit = m_memory.object(key)) return *hit;
    const QString folder = diskFolder();
    if (folder.isEmpty()) return {};
    QFile file(QDir(folder).filePath(diskFileName(key)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.read(kLargestImage);
    if (!data.isEmpty()) m_memory.insert(key, new QByteArray(data), data.size());
    return data;
}

void FMImageLoader::storeData(const QString& key, const QByteArray& data) {
    if (key.isEmpty() || data.isEmpty()) return;
    // QCache owns the new array and may evict older entries, or drop this one at once if it costs
    // more than the whole limit.
    m_memory.insert(key, new QByteArray(data), data.size());
    const QString folder = diskFolder();
    if (folder.isEmpty()) return;
    // QSaveFile replaces the old file only on commit, so a failed write leaves the earlier one
    // whole.
    QSaveFile file(QDir(folder).filePath(diskFileName(key)));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        qCWarning(lcFiles) << "image cache: could not write a cache file";
}

void FMImageLoader::removeData(const QString& key) {
    if (key.isEmpty()) return;
    m_memory.remove(key);
    const QString folder = diskFolder();
    if (!folder.isEmpty()) QFile::remove(QDir(folder).filePath(diskFileName(key)));
}

void FMImageLoader::clearMemory() { m_memory.clear(); }

bool FMImageLoader::isFetchable(const QString& key) { return FMHTTPTransport::isWebAddress(key); }

quint64 FMImageLoader::load(const QString& key, unsigned options, Completion completion) {
    if (!(options & RefreshCache)) {
        if (const QByteArray* hit = m_memory.object(key)) {
            // Copied first, because the completion may store or remove images and so free the
            // cached array.
            const QByteArray data = *hit;
            if (completion) completion(data, key);
            return 0;
        }
    }
    const quint64 ticket = m_nextTicket++;
    m_pending.insert(ticket, Pending{key, std::move(completion)});
    // Disk and network answers always come on a later turn of the loop.
    FMDispatch::mainAsync(this, [this, ticket, key, options] {
        // The ticket may have been cancelled or stopped since load returned; then neither disk nor
        // network is touched.
        if (!m_pending.contains(ticket)) return;
        if (!(options & RefreshCache)) {
            const QByteArray data = cachedData(key);
            if (!data.isEmpty()) return finish(ticket, data);
        }
        fetch(ticket, key, options);
    });
    return ticket;
}

void FMImageLoader::cancel(quint64 ticket) { m_pending.remove(ticket); }

void FMImageLoader::stop(quint64 ticket) {
    // An unknown or finished ticket yields an empty entry with a null reply, so stopping it does
    // nothing.
    const Pending pending = m_pending.take(ticket);
    if (!pending.reply) return;
    // Cut off before its end is heard: it leaves no mark of failure.
    pending.reply->disconnect(this);
    // abort emits finished at once, so the disconnect must come first; the handler would otherwise
    // add the key to m_failed. With it disconnected, the reply has to be deleted here.
    pending.reply->abort();
    pending.reply->deleteLater();
}

void FMImageLoader::fetch(quint64 ticket, const QString& key, unsigned options) {
    // RefreshCache alone does not lift a failure mark; only RetryFailed does.
    if (!isFetchable(key) || (m_failed.contains(key) && !(options & RetryFailed))) return finish(ticket, {});
    QNetworkRequest request{QUrl(key, QUrl::StrictMode)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (options & LowPriority) request.setPriority(QNetworkRequest::LowPriority);
    QNetworkReply* reply = network()->get(request);
    // The entry exists, since load's queued step checked the ticket in this same turn.
    m_pending[ticket].reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, ticket, key, options] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QByteArray data;
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) data = reply->read(kLargestImage);
        if (!data.isEmpty() && m_accept && !m_accept(data)) data.clear();
        // A 404, a 200 with an empty body and bytes refused by m_accept all end here as failures.
        if (data.isEmpty()) {
            m_failed.insert(key);
        } else {
            m_failed.remove(key);
            if (!(options & DontCache)) storeData(key, data);
        }
        finish(ticket, data);
    });
}

void FMImageLoader::finish(quint64 ticket, const QByteArray& data) {
    // Taken out before the completion runs, so the callback may start or cancel loads freely. For
    // a cancelled ticket the entry is empty and nothing is called.
    const Pending pending = m_pending.take(ticket);
    if (pending.completion) pending.completion(data, pending.key);
}
