// QR codes: made with level H at the asked size, read back from the picture.
#include "foundation/FMQRCode.h"
#include "ui/kit/FMQRCodeUnit.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Has the form of the text the login screen encodes, with a fixed key and salt so that each run
// makes the same code.
const QString kLoginText = "http://127.0.0.1:8092/?action=macLogin&qrCodeKey=6f1c2d9e8a7b4c3d&salt=1765670400123";

TEST(QRCode, MadeAndReadBackAtLevelH) {
    struct Case {
        const char* name;
        QString text;
        double size;
        int expectedSide;
    } cases[] = {
        {"login text, 500 px", kLoginText, 500, 500},
        {"size 0 means 500", kLoginText, 0, 500},
        {"Chinese text as UTF-8", QString::fromUtf8("扫码登录 quib：张三"), 300, 300},
        {"odd size", "https://example.org/u/10000001", 257, 257},
    };
    for (const Case& c : cases) {
        const QImage image = FMQRCodeUnit::createQRCodeImage(c.text, c.size);
        // Stops here on a null image, since the steps below read its pixels.
        ASSERT_FALSE(image.isNull()) << c.name;
        EXPECT_EQ(image.size(), QSize(c.expectedSide, c.expectedSide)) << c.name;
        EXPECT_EQ(FMQRCodeUnit::recognizeQRCode(image), c.text) << c.name;
        // The reader reports the level the code was made with.
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        // QImage pads each row to a multiple of 4 bytes: the 257 px picture has rows of 260.
        // Passing the width as the stride would skew every row after the first.
        const auto reading = FMQRCode::decodeLuminance(grey.constBits(), grey.width(), grey.height(),
                                                       int(grey.bytesPerLine()));
        EXPECT_TRUE(reading.found) << c.name;
        EXPECT_EQ(reading.ecLevel, "H") << c.name;
    }
}

TEST(QRCode, ColoursAndLogo) {
    // Black on white without a colour; the colour on a clear background with one.
    const QImage plain = FMQRCodeUnit::createQRCodeImage(kLoginText, 300);
    EXPECT_EQ(plain.pixelColor(0, 0), QColor(Qt::white)) << "the quiet zone is white";
    const QImage tinted = FMQRCodeUnit::createQRCodeImage(kLoginText, 300, QColor(72, 84, 223));
    EXPECT_EQ(tinted.pixelColor(0, 0).alpha(), 0) << "clear background";
    // Looks for one pixel of exactly the asked colour and stops at the first; blended edge pixels
    // would not count.
    bool sawTint = false;
    for (int y = 0; y < tinted.height() && !sawTint; ++y)
        for (int x = 0; x < tinted.width() && !sawTint; ++x)
            sawTint = tinted.pixelColor(x, y) == QColor(72, 84, 223);
    EXPECT_TRUE(sawTint);
    EXPECT_EQ(FMQRCodeUnit::recognizeQRCode(tinted), kLoginText) << "a tinted code still reads";

    // A 60-px logo on a 300-px code covers (120, 120, 60, 60); logo size 0 draws none.
    QImage logo(10, 10, QImage::Format_ARGB32);
    logo.fill(QColor(255, 0, 0));
    // The logo is scaled from 10 to 60 px and centred: (300 - 60) / 2 = 120, so it covers pixels
    // 120 to 179 each way.
    const QImage withLogo = FMQRCodeUnit::createQRCodeImage(kLoginText, 300, std::nullopt, logo, 60);
    // Samples lie one pixel inside the logo at 121 and 178, and just outside at 118 and 182, clear
    // of any smoothing along its border.
    EXPECT_EQ(withLogo.pixelColor(121, 121), QColor(255, 0, 0));
    EXPECT_EQ(withLogo.pixelColor(178, 178), QColor(255, 0, 0));
    EXPECT_NE(withLogo.pixelColor(118, 150), QColor(255, 0, 0));
    EXPECT_NE(withLogo.pixelColor(182, 150), QColor(255, 0, 0));
    EXPECT_EQ(FMQRCodeUnit::recognizeQRCode(withLogo), kLoginText) << "level H survives the logo";
    const QImage noLogo = FMQRCodeUnit::createQRCodeImage(kLoginText, 300, std::nullopt, logo, 0);
    // Compares whole images, so a logo of size 0 may not change a single pixel.
    EXPECT_EQ(noLogo, plain);
}

TEST(QRCode, NothingToMakeOrRead) {
    EXPECT_TRUE(FMQRCodeUnit::createQRCodeImage(QString(), 500).isNull());
    // Lower-case letters are stored as bytes, and the largest version at level H holds 1273 of
    // them, far below 4000.
    EXPECT_TRUE(FMQRCodeUnit::createQRCodeImage(QString(4000, QLatin1Char('x')), 500).isNull()) << "too long for any version";
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // A null string, not merely an empty one, means that nothing was read.
    EXPECT_TRUE(FMQRCodeUnit::recognizeQRCode(blank).isNull());
    EXPECT_TRUE(FMQRCodeUnit::recognizeQRCode(QImage()).isNull());
}

} // namespace
