/*
 * Lays a text out in one QTextDocument, where known tokens become inline pictures, and paints that
 * document as the widget. setStringValue splits the text, fills the document and fits the widget
 * to it; setAttributedTextRange then finds addresses and numbers and colours them there. That
 * second call puts no text in, so the same text must have been set first. setTextWithLinkAttribute
 * is a separate path: it refills the document but leaves matches, data and contentEmoji as they
 * were.
 */
#include "ui/chat/JXEmoji.h"

#include "presentation/FMChatRows.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMRichText.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextObjectInterface>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPictureObject = QTextFormat::UserObject + 1;
constexpr int kPicturePath = QTextFormat::UserProperty + 1;
constexpr int kPictureBounds = QTextFormat::UserProperty + 2;

const QColor kBlue(0, 0, 255);
const QColor kGrey(128, 128, 128);

// A picture in the text, drawn in its bounds: a negative y lies below the
// baseline.
class PictureObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        return format.property(kPictureBounds).toRectF().size();
    }
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override {
        const QRectF bounds = format.property(kPictureBounds).toRectF();
        const QPixmap picture = FMRichText::image(format.stringProperty(kPicturePath), bounds.size().toSize());
        // Painter coordinates grow downwards, so bounds with y = -4 move the picture 4 down. A
        // null picture leaves its room in the line blank.
        if (!picture.isNull()) painter->drawPixmap(rect.translated(bounds.x(), -bounds.y()).toRect(), picture);
    }
};

// The addresses setTextWithLinkAttribute makes links of: its own pattern
// (ftp too, a dot required). Those marked among numbers are the chat's (linksOf).
const QRegularExpression& webAddress() {
    static const QRegularExpression pattern(
        QStringLiteral("((http[s]{0,1}|ftp)://[a-zA-Z0-9\\.\\-]+\\.([a-zA-Z]{2,4})(:\\d+)?"
                       "(/[a-zA-Z0-9\\.\\-~!@#$%^&*+?:_/=<>]*)?)|(www.[a-zA-Z0-9\\.\\-]+\\.([a-zA-Z]{2,4})(:\\d+)?"
                       "(/[a-zA-Z0-9\\.\\-~!@#$%^&*+?:_/=<>]*)?)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A phone number: 6 to 20 digits (a "+" before them), no letter or digit
// around them.
const QRegularExpression& phoneNumber() {
    // The look-around also turns away a longer run as a whole: of 21 digits none is taken, since
    // any 20 of them have a digit beside them.
    static const QRegularExpression pattern(QStringLiteral("(?<![0-9A-Za-z+])\\+?[0-9]{6,20}(?![0-9A-Za-z])"));
    return pattern;
}

} // namespace

JXEmoji::JXEmoji(const FMEmojiManager& emoji, QWidget* parent) : QWidget(parent), m_emoji(emoji) { resetValue(); }

void JXEmoji::resetValue() {
    m_value.clear();
    // One handler serves the document for good: made on the first call, found on later ones, and
    // deleted with m_value, its parent.
    if (!m_value.documentLayout()->handlerForObject(kPictureObject))
        m_value.documentLayout()->registerHandler(kPictureObject, new PictureObject(&m_value));
    m_value.setDocumentMargin(0);
    m_value.setDefaultFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    m_value.setDefaultTextOption(option);
}

void JXEmoji::setStringValue(const QString& text) {
    data.clear();
    getImageRange(text, data);
    resetValue();
    QTextCursor cursor(&m_value);
    QTextCharFormat plain;
    plain.setFont(font());
    for (const QString& piece : std::as_const(data)) {
        if (m_emoji.isToken(piece)) {
            QTextCharFormat picture;
            picture.setObjectType(kPictureObject);
            picture.setProperty(kPicturePath, m_emoji.imagePathOfToken(piece));
            picture.setProperty(kPictureBounds, QRectF(0, -4, faceWidth, faceHeight));
            picture.setToolTip(piece); // the token it stands for
            // However long its token, a picture takes one position in the document, and
            // stringValue answers this character there, not the token.
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), picture);
        } else if (!piece.isEmpty()) {
            cursor.insertText(piece, plain);
        }
    }
    fitSize();
}

QString JXEmoji::stringValue() const { return m_value.toPlainText(); }

// The widest parent of a visible "chatTable" counts. A width of 533 leaves 399 and answers 300;
// 534 leaves 400 and answers 320; no visible table gives -134, hence 300.
int JXEmoji::fittingWidth() {
    int chat = -1;
    if (QWidget* window = FMKit::mainWindow())
        for (QWidget* table : window->findChildren<QWidget*>(QStringLiteral("chatTable")))
            if (table->isVisible() && table->parentWidget()) chat = std::max(chat, table->parentWidget()->width());
    const int w = chat < 0 ? -134 : chat - 114 - 20;
    return w < 400 ? 300 : w - 80;
}

void JXEmoji::fitSize() {
    // The width goes in first, as idealWidth and size answer for the current layout. idealWidth is
    // what the lines really use, so a short text makes a narrow field.
    m_value.setTextWidth(fittingWidth());
    const QSizeF fits(std::ceil(m_value.idealWidth()), std::ceil(m_value.size().height()));
    // The origin stays.
    resize(int(fits.width()) + 5, int(fits.height()));
    updateGeometry();
    update();
}

// Appends to `array` without clearing it. "hi [x] yo" gives "hi ", "[x]" and " yo"; "x[y@z" has no
// "]" and gives "x[y", "@" and "z"; "hi @bob" has no bracket and stays whole. The last piece may
// be empty, as after a closing "]".
void JXEmoji::getImageRange(const QString& message, QStringList& array) {
    // Each step splits what the one before left. A loop with the next "[",
    // "]" and "@" kept, not a recursion on copies: a text of many "@" would
    // otherwise be as deep and take the square of its length. Every step
    // sets contentEmoji from what it splits, so the last one decides.
    constexpr qsizetype none = std::numeric_limits<qsizetype>::max();
    qsizetype from = 0;
    qsizetype a = -1, b = -1, c = -1;
    const auto next = [&](qsizetype& cached, QChar ch) {
        // A position at or past `from` still holds, and `none` is never below it, so a character
        // is searched for again only once its last find was consumed.
        if (cached != none && cached < from) {
            const qsizetype i = message.indexOf(ch, from);
            cached = i < 0 ? none : i;
        }
    };
    while (true) {
        next(a, QLatin1Char('['));
        next(b, QLatin1Char(']'));
        next(c, QLatin1Char('@'));
        const bool pair = a != none && b != none;
        // Stops when nothing is left to split, and also at a "]" before the next "[": "a] [b"
        // stays one piece. Two missing brackets compare equal and stop here too, so the "@" step
        // below runs only for a "[" without a "]".
        if ((c == none && !pair) || b <= a) {
            const QString rest = message.mid(from);
            contentEmoji = isContainsEmoji(rest);
            array << rest;
            return;
        }
        if (pair) {
            if (a > from) array << message.mid(from, a - from);
            array << message.mid(a, b - a + 1);
            from = b + 1;
            continue;
        }
        if (c > from) array << message.mid(from, c - from);
        array << QStringLiteral("@");
        from = c + 1;
    }
}

bool JXEmoji::isContainsEmoji(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // toNextBoundary answers -1 when there is no further boundary; taking the rest then keeps
        // the slice non-empty and the loop moving.
        if (end <= start) end = text.size();
        const QStringView s = QStringView(text).mid(start, end - start);
        start = end;
        const char16_t hs = s.at(0).unicode();
        if (hs >= 0xD800 && hs <= 0xDBFF) {
            if (s.size() > 1) {
                const char16_t ls = s.at(1).unicode();
                // Joins the surrogates: 0xD83D and 0xDE00 give 0x3D * 0x400 + 0x200 + 0x10000 =
                // 0x1F600, which is in the range below.
                const char32_t uc = char32_t(hs - 0xD800) * 0x400 + char32_t(ls - 0xDC00) + 0x10000;
                if (uc >= 0x1D000 && uc <= 0x1F77F) return true;
            }
        } else if (s.size() > 1) {
            if (s.at(1).unicode() == 0x20E3) return true;
        } else if ((hs >= 0x2100 && hs <= 0x27FF && hs != 0x263B) || (hs >= 0x2B05 && hs <= 0x2B07) ||
                   hs == 0x2934 || hs == 0x2935 || hs == 0x00A9 || hs == 0x00AE || hs == 0x2B1B || hs == 0x2B1C ||
                   hs == 0x2B50 || hs == 0x2B55 || hs == 0x3030 || hs == 0x303D || (hs >= 0x3297 && hs <= 0x3299)) {
            return true;
        }
    }
    return false;
}

// Searches a copy with spaces put around the numbers: "tel123456x" becomes "tel 123456 x", where
// the match starts at 4. `matches` keeps such positions; highlightLinksWithIndex turns them back.
void JXEmoji::setAttributedTextRange(const QString& text) {
    QString spaced = text;
    // Each run of 6 or more digits, at its first place in the copy.
    static const QRegularExpression nonDigits(QStringLiteral("[^0-9]"));
    for (const QString& run : text.split(nonDigits, Qt::SkipEmptyParts)) {
        if (run.size() < 6) continue;
        const qsizetype at = spaced.indexOf(run);
        if (at >= 0) spaced.replace(at, run.size(), QLatin1Char(' ') + run + QLatin1Char(' '));
    }
    matches.clear();
    QList<Match> links;
    for (const FMTextLink& l : FMChatRows::linksOf(spaced))
        links << Match{Match::Link, {l.start, l.length}, spaced.mid(l.start, l.length)};
    QList<Match> phones;
    for (auto it = phoneNumber().globalMatch(spaced); it.hasNext();) {
        const auto m = it.next();
        const int from = int(m.capturedStart()), to = int(m.capturedEnd());
        // A number inside an address is part of the address.
        const bool inLink = std::any_of(links.cbegin(), links.cend(), [&](const Match& l) {
            return from < l.range.location + l.range.length && to > l.range.location;
        });
        if (!inLink) phones << Match{Match::PhoneNumber, {from, int(m.capturedLength())}, m.captured()};
    }
    matches = links + phones;
    // highlightLinksWithIndex counts the numbers it has passed, so the matches must be in text
    // order.
    std::sort(matches.begin(), matches.end(),
              [](const Match& x, const Match& y) { return x.range.location < y.range.location; });
    highlightLinksWithIndex(INT_MAX);
}

void JXEmoji::highlightLinksWithIndex(int index) {
    if (contentEmoji) return;
    const int size = int(m_value.characterCount()) - 1; // without the closing separator
    int phonesBefore = 0;
    // For "a123456b654321" the copy is "a 123456 b 654321 ": the matches at 2 and 11 go back to 2
    // - 1 = 1 and 11 - 2 - 1 = 8.
    for (const Match& m : std::as_const(matches)) {
        const bool phone = m.kind == Match::PhoneNumber;
        // Back to the unspaced text: each earlier number took two spaces, a
        // number its own leading one as well.
        Range r{m.range.location - 2 * phonesBefore - (phone ? 1 : 0), m.range.length};
        if (phone) ++phonesBefore;
        if (r.location < 0 || r.location >= size) continue;
        r.length = std::min(r.length, size - r.location);
        QTextCharFormat format;
        format.setForeground(isIndexInRange(index, r) ? kGrey : kBlue);
        if (!phone) format.setFontUnderline(true);
        QTextCursor cursor(&m_value);
        cursor.setPosition(r.location);
        cursor.setPosition(r.location + r.length, QTextCursor::KeepAnchor);
        // Merging changes only the properties set above, so the font stays, and a later call with
        // another index recolours the same ranges.
        cursor.mergeCharFormat(format);
    }
    update();
}

QList<JXEmoji::Range> JXEmoji::setTextWithLinkAttribute(const QString& text) {
    resetValue();
    QTextCursor cursor(&m_value);
    QTextCharFormat plain;
    plain.setFont(font());
    cursor.insertText(text, plain);
    QList<Range> ranges;
    for (auto it = webAddress().globalMatch(text); it.hasNext();) {
        const QString address = it.next().captured();
        // The search starts at the top of the text each time, so an address that occurs twice
        // gives two equal ranges.
        const Range r = rangesOfString(address, text);
        ranges << r;
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(address);
        link.setForeground(kBlue);
        QTextCursor mark(&m_value);
        mark.setPosition(r.location);
        mark.setPosition(r.location + r.length, QTextCursor::KeepAnchor);
        mark.mergeCharFormat(link);
    }
    // Only the text changes here: the field keeps its size (setStringValue fits it).
    update();
    return ranges;
}

JXEmoji::Range JXEmoji::rangesOfString(const QString& string, const QString& text) {
    const qsizetype at = string.isEmpty() ? -1 : text.indexOf(string);
    return at < 0 ? Range{-1, 0} : Range{int(at), int(string.size())};
}

bool JXEmoji::isIndexInRange(int index, Range range) {
    // Both ends are out: for {3, 6} the indexes 4 to 8 count, 3 and 9 do not.
    return range.location < index && index < range.location + range.length;
}

QImage JXEmoji::roateSourceImage(const QImage& image, qreal degrees) {
    if (image.isNull()) return {};
    QTransform turn;
    turn.rotate(degrees);
    const QRectF bounds = turn.mapRect(QRectF(image.rect()));
    // The 1e-6 absorbs rounding in the turned bounds: 20.0000000001 gives 20 pixels, not 21.
    QImage out(QSizeF(std::ceil(bounds.width() - 1e-6), std::ceil(bounds.height() - 1e-6)).toSize(),
               QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // These act on the image in reverse order: it is centred on the origin, turned there, then
    // moved to the middle of `out`.
    p.translate(out.width() / 2.0, out.height() / 2.0);
    p.rotate(degrees);
    p.drawImage(QPointF(-image.width() / 2.0, -image.height() / 2.0), image);
    return out;
}

void JXEmoji::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The document is not laid out again for the widget's width; the rectangle only clips it.
    m_value.drawContents(&p, QRectF(rect()));
}

#include "JXEmoji.moc"
