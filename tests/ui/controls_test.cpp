// Switch, unread badge, progress view, page dots, list header bar and the
// text input overlay.
#include "UiTestSupport.h"

#include "ui/kit/FMImageView.h"
#include "ui/kit/FMProgressView.h"
#include "ui/kit/FMSearchNavView.h"
#include "ui/kit/FMSwitchButton.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMUnReadNumLabel.h"
#include "ui/kit/JXInputVC.h"
#include "ui/kit/JXPageControl.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using ui_test::KitFixture;

// --- Switch ------------------------------------------------------------------------

TEST(Switch, GeometryAndTintAt35By25) {
    const QRectF frame(0, 0, 35, 25);
    // The track is inset by 2 at the sides and 4 at top and bottom, which leaves 31 x 17 of the 35
    // x 25 frame. The radius is half of 17, so both ends are half circles.
    EXPECT_EQ(FMSwitchButton::trackRadius(frame), 8.5);
    EXPECT_EQ(FMSwitchButton::trackPath(frame).boundingRect(), QRectF(2, 4, 31, 17));
    EXPECT_EQ(FMSwitchButton::thumbRect(frame, false, false), QRectF(3, 5, 15, 15));
    // The on position mirrors the off one: 35 - 3 - 15 = 17, the same gap of 3 at the right edge.
    EXPECT_EQ(FMSwitchButton::thumbRect(frame, true, false), QRectF(17, 5, 15, 15));
    EXPECT_EQ(FMSwitchButton::thumbRect(frame, false, true), QRectF(3, 5, 19, 15)) << "a pill while pressed";
    // The pressed thumb grows from 15 to 19 toward the middle. In the on position its x falls from
    // 17 to 13, so the right edge stays at 32.
    EXPECT_EQ(FMSwitchButton::thumbRect(frame, true, true), QRectF(13, 5, 19, 15));

    FMSwitchButton sw;
    EXPECT_EQ(sw.tintColor(), QColor(76, 217, 100));
    EXPECT_EQ(sw.state(), 0);
    EXPECT_FALSE(sw.allowsMixedState());
    // The setter has no effect: the switch knows the states 0 and 1 and goes on reporting that it
    // has no mixed state.
    sw.setAllowsMixedState(true);
    EXPECT_FALSE(sw.allowsMixedState());

    struct Look { bool enabled; int state; QColor fill; QColor stroke; } looks[] = {
        {true, 0, QColor(255, 255, 255, 0), QColor(204, 204, 204)},
        {true, 1, QColor(76, 217, 100), QColor(76, 217, 100)},
        {false, 0, QColor(Qt::white), QColor::fromRgbF(0.9f, 0.9f, 0.9f)},
    };
    // One switch serves all rows, and both properties are set in each, so no row depends on the
    // one before. For the stroke the red part alone is compared, with a tolerance, because a
    // colour built from floats is rounded when stored.
    for (const Look& l : looks) {
        sw.setEnabled(l.enabled);
        sw.setState(l.state);
        EXPECT_EQ(sw.fillColor(), l.fill) << l.enabled << l.state;
        EXPECT_NEAR(sw.strokeColor().redF(), l.stroke.redF(), 0.01) << l.enabled << l.state;
    }
    sw.setEnabled(false);
    sw.setState(1);
    // The plain tint has a blue value of exactly 100, so a higher value shows that the colour was
    // mixed toward white.
    EXPECT_GT(sw.fillColor().blue(), 100) << "disabled on: the tint lightened";
    // The blend runs from the grey outline of the off state at 0 to the tint at 1, so its two ends
    // meet the stroke colours of an enabled switch in the table above.
    EXPECT_EQ(sw.blendedColor(0), QColor(204, 204, 204));
    EXPECT_EQ(sw.blendedColor(1), QColor(76, 217, 100));
}

// A short press with little movement toggles the state. A longer hold or a drag instead takes the
// side of the middle, 17.5, on which the thumb's centre ends. The thumb moves by the pointer's
// travel and does not jump to it: a release at 16 is left of the middle, but a travel of 8 from
// off carries the centre across, while a travel of 4 does not.
TEST(Switch, ClickTogglesDragEndsOnTheThumbCentreSide) {
    KitFixture f;
    struct Case {
        const char* name;
        int from;
        QPointF press, release;
        double held;
        int expected;
    } cases[] = {
        {"quick click on off", 0, {10, 12}, {10, 12}, 0.1, 1},
        {"quick click on on", 1, {10, 12}, {11, 12}, 0.1, 0},
        {"drag right from off", 0, {8, 12}, {30, 12}, 0.3, 1},
        {"drag just past the middle", 0, {8, 12}, {16, 12}, 0.3, 1},
        {"drag a little, stays left of the middle", 0, {8, 12}, {12, 12}, 0.3, 0},
        {"drag left from on", 1, {25, 12}, {5, 12}, 0.3, 0},
        {"drag beyond the end stays at the end", 1, {25, 12}, {200, 12}, 0.3, 1},
        {"held still over 0.5 s is a drag: stays off", 0, {10, 12}, {10, 12}, 0.6, 0},
        {"held still over 0.5 s on: stays on", 1, {10, 12}, {10, 12}, 0.6, 1},
    };
    for (const Case& c : cases) {
        FMSwitchButton sw;
        sw.resize(35, 25);
        sw.setState(c.from);
        QSignalSpy clicked(&sw, &QAbstractButton::clicked);
        ASSERT_TRUE(sw.startTracking(c.press)) << c.name;
        sw.continueTracking(c.release);
        // The hold time comes from the fixture's clock, which moves between the last drag point
        // and the release. No real time passes, and 0.1, 0.3 and 0.6 s fall exactly on their side
        // of the 0.5 s limit.
        f.clock->advance(c.held);
        sw.stopTracking(c.release);
        EXPECT_EQ(sw.state(), c.expected) << c.name;
        // The signal is sent once per gesture even if the state ends where it began, as in the two
        // rows held still for 0.6 s. A receiver must read state() and not assume a change.
        EXPECT_EQ(clicked.count(), 1) << c.name;
        EXPECT_TRUE(sw.isThumbAnimating()) << c.name;
        // The run takes 0.2 s, 20 steps of 0.01 s as counted in the overshoot test, so 0.25 s is
        // past its end.
        f.clock->advance(0.25);
        EXPECT_FALSE(sw.isThumbAnimating()) << c.name;
        sw.updateThumbLayout();
        EXPECT_EQ(sw.thumbX(), c.expected ? 17 : 3) << c.name;
        // The background has its own numbering: a settled on is 2 here, while state() gives 1.
        EXPECT_EQ(sw.backgroundState(), c.expected ? 2 : 0) << c.name;
    }
}

TEST(Switch, ASwitchDestroyedDuringItsTransitionLeavesNoTimerRunning) {
    KitFixture f;
    // The fixture may have timers of its own, so the count is compared with this starting value
    // and not with zero.
    const int before = f.clock->pending();
    {
        FMSwitchButton sw;
        sw.resize(35, 25);
        ASSERT_TRUE(sw.startTracking({10, 12}));
        // The clock is not advanced after the release, so the transition is still running when the
        // closing brace destroys the switch.
        sw.stopTracking({10, 12});
        ASSERT_TRUE(sw.isThumbAnimating());
        EXPECT_GT(f.clock->pending(), before);
    }
    EXPECT_EQ(f.clock->pending(), before) << "a destroyed switch keeps ticking";
}

TEST(Switch, ThumbOvershootsAndPressesDuringTheRunAreRefused) {
    KitFixture f;
    // The first argument is the thumb's place between off (0) and on (1), not elapsed time, and
    // the second is the target. Toward off the first argument therefore runs from 1 down to 0, and
    // both directions must hit the end values exactly, or the thumb would jump at the end of a
    // run.
    EXPECT_NEAR(FMSwitchButton::easedThumb(0, 1), 0, 1e-12);
    EXPECT_NEAR(FMSwitchButton::easedThumb(1, 1), 1, 1e-12);
    EXPECT_NEAR(FMSwitchButton::easedThumb(1, 0), 1, 1e-12);
    EXPECT_NEAR(FMSwitchButton::easedThumb(0, 0), 0, 1e-12);
    // This is the common "back" easing with its constant 1.70158. At 0.8 the distance to the end
    // is -0.2 and its square 0.04, which gives about 1.046. Over the 14 pixels from 3 to 17 the
    // thumb is then near 17.65, past its resting place.
    EXPECT_NEAR(FMSwitchButton::easedThumb(0.8, 1), 1 + 0.04 * (2.70158 * -0.2 + 1.70158), 1e-12);
    EXPECT_LT(FMSwitchButton::easedThumb(0.2, 0), 0) << "toward off it dips below the end too";

    FMSwitchButton sw;
    sw.resize(35, 25);
    ASSERT_TRUE(sw.startTracking({10, 12}));
    sw.stopTracking({10, 12});
    double highest = 0;
    int ticks = 0;
    // The bound of 100 ends the loop if the animation never finishes, so a broken run shows up as
    // a wrong tick count and not as a hang.
    while (sw.isThumbAnimating() && ticks < 100) {
        EXPECT_FALSE(sw.startTracking({10, 12})) << "refused while the thumb runs";
        f.clock->advance(0.01);
        // The layout is updated after each clock step and before thumbX is read, so the maximum is
        // taken from the positions of the run itself.
        sw.updateThumbLayout();
        highest = std::max(highest, sw.thumbX());
        ++ticks;
    }
    EXPECT_EQ(ticks, 20) << "0 to 1 in steps of 0.05";
    EXPECT_GT(highest, 17.0) << "overshoots the on end";
    EXPECT_EQ(sw.thumbX(), 17);
    EXPECT_TRUE(sw.startTracking({10, 12})) << "accepted again after the run";
    sw.stopTracking({10, 12});

    // From code: shown at once, the running effect stopped.
    ASSERT_TRUE(sw.isThumbAnimating());
    // The switch was on, and the click just made sent it toward off. Setting 1 now reverses a
    // thumb in motion, and the position 17 below is reached without any advance of the clock.
    sw.setState(1);
    EXPECT_FALSE(sw.isThumbAnimating());
    EXPECT_FALSE(sw.isBackgroundInTransition());
    sw.updateThumbLayout();
    EXPECT_EQ(sw.thumbX(), 17);
}

// --- Badge -------------------------------------------------------------------------

TEST(Badge, TextVisibilityAndSize) {
    // Zero is the one count here that hides the badge. A negative count gives an empty text but
    // leaves the badge visible, and 99 is the last number written out.
    struct Case { qint64 n; const char* text; bool visible; } cases[] = {
        {0, "", false}, {-3, "", true}, {1, "1", true}, {99, "99", true}, {100, "99+", true}, {5000, "99+", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FMUnReadNumLabel::textForCount(c.n), QString::fromUtf8(c.text)) << c.n;
        FMUnReadNumLabel badge;
        // Each badge first gets 7, so the count under test is a real change. A count equal to the
        // one held is ignored, and a new badge could already hold 0.
        badge.setUnReadNum(7);
        badge.setUnReadNum(c.n);
        EXPECT_EQ(badge.numLabel()->text(), QString::fromUtf8(c.text)) << c.n;
        EXPECT_EQ(!badge.isHidden(), c.visible) << c.n;
    }
    // The label grows by 2 in both directions, the height is raised to the minimum, and the width
    // is never less than the height. So 20 x 13 becomes 22 x 15, while 6 x 16 becomes 8 x 18 and
    // is then widened to 18 x 18.
    struct Size { double lw, lh, min; QSizeF expected; } sizes[] = {
        {6, 13, 15, {15, 15}}, {20, 13, 15, {22, 15}}, {6, 16, 15, {18, 18}}, {2, 5, 30, {30, 30}},
    };
    for (const Size& s : sizes) EXPECT_EQ(FMUnReadNumLabel::badgeSize(s.lw, s.lh, s.min), s.expected);

    FMUnReadNumLabel badge;
    badge.setUnReadNum(3);
    // The frame fixes the centre, not the size: the badge takes its size from its text and sits
    // around (110, 110).
    badge.setFrame(QRect(100, 100, 20, 20));
    EXPECT_EQ(badge.width(), badge.height()) << "one digit: a circle";
    EXPECT_GE(badge.height(), 15);
    // The geometry is turned into a QRectF because the integer centre of a QRect is rounded down:
    // for this 20-wide frame at 100 it would be 109. The tolerance covers placement on whole
    // pixels.
    EXPECT_LE((QRectF(badge.geometry()).center() - QPointF(110, 110)).manhattanLength(), 1.5);
    badge.setUnReadNum(250);
    EXPECT_GT(badge.width(), badge.height()) << "\"99+\": a pill";
    EXPECT_DOUBLE_EQ(badge.cornerRadius(), badge.height() / 2.0);

    // The early exit for an unchanged count also skips the visibility update. Code that hides a
    // badge by hand does not get it back by setting the same number; the count has to change
    // first.
    badge.hide();
    badge.setUnReadNum(250);
    EXPECT_TRUE(badge.isHidden()) << "the same count again changes nothing";
}

// --- Progress ----------------------------------------------------------------------

TEST(Progress, ClampsAndDrawsFiveStyles) {
    FMProgressView p;
    EXPECT_EQ(p.style(), 1u) << "a new view is the gradient line";
    p.setProgress(1.7);
    EXPECT_EQ(p.progress(), 1.0);
    p.setProgress(-0.2);
    EXPECT_EQ(p.progress(), 0.0);
    // The bar is never shorter than its height, which keeps the round ends whole. Progress fills
    // the rest: 10 + (100 - 10) x 0.5 = 55.
    EXPECT_EQ(FMProgressView::lineBarWidth(QRectF(0, 0, 100, 10), 0.5), 55);
    EXPECT_EQ(FMProgressView::lineBarWidth(QRectF(0, 0, 100, 10), 0), 10) << "a circle at the left end";
    EXPECT_EQ(FMProgressView::lineBarWidth(QRectF(0, 0, 100, 10), 1), 100);
    // The counter of redraw requests is compared before and after, so a caller who changes the
    // ring width sees it with the next change that does redraw.
    const int before = p.redrawRequests();
    p.setRingLineWidth(9);
    EXPECT_EQ(p.redrawRequests(), before) << "the ring width alone does not redraw";

    const QColor tint(255, 0, 0), track(0, 0, 255);
    // The pixels lie well inside their parts. For style 1 the bar is 55 wide at half progress, so
    // x = 45 is covered and x = 80 is not. Styles 3 and 4 start at the top and run clockwise: (84,
    // 16) is about 48 from the centre (50, 50) at 45 degrees, in the middle of the first quarter.
    // The point (-1, -1) means that the done part is not sampled.
    struct Case {
        quint64 style;
        QSize size;
        double progress;
        QPoint done, rest; // a pixel of the done part, one of the remaining part
    } cases[] = {
        {0, {100, 10}, 0.5, {40, 5}, {80, 5}},
        {1, {100, 10}, 0.5, {45, 5}, {80, 5}},
        {2, {100, 10}, 0.5, {-1, -1}, {80, 5}},
        {3, {100, 100}, 0.5, {75, 50}, {25, 50}},
        {4, {100, 100}, 0.25, {84, 16}, {16, 84}},
    };
    for (const Case& c : cases) {
        FMProgressView view;
        view.resize(c.size);
        view.setStyle(c.style);
        view.setTintColor(tint);
        view.setSubTintColor(track);
        view.setProgress(c.progress);
        // grab() renders the widget into a pixmap without showing it on screen. The remaining part
        // is tested just for not being the tint, so its own colour is left open.
        const QImage drawn = view.grab().toImage();
        const auto isTint = [&](QPoint at) {
            const QColor px(drawn.pixel(at));
            return px.red() > 200 && px.green() < 80 && px.blue() < 80;
        };
        if (c.done.x() >= 0) EXPECT_TRUE(isTint(c.done)) << c.style;
        EXPECT_FALSE(isTint(c.rest)) << c.style;
    }
}

// --- Page dots ---------------------------------------------------------------------

namespace {
struct PageDelegate : QObject, JXPageControlDelegate {
    // The calls are kept in order, so comparing the whole list also catches a call that comes
    // twice.
    QList<qint64> told;
    void pageControlSelectIndex(JXPageControl*, qint64 index) override { told << index; }
};
} // namespace

TEST(PageControl, DotsSelectionAndDelegate) {
    JXPageControl control;
    control.resize(200, 100);
    PageDelegate delegate;
    control.setDelegate(&delegate);
    control.setNum(4);
    // Each dot has a slot of 15, so four need 60. The content is centred in the 200 x 100 control:
    // (200 - 60) / 2 = 70 and (100 - 30) / 2 = 35.
    EXPECT_EQ(control.contentView()->geometry(), QRect(70, 35, 60, 30));
    ASSERT_EQ(control.dots().size(), 4);
    for (int i = 0; i < 4; ++i) {
        // A 5-wide dot is centred in its slot of 15, which puts it 5 from the slot's left edge.
        // The position is mapped to the content view, so the check holds even if the dot sits in a
        // nested widget.
        EXPECT_EQ(control.dots()[i]->mapTo(control.contentView(), QPoint(0, 0)).x(), 5 + 15 * i);
        EXPECT_EQ(control.dots()[i]->size(), QSize(5, 5));
    }
    EXPECT_EQ(control.dotColor(0), JXPageControl::selectedColor());

    // A click moves the highlight and tells the delegate, but selectIndex keeps the value last set
    // from code. An owner who wants the two to agree has to store the index in the delegate call.
    control.btnArray()[2]->click();
    EXPECT_EQ(delegate.told, QList<qint64>({2}));
    EXPECT_EQ(control.selectIndex(), 0) << "a click does not change selectIndex";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(control.dotColor(i), i == 2 ? JXPageControl::selectedColor() : JXPageControl::normalColor());

    // An index past the last dot is not clamped or refused. The delegate still hears 9, and no dot
    // is highlighted.
    control.setSelectIndex(9);
    EXPECT_EQ(delegate.told, QList<qint64>({2, 9}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(control.dotColor(i), JXPageControl::normalColor());

    JXPageControl empty;
    empty.resize(200, 100);
    empty.setNum(0);
    EXPECT_EQ(empty.contentView()->width(), 0);
    EXPECT_TRUE(empty.dots().isEmpty());
}

// --- Header bar --------------------------------------------------------------------

TEST(SearchNavView, ThreeStylesAndReturn) {
    struct Case { quint64 style; bool field; bool button; bool title; } cases[] = {
        {0, true, true, false}, {1, false, true, true}, {2, true, false, false}, {3, false, false, false},
    };
    // Style 3 lies outside the styles in use and gives a bar with none of the parts. isAncestorOf
    // is false for a part that was left out of the widget tree and also for a null pointer, so it
    // works for either kind of absence.
    for (const Case& c : cases) {
        std::unique_ptr<FMSearchNavView> bar(FMSearchNavView::initWithStyle(c.style));
        bar->resize(300, 50);
        EXPECT_EQ(bar->isAncestorOf(bar->searchField()), c.field) << c.style;
        EXPECT_EQ(bar->isAncestorOf(bar->searchButton()), c.button) << c.style;
        EXPECT_EQ(bar->isAncestorOf(bar->titleLabel()), c.title) << c.style;
        // Changing the style later does not rebuild the bar, so another style needs a new object.
        bar->setStyle(c.style + 1);
        EXPECT_EQ(bar->isAncestorOf(bar->searchField()), c.field) << "the style is fixed at construction";
    }

    std::unique_ptr<FMSearchNavView> bar(FMSearchNavView::initWithStyle(0));
    bar->show();
    // The second width shows that the layout follows each resize. At 300 the button starts at 260,
    // which leaves 15 to its right, and the search background is 300 - 40 - 10 - 15 = 235 wide.
    for (int width : {300, 420}) {
        bar->resize(width, 50);
        EXPECT_EQ(bar->searchButton()->geometry(), QRect(width - 40, 12, 25, 25));
        EXPECT_EQ(bar->searchBackView()->geometry(), QRect(15, 12, width - 40 - 10 - 15, 25));
    }
    EXPECT_EQ(bar->searchImgView()->geometry(), QRect(10, 5, 15, 15));
    EXPECT_EQ(bar->searchField()->placeholderText(), FMKit::localized("搜索"));

    // Two counters watch the same key: the field's own signal and the bar's callback. The callback
    // stays silent until the bar is made the field's delegate, so three Returns give 2 and 3.
    int returns = 0, fieldReturns = 0;
    QObject::connect(bar->searchField(), &QLineEdit::returnPressed, [&] { ++fieldReturns; });
    bar->didEnterReturnAction = [&] { ++returns; };
    QTest::keyClick(bar->searchField(), Qt::Key_Return);
    EXPECT_EQ(returns, 0) << "not the field's delegate yet";
    bar->setIsSearchFieldDelegate(true);
    QTest::keyClick(bar->searchField(), Qt::Key_Return);
    QTest::keyClick(bar->searchField(), Qt::Key_Return);
    EXPECT_EQ(returns, 2);
    EXPECT_EQ(fieldReturns, 3) << "the field still gets every Return";
}

// --- Input overlay -----------------------------------------------------------------

class InputListener : public QObject {
    Q_OBJECT
public:
    QStringList texts;
    QList<qint64> indexes;
    // The overlay finds this method by the name held in didTouch. It must stay Q_INVOKABLE and
    // keep its spelling, because a wrong name gives no compile error and the call is just not
    // made.
    Q_INVOKABLE void inputDidFinish(JXInputVC* input) {
        // The method reads the text from the overlay during the call, so the overlay has to be
        // alive when the delayed call arrives.
        texts << input->inputText;
        indexes << input->index;
    }
};

TEST(InputOverlay, EnterCallsTheDelegateLaterCancelDoesNot) {
    KitFixture f;
    QWidget host;
    host.resize(400, 300);
    InputListener listener;
    struct Case { const char* name; QString typed; bool enter; QStringList expected; } cases[] = {
        {"enter", "hello", true, {"hello"}},
        {"enter empty", "", true, {""}},
        {"cancel", "typed", false, {}},
    };
    for (const Case& c : cases) {
        listener.texts.clear();
        JXInputVC input;
        input.inputText = "prompt";
        input.delegate = &listener;
        input.didTouch = "inputDidFinish";
        input.index = 7;
        // The prompt is copied into the edit field when the overlay is shown, so inputText is set
        // before this call.
        input.showInView(&host);
        EXPECT_EQ(input.view()->parentWidget(), &host) << c.name;
        EXPECT_EQ(input.view()->geometry(), host.rect()) << c.name;
        EXPECT_EQ(input.inputView()->text(), "prompt") << c.name;
        input.inputView()->setText(c.typed);
        (c.enter ? input.enterButton() : input.cancelButton())->click();
        // The view leaves its host inside the click itself, but the delegate is told in a later
        // turn of the event loop. The empty list checked before spin() proves that gap.
        EXPECT_EQ(input.view()->parentWidget(), nullptr) << c.name << ": closed either way";
        EXPECT_TRUE(listener.texts.isEmpty()) << c.name << ": never before a later turn";
        f.spin();
        EXPECT_EQ(listener.texts, c.expected) << c.name;
        // Enter writes the typed text back to inputText, even an empty one. Cancel leaves the
        // prompt there.
        EXPECT_EQ(input.inputText, c.enter ? c.typed : QString("prompt")) << c.name;
        if (c.enter) EXPECT_EQ(listener.indexes, QList<qint64>({7}));
        listener.indexes.clear();
    }

    // A delegate without the method, or one gone, hears nothing; the overlay still closes.
    JXInputVC input;
    input.didTouch = "noSuchMethod";
    input.delegate = &listener;
    input.showInView(&host);
    input.enterButton()->click();
    auto gone = std::make_unique<InputListener>();
    JXInputVC second;
    second.delegate = gone.get();
    second.didTouch = "inputDidFinish";
    second.showInView(&host);
    second.enterButton()->click();
    // The listener dies after the click and before the event loop runs, so the notification is
    // still pending when its receiver goes.
    gone.reset();
    f.spin();
    EXPECT_TRUE(listener.texts.isEmpty());
    EXPECT_EQ(second.view()->parentWidget(), nullptr);
}

#include "controls_test.moc"
