#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QPainter;

// The drawn parts of the chat's media rows: the transfer ring, the play
// button, the burn cover, the voice wave sign and the file-kind icon.
namespace FMMediaCellPaint {

// A ring of `progress` (0…1), white on grey, `width` thick, in `rect`.
void ring(QPainter* p, const QRect& rect, double progress, qreal width = 3.0);
// A dimming layer of black at `alpha`.
void dim(QPainter* p, const QRect& rect, qreal alpha);
// The round play button with its triangle.
void playButton(QPainter* p, const QRect& rect);
// The burn cover with its fire sign (30 × 30, centred).
void burnCover(QPainter* p, const QRect& rect);
// The grey placeholder of a picture not there yet.
void placeholder(QPainter* p, const QRect& rect);
// The wave sign at frame 1…3 (3: at rest), opening right for own messages.
void wave(QPainter* p, const QRect& rect, int frame, bool openRight);
// The icon of a file kind ("icon_file_pdf", ...): a page with its label.
void fileIcon(QPainter* p, const QRect& rect, const QString& iconName);

} // namespace FMMediaCellPaint
