#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

// The stickers of the chat's rows (type 5: the message names a file of the
// stickers' folder), animated. A sticker's frames are decoded once, off the
// main thread; the frame a row shows follows the clock, so every row of one
// sticker shows the same frame. A sticker that was painted is announced
// again (frameChanged) when its next frame is due: only stickers still
// painted keep animating, and painting reads no file. Main thread.
class FMChatStickers : public QObject {
    Q_OBJECT
public:
    static FMChatStickers& shared();

    // The frame of now, scaled to `size` (device pixels); null while the
    // sticker loads (its load is started) and for a name no sticker has.
    QImage picture(const QString& name, const QSize& size);

Q_SIGNALS:
    // What the sticker shows changed: it loaded, proved missing, or its
    // next frame is due.
    void frameChanged(const QString& name);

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
        bool due = false;   // a frameChanged is scheduled
    };

    static Frames decode(const QByteArray& data);
    void loaded(const QString& name, const Frames& frames);
    int frameAt(const Sticker& s) const;
    void scheduleNext(const QString& name, Sticker& s);

    QHash<QString, Sticker> m_stickers;
};
