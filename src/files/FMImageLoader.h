#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The image loader and cache of avatars and previews: encoded image bytes by
// key (the address as the caller computed it), in memory and on disk. Disk
// files are named by a hash of the key, never by the address itself, in the
// "images" folder of the cache root. Loads go over HTTP(S) only.
// Main thread only.
class FMImageLoader : public QObject {
    Q_OBJECT
public:
    enum Option : unsigned {
        None = 0,
        RetryFailed = 1,  // fetch an address that failed before
        RefreshCache = 2, // skip both caches and fetch
        LowPriority = 4,
        DontCache = 8,    // the caller stores what it accepts itself
    };

    // Called once per load: the bytes (empty when the load failed) and the
    // key the load was made for.
    using Completion = std::function<void(const QByteArray& data, const QString& key)>;

    static FMImageLoader* shared();

    // Memory, then disk (a disk hit is kept in memory); empty when neither holds it.
    QByteArray cachedData(const QString& key);
    bool hasMemoryData(const QString& key) const { return m_memory.contains(key); }
    void storeData(const QString& key, const QByteArray& data);
    void removeData(const QString& key);
    void clearMemory();

    // The disk file of a key: the folder plus the hex SHA-256 of the key.
    static QString diskFileName(const QString& key);
    QString diskFolder();
    void setDiskFolder(const QString& folder); // empty: the cache root's "images"

    // Loads `key` (an http or https address): from memory at once (the
    // completion runs before load returns), else from disk or the network
    // later on the main loop. A network answer is stored in both caches.
    // Answers a ticket for cancel(); 0 when the completion already ran.
    quint64 load(const QString& key, unsigned options, Completion completion);
    // The completion never runs; a download under way still fills the caches.
    void cancel(quint64 ticket);
    // As cancel, and the download stops too: nothing of it is kept (its
    // window closed, its account may have signed out).
    void stop(quint64 ticket);

    // Decides whether fetched bytes are an image worth caching (the screens
    // install a decoder; the default takes any non-empty body).
    void setAcceptData(std::function<bool(const QByteArray&)> accept) { m_accept = std::move(accept); }

    // Whether an address may be fetched at all: http or https with a host.
    static bool isFetchable(const QString& key);

    QNetworkAccessManager* network();

private:
    explicit FMImageLoader(QObject* parent = nullptr);
    void fetch(quint64 ticket, const QString& key, unsigned options);
    void finish(quint64 ticket, const QByteArray& data);

    struct Pending {
        QString key;
        Completion completion;
        QPointer<QNetworkReply> reply; // while on the network
    };
    QCache<QString, QByteArray> m_memory;
    QString m_diskFolder;
    QSet<QString> m_failed;
    QHash<quint64, Pending> m_pending;
    QPointer<QNetworkAccessManager> m_network;
    std::function<bool(const QByteArray&)> m_accept;
    quint64 m_nextTicket = 1;
};
