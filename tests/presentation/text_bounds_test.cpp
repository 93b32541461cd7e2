// How much of one text a row lays out: bounded by units, pictures and the
// length of one character, cut at character boundaries with "…" at the end;
// ordinary texts untouched.
#include "presentation/FMTextBounds.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

namespace {

const QChar kEllipsis(0x2026);

FMAttributedRun picture(const QString& token) {
    FMTextAttachment a;
    a.imagePath = "/faces/" + token;
    a.size = {20, 20};
    a.token = token;
    return FMAttributedRun{QString(QChar(0xFFFC)), a, {}};
}

int pictures(const FMAttributedString& s) {
    int n = 0;
    for (const auto& r : s.runs()) n += r.attachment ? 1 : 0;
    return n;
}

// No surrogate pair is cut in half.
bool wholeCodePoints(const QString& s) { return s.isValidUtf16(); }

} // namespace

TEST(TextBounds, OrdinaryTextsAreLaidOutWhole) {
    const QStringList texts{"", "hello", QString(2000, 'a'), QString::fromUtf8("e\u0301 \u00e9 1\ufe0f\u20e3"),
                            QString::fromUtf8("👨‍👩‍👧‍👦 🏴󠁧󠁢󠁳󠁣󠁴󠁿 🇨🇳"), QString::fromUtf8("第一行\n第二行")};
    for (const QString& t : texts) EXPECT_EQ(FMTextBounds::bounded(t), t) << t.toStdString();
    FMAttributedString faces("hi ");
    for (int i = 0; i < 50; ++i) faces.append(picture("[smile]"));
    EXPECT_EQ(FMTextBounds::bounded(faces), faces);
}

TEST(TextBounds, HugeTextsAreCutAtCharactersWithAnEllipsis) {
    const struct {
        const char* what;
        QString text;
        qsizetype most; // units laid out, the ellipsis included
    } cases[] = {
        {"100,000 marks on one letter", "a" + QString(100000, QChar(0x0301)), 33},
        {"marks on many letters", QString("a") + QString(50, QChar(0x0301)) + "b" + QString(50, QChar(0x0308)), 65},
        {"a long plain text", QString(100000, 'x'), FMTextBounds::kRow.units + 1},
        {"emoji pairs", QString::fromUtf8("😀").repeated(50000), FMTextBounds::kRow.units + 1},
        {"one long joined sequence", QString::fromUtf8("😀\u200d").repeated(5000), FMTextBounds::kRow.units + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = FMTextBounds::bounded(c.text);
        EXPECT_LE(out.size(), c.most);
        EXPECT_TRUE(out.endsWith(kEllipsis));
        EXPECT_TRUE(wholeCodePoints(out));
    }
    // The cut falls between characters: what is kept of a long text is its start.
    const QString text = QString::fromUtf8("😀").repeated(5000);
    const QString out = FMTextBounds::bounded(text);
    EXPECT_TRUE(text.startsWith(out.chopped(1)));
    EXPECT_EQ((out.size() - 1) % 2, 0);
}

TEST(TextBounds, PicturesAndTextShareTheBudget) {
    FMAttributedString many;
    for (int i = 0; i < 20000; ++i) many.append(picture("[smile]"));
    const FMAttributedString out = FMTextBounds::bounded(many);
    EXPECT_EQ(pictures(out), FMTextBounds::kRow.pictures);
    EXPECT_TRUE(out.string().endsWith(kEllipsis));

    FMAttributedString line;
    line.append(FMAttributedRun{QString(1000, 'a'), std::nullopt, {}});
    for (int i = 0; i < 100; ++i) line.append(picture("[ok]"));
    const FMAttributedString one = FMTextBounds::bounded(line, FMTextBounds::kLine);
    EXPECT_LE(one.length(), FMTextBounds::kLine.units + 1);
    EXPECT_EQ(pictures(one), 0) << "the text alone fills a line's budget";
    EXPECT_TRUE(one.string().endsWith(kEllipsis));
}
