/*
 * Indexes the emoji table by token, renders texts with it, reads stickers from disk and computes
 * the picker's layout. The constructor fills the image paths and the token index with the same row
 * numbers, so a token found in the index leads straight to its picture. The grid functions need no
 * table, only an emoji count or index; drawing and hit testing share one frame calculation and so
 * agree.
 */
#include "presentation/FMEmojiManager.h"

#include "foundation/JXConstant.h"
#include "presentation/FMChatInput.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <cmath>

FMEmojiManager::FMEmojiManager(QList<Row> rows, QString imageDirectory, QString gifDirectory)
    : m_rows(std::move(rows)), m_imageDirectory(std::move(imageDirectory)), m_gifDirectory(std::move(gifDirectory)) {
    for (int i = 0; i < m_rows.size(); ++i) {
        // Added before the skip below, so that m_imagePaths has an entry for each row and stays
        // aligned with m_rows.
        m_imagePaths << imagePath(m_rows.at(i).filename);
        if (m_rows.at(i).english.isEmpty()) continue; // rows without a name never match
        const QString token = tokenOf(m_rows.at(i));
        if (!m_tokens.contains(token)) m_tokens.insert(token, i); // the first row of a name wins
    }
    readGiFList();
}

FMEmojiManager& FMEmojiManager::shared() {
    static FMEmojiManager manager = [] {
        QList<Row> rows;
        for (const QVariant& v : JXConstant::sharedInstance()->emojiArray()) {
            const QVariantMap m = v.toMap();
            rows << Row{m.value("filename").toString(), m.value("english").toString(), m.value("chinese").toString()};
        }
        const QDir resources(JXConstant::resourceDirectory());
        return FMEmojiManager(rows, resources.filePath(QStringLiteral("emoji")),
                              resources.filePath(QStringLiteral("gif.bundle")));
    }();
    return manager;
}

void FMEmojiManager::readGiFList() {
    if (m_gifDirectory.isEmpty()) return;
    QStringList names = QDir(m_gifDirectory).entryList(QDir::Files);
    std::sort(names.begin(), names.end()); // plain comparison, whatever the locale
    m_gifs += names;
}

QByteArray FMEmojiManager::getGIFImageWithName(const QString& name) const {
    // The name comes from a message: only a listed file, never a path.
    if (name.isEmpty() || !m_gifs.contains(name)) return {};
    QFile file(QDir(m_gifDirectory).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

int FMEmojiManager::rowOfToken(QStringView token) const {
    // The shortest token has one character between its brackets, as in "[x]"; "[]" is turned down
    // before the lookup.
    if (token.size() < 3 || token.front() != QLatin1Char('[') || token.back() != QLatin1Char(']')) return -1;
    // Looked up without copying the text.
    return m_tokens.value(QString::fromRawData(token.data(), token.size()), -1);
}

QString FMEmojiManager::imagePath(const QString& filename) const {
    if (filename.isEmpty()) return {};
    return QDir(m_imageDirectory).filePath(filename);
}

QString FMEmojiManager::imagePathOfToken(QStringView token) const {
    const int row = rowOfToken(token);
    return row < 0 ? QString() : m_imagePaths.at(row);
}

FMAttributedString FMEmojiManager::getFaceStringWithString(const QString& text) const {
    FMAttributedString out;
    if (text.isEmpty()) return out;
    // Written by the test and read by the token handler, so scanTokens has to report an accepted
    // token before it tests another one.
    int row = -1; // the row of the token just found
    FMChatInput::scanTokens(
        text, [&](QStringView t) { return (row = rowOfToken(t)) >= 0; },
        [&](QStringView run) { out.append(FMAttributedRun{run.toString(), std::nullopt, {}}); },
        [&](QStringView token) {
            FMTextAttachment a;
            a.imagePath = m_imagePaths.at(row);
            a.size = {20, 20};
            a.baselineOffset = -5;
            a.token = token.toString();
            // In the text the picture is one object character, whatever the length of its token;
            // the attachment keeps the original spelling.
            out.append(FMAttributedRun{QString(FMChatInput::kObjectChar), a, {}});
        });
    return out;
}

namespace FMEmojiGrid {

// Rounds up: 24 emoji give 47 / 24 = 1 page, 25 give 48 / 24 = 2.
int pageCount(int emojiCount) { return emojiCount <= 0 ? 0 : (emojiCount + kPerPage - 1) / kPerPage; }

QRect buttonFrame(int index) {
    const int page = index / kPerPage, k = index % kPerPage;
    // Index 31 is k = 7 on page 1, so column 1 of row 1: x = 300 + 16 + 47 = 363 and y = 180 - 50
    // = 130.
    return {kPageWidth * page + 16 + 47 * (k % kColumns), 180 - 50 * (k / kColumns), kButtonSide, kButtonSide};
}

QRect buttonFrameFromTop(int index) {
    QRect r = buttonFrame(index);
    // Flips the button within its page: the first row's 180 becomes 220 - 180 - 32 = 8, the second
    // row's 130 becomes 58.
    r.moveTop(kPageHeight - r.y() - kButtonSide);
    return r;
}

int indexAt(QPoint point, int emojiCount) {
    if (point.x() < 0 || point.y() < 0) return -1;
    const int page = point.x() / kPageWidth;
    const int first = page * kPerPage;
    // Only this page's buttons are tried. Buttons 32 wide stand 47 apart, so a point in the 15
    // between them gives -1, as does a page past the last emoji.
    for (int i = first; i < qMin(emojiCount, first + kPerPage); ++i)
        if (buttonFrameFromTop(i).contains(point)) return i;
    return -1;
}

// With 300 per page, 449 gives page 1 and 450 gives page 2; the result is not limited to the pages
// that exist.
int snapPage(double x) { return int(std::lround(x / kPageWidth)); }

} // namespace FMEmojiGrid
