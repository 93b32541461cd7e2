#pragma once

#include <QCache>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>


// The one source of avatar pictures for painted rows and avatar views.
// avatar() never blocks and never reads the database: it answers the
// picture when it is decoded (or in the image loader's memory), else the
// placeholder, and starts one load per address; when the picture arrives
// (or the avatar of an id is announced changed) avatarChanged(id) tells the
// lists, and the views watching that id are reloaded, each id reaching only
// its own watchers.
class FMAvatarProvider : public QObject {
    Q_OBJECT
public:
    static FMAvatarProvider& shared();

    // The picture of an id, `side` logical pixels square for a device pixel
    // ratio, its corners rounded by `radius` (0: square). Whether the id is a
    // group comes from the caller's row value.
    QPixmap avatar(const QString& id, bool isGroup, int side, qreal dpr, qreal radius = 0);

    // A local image by name; a disc in a colour of the name when the
    // application ships no artwork for it.
    static QPixmap localImage(const QString& name);
    static QString placeholderName(bool isGroup);

    // Views following one id: `reload` runs when the id's avatar is announced
    // changed. A view unwatches before it goes.
    void watch(const QString& id, const QObject* view, std::function<void()> reload);
    void unwatch(const QString& id, const QObject* view);
    int watcherCount(const QString& id) const;

    // Loads started so far (each address once until it changes).
    int loadCount() const { return m_loads; }
    // Forgets every decoded picture and failed address.
    void clear();

Q_SIGNALS:
    void avatarChanged(const QString& id);

private:
    FMAvatarProvider() = default;
    void ensureSubscribed();
    void announced(const QString& id);
    void forgetAddress(const QString& address);
    void startLoad(const QString& id, const QString& address);
    QPixmap shaped(const QString& address, const QString& cacheKey, const QPixmap& source, int side, qreal dpr,
                   qreal radius);

    struct Load {
        quint64 ticket = 0;
        bool pending = false;
        bool failed = false;
        QSet<QString> ids;
    };
    QCache<QString, QPixmap> m_shaped{16 * 1024 * 1024};
    QHash<QString, QSet<QString>> m_keysOf; // the shaped keys of an address
    QHash<QString, Load> m_addresses;
    QHash<QString, QHash<const QObject*, std::function<void()>>> m_watchers;
    bool m_subscribed = false;
    int m_loads = 0;
};
