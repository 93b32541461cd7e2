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
    // group comes from the caller's row value. Until a picture is there (and
    // for ids without one) it is the initials of `name` (or the last name
    // given for the id) on a colour of the id.
    QPixmap avatar(const QString& id, bool isGroup, int side, qreal dpr, qreal radius = 0,
                   const QString& name = QString());

    // The stand-in of an id without a picture: the initials of its name on
    // a colour of the id, a person or group outline when no name is known.
    // Square, `side` logical pixels at the ratio.
    static QPixmap initialsImage(const QString& id, const QString& name, bool isGroup, int side, qreal dpr);
    // One or two letters for a name: the first letters of its first two words
    // in scripts with capitals, else its first character.
    static QString initialsOf(const QString& name);
    // The name last given for an id (empty when none was).
    QString knownName(const QString& id) const { return m_names.value(id); }
    void rememberName(const QString& id, const QString& name);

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
    QHash<QString, QString> m_names;
    QHash<QString, QHash<const QObject*, std::function<void()>>> m_watchers;
    bool m_subscribed = false;
    int m_loads = 0;
};
