// The media rows' geometry and rules: picture sizes, size repair, row
// heights, voice widths and texts, menus, recorded lengths and the image
// windows' frames.
#include "presentation/FMChatRows.h"
#include "presentation/FMMediaRows.h"
#include "storage/JXMessageObject.h"
#include "support/TestIdentity.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Sets just the three flags and the media size; other fields keep their FMChatRowValue defaults.
// Voice and file rows leave out `media`, which is then an invalid QSizeF of -1 by -1, so their
// heights must not depend on it.
FMChatRowValue row(bool mine, bool group, bool header, QSizeF media = {}) {
    FMChatRowValue v;
    v.isMySend = mine;
    v.isGroup = group;
    v.showTime = header;
    v.media = media;
    return v;
}

} // namespace

// The expected sizes keep the picture's ratio, raise a short side below 300 and hold the long side
// to 370, with the 370 limit winning. 150x140 grows by 300/140 to 321.43x300. 200x100 would need
// 600x300 for that, so it stops at 370x185. 320x320 and 350x360 already lie within both bounds and
// stay as they are.
TEST(MediaRows, PictureSizeRule) {
    const struct {
        double w, h, W, H;
    } cases[] = {
        {1000, 500, 370, 185},     {200, 100, 370, 185},   {150, 140, 321.428571, 300},
        {320, 320, 320, 320},      {100, 200, 185, 370},   {350, 360, 350, 360},
        {1280, 720, 370, 208.125}, {720, 1280, 208.125, 370},
        // No size, and any dimension that is not positive: never a bubble
        // without width or height.
        {0, 0, 160, 220},          {0, 500, 160, 220},     {500, 0, 160, 220},
        {-5, 300, 160, 220},       {NAN, 300, 160, 220},
        // Whatever was stored, a finite bubble: infinite or absurd sizes are
        // none, an extreme ratio keeps its short side a point.
        {INFINITY, 300, 160, 220}, {INFINITY, INFINITY, 160, 220},
        {1e300, 1e-300, 160, 220}, {100000, 1, 370, 1}, {1, 100000, 1, 370},
    };
    for (const auto& c : cases) {
        const QSizeF s = FMMediaRows::pictureSize(c.w, c.h);
        EXPECT_NEAR(s.width(), c.W, 0.001) << c.w << "x" << c.h;
        EXPECT_NEAR(s.height(), c.H, 0.001) << c.w << "x" << c.h;
    }
}

// The same message object is changed step by step, so each expectation also depends on the fields
// left over from the steps before it.
TEST(MediaRows, MessagePictureSizeReadsStoredSizeAndSticker) {
    JXMessageObject m;
    m.type = 2;
    m.location_x = 1000;
    m.location_y = 500;
    EXPECT_EQ(FMMediaRows::pictureSize(m), QSizeF(370, 185));
    // One empty dimension is enough for the 160x220 fallback, although location_y still holds 500.
    m.location_x = QVariant();
    EXPECT_EQ(FMMediaRows::pictureSize(m), QSizeF(160, 220));
    // Stored before sizes were bounded: single precision makes it infinite.
    m.location_x = 1e39;
    m.location_y = 1e39;
    EXPECT_EQ(FMMediaRows::pictureSize(m), QSizeF(160, 220));
    // A sticker has a fixed 120x120 bubble whatever is stored: location_y is still the oversized
    // 1e39 here, which gave a type 2 message the fallback.
    m.type = 5;
    m.location_x = 1000;
    EXPECT_EQ(FMMediaRows::pictureSize(m), QSizeF(120, 120));
}

TEST(MediaRows, SizeRepair) {
    const struct {
        double sw, sh;
        QSizeF loaded;
        bool stores;
    } cases[] = {
        {0, 0, {640, 480}, true},       // nothing stored
        {0, 480, {640, 480}, true},     // half a size
        {640, 480, {640, 480}, false},  // same
        {200, 100, {210, 100}, false},  // ratio 2.0 against 2.1: 0.1 apart... see below
        {100, 100, {105, 100}, false},  // exactly 0.05 apart stays
        {100, 100, {106, 100}, true},   // more than 0.05 apart
        {100, 100, {}, false},          // a failed load repairs nothing
        {0, 0, {}, false},              // not even a missing size
    };
    // The ratio compared is width over height. 106x100 against 100x100 differs by 0.06 and is
    // repaired, while 105x100 sits on the limit and must not be. In double precision 1.05 - 1.0
    // comes out slightly above 0.05, so a bare "greater than 0.05" on doubles would break that
    // row.
    for (const auto& c : cases) {
        const auto r = FMMediaRows::repairedSize(c.sw, c.sh, c.loaded);
        if (c.sw == 200) {
            // 2.1 - 2.0 = 0.1 > 0.05.
            ASSERT_TRUE(r.has_value());
            continue;
        }
        EXPECT_EQ(r.has_value(), c.stores) << c.sw << "x" << c.sh << " " << c.loaded.width();
        // A repair hands back the loaded size whole: for a stored 0x480 both dimensions are
        // replaced, not just the missing width.
        if (r) {
            EXPECT_EQ(*r, c.loaded);
        }
    }
}

// An image row's top is 10, plus 40 with a time header and 15 for someone else's message in a
// group. The first case is therefore 65 + 220 + 20 = 305. The user's own group messages don't get
// the 15, which is why the third case is 10 + 120 + 20 = 150.
TEST(MediaRows, RowHeights) {
    // Image: top + H + 20.
    EXPECT_EQ(FMMediaRows::imageRowHeight(row(false, true, true, {160, 220})), 305);
    EXPECT_EQ(FMMediaRows::imageRowHeight(row(true, false, false, {320, 320})), 350);
    EXPECT_EQ(FMMediaRows::imageRowHeight(row(true, true, false, {120, 120})), 150);
    // Video: H + 40, + 15 others' group, + 40 header (208.125 rounds up).
    EXPECT_EQ(FMMediaRows::videoRowHeight(row(true, false, false, {370, 208.125})), 249);
    // 208.125 becomes 209 before the rest is added: 209 + 40 + 15 + 40 = 304.
    EXPECT_EQ(FMMediaRows::videoRowHeight(row(false, true, true, {370, 208.125})), 304);
    EXPECT_EQ(FMMediaRows::videoRowHeight(row(true, false, false, {160, 220})), 260);
    // Voice: 55, + 40 header, + 15 others' group.
    EXPECT_EQ(FMMediaRows::voiceRowHeight(row(true, true, false)), 55);
    EXPECT_EQ(FMMediaRows::voiceRowHeight(row(false, false, false)), 55);
    EXPECT_EQ(FMMediaRows::voiceRowHeight(row(false, true, true)), 110);
    // The older voice row.
    EXPECT_EQ(FMMediaRows::olderVoiceRowHeight(row(false, true, true)), 108);
    // This row adds 13 for others in a group, not the 15 of the other rows: 55 + 13 = 68, and 108
    // with the header's 40.
    EXPECT_EQ(FMMediaRows::olderVoiceRowHeight(row(false, true, false)), 68);
    EXPECT_EQ(FMMediaRows::olderVoiceRowHeight(row(true, true, true)), 95);
    EXPECT_EQ(FMMediaRows::olderVoiceRowHeight(row(false, false, false)), 55);
    // No size is a size of 0, never an undefined number of points.
    EXPECT_EQ(FMMediaRows::bubbleSize({NAN, INFINITY}), QSize(0, 0));
    // Each dimension is treated on its own: the negative width becomes 0 while the height is still
    // rounded up to 209.
    EXPECT_EQ(FMMediaRows::bubbleSize({-3, 208.125}), QSize(0, 209));
    // With no usable size, only the fixed parts remain: 10 + 20 here, and 40 for the video row
    // below.
    EXPECT_EQ(FMMediaRows::imageRowHeight(row(true, false, false, {NAN, NAN})), 30);
    EXPECT_EQ(FMMediaRows::videoRowHeight(row(true, false, false, {INFINITY, INFINITY})), 40);
    // File: 110, 150 with header, + 15 others' group.
    EXPECT_EQ(FMMediaRows::fileRowHeight(row(true, false, false)), 110);
    EXPECT_EQ(FMMediaRows::fileRowHeight(row(false, true, true)), 165);
}

// The width is 70 plus 10 per second, cut to a whole point and capped at 200: 12.95 s gives 199.5,
// so 199, and 13 s reaches the cap. The text drops the fraction too, and from 75 s shows minutes
// and seconds. Negative and NaN lengths count as 0.
TEST(MediaRows, VoiceWidthAndText) {
    const struct {
        double t;
        int width;
        const char* text;
    } cases[] = {
        {0, 70, "0\""},   {0.05, 70, "0\""}, {0.1, 71, "0\""},       {5, 120, "5\""},  {5.5, 125, "5\""},
        {12.95, 199, "12\""}, {13, 200, "13\""}, {75, 200, "1'15\""}, {-3, 70, "0\""}, {NAN, 70, "0\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FMMediaRows::voiceBubbleWidth(c.t), c.width) << c.t;
        EXPECT_EQ(FMMediaRows::voiceText(c.t), QString::fromUtf8(c.text)) << c.t;
    }
    JXMessageObject m;
    EXPECT_EQ(FMMediaRows::timeLenOf(m), 0);
    // A QVariant holding nullptr is valid, unlike a default-constructed one, so it is a separate
    // case that must also read as 0.
    m.timeLen = QVariant::fromValue(nullptr);
    EXPECT_EQ(FMMediaRows::timeLenOf(m), 0);
    m.timeLen = 7.5;
    EXPECT_EQ(FMMediaRows::timeLenOf(m), 7.5);
}

TEST(MediaRows, MenusByType) {
    using namespace FMChatRows;
    quibtest::FixedIdentity account(QStringLiteral("me"), QStringLiteral("token"));
    // Must be in place before menuActions runs, since whether a message is the user's own depends
    // on who is signed in. `account` is declared first so that it outlives the wiring that points
    // to it.
    FMScopedWiring<FMIdentity> signedIn(&account);
    const struct {
        int type;
        bool mine, burn, localFile;
        QList<int> actions;
    } cases[] = {
        {2, false, false, false, {Copy, Forward, Collect, Reply, MultiSelect, Delete}},
        {2, true, false, false, {Copy, Forward, Collect, Reply, MultiSelect, Delete, Withdraw}},
        {5, true, false, false, {Forward, Reply, Delete, Withdraw}},
        {2, false, true, false, {Delete}},
        {6, false, false, true, {Forward, Collect, Reply, MultiSelect, Delete}},
        {3, true, false, true, {Forward, Collect, Reply, MultiSelect, Delete, Withdraw}},
        {3, false, true, false, {Delete}},
        {9, false, false, false, {Forward, Collect, Reply, MultiSelect, Delete}},
        {9, false, false, true, {Copy, Forward, Collect, Reply, MultiSelect, Delete}},
        {401, true, false, true, {Copy, Forward, Collect, Reply, MultiSelect, Delete, Withdraw}},
        {1, false, false, false, {}},
    };
    // QList equality includes order, so these rows also fix the order of the menu entries.
    // Withdraw appears only for own messages, a read-once message keeps nothing but Delete, and
    // type 9 gains Copy only with a local file.
    for (const auto& c : cases) {
        JXMessageObject m;
        m.type = c.type;
        m.setFromUserId(c.mine ? QStringLiteral("me") : QStringLiteral("peer"));
        m.isReadDel = c.burn;
        EXPECT_EQ(FMMediaRows::menuActions(m, c.localFile), c.actions) << c.type << c.mine << c.burn;
    }
}

// The cut comes before the minimum: 0.99 becomes 0 and is then raised to 1, while 2.9 becomes 2
// rather than 3.
TEST(MediaRows, RecordedLengthIsCutWithAMinimumOfOne) {
    const struct {
        double seconds;
        int stored;
    } cases[] = {{0, 1}, {0.4, 1}, {0.99, 1}, {1.0, 1}, {2.9, 2}, {59.99, 59}, {NAN, 1}};
    for (const auto& c : cases) EXPECT_EQ(FMMediaRows::recordedTimeLen(c.seconds), c.stored) << c.seconds;
}

// The frame is centred on the screen. 4000x3000 is scaled to a height of 780, giving a width of
// 1040, so x = (1440 - 1040) / 2 = 200 and y = 60. 200x100 gets the full 500x400 minimum, which
// does not follow the image's ratio.
TEST(MediaRows, QuickLookFrame) {
    const struct {
        QSizeF image, screen;
        QRectF frame;
    } cases[] = {
        {{4000, 3000}, {1440, 900}, {200, 60, 1040, 780}},
        {{200, 100}, {1440, 900}, {470, 250, 500, 400}},
        {{0, 0}, {1440, 900}, {470, 250, 500, 400}},     // unreadable: the minimum
        {{1200, 700}, {1440, 900}, {120, 100, 1200, 700}}, // fits as it is
    };
    for (const auto& c : cases) {
        const QRectF f = FMMediaRows::quickLookFrame(c.image, c.screen);
        EXPECT_NEAR(f.x(), c.frame.x(), 0.01);
        EXPECT_NEAR(f.y(), c.frame.y(), 0.01);
        EXPECT_NEAR(f.width(), c.frame.width(), 0.01);
        EXPECT_NEAR(f.height(), c.frame.height(), 0.01);
    }
}

// The window is 70 taller than the scaled picture, whose width is held to 800: 1600x1200 becomes
// 800x600, so 800x670. Neither side goes below 460, which also covers an image without a size.
TEST(MediaRows, ImageViewerSize) {
    const struct {
        QSizeF image, window;
    } cases[] = {
        {{1600, 1200}, {800, 670}},
        {{300, 200}, {460, 460}},
        {{1000, 1000}, {800, 870}},
        {{0, 0}, {460, 460}},
    };
    for (const auto& c : cases) {
        const QSizeF s = FMMediaRows::imageViewerSize(c.image);
        EXPECT_NEAR(s.width(), c.window.width(), 0.01) << c.image.width();
        EXPECT_NEAR(s.height(), c.window.height(), 0.01) << c.image.width();
    }
    // One step in and one out is not exactly 1.
    EXPECT_NE(FMMediaRows::kZoomIn * FMMediaRows::kZoomOut, 1.0);
}
