#pragma once

#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

class JXMessageObject;
struct FMChatRowValue;

// The geometry and rules of the chat's media rows (images, stickers, videos,
// voice and file messages) and of the image windows, free of any view. All
// sizes are in points.
namespace FMMediaRows {

// Picture of a row without a usable stored size (none, or one that is not a
// finite positive size).
inline constexpr double kNoSizeWidth = 160;
inline constexpr double kNoSizeHeight = 220;
inline constexpr double kStickerSide = 120;
// The picture's shorter side grows to this, its longer side stops at kMaxSide.
inline constexpr double kMinSide = 300;
inline constexpr double kMaxSide = 370;
// A stored picture size is replaced when the loaded ratio differs by more.
inline constexpr double kRatioTolerance = 0.05;

// The bubble of a picture stored as w × h. Any dimension that is not
// positive means no size: a zero-wide or zero-high bubble is never made.
QSizeF pictureSize(double w, double h);
// The same for a message (type 5 is a sticker, 120 × 120).
QSizeF pictureSize(const JXMessageObject& m);
// A picture's bubble in whole points (rounded up; 0 for what is no size).
QSize bubbleSize(const QSizeF& media);

// The size to store after a picture of `loaded` was shown for a message
// stored as `storedW` × `storedH` (missing: 0); none when the stored one
// stays or nothing was loaded.
std::optional<QSizeF> repairedSize(double storedW, double storedH, const QSizeF& loaded);

// Row heights (the chat adds 20 to the last row).
int imageRowHeight(const FMChatRowValue& v);
int videoRowHeight(const FMChatRowValue& v);
int voiceRowHeight(const FMChatRowValue& v);
int olderVoiceRowHeight(const FMChatRowValue& v);
int fileRowHeight(const FMChatRowValue& v);

// Voice bubbles: trunc(70 + 10·t) kept in 70…200, 37 high; 70 without a length.
int voiceBubbleWidth(double seconds);
inline constexpr int kVoiceBubbleHeight = 37;
// The length text: 5" below a minute, 1'15" from a minute on.
QString voiceText(double seconds);
// The message's length in seconds (0 when missing or null).
double timeLenOf(const JXMessageObject& m);

// File cards.
inline constexpr int kFileCardWidth = 250;
inline constexpr int kFileCardHeight = 70;

// The menu actions (FMChatRows::MenuAction) of a media message, in menu
// order; `hasLocalFile` says whether the file's local copy exists (copy of
// a file row).
bool isMediaType(int type);
QList<int> menuActions(const JXMessageObject& m, bool hasLocalFile);

// Voice recordings: the length stored for a recording of `seconds` (whole
// seconds, cut, never below 1).
int recordedTimeLen(double seconds);

// Image windows.
// The quick look over a screen of `screen`: the image scaled down to fit
// the screen less 120 points of height, then raised to 500 × 400, centred.
QRectF quickLookFrame(const QSizeF& image, const QSizeF& screen);
inline constexpr double kQuickLookMinWidth = 500;
inline constexpr double kQuickLookMinHeight = 400;
// The image viewer: the longer side at most 800 (never enlarged), 70 points
// of tool strip, at least 460 × 460.
QSizeF imageViewerSize(const QSizeF& image);
inline constexpr double kViewerMinSide = 460;
// One zoom step in and out.
inline constexpr double kZoomIn = 1.414214;
inline constexpr double kZoomOut = 0.7071068;

} // namespace FMMediaRows
