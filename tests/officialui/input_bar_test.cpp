// The creator account's input bar: its buttons from the account's menu
// (equal widths, separators, the pop-up of sub-entries), the switch
// between the 44-point menu bar and the 180-point keyboard panel, and an
// empty menu leaving only the keyboard.
#include "ui/chat/input/FMChatTextView.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMMenuAlertView.h"
#include "ui/official/FMOfficialInputBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

namespace {

using Menu = FMOfficialMenuEntry;

// An entry given sub-entries gets a non-empty menuList, which makes its button open a list. With
// the default empty list the entry is a leaf, and a click reports it with its url.
Menu entry(const QString& name, const QString& url, const QList<Menu>& subs = {}) {
    Menu m;
    m.name = name;
    m.url = url;
    m.menuList = subs;
    return m;
}

// Puts the bar in a shown host 630 points wide and records what it reports. The callbacks append
// to reported and toggles in call order, so a test checks both how often the bar spoke and what it
// said.
class InputBarTest : public ::testing::Test {
protected:
    std::unique_ptr<QWidget> host;
    FMOfficialAccountsInputView* bar = nullptr;
    QList<Menu> reported;
    QList<quint64> toggles;

    void SetUp() override {
        host = std::make_unique<QWidget>();
        host->resize(630, 400);
        auto* column = new QVBoxLayout(host.get());
        // Without margins the bar gets the host's full 630 points, the width the geometry checks
        // compute from.
        column->setContentsMargins(0, 0, 0, 0);
        // The stretch above takes the spare height, so the bar keeps its own height at the bottom
        // and can grow from 44 to 180 inside the 400-point host.
        column->addStretch(1);
        bar = FMView::make<FMOfficialAccountsInputView>();
        column->addWidget(bar);
        bar->didSelecMenuEvent = [this](const Menu& m) { reported << m; };
        bar->didToggleStyleEvent = [this](quint64 s) { toggles << s; };
        // isVisible() is true only under a shown parent, and the geometry is settled only after
        // the layout has run, so both happen before a test starts.
        host->show();
        QApplication::processEvents();
    }

    static QList<Menu> threeEntries() {
        return {entry("最新", "http://127.0.0.1:9/new"),
                entry("栏目", "", {entry("行情", "http://127.0.0.1:9/a"), entry("观点", "http://127.0.0.1:9/b")}),
                entry("关于", "http://127.0.0.1:9/about")};
    }
};

} // namespace

TEST_F(InputBarTest, StartsAsAnEmptyMenuBarWithTheKeyboardButtonAtTheRight) {
    EXPECT_EQ(bar->style(), 0u);
    EXPECT_EQ(bar->height(), 44);
    EXPECT_TRUE(bar->menuContentView()->isVisible());
    EXPECT_FALSE(bar->inputContentView()->isVisible());
    EXPECT_TRUE(bar->menuButtons().isEmpty());
    // With w = 630 the menu area covers x 10 to 568, the separator sits at 569, and the keyboard
    // button covers 580 to 619, leaving 10 points free on either side of it.
    const int w = bar->width();
    ASSERT_EQ(w, 630);
    EXPECT_EQ(bar->keyboardButton()->geometry(), QRect(w - 50, 0, 40, 44));
    EXPECT_EQ(bar->menuSeparator()->geometry(), QRect(w - 61, 0, 1, 44));
    EXPECT_EQ(bar->menuButtonView()->geometry(), QRect(10, 0, w - 71, 44));
    EXPECT_FALSE(bar->keyboardButton()->image().isNull());
}

TEST_F(InputBarTest, EntriesShareTheWidthEquallyWithSeparatorsBetweenThem) {
    bar->menuListArrived(threeEntries());
    const QList<FMButton*> buttons = bar->menuButtons();
    ASSERT_EQ(buttons.size(), 3);
    // The area is 630 - 71 = 559 points, which three buttons cannot share evenly: 559 / 3 is about
    // 186.3. Each width may therefore be off by up to a point, but the running sum in left must
    // still come to exactly 559.
    const int area = bar->menuButtonView()->width();
    int left = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[i]->x(), left) << i;
        EXPECT_NEAR(buttons[i]->width(), area / 3.0, 1.0) << i;
        EXPECT_EQ(buttons[i]->height(), 44);
        // The tag is the button's link to its entry: didClickMenuButtonEvent finds entry i by the
        // tag 100 + i.
        EXPECT_EQ(buttons[i]->customTag, 100 + i);
        left += buttons[i]->width();
    }
    EXPECT_EQ(left, area) << "edge to edge, nothing before or after";
    EXPECT_EQ(buttons[0]->text(), "最新");
    // Only the entry with sub-entries carries the "more" image.
    EXPECT_TRUE(buttons[0]->image().isNull());
    EXPECT_FALSE(buttons[1]->image().isNull());
    EXPECT_TRUE(buttons[2]->image().isNull());

    const QList<QWidget*> separators = bar->buttonSeparators();
    ASSERT_EQ(separators.size(), 2) << "after the first and the second, none after the last";
    for (int i = 0; i < 2; ++i) {
        // QRect::right() is the last column inside the rectangle, so the one-point separator lies
        // on its button's own last column and takes no width from the row.
        EXPECT_EQ(separators[i]->geometry().right(), buttons[i]->geometry().right()) << i;
        // 10 above, 24 of line and 10 below make up the 44 points of the bar.
        EXPECT_EQ(separators[i]->geometry().top(), 10);
        EXPECT_EQ(separators[i]->height(), 24);
        EXPECT_EQ(separators[i]->width(), 1);
    }

    // Reloading drops every old button and separator first.
    bar->reloadMenuView({entry("一", ""), entry("二", "")});
    EXPECT_EQ(bar->menuButtons().size(), 2);
    EXPECT_EQ(bar->buttonSeparators().size(), 1);
    bar->reloadMenuView({});
    EXPECT_TRUE(bar->menuButtons().isEmpty());
    EXPECT_TRUE(bar->buttonSeparators().isEmpty());
    // A lone entry takes the whole area.
    bar->reloadMenuView({entry("唯一", "http://127.0.0.1:9/one")});
    ASSERT_EQ(bar->menuButtons().size(), 1);
    EXPECT_EQ(bar->menuButtons().first()->geometry(), QRect(0, 0, bar->menuButtonView()->width(), 44));
}

TEST_F(InputBarTest, ALeafIsReportedAtOnceAndAnEntryWithSubEntriesOpensItsList) {
    bar->menuListArrived(threeEntries());
    const QList<FMButton*> buttons = bar->menuButtons();
    buttons[0]->click();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].name, "最新");
    EXPECT_EQ(reported[0].url, "http://127.0.0.1:9/new");
    EXPECT_FALSE(bar->hasMenuAlert());

    buttons[1]->click();
    EXPECT_EQ(reported.size(), 1) << "an entry with sub-entries is not reported";
    ASSERT_TRUE(bar->hasMenuAlert());
    EXPECT_TRUE(bar->menuAlert()->isOpen());
    EXPECT_EQ(bar->menuAlert()->titleArr(), (QVariantList{"行情", "观点"}));
    // The rows of the open list index this source, so row 1 is the second sub-entry, with the name
    // and url that are reported next.
    ASSERT_EQ(bar->currentSelectMenuDataSource().size(), 2);
    bar->menuAlert()->didSelectRowEvent(1);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[1].name, "观点");
    EXPECT_EQ(reported[1].url, "http://127.0.0.1:9/b");
    // Rows outside the list and a cleared selection report nothing.
    bar->menuAlert()->didSelectRowEvent(-1);
    // The open list has rows 0 and 1, so 2 is the first index past its end and -1 is what a
    // cleared selection gives.
    bar->menuAlert()->didSelectRowEvent(2);
    EXPECT_EQ(reported.size(), 2);
    bar->menuAlert()->close();

    // A tag that names no entry does nothing.
    FMButton stray;
    // Three entries take the tags 100 to 102. 103 is one past the last and 99 one before the
    // first, so both ends of the range are tried.
    stray.customTag = 103;
    bar->didClickMenuButtonEvent(&stray);
    stray.customTag = 99;
    bar->didClickMenuButtonEvent(&stray);
    EXPECT_EQ(reported.size(), 2);
}

TEST_F(InputBarTest, TheKeyboardAndMenuButtonsSwitchBetween44And180Points) {
    bar->menuListArrived(threeEntries());
    bar->keyboardButton()->click();
    EXPECT_EQ(bar->style(), 1u);
    // Lets the host's layout run after the switch, before the panel's height and the places of its
    // children are read.
    QApplication::processEvents();
    EXPECT_EQ(bar->height(), 180);
    EXPECT_FALSE(bar->menuContentView()->isVisible());
    EXPECT_TRUE(bar->inputContentView()->isVisible());
    const int w = bar->width();
    EXPECT_EQ(bar->faceButton()->geometry(), QRect(10, 0, 40, 40));
    EXPECT_EQ(bar->menuButton()->geometry(), QRect(w - 50, 0, 40, 40));
    // The text starts below the 40-point row of buttons and is 125 high, so it ends at 165 and
    // leaves 15 of the 180 points free, as at both sides.
    EXPECT_EQ(bar->textView()->geometry(), QRect(15, 40, w - 30, 125));
    EXPECT_EQ(toggles, (QList<quint64>{1}));

    bar->setStyle(1);
    EXPECT_EQ(toggles.size(), 1) << "the same mode again changes nothing";
    bar->menuButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(bar->style(), 0u);
    EXPECT_EQ(bar->height(), 44);
    EXPECT_TRUE(bar->menuContentView()->isVisible());
    EXPECT_FALSE(bar->inputContentView()->isVisible());
    EXPECT_EQ(toggles, (QList<quint64>{1, 0}));
}

TEST_F(InputBarTest, AnEmptyMenuLeavesOnlyTheKeyboardWithNoWayBack) {
    // The empty menu switches the mode by itself, without a click, and the switch still goes
    // through didToggleStyleEvent, so an owner that follows the callback stays in step.
    bar->menuListArrived({});
    EXPECT_EQ(bar->style(), 1u);
    EXPECT_EQ(bar->height(), 180);
    EXPECT_TRUE(bar->menuButton()->isHidden());
    EXPECT_EQ(toggles, (QList<quint64>{1}));

    // A later non-empty menu, arriving in keyboard mode, keeps the mode and the hidden button.
    bar->menuListArrived(threeEntries());
    EXPECT_EQ(bar->style(), 1u);
    EXPECT_TRUE(bar->menuButton()->isHidden());
    // In menu mode, a non-empty menu brings the way back.
    bar->setStyle(0);
    // The hidden button does not stop setStyle(0) from code. It is the menu arriving while the
    // style is 0 that must show the button again, so the order of these two calls matters.
    bar->menuListArrived(threeEntries());
    EXPECT_FALSE(bar->menuButton()->isHidden());
}
