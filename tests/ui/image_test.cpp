// Image views: the fitting modes, worked out at draw time.
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMKit.h"

#include <QPainter>

#include <gtest/gtest.h>

// fittedRect is called directly, without a widget, so the arithmetic is checked alone. Aspect fit
// takes the smaller scale, min(100/200, 100/100) = 0.5, which gives 100 x 50 placed (100 - 50) / 2
// = 25 down. Aspect fill takes the larger, 1, so the image stays 200 wide and starts at (100 -
// 200) / 2 = -50.
TEST(ImageView, FitModes) {
    const QSizeF image(200, 100), view(100, 100);
    struct Case {
        const char* name;
        quint64 mode;
        // An empty {} is an invalid QSizeF (-1 by -1), not a zero one; mode 4 must read it as "no
        // size given".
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
    // An upright image is limited by its height: scale 0.5 gives 50 x 100, and the 50 px left over
    // are split into 25 on either side.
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
    // The views are resized after setImage, so a rectangle worked out when the image was set would
    // be stale by now.
    small.resize(100, 100);
    wide.resize(400, 100);
    EXPECT_EQ(small.imageRect(), QRectF(0, 25, 100, 50));
    // Here the height is the limit: min(400/200, 100/100) = 1, and (400 - 200) / 2 = 100 centres
    // it.
    EXPECT_EQ(wide.imageRect(), QRectF(100, 0, 200, 100));
    EXPECT_EQ(shared.size(), QSize(200, 100)) << "the image itself is never resized";

    const QImage drawn = small.grab().toImage();
    EXPECT_EQ(QColor(drawn.pixel(50, 10)), QColor(Qt::white)) << "above the fitted image";
    EXPECT_EQ(QColor(drawn.pixel(50, 50)), QColor(Qt::red));

    // Giving a size also switches the mode, so the AspectFit set above no longer applies.
    small.setImageSize(QSizeF(20, 20));
    EXPECT_EQ(small.imageMode(), quint64(FMImageView::FixedSize));
    EXPECT_EQ(small.imageRect(), QRectF(40, 40, 20, 20));
}

TEST(ImageView, CornerRadiusCutsBackgroundAndImage) {
    QPixmap picture(40, 40);
    picture.fill(Qt::red);
    struct Case {
        const char* what;
        double radius;
        bool withImage;
        bool cornerCut;
    } cases[] = {
        {"square background", 0, false, false},
        {"square image", 0, true, false},
        {"round background", 20, false, true},
        {"round image", 20, true, true},
        {"a radius past half the side is a circle", 500, true, true},
        {"a small radius cuts the very corner", 6, true, true},
    };
    for (const Case& c : cases) {
        FMImageView v;
        v.resize(40, 40);
        v.setBackgroundColor(Qt::green);
        if (c.withImage) v.setImage(picture);
        v.setCornerRadius(c.radius);
        // The radius reads back as it was set, 500 included; the limit of half the side belongs to
        // the drawing.
        EXPECT_EQ(v.cornerRadius(), c.radius) << c.what;
        // Drawn over blue: what the view leaves out stays blue.
        QImage canvas(40, 40, QImage::Format_ARGB32);
        canvas.fill(Qt::blue);
        // DrawChildren alone leaves out DrawWindowBackground, which would otherwise paint the
        // widget's backdrop over the blue in the cut corners.
        v.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor inside = c.withImage ? QColor(Qt::red) : QColor(Qt::green);
        EXPECT_EQ(QColor(canvas.pixel(20, 20)), inside) << c.what;
        // With radius 6 the arc's centre is (6, 6), and even the near edge of pixel (0, 0) lies
        // about 7.1 away, so the pixel is plain blue with no blended edge.
        EXPECT_EQ(QColor(canvas.pixel(0, 0)) == QColor(Qt::blue), c.cornerCut) << c.what;
        EXPECT_EQ(QColor(canvas.pixel(39, 39)) == QColor(Qt::blue), c.cornerCut) << c.what;
        EXPECT_EQ(QColor(canvas.pixel(20, 1)), inside) << c.what << ": the middle of an edge stays";
    }
    FMImageView v;
    v.setCornerRadius(-3);
    EXPECT_EQ(v.cornerRadius(), 0) << "no negative radius";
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
            // For example, 30 x 30 at ratio 3 must hold 90 x 90 pixels.
            EXPECT_EQ(image.size(), c.logical * ratio) << c.name << " at " << ratio << ": one pixel per device pixel";
            EXPECT_EQ(image.deviceIndependentSize().toSize(), c.logical) << c.name;
        }
    // Drawn, not scaled up: a 2x image has edges a 1x image scaled up has not.
    const QImage sharp = FMKit::namedImage("FMHUD_Error", 2).toImage();
    // The 1x image is brought to the same pixel size first; otherwise the two would differ by size
    // alone and prove nothing about sharpness.
    const QImage blurry = FMKit::namedImage("FMHUD_Error", 1).toImage().scaled(sharp.size());
    EXPECT_NE(sharp, blurry);
    EXPECT_TRUE(FMKit::namedImage("../etc/passwd", 2).isNull());
}
