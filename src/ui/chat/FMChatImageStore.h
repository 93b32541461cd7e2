#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

// The pictures of the chat's image and video rows, decoded off the main
// thread and kept scaled to their bubbles. A picture is asked for by its
// source (an http address, a local file, or a video's cover) and the size it
// fills; while it is not ready the row paints its placeholder and the store
// announces the picture once it is. Keyed by source, never by row: a late
// picture cannot land in a row now showing another message. Main thread.
class FMChatImageStore : public QObject {
    Q_OBJECT
public:
    enum class Source { Image, VideoCover };
    // Where the bytes behind a picture may be kept: in the loader's caches
    // (memory and disk), or in memory only (a received burn message's, which
    // must leave nothing on disk).
    enum class Keeping { Cached, MemoryOnly };

    static FMChatImageStore& shared();

    // The ready picture (aspect fill of `size`, in device pixels), or a null
    // image after starting its load. `rowToken` (the row's message,
    // FMMessageKey::token) is only carried into pictureReady.
    QImage picture(Source kind, const QString& source, const QString& rowToken, const QSize& size,
                   Keeping keeping = Keeping::Cached);
    // Loads started and decodes finished so far (benchmarks, tests).
    int loadsStarted() const { return m_loads; }
    void clear();
    // A picture that failed is not asked for again on every paint; it is
    // tried again when its row is shown again (retry) or when the
    // connection comes back (retryAll: the IM session signed in again, or
    // the network became reachable).
    void retry(const QString& rowToken);
    void retryAll();
    // Drops every picture made from `source` (a burnt message's); one still
    // loading is dropped when it arrives.
    void forget(const QString& source);
    bool hasFailed(const QString& rowToken) const;

Q_SIGNALS:
    // A picture became ready; `natural` is its own size (invalid: it failed).
    void pictureReady(const QString& rowToken, const QString& source, const QSize& natural);
    // Pictures of these messages that had failed may be asked for again
    // (retry, retryAll): their rows paint again, which asks.
    void retried(const QStringList& rowTokens);

private:
    explicit FMChatImageStore(QObject* parent = nullptr);
    void decode(const QString& key, const QString& source, const QString& rowToken, const QByteArray& bytes,
                const QImage& given, const QSize& size);
    void finished(const QString& key, const QString& source, const QString& rowToken, const QImage& scaled,
                  const QSize& natural);

    QCache<QString, QImage> m_ready;
    QSet<QString> m_loading;
    QSet<QString> m_forgotten; // loading when forgotten: dropped on arrival
    QHash<QString, QString> m_failed; // key -> row token
    int m_loads = 0;
};
