#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

// The stickers of the chat's rows (type 5: the message names a file of the
// stickers' folder), animated. A sticker's frames are decoded once, off the
// main thread; the frame a row shows follows the clock, so every row of one
// sticker shows the same frame. The rows that painted a sticker are named
// (rowsDue, by their keys) when what it shows changes: only rows still
// painted keep animating, no other row is looked at, and painting reads no
// file. Main thread.
class FMChatStickers : public QObject {
    Q_OBJECT
public:
    static FMChatStickers& shared();

    // The frame of now, scaled to `size` (device pixels), for the row of
    // `key`; null while the sticker loads (its load is started) and for a
    // name no sticker has.
    QImage picture(const QString& name, const QSize& size, const QString& key);

Q_SIGNALS:
    // What the rows of these keys show changed: their sticker loaded,
    // proved missing, or its next frame is due.
    void rowsDue(const QStringList& keys);

private:
    explicit FMChatStickers(QObject* parent = nullptr);

    struct Frames {
        QList<QImage> images;
        QList<int> delays; // milliseconds
    };
    struct Sticker {
        enum State { Loading, Ready, Missing } state = Loading;
        Frames frames;
        int total = 0;      // one loop, milliseconds
        double start = 0;   // when it became ready (monotonic seconds)
        QSize scaledSize;
        QList<QImage> scaled;
        bool due = false;   // the next frame's announcement is scheduled
        QSet<QString> painted; // keys of the rows painted since the last announcement
    };

    static Frames decode(const QByteArray& data);
    void loaded(const QString& name, const Frames& frames);
    int frameAt(const Sticker& s) const;
    void scheduleNext(const QString& name, Sticker& s);
    void announce(Sticker& s);

    QHash<QString, Sticker> m_stickers;
};
