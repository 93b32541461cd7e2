// The text field with inline emoji: how it splits a text, what it takes for
// an emoji, the pictures, links and numbers it marks, and its size.
#include "ui/chat/JXEmoji.h"

#include "ui/kit/FMKit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

// One emoji, "[smile]", with a picture of its own.
class EmojiField : public ::testing::Test {
protected:
    // The pictures live in this directory, which is deleted with the object. Members are destroyed
    // in reverse order, so the manager declared after it goes first and never outlives its files.
    QTemporaryDir dir;
    std::unique_ptr<FMEmojiManager> emoji;

    // An ASSERT that fails here ends the set-up and gtest skips the test body, so no test runs
    // with a missing picture or a null manager.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QImage picture(46, 46, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(dir.filePath("smile.png")));
        // The row names the picture's file relative to the directory given second. The tests then
        // write the token as "[smile]" and look the file up again with imagePath("smile.png").
        emoji = std::make_unique<FMEmojiManager>(QList<FMEmojiManager::Row>{{"smile.png", "smile", "微笑"}}, dir.path());
    }

    // The colour and underline of the character at `position` of the value.
    static std::pair<QColor, bool> lookAt(const QTextDocument& doc, int position) {
        // QTextCursor takes only a non-const document. The cast is for that alone: the cursor is
        // moved and read, and nothing is edited.
        QTextCursor c(const_cast<QTextDocument*>(&doc));
        // QTextCursor::charFormat() describes the character before the cursor, so the cursor has
        // to stand one past the character asked about.
        c.setPosition(position + 1);
        const QTextCharFormat f = c.charFormat();
        // An invalid QColor stands for "no colour set", which lets callers tell plain text from
        // text that was explicitly painted.
        return {f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor(), f.fontUnderline()};
    }
};

const QColor kBlue(0, 0, 255);
const QColor kGrey(128, 128, 128);

// A bracketed piece keeps its brackets, and whatever follows the last cut is always added, even
// when empty. So "a[x]b[y]" gives "a", "[x]", "b", "[y]" and then "", while a text that opens with
// a pair gets no empty piece in front.
TEST_F(EmojiField, ATextIsSplitIntoTextBracketedPiecesAndAtSigns) {
    struct Case {
        QString text;
        QStringList pieces;
        bool contentEmoji; // as the last piece leaves it
    } cases[] = {
        {"hello", {"hello"}, false},
        {"a[smile]b", {"a", "[smile]", "b"}, false},
        {"[smile]", {"[smile]", ""}, false},
        {"a[x]b[y]", {"a", "[x]", "b", "[y]", ""}, false},
        {"hi @bob", {"hi @bob"}, false},          // an "@" alone cuts nothing
        {"@", {"@"}, false},
        {"a[b@c", {"a[b", "@", "c"}, false},      // a "[" without "]": cut at the "@"
        {"[@[@", {"[", "@", "[", "@", ""}, false},
        {"a@b[c]", {"a@b", "[c]", ""}, false},    // a pair first, wherever the "@" is
        {"x]y[z", {"x]y[z"}, false},              // "]" before "[": whole
        {"x]y@z", {"x]y@z"}, false},
        {QString::fromUtf8("[smile] \xF0\x9F\x98\x80"), {"[smile]", QString::fromUtf8(" \xF0\x9F\x98\x80")}, true},
        {QString::fromUtf8("\xF0\x9F\x98\x80 ok"), {QString::fromUtf8("\xF0\x9F\x98\x80 ok")}, true},
        {"", {""}, false},
    };
    for (const Case& c : cases) {
        // A new field for each case keeps contentEmoji from carrying over from the text before.
        JXEmoji field(*emoji);
        QStringList pieces;
        field.getImageRange(c.text, pieces);
        EXPECT_EQ(pieces, c.pieces) << c.text.toStdString();
        EXPECT_EQ(field.contentEmoji, c.contentEmoji) << c.text.toStdString();
    }
    // Many cuts split without growing the stack.
    for (const QString& piece : {QString("[@"), QString("[x]")}) {
        JXEmoji field(*emoji);
        QStringList pieces;
        field.getImageRange(piece.repeated(100000), pieces);
        // Each "[@" gives two pieces, "[" and "@", and each "[x]" gives one. With the empty piece
        // at the end, 100000 repeats make 200001 and 100001.
        EXPECT_EQ(pieces.size(), piece == "[@" ? 200001 : 100001) << piece.toStdString();
    }
}

TEST_F(EmojiField, WhatCountsAsAnEmoji) {
    // Code points above U+FFFF become a surrogate pair, so u(0x1F600) is a string of two QChars
    // while u(0x263A) has one. Both shapes, and the two-character keycap, go through the same
    // check.
    const auto u = [](char32_t c) { return QString::fromUcs4(&c, 1); };
    struct Case {
        QString text;
        bool emoji;
    } cases[] = {
        {"plain text", false},
        {"", false},
        {u(0x1F600), true},                 // a face
        {u(0x1F64F), true},
        {u(0x1D11E), true},                 // the lowest block counted
        {u(0x1F914), false},                // above U+1F77F
        {u(0x00A9), true},
        {u(0x00AE), true},
        {u(0x263A), true},
        {u(0x263B), false},                 // the one left out
        {u(0x2100), true},
        {u(0x27FF), true},
        {u(0x2800), false},
        {u(0x2B06), true},
        {u(0x2B50), true},
        {u(0x2B55), true},
        {u(0x2934), true},
        {u(0x3030), true},
        {u(0x303D), true},
        {u(0x3298), true},
        {"1" + u(0x20E3), true},            // a keycap
        {u(0x263A) + u(0xFE0F), false},     // a sequence of two, not a keycap
        {QString::fromUtf8("中文"), false},
        {"ok " + u(0x2B50), true},
    };
    for (const Case& c : cases) EXPECT_EQ(JXEmoji::isContainsEmoji(c.text), c.emoji) << c.text.toStdString();
}

TEST_F(EmojiField, KnownTokensBecomePicturesTheRestStaysTextAndTheFieldFitsItsWidth) {
    JXEmoji field(*emoji);
    field.setStringValue("a[smile]b[nope]");
    // data keeps the pieces as they were written, so the token is still readable there after the
    // shown text has lost it.
    EXPECT_EQ(field.data, (QStringList{"a", "[smile]", "b", "[nope]", ""}));
    // A picture takes up one character, U+FFFC, in place of the seven of "[smile]". Positions
    // after a picture therefore differ between the source text and the shown value.
    EXPECT_EQ(field.stringValue(), QString("a") + QChar::ObjectReplacementCharacter + "b[nope]");
    QList<QTextCharFormat> pictures;
    // Walks every fragment of every block and collects the formats of those that are not plain
    // text, so a second picture made by mistake from "[nope]" would be counted too.
    for (QTextBlock b = field.attributedStringValue().begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().objectType() != QTextFormat::NoObject) pictures << it.fragment().charFormat();
    // This has to be an ASSERT, since the checks below index the first entry.
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0].property(QTextFormat::UserProperty + 1).toString(), emoji->imagePath("smile.png"));
    // The picture file is 46 pixels square, but it is given a 23 by 23 rectangle that starts at -4
    // vertically.
    EXPECT_EQ(pictures[0].property(QTextFormat::UserProperty + 2).toRectF(), QRectF(0, -4, 23, 23));
    EXPECT_EQ(pictures[0].toolTip(), "[smile]");

    // Without a chat on screen the text is laid out in 300 points, by word,
    // and the field is 5 points wider than the text.
    EXPECT_EQ(JXEmoji::fittingWidth(), 300);
    JXEmoji shortField(*emoji);
    shortField.setStringValue("hi");
    // The ideal width is rounded up before the 5 is added: 12.3 would give 13 + 5 = 18. Truncating
    // it could leave the text less room than it needs.
    EXPECT_EQ(shortField.width(), int(std::ceil(shortField.attributedStringValue().idealWidth())) + 5);
    EXPECT_LT(shortField.width(), 100);
    JXEmoji longField(*emoji);
    longField.setStringValue(QString("words and more words ").repeated(20));
    // 420 characters cannot fit on one line, so the limit is the 300 of the layout plus the 5
    // extra. The height check then proves that the text wrapped instead of being cut.
    EXPECT_LE(longField.width(), 305);
    EXPECT_GT(longField.height(), 3 * QFontMetricsF(longField.font()).height());
    // The origin stays.
    longField.move(7, 9);
    // Setting a value resizes the field again, so this second call checks that only the size
    // changes and the position set by the caller survives.
    longField.setStringValue("again");
    EXPECT_EQ(longField.pos(), QPoint(7, 9));
}

// The width follows the open chat of the main window: its view less 134,
// less 80 more, and 300 when that leaves less than 400.
TEST_F(EmojiField, TheTextIsLaidOutInTheWidthTheOpenChatLeaves) {
    // The 400 is compared before the further 80 is taken off. 533 - 134 = 399 falls back to 300,
    // while 534 - 134 = 400 passes and gives 400 - 80 = 320, so a result below 400 is valid.
    struct Case {
        int chatWidth; // 0: no chat open
        int fitting;
    } cases[] = {{0, 300}, {533, 300}, {534, 320}, {700, 486}, {1000, 786}};
    for (const Case& c : cases) {
        QWidget window;
        // Declared after the window, so the registration ends before the window is destroyed and
        // each case starts with its own main window.
        FMKit::ScopedMainWindow main(&window);
        window.resize(1200, 800);
        auto* chatView = new QWidget(&window);
        chatView->resize(c.chatWidth, 600);
        auto* table = new QWidget(chatView);
        table->setObjectName(QStringLiteral("chatTable"));
        // A width of 0 also hides the table, which is how this test expresses that no chat is
        // open. For the others, Qt reports a child as visible only once its window is shown, hence
        // the show() before the check.
        table->setVisible(c.chatWidth > 0);
        window.show();
        EXPECT_EQ(JXEmoji::fittingWidth(), c.fitting) << c.chatWidth;
        JXEmoji field(*emoji);
        field.setStringValue(QString("words and more words ").repeated(40));
        EXPECT_LE(field.width(), c.fitting + 5) << c.chatWidth;
        // Wrapping by word leaves a line short by up to a word, so the width is checked as a band:
        // for a fitting width of 300, more than 240 and at most 305.
        EXPECT_GT(field.width(), c.fitting - 60) << c.chatWidth << ": a long text fills its width";
    }
}

TEST_F(EmojiField, AddressesAndNumbersAreColouredInTheTextAsShown) {
    struct Mark {
        int from;
        int length;
        QColor color;
        bool underlined;
    };
    struct Case {
        QString text;
        // INT_MAX is this table's own mark for "do not ask for a highlight"; it is not passed to
        // the field.
        int index; // what the highlight is asked with
        QList<Mark> marks;
    } cases[] = {
        {"call 13800001111 now", INT_MAX, {{5, 11, kBlue, false}}},
        {"call 13800001111 now", 6, {{5, 11, kGrey, false}}},            // pressed inside
        {"call 13800001111 now", 5, {{5, 11, kBlue, false}}},            // at its edge is not inside
        {"see www.example.com ok", INT_MAX, {{4, 15, kBlue, true}}},
        {"id12345678x", INT_MAX, {{2, 8, kBlue, false}}},                // a number glued to words
        {"http://a.com 13800001111 and 66778899", INT_MAX,
         {{0, 12, kBlue, true}, {13, 11, kBlue, false}, {29, 8, kBlue, false}}},
        {"short 12345 number", INT_MAX, {}},                             // fewer than 6 digits
    };
    for (const Case& c : cases) {
        JXEmoji field(*emoji);
        field.setStringValue(c.text);
        // The value is set first because the marks are put on the text already in the field; the
        // highlight then repaints a mark found by this call.
        field.setAttributedTextRange(c.text);
        if (c.index != INT_MAX) field.highlightLinksWithIndex(c.index);
        QList<int> marked;
        for (const Mark& m : c.marks)
            for (int i = m.from; i < m.from + m.length; ++i) {
                // These texts hold no pictures, so a position in the source is the same position
                // in the shown value.
                const auto [color, underlined] = lookAt(field.attributedStringValue(), i);
                EXPECT_EQ(color, m.color) << c.text.toStdString() << " at " << i;
                EXPECT_EQ(underlined, m.underlined) << c.text.toStdString() << " at " << i;
                marked << i;
            }
        // Everything outside the expected marks must have no colour at all, which catches a mark
        // that runs one character too far.
        for (int i = 0; i < c.text.size(); ++i) {
            if (marked.contains(i)) continue;
            EXPECT_FALSE(lookAt(field.attributedStringValue(), i).first.isValid()) << c.text.toStdString() << " at " << i;
        }
    }
    // A text with an emoji is not coloured.
    JXEmoji withEmoji(*emoji);
    const QString text = QString::fromUtf8("\xF0\x9F\x98\x80 13800001111");
    withEmoji.setStringValue(text);
    withEmoji.setAttributedTextRange(text);
    // The number is still found and listed; only its colouring is held back. The emoji takes two
    // QChars and the space one, so the number starts at 3 and position 5 lies inside it.
    EXPECT_EQ(withEmoji.matches.size(), 1);
    EXPECT_FALSE(lookAt(withEmoji.attributedStringValue(), 5).first.isValid());
}

TEST_F(EmojiField, WebAddressesBecomeLinksAtTheirFirstPlace) {
    using R = JXEmoji::Range;
    struct Case {
        QString text;
        QList<R> ranges;
    } cases[] = {
        {"go to https://a.example.com/x?y=1 now", {{6, 27}}},
        {"www.test.org and www.test.org", {{0, 12}, {0, 12}}},          // each at its first place
        {"FTP://files.example.net:21/pub", {{0, 30}}},
        {"nothing here", {}},
        {"http://localhost", {}},                                      // no dot, no address
    };
    for (const Case& c : cases) {
        JXEmoji field(*emoji);
        // Only the text changes: the field keeps its place and size.
        field.setGeometry(3, 4, 50, 20);
        EXPECT_EQ(field.setTextWithLinkAttribute(c.text), c.ranges) << c.text.toStdString();
        EXPECT_EQ(field.geometry(), QRect(3, 4, 50, 20)) << c.text.toStdString();
        EXPECT_EQ(field.stringValue(), c.text);
        for (const R& r : c.ranges) {
            QTextCursor cursor(const_cast<QTextDocument*>(&field.attributedStringValue()));
            cursor.setPosition(r.location + 1);
            EXPECT_EQ(cursor.charFormat().anchorHref(), c.text.mid(r.location, r.length)) << c.text.toStdString();
            EXPECT_EQ(cursor.charFormat().foreground().color(), kBlue);
        }
    }
}

TEST_F(EmojiField, RangesIndexesAndTurnedImages) {
    using R = JXEmoji::Range;
    EXPECT_EQ(JXEmoji::rangesOfString("b", "abcb"), (R{1, 1}));
    EXPECT_EQ(JXEmoji::rangesOfString("z", "abc"), (R{-1, 0}));
    // An empty search text counts as not found, unlike QString::indexOf, which would return 0.
    EXPECT_EQ(JXEmoji::rangesOfString("", "abc"), (R{-1, 0}));
    struct Inside {
        int index;
        bool inside;
    } inside[] = {{4, false}, {5, false}, {6, true}, {7, true}, {8, false}};
    // Both ends are exclusive of the edges: {5, 3} covers characters 5 to 7, but 5 itself is
    // outside, leaving 6 and 7. This matches the press at the edge of a number above.
    for (const Inside& c : inside) EXPECT_EQ(JXEmoji::isIndexInRange(c.index, {5, 3}), c.inside) << c.index;

    // Red on the left, blue on the right.
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) image.setPixelColor(x, y, Qt::red);
    // Positive degrees turn clockwise, and the result grows to hold the whole turned picture. At
    // 45 degrees each side is 40 × 0.707 + 20 × 0.707 = 42.4, rounded up to 43. The sample points
    // lie well inside each half, away from blended edges.
    struct Turn {
        qreal degrees;
        QSize size;
        QPoint red;
        QPoint blue;
    } turns[] = {
        {0, {40, 20}, {5, 10}, {35, 10}},
        {90, {20, 40}, {10, 5}, {10, 35}},    // the left comes to the top
        {180, {40, 20}, {35, 10}, {5, 10}},
        {-90, {20, 40}, {10, 35}, {10, 5}},
        {45, {43, 43}, {12, 12}, {31, 31}},
    };
    for (const Turn& t : turns) {
        const QImage turned = JXEmoji::roateSourceImage(image, t.degrees);
        EXPECT_EQ(turned.size(), t.size) << t.degrees;
        EXPECT_EQ(turned.pixelColor(t.red), QColor(Qt::red)) << t.degrees;
        EXPECT_EQ(turned.pixelColor(t.blue), QColor(Qt::blue)) << t.degrees;
    }
    EXPECT_TRUE(JXEmoji::roateSourceImage(QImage(), 30).isNull());
}

} // namespace
