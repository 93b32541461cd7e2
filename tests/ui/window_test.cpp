// Windows and the keeper, pop-over panels and the view-chain inspector.
#include "UiTestSupport.h"

#include "ui/kit/FMPanel.h"
#include "ui/kit/FMViewsLinkList.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMWindow.h"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QFrame>
#include <QScreen>

#include <gtest/gtest.h>

using ui_test::KitFixture;

namespace {

FMNavigationWindowManager& keeper() { return *FMNavigationWindowManager::sharedInstance(); }

class OrderWindow : public FMWindow {
public:
    // Borrowed from the test and dereferenced by both hooks, so they may run only after the
    // constructor has set it. Had FMWindow's own constructor called them, C++ would have run the
    // base versions and nothing would be logged.
    QStringList* log;
    explicit OrderWindow(QStringList* l) : log(l) {}
protected:
    void initSubViews() override {
        FMWindow::initSubViews();
        log->append("initSubViews");
    }
    void bindActions() override {
        FMWindow::bindActions();
        log->append("bindActions");
    }
};

} // namespace

TEST(WindowKeeper, AShownWindowLivesUntilClosedAndIsKeptOnce) {
    KitFixture f;
    QPointer<FMWindow> window = FMWindow::make<FMWindow>();
    window->resize(300, 200);
    window->showWindow();
    window->showWindow();
    EXPECT_TRUE(keeper().contains(window));
    EXPECT_EQ(std::count(keeper().windowSet().begin(), keeper().windowSet().end(), window.data()), 1);
    const QRect area = window->screen()->availableGeometry();
    // The distances on both axes are summed, so 2 allows one pixel on each for the rounding of
    // integer centres.
    EXPECT_LE((window->geometry().center() - area.center()).manhattanLength(), 2) << "centred";
    window->move(0, 0);
    window->showWindow();
    EXPECT_LE((window->geometry().center() - area.center()).manhattanLength(), 2) << "every show re-centres";

    f.spin();
    ASSERT_TRUE(window) << "the creator dropped it: the keeper holds it";
    EXPECT_TRUE(window->isVisible());

    window->closeWindow();
    EXPECT_FALSE(keeper().contains(window));
    f.spin();
    EXPECT_TRUE(window.isNull()) << "deleted once the keeper lets it go";
}

TEST(WindowKeeper, CloseOnResignKeyAndTheTitleBarClose) {
    KitFixture f;
    struct Case { bool closeOnResign; bool expectOpen; } cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        QPointer<FMWindow> window = FMWindow::make<FMWindow>();
        window->isCloseInResignKey = c.closeOnResign;
        window->showWindow();
        QEvent deactivate(QEvent::WindowDeactivate);
        // Sent directly, so the handler has run by the time sendEvent returns and the result does
        // not depend on the platform moving the focus.
        QCoreApplication::sendEvent(window, &deactivate);
        EXPECT_EQ(keeper().contains(window), c.expectOpen) << c.closeOnResign;
        f.spin();
        EXPECT_EQ(!window.isNull(), c.expectOpen);
        // Only the second case still has a window here. In the first the pointer is already null,
        // and the check below then asks the keeper about a null window, which must not be found.
        if (window) window->close(); // the title bar's close goes through closeWindow
        EXPECT_FALSE(keeper().contains(window));
        f.spin();
        EXPECT_TRUE(window.isNull());
    }
}

TEST(WindowKeeper, FullScreenCloseOnlyLeavesFullScreen) {
    KitFixture f;
    auto owner = std::make_unique<QWidget>();
    QPointer<FMWindow> window = FMWindow::make<FMWindow>(owner.get()); // kept by its owner
    window->showWindow();
    window->showFullScreen();
    f.spin();
    // Stops the test if full screen was not reached, because the first close would then be an
    // ordinary one and the checks after it would mean nothing.
    ASSERT_TRUE(window->isFullScreen());
    window->close();
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(keeper().contains(window));
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(keeper().contains(window));
    f.spin();
    EXPECT_FALSE(window.isNull()) << "a window with an owner stays with it";
}

TEST(WindowKeeper, SubclassBuildsBeforeItsOwnConstructorCodeRunsAndUnknownPopIsHarmless) {
    KitFixture f;
    QStringList log;
    // make returns a bare pointer and this window has no parent, so the unique_ptr is its only
    // owner. Registering it below must not pass ownership to the keeper, or reset would delete it
    // a second time.
    std::unique_ptr<OrderWindow> w(FMWindow::make<OrderWindow>(&log));
    EXPECT_EQ(log, QStringList({"initSubViews", "bindActions"}));
    keeper().popWindow(w.get()); // not registered: nothing happens
    keeper().pushWindow(w.get());
    keeper().pushWindow(w.get());
    EXPECT_TRUE(keeper().contains(w.get()));
    // Kept only as an address. After reset the object is gone, so contains has to compare pointers
    // without dereferencing them.
    QWidget* raw = w.get();
    w.reset(); // deleted by its owner: leaves the set too
    EXPECT_FALSE(keeper().contains(raw));
}

TEST(WindowKeeper, AWindowMadeForAControllerShowsItsView) {
    KitFixture f;
    auto* controller = new FMViewController;
    QPointer<FMWindow> window = FMWindow::initWithViewController(controller);
    EXPECT_EQ(window->rootViewController(), controller);
    window->resize(320, 240);
    window->showWindow();
    f.spin();
    EXPECT_TRUE(window->contentView()->isAncestorOf(controller->view()));
    EXPECT_EQ(controller->view()->geometry(), QRect(0, 0, 320, 240)) << "fills the window";
    window->closeWindow();
    f.spin();
    EXPECT_TRUE(window.isNull()) << "the controller goes with its window";
}

// For a parentless window, deletion after a close hangs on Qt::WA_DeleteOnClose and not on the
// type. Plain windows start with it set and panels without it, and either can be changed before
// the show.
TEST(WindowKeeper, DeletesOnlyWhereDeleteOnCloseAsks) {
    KitFixture f;
    // An owner keeps a parentless panel in a member and shows it again and again.
    struct Owner {
        std::unique_ptr<FMPanel> panel{FMWindow::make<FMPanel>()};
    } owner;
    QPointer<FMPanel> kept(owner.panel.get());
    EXPECT_FALSE(kept->testAttribute(Qt::WA_DeleteOnClose));
    for (int round = 0; round < 2; ++round) {
        kept->resize(100, 60);
        kept->showPanel();
        EXPECT_TRUE(keeper().contains(kept)) << round;
        kept->closePanel();
        EXPECT_FALSE(keeper().contains(kept)) << round;
        f.spin();
        ASSERT_FALSE(kept.isNull()) << "the kept panel survives its close, round " << round;
    }

    // Shown and forgotten: one that asks for it goes with its close.
    struct Case { const char* name; bool panel; bool deleteOnClose; bool gone; } cases[] = {
        {"parentless window (default)", false, true, true},
        {"parentless window kept for reuse", false, false, false},
        {"panel that asks for deletion", true, true, true},
    };
    for (const Case& c : cases) {
        FMWindow* raw = c.panel ? FMWindow::make<FMPanel>() : FMWindow::make<FMWindow>();
        QPointer<FMWindow> w(raw);
        EXPECT_EQ(w->testAttribute(Qt::WA_DeleteOnClose), !c.panel) << c.name << ": the default";
        w->setAttribute(Qt::WA_DeleteOnClose, c.deleteOnClose);
        w->showWindow();
        w->closeWindow();
        f.spin();
        EXPECT_EQ(w.isNull(), c.gone) << c.name;
        delete w.data();
    }
}

// frameFor works with y growing upwards and rectangles given by their bottom-left corner. For
// direction 0 and the first anchor, y is 300 + 50 + 5 = 355 and x is 400 + 50 - 100 = 350, which
// centres the panel. With the anchor at y 740 the panel's top would reach 895, beyond 800, so it
// goes below instead: 740 - 5 - 100 = 635, and the direction becomes 1.
TEST(Panel, FrameRuleClampsAndFlipsOnce) {
    const QSizeF screen(1000, 800), size(200, 100);
    struct Case {
        const char* name;
        QRectF anchor;
        double space;
        // A flip swaps a side for its opposite, such as 0 for 1 or 7 for 6. It happens once, so a
        // panel that fits on neither side keeps the second position even when that is off the
        // screen: 50 - 5 - 200 = -155. From 8 on no side is meant and the frame sits at the
        // origin.
        quint64 direction;
        // Along the anchor's edge the position is clamped, not flipped: x is at most 1000 - 5 -
        // 200 = 795, y at most 800 - 5 - 100 = 695, and neither goes below 0.
        QRectF frame;
        quint64 after;
    } cases[] = {
        {"0 above, centred", {400, 300, 100, 50}, 5, 0, {350, 355, 200, 100}, 0},
        {"0 no room above: flips to below", {400, 740, 100, 50}, 5, 0, {350, 635, 200, 100}, 1},
        {"1 below", {400, 300, 100, 50}, 5, 1, {350, 195, 200, 100}, 1},
        {"1 no room below: flips above", {400, 20, 100, 50}, 5, 1, {350, 75, 200, 100}, 0},
        {"0 clampX at the left edge", {0, 300, 20, 20}, 5, 0, {0, 325, 200, 100}, 0},
        {"0 clampX: min(max(v,0), Vw-s-W)", {980, 300, 20, 20}, 5, 0, {795, 325, 200, 100}, 0},
        {"2 left, centred", {400, 300, 100, 50}, 5, 2, {195, 275, 200, 100}, 2},
        {"3 right, space 0 on the anchor's edge", {400, 300, 100, 50}, 0, 3, {500, 275, 200, 100}, 3},
        {"4 left, bottoms", {400, 300, 100, 50}, 5, 4, {195, 300, 200, 100}, 4},
        {"5 right, bottoms", {400, 300, 100, 50}, 5, 5, {505, 300, 200, 100}, 5},
        {"6 left, tops", {400, 300, 100, 50}, 5, 6, {195, 250, 200, 100}, 6},
        {"6 no room left: flips to 7", {100, 300, 50, 50}, 5, 6, {155, 250, 200, 100}, 7},
        {"7 right, tops", {400, 300, 100, 50}, 5, 7, {505, 250, 200, 100}, 7},
        {"7 near the right edge: flips to 6", {850, 300, 100, 50}, 5, 7, {645, 250, 200, 100}, 6},
        {"7 fits neither side: stays at the flipped negative x", {50, 300, 900, 50}, 5, 7, {-155, 250, 200, 100}, 6},
        {"7 low anchor: raised to y 0", {400, 0, 100, 50}, 5, 7, {505, 0, 200, 100}, 7},
        {"7 high anchor: lowered to Vh-s-H", {400, 760, 100, 40}, 5, 7, {505, 695, 200, 100}, 7},
        {"3 flips to 2", {900, 300, 50, 50}, 0, 3, {700, 275, 200, 100}, 2},
        {"8 and more: the origin, no flip", {400, 300, 100, 50}, 5, 8, {0, 0, 200, 100}, 8},
        {"99", {400, 300, 100, 50}, 5, 99, {0, 0, 200, 100}, 99},
    };
    for (const Case& c : cases) {
        // frameFor writes its result back through direction and toggled, so each case needs fresh
        // copies.
        quint64 direction = c.direction;
        bool toggled = false;
        EXPECT_EQ(FMPanel::frameFor(c.anchor, c.space, direction, toggled, size, screen), c.frame) << c.name;
        EXPECT_EQ(direction, c.after) << c.name;
        EXPECT_EQ(toggled, c.after != c.direction) << c.name;
    }
    EXPECT_EQ(FMPanel::clampRange(-5, 100), 0);
    EXPECT_EQ(FMPanel::clampRange(150, 100), 100);
    // The lower bound is applied first and the upper one last: min(max(10, 0), -20) = -20. Such a
    // bound arises when the panel and its space are larger than the screen.
    EXPECT_EQ(FMPanel::clampRange(10, -20), -20) << "a negative upper bound wins";
}

TEST(Panel, AnchoredShowWaitsHalfASecondAndACloseCancelsIt) {
    KitFixture f;
    auto owner = std::make_unique<QWidget>();
    auto* panel = FMWindow::make<FMPanel>(owner.get());
    panel->resize(100, 60);
    panel->preferredSpace = 5;
    const QSizeF screen = panel->visibleScreenSize();
    // The frame expected below reaches x 145 + 100 = 245. On a screen too narrow for it the panel
    // would flip to the left and the numbers would not hold.
    ASSERT_GT(screen.width(), 300);

    panel->showPanelToRect(QRectF(100, 100, 40, 40), 7);
    f.clock->advance(0.49);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(keeper().contains(panel));
    f.clock->advance(0.02);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(keeper().contains(panel));
    // The panel fits on the right, so the direction stays. x is 100 + 40 + 5 = 145 and, with the
    // tops aligned, y is 100 + 40 - 60 = 80.
    EXPECT_EQ(panel->preferredDirection, 7u);
    // Bottom-left frame (145, 80) to the screen's top-left geometry.
    EXPECT_EQ(panel->geometry(), QRect(145, int(screen.height()) - 80 - 60, 100, 60));

    panel->closePanel();
    EXPECT_FALSE(keeper().contains(panel));
    EXPECT_FALSE(panel->isVisible());

    // A close within the wait ends the pending show.
    panel->showPanelToRect(QRectF(100, 100, 40, 40), 6);
    f.clock->advance(0.2);
    EXPECT_TRUE(panel->isShowPending());
    panel->closePanel();
    // Goes well past the moment the show was due, so a wait left running would open the panel
    // here.
    f.clock->advance(1.0);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(keeper().contains(panel));

    // A view without a window anchors at the origin; showPanel centres at once.
    QWidget loose;
    EXPECT_EQ(panel->screenRectOfView(&loose), QRectF());
    EXPECT_EQ(panel->screenRectOfView(nullptr), QRectF());
    panel->showPanel();
    EXPECT_TRUE(keeper().contains(panel));
    EXPECT_LE((panel->geometry().center() - panel->screen()->availableGeometry().center()).manhattanLength(), 2);
    panel->closePanel();
}

TEST(ViewChain, NamesTheClassesOutermostFirst) {
    KitFixture f;
    auto top = std::make_unique<FMView>();
    auto* middle = new QFrame(top.get());
    auto* inner = FMView::make<FMViewControllerMainView>(middle);
    auto* marker = FMView::make<FMViewsLinkListView>(inner);
    // The chain ends with the view it is given, so the marker has to ask for its parent's chain to
    // stay out of the text it shows.
    EXPECT_EQ(FMViewsLinkListWindow::chainText(inner), "FMView->QFrame->FMViewControllerMainView");

    top->show();
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(marker, &enter);
    FMViewsLinkListWindow* strip = marker->tipsWindow();
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->linkLabel()->text(), "FMView->QFrame->FMViewControllerMainView") << "not the marker itself";
    EXPECT_EQ(strip->currentView(), inner);
    EXPECT_EQ(strip->height(), 20);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(marker, &leave);
    EXPECT_FALSE(strip->isVisible());
    EXPECT_FALSE(keeper().contains(strip));

    // This also takes inner and its marker out of middle, so that deleting middle at the end does
    // not delete them with it.
    inner->setParent(top.get()); // moved: the chain is recomputed on the next visit
    QCoreApplication::sendEvent(marker, &enter);
    EXPECT_EQ(strip->linkLabel()->text(), "FMView->FMViewControllerMainView");
    QCoreApplication::sendEvent(marker, &leave);
    delete middle;
}
