// Picture, colour, view and window helpers.
#include "ui/kit/FMImageHelpers.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Checks the helpers with small shapes whose results can be worked out by hand: frames and
// rectangles as exact numbers, painted images by single pixels chosen where a wrong scale or
// offset would change the colour. The tests are independent of each other and share no state.
TEST(ImageHelpers, WindowsCentredOnTheirScreen) {
    struct Case {
        const char* name;
        QRect screen;
        QSize size;
        QRect expected;
    } cases[] = {
        {"first screen", {0, 0, 1440, 900}, {400, 500}, {520, 200, 400, 500}},
        {"second screen", {1440, 0, 1920, 1080}, {400, 500}, {2200, 290, 400, 500}},
        {"no screen", {}, {400, 500}, {-200, -250, 400, 500}},
    };
    // Each origin is the screen's own plus half the space left over: 1440 + (1920 - 400) / 2 =
    // 2200 on the second screen. An empty screen counts as size zero at the origin, which gives
    // -200 and -250.
    for (const Case& c : cases) EXPECT_EQ(FMImageHelpers::centredFrame(c.screen, c.size), c.expected) << c.name;
}

TEST(ImageHelpers, Pictures) {
    // A 200 x 100 picture filling 100 x 100 keeps its scale and shows its middle half.
    EXPECT_EQ(FMImageHelpers::proportionalFillRect({200, 100}, {100, 100}), QRectF(-50, 0, 200, 100));
    EXPECT_EQ(FMImageHelpers::proportionalFillRect({100, 100}, {100, 100}), QRectF(0, 0, 100, 100));
    // The larger of the two scales wins, here 100 / 50 = 2, so the picture becomes 100 x 200 and
    // hangs over by 50 above and below.
    EXPECT_EQ(FMImageHelpers::proportionalFillRect({50, 100}, {100, 100}), QRectF(0, -50, 100, 200));
    QImage left(200, 100, QImage::Format_ARGB32);
    left.fill(Qt::red);
    for (int x = 50; x < 150; ++x)
        for (int y = 0; y < 100; ++y) left.setPixelColor(x, y, Qt::blue);
    const QImage filled = FMImageHelpers::resizeImage2(left, {100, 100});
    EXPECT_EQ(filled.size(), QSize(100, 100));
    // Squeezing the picture instead of cropping it would bring the red sides in at these places.
    EXPECT_EQ(filled.pixelColor(1, 50), QColor(Qt::blue));
    EXPECT_EQ(filled.pixelColor(98, 50), QColor(Qt::blue));

    // Joined side by side, standing on the bottom edge.
    QImage tall(10, 40, QImage::Format_ARGB32), low(20, 10, QImage::Format_ARGB32);
    tall.fill(Qt::green);
    low.fill(Qt::red);
    const QImage joined = FMImageHelpers::jointedImageWithImages({tall, QImage(), low});
    // The empty picture adds no width: 10 + 20 = 30, and the tallest one sets the height. The low
    // one thus fills only rows 30 to 39, leaving clear space above it.
    EXPECT_EQ(joined.size(), QSize(30, 40));
    EXPECT_EQ(joined.pixelColor(15, 39), QColor(Qt::red));
    EXPECT_EQ(joined.pixelColor(15, 0).alpha(), 0);

    // Rounded corners are clear at the very corner and full inside.
    const QImage round = FMImageHelpers::roundCornersImage(low, 5);
    EXPECT_EQ(round.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(round.pixelColor(10, 5), QColor(Qt::red));
    EXPECT_EQ(FMImageHelpers::roundCornersImage(low, 0).pixelColor(0, 0), QColor(Qt::red));

    // 200000 bytes towards 50 KB: one encoding with factor 0.25.
    EXPECT_DOUBLE_EQ(FMImageHelpers::compressionFactor(200000, 50), 0.25);
    // Empty data has no size to divide by, so it comes back empty.
    EXPECT_TRUE(FMImageHelpers::compressImgData(QByteArray(), 50).isEmpty());
    // These two bytes open every JPEG file.
    EXPECT_TRUE(FMImageHelpers::compressedImageData(left, 0.5).startsWith("\xff\xd8"));
}

TEST(ImageHelpers, ColoursAndPaths) {
    const QColor red = FMImageHelpers::colorWithARGB(0x80ff0000u);
    // The top byte is the alpha: 0x80 is 128 of 255, about 0.502.
    EXPECT_NEAR(red.alphaF(), 128 / 255.0, 1e-4);
    EXPECT_NEAR(red.redF(), 1.0, 1e-6);
    // Each channel keeps two digits, so leading zeros are not lost.
    EXPECT_EQ(FMImageHelpers::colorHexString(QColor::fromRgbF(0, 0, 10 / 255.0f)), "00000a");
    EXPECT_EQ(FMImageHelpers::colorHex(FMImageHelpers::colorWithHex(0x4854df, 1)), 0x4854dfu);

    QPainterPath triangle;
    triangle.moveTo(0, 0);
    triangle.lineTo(10, 0);
    triangle.lineTo(10, 10);
    const QPainterPath closed = FMImageHelpers::closedPath(triangle);
    // Three points were drawn; closing adds a line back to the first.
    EXPECT_EQ(closed.elementCount(), 4);
    EXPECT_EQ(QPointF(closed.elementAt(3)), QPointF(0, 0));
    EXPECT_EQ(FMImageHelpers::closedPath(closed).elementCount(), 4) << "a closed path gets nothing more";

    QWidget view;
    view.resize(100, 50);
    EXPECT_TRUE(FMImageHelpers::isPointInView(&view, {0, 0}));
    // The right and bottom edges lie outside: for a width of 100 the last x inside is 99.
    EXPECT_FALSE(FMImageHelpers::isPointInView(&view, {100, 10}));
    EXPECT_FALSE(FMImageHelpers::isPointInView(&view, {10, 50}));
}

} // namespace
