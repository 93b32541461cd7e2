// View, window and bitmap helpers: separator lines, the owning controller,
// snapshots, masks, window placement on the screen's available area, bitmap
// conversions and the picture of a view.
#include "UiTestSupport.h"

#include "ui/kit/FMImageHelpers.h"
#include "ui/kit/FMView.h"
#include "ui/kit/FMViewHelpers.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

namespace H = FMViewHelpers;
namespace I = FMImageHelpers;

namespace {

// A view painted in one colour.
class Swatch : public QWidget {
public:
    explicit Swatch(QColor c, QWidget* parent = nullptr) : QWidget(parent), colour(c) {}
    QColor colour;

protected:
    // The temporary painter lives until the end of the statement, so painting has ended before the
    // handler returns.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
};

} // namespace

TEST(ViewHelpers, SeparatorLinesAreTheLastChildInTheirColourAndLaidOutByTheCaller) {
    QWidget parent;
    parent.resize(200, 100);
    // An earlier child, so that being the last one means something: Qt appends new children, and
    // later siblings are drawn on top.
    Swatch before(Qt::red, &parent);
    // One horizontal line along the bottom (y = 100 - 1) and one vertical line. An invalid QColor
    // asks for the default, a 0.9 grey.
    const struct {
        const char* name;
        QColor given;
        QColor shown;
        QRect frame;
    } cases[] = {
        {"given colour", QColor(Qt::blue), QColor(Qt::blue), {0, 99, 200, 1}},
        {"no colour", QColor(), QColor::fromRgbF(0.9, 0.9, 0.9), {10, 0, 1, 100}},
    };
    for (const auto& c : cases) {
        // The frame is set by the callback alone, and the checks below expect it back unchanged.
        QWidget* line = H::addLineViewToView(&parent, c.given, [&](QWidget* l) { l->setGeometry(c.frame); });
        ASSERT_TRUE(line) << c.name;
        EXPECT_EQ(line->parentWidget(), &parent);
        EXPECT_EQ(parent.children().last(), line) << c.name;
        EXPECT_EQ(line->geometry(), c.frame) << c.name;
        EXPECT_EQ(line->palette().color(QPalette::Window), c.shown) << c.name;
        EXPECT_TRUE(line->autoFillBackground());
        const QImage picture = line->grab().toImage();
        // Compared as 8-bit RGB, because QColor stores finer channel values than the picture can
        // hold, which matters for the 0.9 grey.
        EXPECT_EQ(QColor(picture.pixel(0, 0)).rgb(), c.shown.rgb()) << c.name;
    }
    EXPECT_FALSE(H::addLineViewToView(nullptr, Qt::blue, {}));
}

TEST(ViewHelpers, TheControllerIsTheFirstOneMarkedAboveTheView) {
    // The controllers are declared before the widgets and so outlive the tree that refers to them.
    QObject outer, inner;
    QWidget root;
    auto* middle = new QWidget(&root);
    auto* leaf = new QWidget(middle);
    auto* deepest = new QWidget(leaf);
    // Marks the top of the chain root, middle, leaf, deepest. A search from leaf or deepest climbs
    // to this mark, while root itself has no parent to ask.
    H::setViewController(&root, &outer);
    struct Case {
        const char* name;
        const QWidget* view;
        QObject* expected;
    };
    const Case plain[] = {
        {"leaf", leaf, &outer},
        {"deepest", deepest, &outer},
        {"root has none above it", &root, nullptr},
        {"nothing", nullptr, nullptr},
    };
    for (const auto& c : plain) EXPECT_EQ(H::viewController(c.view), c.expected) << c.name;
    // The nearest mark wins; the view's own mark is not asked.
    H::setViewController(leaf, &inner);
    // The search starts at the parent. From deepest it meets leaf's mark first, but from leaf it
    // begins at middle, which has no mark yet, and ends at root.
    const Case marked[] = {{"deepest", deepest, &inner}, {"leaf itself", leaf, &outer}};
    for (const auto& c : marked) EXPECT_EQ(H::viewController(c.view), c.expected) << c.name;
    {
        QObject gone;
        // middle lies between leaf and root, so this mark hides the outer one while the object
        // lives. Once the block ends the search has to pass over it and go on to root.
        H::setViewController(middle, &gone);
        EXPECT_EQ(H::viewController(leaf), &gone);
    }
    EXPECT_EQ(H::viewController(leaf), &outer) << "a controller that is gone is skipped";
}

TEST(ViewHelpers, AScreensSubviewsFindTheirScreen) {
    FMViewController screen;
    auto* child = new QWidget;
    // The child ends up some levels below the screen's root view, so the search must climb through
    // the views between. No test code marks the screen here: it does that itself.
    screen.baseView()->addSubview(child);
    ASSERT_TRUE(screen.view());
    EXPECT_EQ(H::viewController(child), &screen);
}

TEST(ViewHelpers, SnapshotsAnswerNothingAtZeroSizeAndLeaveTheViewInPlace) {
    QWidget parent;
    parent.resize(100, 100);
    Swatch view(QColor(0, 128, 255), &parent);
    // A picture needs some area in both the view and the rectangle. The last two cases take it
    // away from one of them at a time.
    const struct {
        const char* name;
        QSize size;
        QRect rect;
        bool alpha;
        bool picture;
    } cases[] = {
        {"whole, PNG", {40, 20}, {0, 0, 40, 20}, true, true},
        {"part, JPEG", {40, 20}, {10, 5, 20, 10}, false, true},
        {"zero-height view", {40, 0}, {0, 0, 40, 20}, true, false},
        {"zero-width rectangle", {40, 20}, {0, 0, 0, 20}, true, false},
    };
    for (const auto& c : cases) {
        view.resize(c.size);
        const QImage shot = H::screenshotsInRect(&view, c.rect, c.alpha);
        EXPECT_EQ(!shot.isNull(), c.picture) << c.name;
        // Checked in the failing cases too: taking a snapshot must not move the view out of its
        // parent.
        EXPECT_EQ(view.parentWidget(), &parent) << c.name;
        // A null image has no centre pixel to read, so the remaining checks are left out.
        if (!c.picture) continue;
        // The rectangle is in points and the picture in device pixels: 20 x 10 at a ratio of 2
        // gives 40 x 20.
        EXPECT_EQ(shot.size(), c.rect.size() * view.devicePixelRatio()) << c.name;
        const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        // The margin of 8 leaves room for the loss in JPEG compression.
        EXPECT_NEAR(centre.blue(), 255, 8) << c.name;
        EXPECT_NEAR(centre.red(), 0, 8) << c.name;
        EXPECT_EQ(shot.hasAlphaChannel(), c.alpha) << c.name;
    }
    view.resize(30, 30);
    EXPECT_EQ(H::screenshots(&view).size(), QSize(30, 30) * view.devicePixelRatio());
    EXPECT_TRUE(H::screenshots(nullptr).isNull());
}

TEST(ViewHelpers, AMaskKeepsTheOpaquePartOfThePictureStretchedOverTheView) {
    QWidget view;
    view.resize(40, 40);
    // Left half opaque, right half clear; stretched from 10 x 10.
    QImage mask(10, 10, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the clear half has to be written as well.
    mask.fill(Qt::transparent);
    // Columns 0 to 4 are opaque. Stretched four times over the 40-point view they cover x 0 to 19.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x) mask.setPixelColor(x, y, Qt::black);
    H::addMaskWithImage(&view, mask);
    // Kept as a value, so that the mask can be compared after the call with a missing picture.
    const QRegion kept = view.mask();
    const struct {
        QPoint at;
        bool visible;
    } points[] = {{{2, 2}, true}, {{15, 35}, true}, {{25, 5}, false}, {{38, 38}, false}};
    // x = 2 and x = 15 fall in the kept half, 25 and 38 in the cut one. The y values vary to show
    // that the full height is covered.
    for (const auto& p : points) EXPECT_EQ(kept.contains(p.at), p.visible) << p.at.x() << "," << p.at.y();
    // A missing picture changes nothing.
    H::addMaskWithImage(&view, QImage());
    EXPECT_EQ(view.mask(), kept);
}

TEST(ViewHelpers, WindowsAreSizedAndCentredOnTheScreensAvailableArea) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    QWidget window;
    // The window is never shown and so has no decorations, which makes its frame geometry equal to
    // its plain geometry throughout.
    window.setGeometry(30, 40, 100, 100);

    // Placement rules as a table: frame for a size around a centre.
    const struct {
        QPoint centre;
        QSize size;
        QRect frame;
    } rules[] = {
        {{720, 450}, {400, 500}, {520, 200, 400, 500}},
        {{2400, 540}, {400, 500}, {2200, 290, 400, 500}},
        {{0, 0}, {10, 20}, {-5, -10, 10, 20}},
    };
    // The origin is the centre less half the size: 720 - 200 = 520 and 450 - 250 = 200. Around (0,
    // 0) it turns negative and is not clamped to a screen.
    for (const auto& r : rules) EXPECT_EQ(H::frameAround(r.centre, r.size), r.frame);

    H::setWindowSize(&window, {200, 150});
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(30, 40)) << "the origin stays";
    EXPECT_EQ(window.size(), QSize(200, 150));

    H::setCenter(&window, {300, 300}, {120, 80});
    // 300 - 60 = 240 and 300 - 40 = 260.
    EXPECT_EQ(window.frameGeometry(), QRect(240, 260, 120, 80));

    H::setWindowSizeInScreenCenter(&window, {400, 300});
    EXPECT_EQ(window.size(), QSize(400, 300));
    EXPECT_EQ(window.frameGeometry(), I::centredFrame(area, {400, 300}));

    // Resized by hand first, since moveToScreenCenter() takes the size the window already has.
    window.resize(160, 90);
    H::moveToScreenCenter(&window);
    EXPECT_EQ(window.frameGeometry(), I::centredFrame(area, {160, 90})) << "the size stays";

    // Centred on the main window's screen, the older helper included.
    QWidget main;
    I::setWindowSizeInScreenCenter(&window, {50, 60}, &main);
    // The expected frame is built from the main window's area. The next check ties that area to
    // the primary screen's.
    EXPECT_EQ(window.frameGeometry(), I::centredFrame(H::availableArea(&main), {50, 60}));
    EXPECT_EQ(H::availableArea(&main), area);
}

TEST(ImageHelpers, BitmapConversionsAndThePictureOfAView) {
    QImage half(4, 2, QImage::Format_ARGB32);
    half.fill(QColor(255, 0, 0, 128));
    // One opaque blue corner in a half-transparent red picture. It shows whether rows or columns
    // were swapped on the way.
    half.setPixelColor(0, 0, QColor(0, 0, 255, 255));
    const QImage bitmap = I::bitmapOfImage(half);
    EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(bitmap.size(), QSize(4, 2));
    EXPECT_EQ(bitmap.pixelColor(0, 0), QColor(0, 0, 255, 255));
    EXPECT_EQ(bitmap.pixelColor(3, 1).alpha(), 128) << "copied, not blended over anything";
    // Premultiplied storage scales red by the alpha and divides it out again on reading, which can
    // round off a little.
    EXPECT_NEAR(bitmap.pixelColor(3, 1).red(), 255, 2);
    const QImage back = I::imageWithBitmap(bitmap);
    EXPECT_EQ(back.size(), QSize(4, 2));
    EXPECT_EQ(back.devicePixelRatio(), 1.0);
    EXPECT_TRUE(I::bitmapOfImage(QImage()).isNull());
    EXPECT_TRUE(I::imageWithBitmap(QImage()).isNull());

    // The mirror about y = 64.
    const struct {
        QPointF in, out;
    } points[] = {{{0, 0}, {0, 128}}, {{5, 64}, {5, 64}}, {{3, 100}, {3, 28}}};
    // The map is y' = 128 - y with x kept: 100 gives 28, and 64 stays where it is.
    for (const auto& p : points) EXPECT_EQ(I::mirrorAbout64().map(p.in), p.out);
    QRectF extent;
    const QImage mirrored = I::mirroredAbout64(half, &extent);
    // The picture covers y 0 to 2, which maps to 128 down to 126, so the extent starts at 126 with
    // its size unchanged.
    EXPECT_EQ(extent, QRectF(0, 126, 4, 2));
    // The blue corner from row 0 is now in row 1 of two: the pixels are flipped as well as the
    // extent moved.
    EXPECT_EQ(mirrored.pixelColor(0, 1), QColor(0, 0, 255, 255));

    // A view's picture, through PNG.
    Swatch view(Qt::green);
    view.resize(12, 8);
    const QImage picture = I::imageWithView(&view);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(12, 8) * view.devicePixelRatio());
    EXPECT_EQ(QColor(picture.pixel(5, 5)), QColor(Qt::green));
    // Without any height there is nothing to paint, so the answer is a null image, as for a null
    // view.
    view.resize(12, 0);
    EXPECT_TRUE(I::imageWithView(&view).isNull());
    EXPECT_TRUE(I::imageWithView(nullptr).isNull());
}
