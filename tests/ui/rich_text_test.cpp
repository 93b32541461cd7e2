// Styled text with inline pictures: one-line previews (markers in their
// colours, emoji as pictures, cut at the width) and wrapped documents.
#include "presentation/FMAttributedString.h"
#include "presentation/FMConversationRow.h"
#include "presentation/FMRowModel.h"
#include "ui/conversations/FMMsgListCell2.h"
#include "ui/kit/FMRichText.h"
#include "ui/kit/FMTheme.h"

#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// A 20 x 20 picture of one colour, written as a PNG.
QString picture(const QTemporaryDir& dir, const QString& name, const QColor& colour) {
    // PNG keeps colours exactly, so the fill can be searched for by value after loading. The file
    // lasts only as long as the caller's QTemporaryDir.
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// A run holding one picture. U+FFFC, the object replacement character, stands for it in the text,
// and the token is what gets drawn when the file can't be read.
FMAttributedRun face(const QString& path, const QString& token) {
    FMTextAttachment a;
    a.imagePath = path;
    a.size = {20, 20};
    a.baselineOffset = -5;
    a.token = token;
    return FMAttributedRun{QString(QChar(0xFFFC)), a, {}};
}

// Without a colour the run carries none of its own and takes the one passed to the drawing call.
FMAttributedRun text(const QString& t, std::optional<FMTextColor> colour = std::nullopt) {
    FMTextAttributes attributes;
    attributes.foregroundColor = colour;
    return FMAttributedRun{t, std::nullopt, attributes};
}

// Counts pixels whose red, green and blue each differ from the colour by less than 40, so slightly
// blended edges still count. Against (0, 200, 0), a green of 161 matches and 160 does not. A null
// area means the whole image.
int pixelsNear(const QImage& image, const QColor& colour, const QRect& area = {}) {
    const QRect r = area.isNull() ? image.rect() : area;
    int n = 0;
    // right() and bottom() are the last pixels inside a QRect, hence the inclusive comparisons.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                ++n;
        }
    return n;
}

// Draws into a canvas 40 pixels wider than the line. The white strip on the right shows anything
// that runs past the width: a 240 line gets a 280 canvas, with the strip at 240 to 279.
QImage line(const FMAttributedString& s, int width = 240, int height = 20) {
    QImage canvas(width + 40, height, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    FMRichText::drawLine(&p, QRect(0, 0, width, height), s, FMTheme::fontOfSize(13), Qt::black);
    return canvas;
}

} // namespace

TEST(RichText, ALineDrawsMarkersInTheirColourAndEmojiAsPictures) {
    QTemporaryDir dir;
    const QString green = picture(dir, "green.png", QColor(0, 200, 0));
    FMAttributedString s;
    s.append(text("[someone @ me]", FMTextColor::systemRed()));
    s.append(text("bob: hi "));
    s.append(face(green, "[smile]"));
    s.append(text(" there"));
    const QImage drawn = line(s);
    EXPECT_GT(pixelsNear(drawn, QColor(255, 59, 48)), 10) << "the marker in red";
    // The whole picture is 400 pixels; asking for 225 leaves room for it to be scaled down to fit
    // the line.
    EXPECT_GE(pixelsNear(drawn, QColor(0, 200, 0)), 15 * 15) << "the picture, scaled to the line at most";
    EXPECT_EQ(pixelsNear(drawn, QColor(0, 200, 0), QRect(240, 0, 40, 20)), 0);

    struct Case {
        const char* what;
        FMAttributedString value;
    };
    FMAttributedString unreadable;
    unreadable.append(text("x "));
    // This file was never written, so loading it must fail and bring out the token.
    unreadable.append(face(dir.filePath("missing.png"), "[smile]"));
    FMAttributedString plain(QStringLiteral("just words"));
    for (const Case& c : {Case{"a picture that cannot be read shows its token", unreadable},
                          Case{"uncoloured runs take the given colour", plain}}) {
        const QImage d = line(c.value);
        EXPECT_EQ(pixelsNear(d, QColor(0, 200, 0)), 0) << c.what;
        EXPECT_EQ(pixelsNear(d, QColor(255, 59, 48)), 0) << c.what;
        // Black is the colour given to drawLine, so both the token and the plain words must appear
        // in it.
        EXPECT_GT(pixelsNear(d, Qt::black), 5) << c.what;
    }
}

TEST(RichText, ALongLineIsCutAtItsWidthWithAnEllipsis) {
    QTemporaryDir dir;
    const QString green = picture(dir, "green.png", QColor(0, 200, 0));
    FMAttributedString s;
    // 220 characters, far more than 120 pixels can hold, so the cut falls well before the picture.
    s.append(text(QString("long words ").repeated(20)));
    s.append(face(green, "[smile]"));
    const QImage drawn = line(s, 120);
    EXPECT_EQ(pixelsNear(drawn, Qt::black, QRect(121, 0, 39, 20)), 0) << "nothing past the width";
    EXPECT_EQ(pixelsNear(drawn, QColor(0, 200, 0)), 0) << "the picture after the cut is not drawn";

    // A picture that no longer fits is left out too, the text before it kept.
    FMAttributedString faces;
    // Twelve pictures of 20 pixels need 240 at full size, while the line has 100.
    for (int i = 0; i < 12; ++i) faces.append(face(green, "[smile]"));
    const QImage row = line(faces, 100);
    EXPECT_EQ(pixelsNear(row, QColor(0, 200, 0), QRect(101, 0, 39, 20)), 0);
    // A single picture has at most 400 pixels, so more than 675 proves that several were kept.
    EXPECT_GT(pixelsNear(row, QColor(0, 200, 0)), 3 * 15 * 15);
}

TEST(RichText, PicturesAreCachedAndDocumentsCarryThem) {
    QTemporaryDir dir;
    const QString green = picture(dir, "green.png", QColor(0, 200, 0));
    const QPixmap first = FMRichText::image(green, QSize(20, 20));
    ASSERT_FALSE(first.isNull());
    // Equal cache keys mean the same pixmap data, so the second request didn't load the file
    // again.
    EXPECT_EQ(FMRichText::image(green, QSize(20, 20)).cacheKey(), first.cacheKey()) << "read once";
    // The size belongs to the request: asking for 10 x 10 must not return the 20 x 20 pixmap
    // cached just before.
    EXPECT_EQ(FMRichText::image(green, QSize(10, 10)).size(), QSize(10, 10));
    EXPECT_TRUE(FMRichText::image(dir.filePath("none.png"), QSize(20, 20)).isNull());

    FMAttributedString s;
    s.append(text("a "));
    s.append(face(green, "[smile]"));
    EXPECT_TRUE(FMRichText::hasImages(s));
    EXPECT_FALSE(FMRichText::hasImages(FMAttributedString(QStringLiteral("a"))));
    const QTextDocument* doc = FMRichText::document(s, FMTheme::fontOfSize(15), 350, 5);
    // The same address for the same four arguments shows that the document is kept and shared. The
    // caller gets it const and does not delete it.
    EXPECT_EQ(FMRichText::document(s, FMTheme::fontOfSize(15), 350, 5), doc) << "laid out once";
    EXPECT_TRUE(doc->toHtml().contains("<img")) << "the picture is in the document";
    const QSizeF size = FMRichText::measure(s, FMTheme::fontOfSize(15), 350, 5);
    // The picture alone is 20 x 20, so a smaller result would mean it was left out of the
    // measuring.
    EXPECT_GE(size.height(), 20);
    EXPECT_GE(size.width(), 20);
}

TEST(RichText, TheConversationRowPaintsItsStyledPreview) {
    QTemporaryDir dir;
    const QString green = picture(dir, "green.png", QColor(0, 200, 0));
    FMConversationRowValue v;
    v.conversationId = "10001234";
    v.name = "bob";
    v.preview.append(text("[someone @ me]", FMTextColor::systemRed()));
    v.preview.append(text("hi "));
    v.preview.append(face(green, "[smile]"));
    // The plain form of the same preview, with the token in the picture's place.
    v.previewText = "[someone @ me]hi [smile]";
    QStandardItemModel model;
    auto* item = new QStandardItem;
    item->setData(QVariant::fromValue(v), FMRowModel::RowValueRole);
    model.appendRow(item);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 260, FMMsgListCell2::kHeight);
    QImage canvas(option.rect.size(), QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter p(&canvas);
        FMMsgListCell2().paint(&p, option, model.index(0, 0));
    }
    // Uses the cell's own layout to find the preview, so colours painted elsewhere in the row
    // can't satisfy the counts.
    const QRect preview = FMMsgListCell2::layout(option.rect, v).preview;
    EXPECT_GT(pixelsNear(canvas, QColor(255, 59, 48), preview), 10);
    EXPECT_GE(pixelsNear(canvas, QColor(0, 200, 0), preview), 15 * 15);
}
