/*
 * Plays the chat's stickers from one entry per name, which holds the decoded frames, their copies
 * scaled for painting and the keys of the rows that painted them. A paint goes through picture(),
 * which starts the load on first use, notes the row and picks the frame from the clock. That paint
 * also books one timer for the next frame change. When the timer fires, the noted rows are named
 * in rowsDue, and their repaint books the next one, so a sticker nobody paints stops by itself.
 */
#include "ui/chat/FMChatStickers.h"

#include "foundation/FMDispatch.h"
#include "presentation/FMEmojiManager.h"
#include "ui/kit/FMKit.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace {
// A sticker's loop is short; a file of more frames is not ours.
constexpr int kMostFrames = 200;
// A GIF frame of no delay is shown as browsers do.
constexpr int kDefaultDelay = 100;
constexpr int kShortestDelay = 20;
} // namespace

FMChatStickers& FMChatStickers::shared() {
    static auto* stickers = new FMChatStickers;
    return *stickers;
}

FMChatStickers::FMChatStickers(QObject* parent) : QObject(parent) {}

QImage FMChatStickers::picture(const QString& name, const QSize& size, const QString& key) {
    auto it = m_stickers.find(name);
    if (it == m_stickers.end()) {
        // Only a listed name is loaded: the names come from messages, and
        // any number of unknown ones must not be kept.
        if (!FMEmojiManager::shared().gifArr().contains(name)) return {};
        // The entry goes in as Loading before the work is handed off, so further paints of this
        // name find it and start no second decode.
        it = m_stickers.insert(name, Sticker());
        FMDispatch::background([this, name] {
            const Frames frames = decode(FMEmojiManager::shared().getGIFImageWithName(name));
            FMDispatch::mainAsync(this, [this, name, frames] { loaded(name, frames); });
        });
    }
    Sticker& s = *it;
    // Missing is final: the entry stays, so the file is neither read again nor announced again.
    if (s.state == Sticker::Missing) return {};
    // The row is named again when what it shows changes: the load, the next frame.
    if (s.state == Sticker::Loading || (s.frames.images.size() > 1 && s.total > 0)) s.painted.insert(key);
    if (s.state != Sticker::Ready || size.isEmpty()) return {};
    // Scaled frames are kept for one size at a time; asking for another size scales the whole set
    // again.
    if (s.scaledSize != size) {
        s.scaledSize = size;
        s.scaled.clear();
        for (const QImage& frame : std::as_const(s.frames.images))
            s.scaled << frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const int frame = frameAt(s);
    scheduleNext(name, s);
    return s.scaled.at(frame);
}

FMChatStickers::Frames FMChatStickers::decode(const QByteArray& data) {
    Frames out;
    if (data.isEmpty()) return out;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    while (out.images.size() < kMostFrames) {
        QImage frame = reader.read();
        if (frame.isNull()) break;
        const int delay = reader.nextImageDelay();
        out.images << frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A delay of 0 becomes 100 ms, 10 becomes 20, and 50 stays 50.
        out.delays << (delay <= 0 ? kDefaultDelay : std::max(delay, kShortestDelay));
        if (!reader.canRead()) break;
    }
    return out;
}

void FMChatStickers::loaded(const QString& name, const Frames& frames) {
    Sticker& s = m_stickers[name];
    s.frames = frames;
    s.state = frames.images.isEmpty() ? Sticker::Missing : Sticker::Ready;
    s.total = 0;
    for (int d : frames.delays) s.total += d;
    s.start = FMKit::clock().monotonic();
    announce(s);
}

// The keys are copied out and cleared before the signal, so a row that repaints during it is noted
// for the next round instead of being wiped.
void FMChatStickers::announce(Sticker& s) {
    if (s.painted.isEmpty()) return;
    const QStringList keys(s.painted.cbegin(), s.painted.cend());
    s.painted.clear();
    Q_EMIT rowsDue(keys);
}

// With delays 100, 50, 100 the loop is 250 ms; at 620 ms the remainder is 120, and 120 - 100 = 20
// falls within the second frame, so the index is 1.
int FMChatStickers::frameAt(const Sticker& s) const {
    if (s.frames.images.size() < 2 || s.total <= 0) return 0;
    const double elapsed = std::max(0.0, FMKit::clock().monotonic() - s.start) * 1000.0;
    int at = int(std::fmod(elapsed, double(s.total)));
    for (int i = 0; i < s.frames.delays.size(); ++i) {
        if (at < s.frames.delays.at(i)) return i;
        at -= s.frames.delays.at(i);
    }
    return int(s.frames.images.size()) - 1;
}

// In that same example 50 - 20 = 30 ms are left. The due flag keeps many rows painting one sticker
// down to a single timer.
void FMChatStickers::scheduleNext(const QString& name, Sticker& s) {
    if (s.due || s.frames.images.size() < 2 || s.total <= 0) return;
    const double elapsed = std::max(0.0, FMKit::clock().monotonic() - s.start) * 1000.0;
    double at = std::fmod(elapsed, double(s.total));
    double left = 0;
    for (int d : std::as_const(s.frames.delays)) {
        if (at < d) {
            left = d - at;
            break;
        }
        at -= d;
    }
    s.due = true;
    FMKit::clock().after(std::max(left, 1.0) / 1000.0, this, [this, name] {
        // Looked up again by name, because a reference into the hash may not survive later
        // insertions.
        auto it = m_stickers.find(name);
        if (it == m_stickers.end()) return;
        it->due = false;
        announce(*it);
    });
}
