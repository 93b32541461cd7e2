// The transient overlay: loading, notices, threads and clicks.
#include "UiTestSupport.h"

#include "ui/kit/FMHUD.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMTextField.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using ui_test::KitFixture;

namespace {

// The list runs from the oldest overlay to the newest, so first() is the lowest one in the stack.
QList<FMHUD*> shown(KitFixture& kit) { return FMHUD::shownIn(kit.window.get()); }

} // namespace

TEST(Overlay, LoadingShowsOnlyAfterOneSecond) {
    KitFixture kit;
    FMHUD::showLoading();
    // The fixture's clock moves only when told to, so the two steps meet the one-second limit from
    // both sides without waiting.
    kit.clock->advance(0.99);
    EXPECT_TRUE(shown(kit).isEmpty());
    kit.clock->advance(0.01);
    ASSERT_EQ(shown(kit).size(), 1);
    EXPECT_EQ(shown(kit).first(), FMHUD::shared());
    EXPECT_FALSE(FMHUD::shared()->hudView()->animationView()->isHidden());
    EXPECT_EQ(FMHUD::shared()->geometry(), kit.window->rect()) << "the overlay covers the view";
    FMHUD::hideLoading();
    // The overlay's removal may finish in a later turn of the event loop, so the loop runs before
    // the window is checked.
    KitFixture::spin();
    EXPECT_TRUE(shown(kit).isEmpty());
}

TEST(Overlay, AShowThenHideWithinASecondShowsNothing) {
    KitFixture kit;
    int everShown = 0;
    FMHUD::showLoading();
    kit.clock->advance(0.5);
    FMHUD::hideLoading();
    // The steps cover 3 s, well past the moment the delayed overlay would have appeared. The sum
    // is taken at every step, so an overlay that flashed up and went again would also count.
    for (int i = 0; i < 30; ++i) {
        kit.clock->advance(0.1);
        everShown += int(shown(kit).size());
    }
    EXPECT_EQ(everShown, 0);
}

TEST(Overlay, OverlappingLoadsAreCounted) {
    KitFixture kit;
    FMHUD::showLoading();
    FMHUD::showLoading();
    // The count goes from 2 to 1 before the delay is over. The overlay must still appear at one
    // second for the request that remains.
    FMHUD::hideLoading();
    kit.clock->advance(1.0);
    EXPECT_EQ(shown(kit).size(), 1) << "one hide does not end the overlay while another request runs";
    FMHUD::hideLoading();
    KitFixture::spin();
    EXPECT_TRUE(shown(kit).isEmpty());
    EXPECT_EQ(FMHUD::loadingCount(), 0);
    // If the count could reach -1, the next showLoading would bring it to 0 and its overlay would
    // never appear.
    FMHUD::hideLoading(); // an extra hide does not go below zero
    KitFixture::spin();
    EXPECT_EQ(FMHUD::loadingCount(), 0);
}

TEST(Overlay, NoticesStackAndGoAfterTwoAndAHalfSeconds) {
    KitFixture kit;
    FMHUD::showText("one");
    kit.clock->advance(0.5);
    FMHUD::showText("two");
    kit.clock->advance(0.5);
    FMHUD::showText("three");
    // An advance of zero runs the work already due. The calls above queue their notices and do not
    // show them at once.
    kit.clock->advance(0);
    QStringList texts;
    for (FMHUD* hud : shown(kit)) texts << hud->text();
    EXPECT_EQ(texts, QStringList({"one", "two", "three"})) << "the latest on top";
    // The notices start at 0, 0.5 and 1.0 s, and the clock now stands at 2.5, so just the first
    // has run out. The later advance to 3.5 s passes the end of "two" at 3.0 and meets the end of
    // "three".
    kit.clock->advance(1.5); // 2.5 s after "one"
    KitFixture::spin();
    ASSERT_EQ(shown(kit).size(), 2);
    EXPECT_EQ(shown(kit).first()->text(), "two");
    kit.clock->advance(1.0);
    KitFixture::spin();
    EXPECT_TRUE(shown(kit).isEmpty());
    // An overlay that was merely hidden would also be missing from the shown list. Searching the
    // window's children proves that the objects themselves are gone and do not pile up.
    EXPECT_TRUE(kit.window->findChildren<FMHUD*>(Qt::FindDirectChildrenOnly).isEmpty()) << "notices are released";
}

TEST(Overlay, EmptyTextsAndIconNotices) {
    KitFixture kit;
    FMHUD::showText("");
    FMHUD::showText(QString());
    kit.clock->advance(0);
    EXPECT_TRUE(shown(kit).isEmpty()) << "an empty text is ignored";

    // Unlike showText, an icon notice accepts a null text: the label is hidden and the icon stands
    // alone.
    FMHUD::showSuccess(QString());
    kit.clock->advance(0);
    ASSERT_EQ(shown(kit).size(), 1);
    FMHUDView* box = shown(kit).first()->hudView();
    EXPECT_FALSE(box->iconImgView()->isHidden());
    EXPECT_TRUE(box->textLabel()->isHidden());
    EXPECT_EQ(box->size(), QSize(80, 80)) << "the icon alone sits in an 80 x 80 box";
    // The first notice is hidden before the next is made, so first() and the count of 1 below
    // refer to the new one.
    shown(kit).first()->hideHUD();

    FMHUD::showError(QString(1000, QLatin1Char('x')), nullptr, 0);
    kit.clock->advance(10);
    ASSERT_EQ(shown(kit).size(), 1) << "a duration of 0 keeps the notice until clicked";
    box = shown(kit).first()->hudView();
    EXPECT_FALSE(box->textLabel()->isHidden());
    EXPECT_LE(box->width(), kit.window->width() - 2 * FMHUDView::kWindowMargin)
        << "a long text never widens the box past the window's width less its margins";
    shown(kit).first()->hideHUD();
    KitFixture::spin();
}

TEST(Overlay, NoticeTextIsPlain) {
    KitFixture kit;
    FMHUD::showText("<img src=x>hi");
    kit.clock->advance(0);
    ASSERT_EQ(shown(kit).size(), 1);
    EXPECT_EQ(shown(kit).first()->hudView()->textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown(kit).first()->text(), "<img src=x>hi");
    // This runs past the 2.5 s lifetime, so the notice ends before the fixture is torn down.
    kit.clock->advance(3);
}

TEST(Overlay, CallsFromWorkerThreadsAreSafe) {
    KitFixture kit;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([t] {
            // A worker posts a notice at i = 0, 50, 100, 150 and 200. That makes 5 from each of
            // four threads, the 20 expected below.
            for (int i = 0; i < 250; ++i) {
                FMHUD::showLoading();
                if (i % 50 == 0) FMHUD::showText(QStringLiteral("worker %1").arg(t));
                FMHUD::hideLoading();
            }
        });
    for (auto& w : workers) w.join();
    // All workers have been joined, so whatever they queued is waiting here. Widgets may be
    // touched on the GUI thread alone, so the notices are built in this advance and not in the
    // callers' threads.
    kit.clock->advance(0);
    EXPECT_EQ(FMHUD::loadingCount(), 0) << "every show met its hide";
    EXPECT_EQ(shown(kit).size(), 20) << "every notice arrived";
    // One second is when a delayed loading overlay would fall due, while the notices still have
    // 1.5 s to live. Any shared overlay would therefore appear in this list.
    kit.clock->advance(1.0);
    for (FMHUD* hud : shown(kit)) EXPECT_NE(hud, FMHUD::shared()) << "the balanced loads showed nothing";
    kit.clock->advance(3.0);
    KitFixture::spin();
    EXPECT_TRUE(shown(kit).isEmpty());
}

TEST(Overlay, AClickHidesItAndDoesNotReachTheControlsBeneath) {
    KitFixture kit;
    auto* button = new QPushButton("Send", kit.window.get());
    button->setGeometry(10, 10, 100, 40);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    FMHUD::showText("saved", nullptr, 0);
    kit.clock->advance(0);
    ASSERT_EQ(shown(kit).size(), 1);
    // childAt gives the topmost visible child at a point. The button's centre, (60, 30), lies
    // outside the small box in the middle, so the hit is the overlay's own empty area.
    QWidget* hit = kit.window->childAt(button->geometry().center());
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit, shown(kit).first()) << "the overlay lies over the button";
    // Clicked through the window, as a user clicks: Qt decides who gets it.
    ASSERT_NE(kit.window->windowHandle(), nullptr);
    QTest::mouseClick(kit.window->windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    KitFixture::spin();
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(shown(kit).isEmpty()) << "the click hid the overlay";
    // With the overlay gone the same click reaches the button: the check
    // above is not blind.
    QTest::mouseClick(kit.window->windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    EXPECT_EQ(clicks, 1);

    FMHUD::showLoading();
    // Two requests are open, so a click that merely took one away would leave the count at 1.
    // After it the owners of both still call hideLoading in normal use, which works because the
    // count stops at zero.
    FMHUD::showLoading();
    kit.clock->advance(1.0);
    ASSERT_EQ(shown(kit).size(), 1);
    QTest::mouseClick(kit.window->windowHandle(), Qt::LeftButton, {}, QPoint(5, 300));
    EXPECT_EQ(FMHUD::loadingCount(), 0) << "a click ends the loading overlay whatever the count";
    EXPECT_TRUE(shown(kit).isEmpty());
}

TEST(Overlay, NoticesGoToTheActiveWindowByDefault) {
    KitFixture kit;
    QWidget other;
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The rest depends on this window being the active one, so the test stops here if the platform
    // did not activate it.
    ASSERT_EQ(FMKit::activeWindow(), &other);
    FMHUD::showText("已复制");
    kit.clock->advance(0);
    EXPECT_EQ(FMHUD::shownIn(&other).size(), 1) << "over the window the user works in";
    EXPECT_TRUE(shown(kit).isEmpty()) << "not over the main window";
    ASSERT_FALSE(FMHUD::shownIn(&other).isEmpty());
    FMHUD::shownIn(&other).first()->hideHUD();
    KitFixture::spin();
}

// An alert the notice's cause brought up may be active already or not yet:
// either way the notice lies whole over the window the alert sits on.
TEST(Overlay, ANoticeWhileAnAlertIsActiveGoesOverTheWindowUnderIt) {
    KitFixture kit;
    QWidget other;
    other.resize(kit.window->size());
    other.show();
    struct Case {
        const char* what;
        QWidget* sitsOn; // the alert's parent; null: the main window's alert
        QWidget* expected;
    };
    const Case cases[] = {
        {"an alert of the main window", nullptr, kit.window.get()},
        {"an alert of another window", &other, &other},
    };
    const QString text = QStringLiteral("The data folder cannot be written: the message could not be deleted on this computer.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The alert is built anew for each row and destroyed at its end, so it cannot stay active
        // and influence the next row. A null parent leaves it without a window beneath, and the
        // notice then goes to the main window.
        QMessageBox alert(QMessageBox::NoIcon, QString(), QStringLiteral("The data folder cannot be written."),
                          QMessageBox::Ok, c.sitsOn);
        alert.show();
        alert.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&alert));
        ASSERT_EQ(FMKit::activeWindow(), &alert);
        FMHUD::showError(text);
        kit.clock->advance(0);
        EXPECT_TRUE(FMHUD::shownIn(&alert).isEmpty()) << "not over the alert";
        // The notice is looked up in the window beneath while the alert is still active, so the
        // active window alone cannot have decided the target.
        const QList<FMHUD*> notices = FMHUD::shownIn(c.expected);
        ASSERT_EQ(notices.size(), 1) << "over the window under the alert";
        EXPECT_EQ(notices.first()->text(), text) << "whole";
        notices.first()->hideHUD();
        KitFixture::spin();
    }
}

TEST(Overlay, TheBoxFitsTheWindowSoALongMessageIsNotCut) {
    KitFixture kit;
    // The password rule, as the sign-in screens show it in a 400 px window.
    const QString rule = QString::fromUtf8("密码需为8-16位，不能是纯数字，也不能包含中文字符，请重新输入");
    struct Case { int windowWidth; } cases[] = {{400}, {300}, {900}};
    // The widths go down and then up, and each row makes a new notice, so the box has to be
    // measured against the window as it is now and not against an earlier size.
    for (const Case& c : cases) {
        kit.window->resize(c.windowWidth, 500);
        FMHUD::showError(rule, nullptr, 0);
        kit.clock->advance(0);
        ASSERT_EQ(shown(kit).size(), 1);
        FMHUDView* box = shown(kit).first()->hudView();
        // The box's position is relative to its overlay, so it is mapped to the window before the
        // margins are compared.
        const QRect inWindow(box->mapTo(kit.window.get(), QPoint(0, 0)), box->size());
        EXPECT_GE(inWindow.left(), FMHUDView::kWindowMargin) << c.windowWidth;
        EXPECT_LE(inWindow.right(), c.windowWidth - FMHUDView::kWindowMargin) << c.windowWidth;
        const QRect label = box->textLabel()->geometry();
        EXPECT_GE(label.left(), 0) << c.windowWidth;
        EXPECT_LE(label.right(), box->width()) << c.windowWidth;
        // A wrapped label needs more height as it gets narrower, and heightForWidth gives the
        // height for the width it really has. A smaller label would cut off its last lines without
        // any other sign.
        EXPECT_GE(label.height(), box->textLabel()->heightForWidth(label.width())) << c.windowWidth << ": every line shows";
        shown(kit).first()->hideHUD();
        KitFixture::spin();
    }
}
