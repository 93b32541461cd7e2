#pragma once

#include "presentation/FMEmojiFaces.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// The emoji table (image file, English and Chinese short name, in table
// order) and what turns tokens ("[English name]") into pictures. Made once
// from the constants database; the table never changes afterwards, so the
// token index is built once and a text is rendered in one pass.
class FMEmojiManager : public FMEmojiFaces {
public:
    struct Row {
        QString filename;
        QString english;
        QString chinese;
        bool operator==(const Row&) const = default;
    };

    // `gifDirectory` holds the stickers (none: no sticker is known).
    FMEmojiManager(QList<Row> rows, QString imageDirectory, QString gifDirectory = QString());
    // The constants database's table, images beside it in "emoji", the
    // stickers in "gif.bundle".
    static FMEmojiManager& shared();

    const QList<Row>& faceStrArr() const { return m_rows; }
    // The stickers' file names, sorted; a missing folder lists none.
    const QStringList& gifArr() const { return m_gifs; }
    // Appends the sticker folder's file names to gifArr, sorted.
    void readGiFList();
    // The data of the sticker of that file name, as stored (an animated
    // GIF); empty for a name the folder does not list. A sticker message's
    // content names it, so nothing but a listed name is ever read.
    QByteArray getGIFImageWithName(const QString& name) const;
    static QString tokenOf(const Row& row) { return QStringLiteral("[%1]").arg(row.english); }
    // Index of the row of a token, -1 for none (exact, case-sensitive).
    int rowOfToken(QStringView token) const;
    bool isToken(QStringView token) const { return rowOfToken(token) >= 0; }
    QString imagePath(const QString& filename) const;
    QString imagePathOfToken(QStringView token) const;

    // Tokens become 20 x 20 pictures 5 points below the baseline, each
    // carrying its token; anything else stays text. Empty for an empty text.
    FMAttributedString getFaceStringWithString(const QString& text) const override;

private:
    QList<Row> m_rows;
    QString m_imageDirectory;
    QString m_gifDirectory;
    QStringList m_gifs;
    QStringList m_imagePaths; // per row
    QHash<QString, int> m_tokens;
};

// The picker's pages: 24 emoji per 300 x 220 page in 4 rows of 6.
namespace FMEmojiGrid {
inline constexpr int kPerPage = 24;
inline constexpr int kColumns = 6;
inline constexpr int kPageWidth = 300;
inline constexpr int kPageHeight = 220;
inline constexpr int kButtonSide = 32;

int pageCount(int emojiCount);
// The button of emoji `index` in the strip of pages, y counted from the
// bottom of the page as the layout table gives it (first row at 180).
QRect buttonFrame(int index);
// The same with y counted from the top, as the screen draws it.
QRect buttonFrameFromTop(int index);
// The emoji under a point of the strip (y from the top), -1 for none.
int indexAt(QPoint point, int emojiCount);
// The page a scroll resting at x snaps to (halves away from zero).
int snapPage(double x);
} // namespace FMEmojiGrid
