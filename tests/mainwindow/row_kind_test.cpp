// The painted conversation row: backgrounds, badge colours, and where the
// tag, the time and the muted icon go.
#include "presentation/FMConversationRow.h"
#include "ui/conversations/FMMessageListHideChatSwitchCell.h"
#include "ui/conversations/FMMsgListCell2.h"
#include "ui/kit/FMTheme.h"

#include <gtest/gtest.h>

// Selection wins over the pin: a row that is both pinned and selected must get the same colour as
// one that is only selected.
TEST(ConversationRowKindTest, BackgroundsFollowSelectionAndPin) {
    struct Case {
        bool pinned, selected;
        FMTheme::Color expected;
        bool clear;
    };
    // All four pairings of the two flags. In the last one only the alpha is compared, so its
    // Background entry plays no part in the result.
    const Case cases[] = {
        {true, true, FMTheme::Color::SelectedRow, false},
        {true, false, FMTheme::Color::SecondaryBackground, false},
        {false, true, FMTheme::Color::SelectedRow, false},
        {false, false, FMTheme::Color::Background, true},
    };
    for (const Case& c : cases) {
        FMConversationRowValue v;
        v.pinned = c.pinned;
        const QColor got = FMMsgListCell2::background(v, c.selected);
        if (c.clear) EXPECT_EQ(got.alpha(), 0);
        else EXPECT_EQ(got, FMTheme::color(c.expected)) << c.pinned << c.selected;
    }
}

TEST(ConversationRowKindTest, MutedBadgeIsGreyAndTheLayoutMakesRoomForTagAndIcon) {
    FMConversationRowValue v;
    v.name = "Somebody with a rather long name that cannot fit";
    v.timeText = "12:30";
    v.unreadCount = 5;
    EXPECT_EQ(FMMsgListCell2::badgeColor(v), FMTheme::color(FMTheme::Color::Badge));
    // Both flags are set together, so this does not show which of them turns the badge grey. They
    // stay set for the layouts below, which therefore reserve room for the icon.
    v.badgeMuted = v.muted = true;
    EXPECT_EQ(FMMsgListCell2::badgeColor(v), FMTheme::color(FMTheme::Color::BadgeMuted));

    const QRect row(0, 0, 260, 70);
    const auto plain = FMMsgListCell2::layout(row, FMConversationRowValue{});
    // The 44-pixel avatar is centred in the 70-pixel row: 13 above, 44, 13 below.
    EXPECT_EQ(plain.avatar, QRect(15, 13, 44, 44));
    // The badge centre sits on the avatar's circle, up and to the right at 45 degrees: radius 22
    // times 0.7071 gives 15.556 on each axis.
    EXPECT_NEAR(plain.badgeCentre.x() - (plain.avatar.left() + 22), 15.556, 0.01);
    EXPECT_NEAR((plain.avatar.top() + 22) - plain.badgeCentre.y(), 15.556, 0.01);
    // QRect::right() is left + width - 1, the last pixel inside, so adding 1 gives the true edge:
    // here 245 in a row 260 wide.
    EXPECT_EQ(plain.preview.right() + 1, 260 - 15);
    EXPECT_TRUE(plain.mutedIcon.isNull());

    const auto muted = FMMsgListCell2::layout(row, v);
    EXPECT_EQ(muted.preview.right() + 1, 260 - 40) << "the preview ends 40 from the edge beside the icon";
    EXPECT_EQ(muted.mutedIcon.right() + 1, 260 - 15);
    EXPECT_LE(muted.name.right(), muted.time.left() - 10) << "a long name gives way to the time";
    EXPECT_EQ(muted.time.right() + 1, 260 - 15);

    // The tag follows a name that leaves it room before the time; beside one
    // that does not, it leads the preview line and the name keeps the room.
    v.systemTag = true;
    // The value is still muted and still carries its time from above, so the tag competes with
    // both. Only the name changes between the two cases.
    const struct {
        const char* name;
        bool beside;
    } names[] = {{"quib Team", true}, {"Somebody with a rather long name that cannot fit", false}};
    for (const auto& c : names) {
        SCOPED_TRACE(c.name);
        v.name = QString::fromLatin1(c.name);
        const auto tagged = FMMsgListCell2::layout(row, v);
        EXPECT_FALSE(tagged.tag.isNull());
        EXPECT_LE(tagged.name.right(), tagged.time.left() - 10) << "the name gives way to the time";
        if (c.beside) {
            // Edge to edge the gap is 5: the 1 steps past the name's last pixel.
            EXPECT_EQ(tagged.tag.left(), tagged.name.right() + 1 + 5);
            EXPECT_LE(tagged.tag.right(), tagged.time.left() - 10);
            EXPECT_EQ(tagged.preview.left(), tagged.name.left());
        } else {
            // The extra 1 again turns an edge into a last pixel: the name stops exactly 10 short
            // of the time.
            EXPECT_EQ(tagged.name.right(), tagged.time.left() - 10 - 1) << "the whole room up to the time";
            // The preview shifts right by the tag's width plus 5, while its right end stays put.
            EXPECT_EQ(tagged.tag.left(), tagged.preview.left() - 5 - tagged.tag.width());
            EXPECT_EQ(tagged.tag.left(), tagged.name.left());
            EXPECT_EQ(tagged.tag.center().y(), tagged.preview.center().y());
            EXPECT_EQ(tagged.preview.right() + 1, 260 - 40) << "the preview still ends beside the muted icon";
        }
    }
    EXPECT_EQ(FMMsgListCell2::tagText().front(), ' ');
    EXPECT_EQ(FMMsgListCell2::tagText().back(), ' ');
}

TEST(HideChatSwitchRowTest, OnIsFortyOffMakesRoomForTheExplanation) {
    EXPECT_EQ(FMMessageListHideChatSwitchCell::heightFor(true, 260), 40);
    EXPECT_GT(FMMessageListHideChatSwitchCell::heightFor(false, 260), 110);
    // Equality is allowed, since two widths may wrap to the same number of lines.
    EXPECT_GE(FMMessageListHideChatSwitchCell::heightFor(false, 180), FMMessageListHideChatSwitchCell::heightFor(false, 600))
        << "narrower wraps more";
}

// The tests above compare against the theme by name and would follow a changed palette; these
// literal values would not.
TEST(ConversationRowKindTest, TheLookTakesTheRowsOwnColours) {
    // Selected row, badge, muted badge and the system tag as the row is drawn.
    EXPECT_EQ(FMTheme::color(FMTheme::Color::SelectedRow), QColor(243, 243, 245));
    EXPECT_EQ(FMTheme::color(FMTheme::Color::Badge), QColor(250, 83, 83));
    EXPECT_EQ(FMTheme::color(FMTheme::Color::BadgeMuted), QColor(187, 187, 187));
    EXPECT_EQ(FMTheme::color(FMTheme::Color::SystemTag), QColor(238, 244, 254));
    EXPECT_EQ(FMTheme::color(FMTheme::Color::SystemTagText), QColor(70, 136, 246));
    EXPECT_EQ(FMTheme::color(FMTheme::Color::Accent), QColor(72, 84, 223)) << "the hidden-chat switch's tint";
}
