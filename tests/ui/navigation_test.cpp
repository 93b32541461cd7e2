// The navigation stack and its bar.
#include "UiTestSupport.h"

#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMTextField.h"

#include <gtest/gtest.h>

using ui_test::KitFixture;

namespace {

// Records its appearance calls into a shared log as "<name>.<call>".
class Screen : public FMViewController {
public:
    // The log is borrowed, not owned, and must outlive the screen, which writes to it in each
    // appearance call.
    Screen(QString name, QStringList* log) : name(std::move(name)), log(log) {}
    QString name;
    QStringList* log;
    // Optional; lets a test act at the moment a real screen would fill in the bar. It runs after
    // the call is logged.
    std::function<void(Screen&)> onWillAppear;

    void viewWillAppear() override {
        log->append(name + ".willAppear");
        if (onWillAppear) onWillAppear(*this);
    }
    void viewDidAppear() override { log->append(name + ".didAppear"); }
    void viewWillDisappear() override { log->append(name + ".willDisappear"); }
    void viewDidDisappear() override { log->append(name + ".didDisappear"); }
};

struct Stack : KitFixture {
    // Declared before nav and so destroyed after it: screens that go down with the controller
    // still have a log to write to.
    QStringList log;
    FMNavigationController nav;
    Stack() {
        nav.view()->setParent(window.get());
        nav.view()->resize(400, 500);
        nav.view()->show();
    }
    // Returns a bare pointer because the navigation controller releases its screens itself. Tests
    // hold them in a QPointer, which turns null when that happens.
    Screen* screen(const QString& name) { return new Screen(name, &log); }
    // Lists the stack from bottom to top. The cast is valid because the tests push nothing but
    // Screen objects.
    QStringList names() const {
        QStringList out;
        for (FMViewController* c : nav.childViewControllers()) out << static_cast<Screen*>(c)->name;
        return out;
    }
    // False for a screen already released.
    bool inContent(const QPointer<Screen>& c) {
        // The order of the checks matters: a released screen is ruled out before it is touched,
        // and view() is asked for only when a view is loaded.
        return c && c->isViewLoaded() && c->view()->parentWidget() == nav.navigationView()->contentView();
    }
    // Puts something in each part of the bar, so that a later reset, or its absence, can be seen.
    void fillBar() {
        FMNavigationBar* bar = nav.navigationBar();
        bar->show();
        bar->titleLabel()->setText("Title");
        bar->backButton()->setTitle("Back");
        bar->rightButton()->setTitle("Edit");
    }
    void expectBlankBar(const char* name) {
        FMNavigationBar* bar = nav.navigationBar();
        // isHidden reports the widget's own state whatever its parents do, so it tells a hidden
        // bar from one inside a window that is not shown.
        EXPECT_TRUE(bar->isHidden()) << name;
        EXPECT_EQ(bar->height(), 0) << name;
        // The content area moves up to 0, so a hidden bar leaves no gap of 64 above it.
        EXPECT_EQ(nav.navigationView()->contentView()->geometry().top(), 0) << name;
        EXPECT_TRUE(bar->titleLabel()->text().isEmpty()) << name;
        EXPECT_TRUE(bar->backButton()->isHidden()) << name;
        EXPECT_TRUE(bar->rightButton()->isHidden()) << name;
        EXPECT_TRUE(bar->backButton()->text().isEmpty()) << name;
    }
};

} // namespace

TEST(Navigation, OperationsRunLaterInRequestOrder) {
    Stack s;
    QPointer<Screen> a = s.screen("A");
    QPointer<Screen> b = s.screen("B");
    QPointer<Screen> c = s.screen("C");
    s.nav.pushRootViewController(a);
    s.nav.pushViewController(b);
    s.nav.pushViewController(c);
    s.nav.popViewControllerAnimated();
    // The four requests above are only queued; a caller must not expect the stack to have changed
    // when a push or pop returns.
    EXPECT_TRUE(s.nav.childViewControllers().isEmpty()) << "nothing happens before the main queue turns";
    KitFixture::spin();
    EXPECT_EQ(s.names(), QStringList({"A", "B"}));
    // Two rules show here. A screen that gets covered is told nothing: A has no disappearance
    // calls when B is pushed. On a pop, the uncovered screen appears first, and the popped one is
    // told to disappear after that.
    EXPECT_EQ(s.log, QStringList({"A.willAppear", "A.didAppear", "B.willAppear", "B.didAppear", "C.willAppear",
                                  "C.didAppear", "B.willAppear", "B.didAppear", "C.willDisappear", "C.didDisappear"}));
    // A lies under B, yet its view stays in the content area; covering a screen does not take its
    // view out.
    EXPECT_TRUE(s.inContent(a) && s.inContent(b));
    EXPECT_EQ(b->navigationController(), &s.nav);
    EXPECT_EQ(s.nav.topViewController(), b);
}

TEST(Navigation, RootReplacementRemovesTheOldViewsHalfASecondLater) {
    Stack s;
    QPointer<Screen> a = s.screen("A");
    QPointer<Screen> b = s.screen("B");
    QPointer<Screen> c = s.screen("C");
    s.nav.pushRootViewController(a);
    s.nav.pushViewController(b);
    s.nav.pushRootViewController(c);
    KitFixture::spin();
    // Drops the calls of the replacement itself, so the empty log checked below speaks for the
    // delayed removal alone.
    s.log.clear();
    EXPECT_EQ(s.names(), QStringList({"C"}));
    EXPECT_TRUE(s.inContent(a) && s.inContent(b)) << "the old screens stay under the new root for now";
    // The clock is moved by hand, so the test does not wait: 0.49 stops just short of the half
    // second and the 0.01 below completes it.
    s.clock->advance(0.49);
    EXPECT_TRUE(s.inContent(a) && s.inContent(b));
    QPointer<Screen> gone(a);
    s.clock->advance(0.01);
    EXPECT_FALSE(s.inContent(b));
    EXPECT_TRUE(s.log.isEmpty()) << "replaced screens get no disappearance calls: " << s.log.join(",");
    // Taking the view out and deleting the screen are separate steps; the deletion needs another
    // turn of the event loop.
    KitFixture::spin();
    EXPECT_TRUE(gone.isNull()) << "a replaced screen is released";
    EXPECT_TRUE(s.inContent(c));
}

TEST(Navigation, ASecondReplacementRemovesThePendingViewsAtOnce) {
    Stack s;
    QPointer<Screen> a = s.screen("A");
    QPointer<Screen> c = s.screen("C");
    QPointer<Screen> d = s.screen("D");
    s.nav.pushRootViewController(a);
    s.nav.pushRootViewController(c);
    KitFixture::spin();
    // A has 0.3 s of its half second left when D arrives.
    s.clock->advance(0.2);
    EXPECT_TRUE(s.inContent(a));
    s.nav.pushRootViewController(d);
    KitFixture::spin();
    EXPECT_FALSE(s.inContent(a)) << "the earlier replacement's views go at once";
    EXPECT_TRUE(s.inContent(c));
    // This passes the moment, 0.3 s in, when the first replacement's wait would have ended. If
    // that old wait were still alive and took whatever was pending, C would vanish too early here.
    s.clock->advance(0.49);
    EXPECT_TRUE(s.inContent(c)) << "the newly replaced screen waits its own half second";
    s.clock->advance(0.01);
    EXPECT_FALSE(s.inContent(c));
    EXPECT_EQ(s.names(), QStringList({"D"}));
}

TEST(Navigation, EveryStackChangeResetsTheBar) {
    struct Case {
        const char* name;
        std::function<void(Stack&)> op;
    } cases[] = {
        {"push", [](Stack& s) { s.nav.pushViewController(s.screen("X")); }},
        {"pop", [](Stack& s) { s.nav.popViewControllerAnimated(); }},
        {"pop to root", [](Stack& s) { s.nav.popToRootViewControllerAnimated(); }},
        {"root replacement", [](Stack& s) { s.nav.pushRootViewController(s.screen("R")); }},
        {"pop all", [](Stack& s) { s.nav.popAllViewControllerAnimated(); }},
    };
    // A new stack per case, because each operation leaves a different one behind, down to an empty
    // one after "pop all".
    for (const Case& c : cases) {
        Stack s;
        s.nav.pushRootViewController(s.screen("A"));
        // Two screens are needed: a pop with a single one on the stack does nothing and would
        // leave the bar filled.
        s.nav.pushViewController(s.screen("B"));
        KitFixture::spin();
        s.fillBar();
        EXPECT_EQ(s.nav.navigationBar()->height(), FMNavigationBar::kHeight) << c.name << ": a shown bar is 64 high";
        EXPECT_EQ(s.nav.navigationView()->contentView()->geometry().top(), 64) << c.name;
        // Shows that the button was visible beforehand, so its being hidden afterwards is the work
        // of the reset.
        EXPECT_FALSE(s.nav.navigationBar()->backButton()->isHidden()) << c.name;
        // These screens set no navigation item and no onWillAppear, so nothing fills the bar again
        // after the reset.
        c.op(s);
        KitFixture::spin();
        s.expectBlankBar(c.name);
    }
}

TEST(Navigation, PoppingAStackOfOneDoesNothing) {
    Stack s;
    QPointer<Screen> a = s.screen("A");
    s.nav.pushRootViewController(a);
    KitFixture::spin();
    s.fillBar();
    s.log.clear();
    // The request is still queued like the others; it is when it runs that a lone root makes it do
    // nothing, with no calls and no bar reset.
    s.nav.popViewControllerAnimated();
    KitFixture::spin();
    EXPECT_EQ(s.names(), QStringList({"A"}));
    EXPECT_TRUE(s.log.isEmpty());
    EXPECT_FALSE(s.nav.navigationBar()->isHidden()) << "not even the bar is reset";
    EXPECT_EQ(s.nav.navigationBar()->titleLabel()->text(), "Title");
}

TEST(Navigation, PushingAScreenAlreadyOnTheStackMovesItToTheTop) {
    Stack s;
    QPointer<Screen> a = s.screen("A");
    QPointer<Screen> b = s.screen("B");
    QPointer<Screen> c = s.screen("C");
    s.nav.pushRootViewController(a);
    s.nav.pushViewController(b);
    s.nav.pushViewController(c);
    KitFixture::spin();
    s.log.clear();
    // B sits in the middle, under C. It is taken out and put back, not added twice, so it gets a
    // full round of disappearance and appearance calls while C gets none.
    s.nav.pushViewController(b);
    KitFixture::spin();
    EXPECT_EQ(s.names(), QStringList({"A", "C", "B"}));
    EXPECT_EQ(s.log, QStringList({"B.willDisappear", "B.didDisappear", "B.willAppear", "B.didAppear"}));
    // Qt draws sibling widgets in child order, so a later index means nearer the top.
    const QObjectList order = s.nav.navigationView()->contentView()->children();
    EXPECT_GT(order.indexOf(b->view()), order.indexOf(c->view())) << "its view is on top";
}

TEST(Navigation, PoppingBackLetsTheScreenFillTheBarAndKeepsItsStack) {
    Stack s;
    QPointer<Screen> a = s.screen("A");
    // Runs each time A appears, on the pop as well. The bar must be reset before this call; the
    // other way round, the reset would wipe "Chats" and hide the bar again.
    a->onWillAppear = [](Screen& self) {
        FMNavigationBar* bar = self.navigationBar();
        bar->show();
        bar->titleLabel()->setText("Chats");
    };
    QPointer<Screen> b = s.screen("B");
    s.nav.pushRootViewController(a);
    s.nav.pushViewController(b);
    KitFixture::spin();
    QPointer<Screen> popped(b);
    s.nav.popViewControllerAnimated();
    KitFixture::spin();
    EXPECT_FALSE(s.nav.navigationBar()->isHidden());
    EXPECT_EQ(s.nav.navigationBar()->titleLabel()->text(), "Chats");
    // The stack kept A and let B go.
    EXPECT_EQ(s.names(), QStringList({"A"}));
    EXPECT_EQ(s.nav.topViewController(), a.data());
    // A's view was never taken out when B covered it, so popping has only to uncover it.
    EXPECT_TRUE(s.inContent(a)) << "A's view is still in the content area";
    EXPECT_TRUE(a->view()->isVisible());
    EXPECT_TRUE(popped.isNull()) << "the popped screen was released";
}

TEST(Navigation, APoppedScreenStillAnswersItsStack) {
    Stack s;
    QPointer<Screen> a = s.screen("A");
    QPointer<Screen> b = s.screen("B");
    s.nav.pushRootViewController(a);
    s.nav.pushViewController(b);
    KitFixture::spin();
    QPointer<Screen> popped(b);
    s.nav.popViewControllerAnimated();
    // One pass runs the queued pop but does not yet delete the popped screen, whereas spin would,
    // as the test above shows. This is the gap in which a screen may still ask for its controller.
    QCoreApplication::processEvents();
    ASSERT_FALSE(popped.isNull());
    EXPECT_EQ(popped->navigationController(), &s.nav);
    EXPECT_EQ(s.names(), QStringList({"A"}));
}

TEST(Navigation, TheTitleIsWholeWhenItFitsAndCentredWhenThatKeepsItClearOfTheButtons) {
    const QString longTitle = "A title much longer than any bar this narrow could hold";
    struct Case {
        const char* name;
        int width;
        // Null and empty differ here: isNull() decides whether a button is set at all.
        QString back; // null: none; else a heading
        QString right; // null: none
        QString title;
        bool fits;
    } cases[] = {
        {"alone in a narrow bar", 250, QString(), QString(), "Save to favourites", true},
        {"beside a wide heading", 330, "All favourites", QString(), "Save to favourites", true},
        {"between both buttons", 400, "Back", "Edit", "Chats", true},
        {"only a right button", 260, QString(), "Edit", "Save to favourites", true},
        {"longer than the room", 260, "Favourites", "Edit", longTitle, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stack s;
        s.nav.view()->resize(c.width, 500);
        // The screen's item, as a screen sets it up: applied when it shows.
        Screen* screen = s.screen("A");
        FMNavigationItem* item = screen->navigationItem();
        item->setTitle(c.title);
        if (!c.back.isNull()) item->setBackHeading(c.back);
        if (!c.right.isNull()) item->setRightButton(c.right);
        s.nav.pushRootViewController(screen);
        KitFixture::spin();
        FMNavigationBar* bar = s.nav.navigationBar();
        ASSERT_EQ(bar->width(), c.width);
        const QRect title = bar->titleLabel()->geometry();
        const QRect back = bar->backButton()->geometry();
        const QRect right = bar->rightButton()->geometry();
        ASSERT_EQ(bar->backButton()->isHidden(), c.back.isNull());
        ASSERT_EQ(bar->rightButton()->isHidden(), c.right.isNull());
        // Clear of the buttons shown, by 8 points; a hidden one takes no room.
        const int left = c.back.isNull() ? 8 : back.right() + 1 + 8;
        const int end = c.right.isNull() ? c.width - 8 : right.left() - 8;
        EXPECT_GE(title.left(), left);
        EXPECT_LE(title.right() + 1, end);
        const int wanted = bar->titleLabel()->sizeHint().width();
        const int space = end - left;
        // Text widths depend on the font, so this makes sure the case still is what the table
        // claims before the matching branch is checked.
        ASSERT_EQ(wanted <= space, c.fits) << wanted << " wanted, " << space << " free";
        if (c.fits) {
            EXPECT_EQ(title.width(), wanted) << "the whole title";
            // A title 100 wide in a 400 bar would start at 150. If that would run into a button,
            // no exact place is demanded; the bounds checked above still hold.
            const int centred = (c.width - wanted) / 2;
            if (centred >= left && centred + wanted <= end) EXPECT_EQ(title.left(), centred) << "centred in the bar";
        } else {
            // A title that is too long gets all the free room and no more, and is aligned left so
            // that the end is what gets cut.
            EXPECT_EQ(title.width(), space);
            EXPECT_TRUE(bar->titleLabel()->alignment() & Qt::AlignLeft) << "its beginning shows";
        }
    }
}

// A heading ("Blacklist", "Friend tags") leads nowhere: it draws no back
// arrow; a back button draws it, also after a heading on the same bar.
TEST(NavigationBar, AHeadingDrawsNoBackArrow) {
    Stack s;
    s.nav.view()->resize(400, 500);
    Screen* heading = s.screen("heading");
    heading->navigationItem()->setTitle("Blacklist");
    heading->navigationItem()->setBackHeading("Blacklist");
    s.nav.pushRootViewController(heading);
    KitFixture::spin();
    // One button serves both screens, so the icon and enabled state left by the heading must be
    // undone when the second screen brings a real back button.
    FMNavigationButton* back = s.nav.navigationBar()->backButton();
    ASSERT_FALSE(back->isHidden());
    EXPECT_TRUE(back->icon().isNull()) << "no arrow beside a heading";
    EXPECT_FALSE(back->isEnabled());

    Screen* pushed = s.screen("pushed");
    pushed->navigationItem()->setTitle("Details");
    pushed->navigationItem()->setBackButton("Back");
    s.nav.pushViewController(pushed);
    KitFixture::spin();
    ASSERT_FALSE(back->isHidden());
    EXPECT_FALSE(back->icon().isNull()) << "the arrow of a real back button";
    EXPECT_TRUE(back->isEnabled());
}

TEST(NavigationButton, StylesHideDisableAndColour) {
    FMNavigationButton button;
    const QColor red(Qt::red), blue(Qt::blue);
    // Showing depends on a title having been set, not on its text: "" keeps the button visible,
    // and clearTitle is what hides it.
    button.setTitle("");
    EXPECT_FALSE(button.isHidden()) << "an empty title is a title";
    EXPECT_TRUE(button.isEnabled());
    button.clearTitle();
    EXPECT_TRUE(button.isHidden());

    button.setTitleColor(red);
    button.showToOnlyTitle("Contacts");
    EXPECT_EQ(button.style(), FMNavigationButton::TitleOnly);
    EXPECT_FALSE(button.isHidden());
    EXPECT_FALSE(button.isEnabled()) << "a heading ignores clicks";
    // A heading is disabled, so Qt draws it from the Disabled colours; without this it would come
    // out greyed instead of in the title colour.
    EXPECT_EQ(button.palette().color(QPalette::Disabled, QPalette::ButtonText), red)
        << "the heading is drawn in the title colour";

    FMNavigationBar* bar = FMView::make<FMNavigationBar>();
    // The bar is made without a parent, so no widget will delete it; the pointer does.
    std::unique_ptr<FMNavigationBar> owned(bar);
    bar->backButton()->showToOnlyTitle("Heading");
    bar->resetNavigationBar();
    // A later user of the button must set the style again, since a reset hides it and clears the
    // title but keeps TitleOnly.
    EXPECT_EQ(bar->backButton()->style(), FMNavigationButton::TitleOnly) << "the reset leaves the style";
    EXPECT_TRUE(bar->backButton()->isHidden());
    EXPECT_EQ(bar->backButton()->iconSize(), QSize(15, 15));
    EXPECT_FALSE(bar->backButton()->icon().isNull()) << "the back image is there once shown";
    (void)blue;
}

TEST(ButtonCell, TitleColourRules) {
    // Gray is passed in as the platform's colour, so getting it back means the cell chose none of
    // its own.
    const QColor red(Qt::red), blue(Qt::blue), platform(Qt::gray);
    struct Case {
        const char* name;
        bool enabled;
        // A default QColor() is invalid, which stands for "not set". The title colour wins
        // whenever it is set; the disabled colour counts only for a disabled cell without a title
        // colour; otherwise the platform's colour is returned.
        QColor title;
        QColor disabled;
        QColor expected;
    } cases[] = {
        {"enabled, title colour", true, red, QColor(), red},
        {"disabled, both colours: the title colour wins", false, red, blue, red},
        {"disabled, only the disabled colour", false, QColor(), blue, blue},
        {"disabled, no colours: the platform's look", false, QColor(), QColor(), platform},
        {"enabled, only the disabled colour", true, QColor(), blue, platform},
    };
    for (const Case& c : cases) {
        FMButtonCell cell;
        cell.titleColor = c.title;
        cell.disableTitleColor = c.disabled;
        EXPECT_EQ(cell.colorForTitle(c.enabled, platform), c.expected) << c.name;
    }
    QPushButton button("Send code");
    fm_stringColor(&button, red);
    EXPECT_EQ(button.text(), "Send code") << "the title text is untouched";
    // The three groups are separate palette entries, so the colour has to be set in each to stay
    // the same when the window loses focus or the button is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(button.palette().color(group, QPalette::ButtonText), red);
}
