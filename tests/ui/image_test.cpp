// Image views: the fitting modes, worked out at draw time.
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMKit.h"

#include <QPainter>

#include <gtest/gtest.h>

TEST(ImageView, FitModes) {
    const QSizeF image(200, 100), view(100, 100);
    struct Case {
        const char* name;
        quint64 mode;
        QSizeF fixed;
        QRectF expected;
    } cases[] = {
        {"0 as is: stretched", 0, {}, {0, 0, 100, 100}},
        {"1 stretch", 1, {}, {0, 0, 100, 100}},
        {"2 aspect fit", 2, {}, {0, 25, 100, 50}},
        {"3 aspect fill, the middle shown", 3, {}, {-50, 0, 200, 100}},
        {"4 fixed size", 4, {20, 20}, {40, 40, 20, 20}},
        {"4 without a size: the image's own", 4, {}, {-50, 0, 200, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FMImageView::fittedRect(c.mode, image, view, c.fixed), c.expected) << c.name;
    EXPECT_TRUE(FMImageView::fittedRect(2, image, QSizeF(0, 0), {}).isEmpty()) << "a zero frame draws nothing";
    EXPECT_EQ(FMImageView::fittedRect(2, QSizeF(100, 200), QSizeF(100, 100), {}), QRectF(25, 0, 50, 100));
}

TEST(ImageView, ScaledAtDrawTimeSoASharedImageFitsEveryView) {
    QPixmap shared(200, 100);
    shared.fill(Qt::red);
    FMImageView small, wide;
    for (FMImageView* v : {&small, &wide}) {
        v->setImageMode(FMImageView::AspectFit);
        v->setImage(shared);
        v->setBackgroundColor(Qt::white);
    }
    small.resize(100, 100);
    wide.resize(400, 100);
    EXPECT_EQ(small.imageRect(), QRectF(0, 25, 100, 50));
    EXPECT_EQ(wide.imageRect(), QRectF(100, 0, 200, 100));
    EXPECT_EQ(shared.size(), QSize(200, 100)) << "the image itself is never resized";

    const QImage drawn = small.grab().toImage();
    EXPECT_EQ(QColor(drawn.pixel(50, 10)), QColor(Qt::white)) << "above the fitted image";
    EXPECT_EQ(QColor(drawn.pixel(50, 50)), QColor(Qt::red));

    small.setImageSize(QSizeF(20, 20));
    EXPECT_EQ(small.imageMode(), quint64(FMImageView::FixedSize));
    EXPECT_EQ(small.imageRect(), QRectF(40, 40, 20, 20));
}

TEST(NamedImage, DrawnAtTheDevicePixelRatioWithTheSameLogicalSize) {
    struct Case {
        const char* name;
        QSize logical;
    } cases[] = {{"FMHUD_Success", {100, 100}}, {"officialself.accounts_return", {30, 30}}, {"icon_select_yes", {40, 40}}};
    for (const Case& c : cases)
        for (const qreal ratio : {1.0, 2.0, 3.0}) {
            const QPixmap image = FMKit::namedImage(c.name, ratio);
            ASSERT_FALSE(image.isNull()) << c.name;
            EXPECT_EQ(image.devicePixelRatio(), ratio) << c.name;
            EXPECT_EQ(image.size(), c.logical * ratio) << c.name << " at " << ratio << ": one pixel per device pixel";
            EXPECT_EQ(image.deviceIndependentSize().toSize(), c.logical) << c.name;
        }
    // Drawn, not scaled up: a 2x image has edges a 1x image scaled up has not.
    const QImage sharp = FMKit::namedImage("FMHUD_Error", 2).toImage();
    const QImage blurry = FMKit::namedImage("FMHUD_Error", 1).toImage().scaled(sharp.size());
    EXPECT_NE(sharp, blurry);
    EXPECT_TRUE(FMKit::namedImage("../etc/passwd", 2).isNull());
}
