#pragma once

#include "presentation/FMEmojiManager.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

#include <climits>
#include <limits>

// A text field that shows a text with its emoji tokens as pictures and can
// mark the web addresses and phone numbers in it. Its value is a styled
// document (attributedStringValue): pictures stand for their tokens there.
class JXEmoji : public QWidget {
    Q_OBJECT
public:
    // A range of the text: `location` is -1 when nothing was found.
    struct Range {
        int location = -1;
        int length = 0;
        bool operator==(const Range&) const = default;
    };
    // A web address or a phone number found in the text.
    struct Match {
        enum Kind { Link, PhoneNumber } kind = Link;
        Range range;
        QString text;
        bool operator==(const Match&) const = default;
    };

    explicit JXEmoji(const FMEmojiManager& emoji = FMEmojiManager::shared(), QWidget* parent = nullptr);

    // A picture's size in the text.
    qint32 faceWidth = 23;
    qint32 faceHeight = 23;
    qint32 maxWidth = 500;
    qint32 offset = 0;
    // Whether the text holds emoji (set by getImageRange).
    bool contentEmoji = false;
    // What setAttributedTextRange found, in the spaced copy of the text.
    QList<Match> matches;
    // The pieces of the last text (setStringValue).
    QStringList data;
    // Kept for their owners; nothing here reads them.
    bool contentAt = false;
    QStringList atUserIdS;
    bool isShowNumber = false;
    int lastTouches = 0;
    QString textCopy;

    // Shows `text`: its known English tokens as pictures (faceWidth x
    // faceHeight, 4 points below the baseline), the rest in the field's
    // font; then takes the size the text needs in the width the chat allows.
    void setStringValue(const QString& text);
    QString stringValue() const;
    const QTextDocument& attributedStringValue() const { return m_value; }

    // Splits `message` into pieces: text, "[...]" pieces and "@" (for a
    // "[" without "]"), each found first in what is left; into `array`.
    void getImageRange(const QString& message, QStringList& array);
    // Whether a character sequence of `text` is an emoji.
    static bool isContainsEmoji(const QString& text);

    // Finds the web addresses (as the chat's text rows do) and phone numbers
    // of `text` (each run of 6 or more digits spaced apart first, so that a
    // number glued to words is found) into `matches`, then colours them.
    void setAttributedTextRange(const QString& text);
    // Colours the matches in the value (unless it holds emoji): grey the
    // one `index` lies strictly inside, blue the others; links underlined.
    void highlightLinksWithIndex(int index = INT_MAX);
    // Shows `text` plain with its web addresses as links in blue (the
    // first place of each), in the field's size as it is; answers their
    // ranges.
    QList<Range> setTextWithLinkAttribute(const QString& text);

    static Range rangesOfString(const QString& string, const QString& text);
    static bool isIndexInRange(int index, Range range);
    // The image turned by `degrees` about its centre, in a picture as large
    // as the turned image's bounds.
    static QImage roateSourceImage(const QImage& image, qreal degrees);

    // The width the text is laid out in: 300, or the chat view's width less
    // 214 when that view is 534 or wider (the main window's open chat).
    static int fittingWidth();

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void resetValue();
    void fitSize();

    const FMEmojiManager& m_emoji;
    QTextDocument m_value;
};
