/*
 * Works out sizes, row heights, texts and menu entries for media messages with plain functions
 * that keep no state. pictureSize turns a stored size into a bubble, and the image and video row
 * heights add their margins to the media height held in the row value. repairedSize works the
 * other way, deciding from the loaded picture whether the stored size has to be replaced. Stored
 * numbers may be missing, NaN or infinite, so several functions test for that before dividing or
 * converting to int.
 */
#include "presentation/FMMediaRows.h"

#include "files/FMFileHelpers.h"
#include "presentation/FMChatKinds.h"
#include "presentation/FMChatRows.h"
#include "storage/JXMessageObject.h"

#include <algorithm>
#include <cmath>

namespace FMMediaRows {

namespace {
// Reads a stored value as a finite number; null, unreadable text, NaN and infinity all become 0,
// which the callers treat as missing.
double number(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}
// The bubble's top: 10, 25 for others' group messages, 40 more with a header.
int top(const FMChatRowValue& v) { return (v.isGroup && !v.isMySend ? 25 : 10) + (v.showTime ? 40 : 0); }
// Whole points, rounded up; anything not a size is none.
int up(double d) { return std::isfinite(d) ? int(std::ceil(std::clamp(d, 0.0, 1e6) - 1e-9)) : 0; }
} // namespace

QSizeF pictureSize(double w, double h) {
    // Whatever was stored (an infinite, NaN or absurd size included), the
    // bubble is finite: such a size is none.
    const bool sized = w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h);
    const double r = sized ? w / h : 0;
    // Two finite sides can still give a ratio that overflows to infinity or underflows to 0; both
    // count as no size.
    if (!(r > 0) || !std::isfinite(r)) return {kNoSizeWidth, kNoSizeHeight};
    double W = 0, H = 0;
    if (r >= 1) {
        // A low picture is raised to 300 high with its ratio kept: 110 × 100 has ratio 1.1 and
        // becomes 330 × 300.
        W = h < kMinSide ? kMinSide * r : w;
        if (W > kMaxSide) {
            // The cap wins over the minimum side, so the ratio survives and the height may fall
            // below 300: 400 × 100 would be 1200 wide and becomes 370 × 92.5.
            W = kMaxSide;
            H = kMaxSide / r;
        } else {
            H = std::max(kMinSide, h);
        }
    } else {
        // The same steps with the sides swapped: 100 × 200 would be 600 high and becomes 185 ×
        // 370.
        H = w < kMinSide ? kMinSide / r : h;
        if (H > kMaxSide) {
            H = kMaxSide;
            W = kMaxSide * r;
        } else {
            W = std::max(kMinSide, w);
        }
    }
    // An extreme ratio's short side stays at least a point.
    return {std::clamp(W, 1.0, kMaxSide), std::clamp(H, 1.0, kMaxSide)};
}

QSizeF pictureSize(const JXMessageObject& m) {
    if (m.typeValue() == JXMessageTypeSticker) return {kStickerSide, kStickerSide};
    // Read as single-precision numbers, as they were stored.
    return pictureSize(float(number(m.location_x)), float(number(m.location_y)));
}

std::optional<QSizeF> repairedSize(double storedW, double storedH, const QSizeF& loaded) {
    // A failed load repairs nothing: storing 0 × 0 again would only reload
    // the row, which loads and fails again.
    if (!(loaded.height() > 0) || !(loaded.width() > 0)) return std::nullopt;
    if (!(storedW > 0) || !(storedH > 0) || !std::isfinite(storedW / storedH)) return loaded;
    const double stored = storedW / storedH;
    // Only the shape counts, not the scale. With 200 × 100 stored (ratio 2), a loaded 400 × 200
    // changes nothing, while 420 × 200 (ratio 2.1) is returned for storing.
    const double actual = loaded.width() / loaded.height();
    // Compared in single precision, so an exact 0.05 apart stays.
    if (float(std::abs(stored - actual)) > float(kRatioTolerance)) return loaded;
    return std::nullopt;
}

QSize bubbleSize(const QSizeF& media) { return {up(media.width()), up(media.height())}; }

// Another member's group picture 300 high, with a time header, gives 25 + 40 + 300 + 20 = 385.
int imageRowHeight(const FMChatRowValue& v) { return top(v) + up(v.media.height()) + 20; }

// Comes out 10 higher than an image row with the same media height and flags.
int videoRowHeight(const FMChatRowValue& v) {
    return up(v.media.height()) + 40 + (v.isGroup && !v.isMySend ? 15 : 0) + (v.showTime ? 40 : 0);
}

int voiceRowHeight(const FMChatRowValue& v) { return 55 + (v.isGroup && !v.isMySend ? 15 : 0) + (v.showTime ? 40 : 0); }

// Differs from voiceRowHeight only for others' group messages: 68 instead of 70, and 108 instead
// of 110 with a header.
int olderVoiceRowHeight(const FMChatRowValue& v) {
    if (v.isGroup && !v.isMySend) return v.showTime ? 108 : 68;
    return v.showTime ? 95 : 55;
}

int fileRowHeight(const FMChatRowValue& v) { return (v.showTime ? 150 : 110) + (v.isGroup && !v.isMySend ? 15 : 0); }

int voiceBubbleWidth(double seconds) {
    if (!std::isfinite(seconds)) return 70;
    const double w = std::trunc(70 + 10 * seconds);
    // Clamped while still a double, so a huge length cannot overflow the int. 5 seconds give 120;
    // from 13 seconds on the width stays 200.
    return int(std::clamp(w, 70.0, 200.0));
}

QString voiceText(double seconds) { return FMFileHelpers::getVoiceTimeWithLength(std::isfinite(seconds) ? seconds : 0); }

double timeLenOf(const JXMessageObject& m) { return number(m.timeLen); }

bool isMediaType(int type) { return FMChatKinds::has(type, FMChatKinds::Media); }

QList<int> menuActions(const JXMessageObject& m, bool hasLocalFile) {
    using namespace FMChatRows;
    using FMChatKinds::Menu;
    const int type = m.typeValue();
    if (!isMediaType(type)) return {};
    if (m.isReadDel.toBool()) return {Delete};
    const Menu menu = FMChatKinds::menuOf(type);
    QList<int> actions;
    // The order of the appends is the order of the menu. Another person's sticker, for example,
    // gets Forward, Reply, Delete.
    if (menu == Menu::Image || (menu == Menu::File && hasLocalFile)) actions << Copy;
    actions << Forward;
    // A sticker is neither collected nor multi-selected.
    if (menu != Menu::Sticker) actions << Collect;
    actions << Reply;
    if (menu != Menu::Sticker) actions << MultiSelect;
    actions << Delete;
    if (m.getIsMySend()) actions << Withdraw;
    return actions;
}

int recordedTimeLen(double seconds) {
    // A recording of 0.4 seconds is stored as 1, one of 2.9 seconds as 2.
    if (!std::isfinite(seconds) || seconds < 1.0) return 1;
    return int(std::trunc(seconds));
}

QRectF quickLookFrame(const QSizeF& image, const QSizeF& screen) {
    double W = std::max(0.0, image.width());
    double H = std::max(0.0, image.height());
    const double room = screen.height() - 120;
    if (screen.width() > 0 && room > 0) {
        // The side that overshoots more sets the divisor, and only a value above 1 is applied, so
        // small images are not enlarged here. A 2000 × 1000 image on a 1440 × 900 screen has 780
        // points of height to use, is divided by about 1.39 and becomes 1440 × 720.
        const double m = std::max(W / screen.width(), H / room);
        if (m > 1) {
            W /= m;
            H /= m;
        }
    }
    // The minimum comes after the scaling and ignores the ratio, so the frame of a small image has
    // a different shape from the image; on a screen smaller than 500 × 400 the origin turns
    // negative.
    W = std::max(W, kQuickLookMinWidth);
    H = std::max(H, kQuickLookMinHeight);
    return {(screen.width() - W) * 0.5, (screen.height() - H) * 0.5, W, H};
}

QSizeF imageViewerSize(const QSizeF& image) {
    const double w = std::max(0.0, image.width());
    const double h = std::max(0.0, image.height());
    if (!(w > 0) || !(h > 0)) return {kViewerMinSide, kViewerMinSide};
    const float r = float(w / h);
    // 1600 × 1000 is halved to 800 × 500, and the strip makes the window 800 × 570; 300 × 200
    // keeps its scale and ends at the 460 × 460 minimum.
    const float s = std::min(float(800.0 / (r > 1 ? w : h)), 1.0f);
    return {std::max(kViewerMinSide, w * s), std::max(kViewerMinSide, h * s + 70)};
}

} // namespace FMMediaRows
