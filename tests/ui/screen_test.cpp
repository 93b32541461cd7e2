// How a screen is made: the content layout, the navigation item, keyboard
// focus and "back", and the session handed down the stack.
#include "UiTestSupport.h"

#include "session/FMAccountSession.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMNoDataView.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/JXBaseViewController.h"

#include <QApplication>
#include <QListView>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using ui_test::KitFixture;

namespace {

// A screen made the usual way: a view with its layout, a controller with its item.
class TagListView : public FMView {
protected:
    // The label and the list are created without a parent; adding them to the layout installed on
    // this view makes them its children.
    void initSubViews() override {
        FMView::initSubViews();
        auto* layout = new QVBoxLayout(this);
        // No margin at the bottom, which lets the list run to the screen's edge, while the other
        // three sides keep 20 pixels.
        layout->setContentsMargins(20, 20, 20, 0);
        title = new FMLabel;
        title->setFont(FMTheme::font(FMTheme::Font::Title));
        layout->addWidget(title);
        list = new QListView;
        // The stretch of 1 gives the list the height that the title doesn't need.
        layout->addWidget(list, 1);
    }

public:
    FMLabel* title = nullptr;
    QListView* list = nullptr;
};

class TagListController : public FMViewController {
public:
    TagListView* tags = nullptr;
    int appeared = 0;

protected:
    // The base version runs first, before baseView() is used. The title set here is what later
    // makes the navigation bar appear for this screen.
    void viewInitSubViews() override {
        FMViewController::viewInitSubViews();
        tags = FMView::make<TagListView>();
        baseView()->addSubview(tags);
        navigationItem()->setTitle("标签");
        navigationItem()->setBackButton();
    }
    void viewDidAppear() override { ++appeared; }
};

// A screen with one field, to see where Tab goes.
class FieldScreen : public FMViewController {
public:
    explicit FieldScreen(QString name) : name(std::move(name)) {}
    // Prefix of the fields' object names, so a focused widget reveals its screen: "A.field"
    // belongs to screen A.
    QString name;
    FMTextField* field = nullptr;
    // Gives Tab somewhere to go within the same screen.
    FMTextField* second = nullptr;

protected:
    void viewInitSubViews() override {
        FMViewController::viewInitSubViews();
        field = new FMTextField;
        field->setObjectName(name + ".field");
        second = new FMTextField;
        second->setObjectName(name + ".second");
        baseView()->addSubview(field, 0);
        baseView()->addSubview(second, 0);
    }
};

// A navigation stack that fills an active window. The window belongs to the base, so it is made
// before nav and destroyed after it.
struct Stack : KitFixture {
    FMNavigationController nav;
    Stack() {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(nav.view());
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Screen names from the bottom of the stack to the top: pushing A and then B gives {"A", "B"}.
    QStringList names() const {
        QStringList out;
        for (FMViewController* c : nav.childViewControllers()) out << c->objectName();
        return out;
    }
};

// Names a screen and returns it with its concrete type, so creating and naming fit in one
// expression and the fields stay reachable.
template <class T>
T* named(T* screen, const QString& name) {
    screen->setObjectName(name);
    return screen;
}

} // namespace

TEST(ScreenLayout, TheDocumentedExampleFillsTheScreen) {
    Stack s;
    auto* screen = named(new TagListController, "tags");
    s.nav.pushViewController(screen);
    // Layouts are applied in the event loop, so geometry is read after a spin.
    KitFixture::spin();
    QWidget* content = screen->baseView()->contentView();
    EXPECT_EQ(screen->view()->size(), s.nav.navigationView()->contentView()->size()) << "the screen fills the stack";
    EXPECT_EQ(screen->tags->geometry(), content->rect()) << "the one view fills the content view";
    // The list's own geometry is relative to its parent view, so its corner is mapped to the
    // screen before comparing.
    const QRect list = QRect(screen->tags->list->mapTo(screen->view(), QPoint(0, 0)), screen->tags->list->size());
    EXPECT_EQ(list.left(), 20);
    // right() is the last column inside the rectangle. On a screen 400 wide with a margin of 20,
    // the list covers 20 to 379, which is 400 - 21.
    EXPECT_EQ(list.right(), screen->view()->width() - 21);
    EXPECT_EQ(list.bottom(), screen->view()->height() - 1) << "the list runs to the bottom of the screen";
    EXPECT_GT(list.height(), screen->view()->height() / 2);
    EXPECT_FALSE(s.nav.navigationBar()->isHidden()) << "the item's title shows the bar";
    EXPECT_EQ(s.nav.navigationBar()->titleLabel()->text(), "标签");
    // The bar takes its height from the window, and the screen gets what is left.
    EXPECT_EQ(s.window->height() - FMNavigationBar::kHeight, screen->view()->height());
}

TEST(ScreenLayout, TheEmptyStateCoversTheContentAndViewsShareTheLayout) {
    KitFixture kit;
    FMViewController screen;
    // No navigation controller here: the view is placed in the window by hand, at a size that
    // makes the expected numbers exact.
    screen.view()->setParent(kit.window.get());
    screen.view()->resize(400, 500);
    screen.view()->show();
    auto* top = new QWidget;
    auto* rest = new QWidget;
    screen.baseView()->addSubview(top, 0);
    screen.baseView()->addSubview(rest);
    screen.baseView()->addSubview(rest); // already there: stays one entry
    top->setFixedHeight(50);
    KitFixture::spin();
    EXPECT_EQ(screen.baseView()->contentLayout()->count(), 2);
    EXPECT_EQ(screen.baseView()->contentLayout()->contentsMargins(), QMargins());
    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 50));
    // The fixed 50 on top leaves 500 - 50 = 450 for the rest.
    EXPECT_EQ(rest->geometry(), QRect(0, 50, 400, 450));
    screen.showNoDataView();
    kit.clock->advance(0.1);
    KitFixture::spin();
    // Starts at y = 0, so it covers the 50 pixel view on top as well as the rest.
    EXPECT_EQ(screen.baseView()->noDataView()->geometry(), QRect(0, 0, 400, 500)) << "over the whole screen";
}

TEST(Navigation, OnlyTheTopScreenIsShownAndTabStaysInIt) {
    Stack s;
    auto* a = named(new FieldScreen("A"), "A");
    auto* b = named(new FieldScreen("B"), "B");
    s.nav.pushViewController(a);
    s.nav.pushViewController(b);
    KitFixture::spin();
    ASSERT_EQ(s.names(), QStringList({"A", "B"}));
    // Qt's Tab skips hidden widgets, so hiding the covered screen is also what keeps the focus out
    // of it.
    EXPECT_TRUE(a->view()->isHidden()) << "the covered screen is hidden";
    EXPECT_TRUE(b->view()->isVisible());

    b->field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), b->field);
    QStringList visited;
    // Six steps are more than B's two fields, so the walk goes on past the last field, where a
    // leak into A would show.
    for (int i = 0; i < 6; ++i) {
        // The focused widget is looked up again for each key, because the previous Tab moved it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QWidget* w = QApplication::focusWidget()) visited << w->objectName();
    }
    EXPECT_FALSE(visited.contains("A.field")) << visited.join(",").toStdString();
    EXPECT_FALSE(visited.contains("A.second")) << visited.join(",").toStdString();
    EXPECT_TRUE(visited.contains("B.second"));

    s.nav.popViewControllerAnimated();
    KitFixture::spin();
    EXPECT_TRUE(a->view()->isVisible()) << "uncovered again after the pop";
}

TEST(Navigation, ReplacedRootsAreHiddenAtOnceAndRemovedHalfASecondLater) {
    Stack s;
    auto* a = named(new FieldScreen("A"), "A");
    auto* b = named(new FieldScreen("B"), "B");
    s.nav.pushViewController(a);
    KitFixture::spin();
    s.nav.pushRootViewController(b);
    KitFixture::spin();
    // Becomes null if the screen is deleted, so it can be asked about after the removal without
    // touching freed memory.
    QPointer<FieldScreen> old(a);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->view()->parentWidget(), s.nav.navigationView()->contentView()) << "still there";
    EXPECT_TRUE(old->view()->isHidden()) << "but hidden under the new root";
    s.clock->advance(0.5);
    KitFixture::spin();
    // Either outcome counts as removed: the screen is gone, or its view has left the stack. The
    // null check must come first, as it guards the call after it.
    EXPECT_TRUE(old.isNull() || !old->view()->parentWidget());
}

TEST(Navigation, TheItemIsAppliedAfterEveryResetWithOneConnectionPerAction) {
    Stack s;
    auto* a = named(new TagListController, "A");
    int rights = 0;
    s.nav.pushViewController(a);
    KitFixture::spin();
    // Changes the item while its screen is already showing. The text is empty, so the third
    // argument is what names the button.
    a->navigationItem()->setRightButton(QString(), FMKit::namedImage("icon_add_menu"), "添加");
    // Connected once, to the item and not to the bar's button, so it must survive each reset of
    // the bar.
    QObject::connect(a->navigationItem(), &FMNavigationItem::rightTriggered, [&] { ++rights; });

    // A appears again and again; the bar is reset each time.
    for (int i = 0; i < 3; ++i) {
        s.nav.pushViewController(named(new FieldScreen("B"), "B"));
        KitFixture::spin();
        EXPECT_TRUE(s.nav.navigationBar()->isHidden()) << "B has no item: a blank bar";
        s.nav.popViewControllerAnimated();
        KitFixture::spin();
    }
    FMNavigationBar* bar = s.nav.navigationBar();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->titleLabel()->text(), "标签");
    EXPECT_FALSE(bar->backButton()->isHidden());
    ASSERT_FALSE(bar->rightButton()->isHidden());
    EXPECT_EQ(bar->rightButton()->accessibleName(), "添加") << "the icon-only button is named";
    EXPECT_EQ(bar->rightButton()->focusPolicy(), Qt::StrongFocus) << "bar buttons take the focus";
    EXPECT_EQ(bar->backButton()->accessibleName(), FMKit::localized("返回"));

    QTest::mouseClick(bar->rightButton(), Qt::LeftButton);
    EXPECT_EQ(rights, 1) << "one click, one call, however often the screen appeared";

    s.nav.pushViewController(named(new FieldScreen("B"), "B"));
    KitFixture::spin();
    s.nav.popViewControllerAnimated(); // back on A
    KitFixture::spin();
    s.nav.pushViewController(named(new FieldScreen("C"), "C"));
    KitFixture::spin();
    ASSERT_EQ(s.names(), QStringList({"A", "C"}));
    // C has no item: Escape pops it.
    s.nav.topViewController()->view();
    // The cast holds because C, just pushed, was created as a FieldScreen.
    static_cast<FieldScreen*>(s.nav.topViewController())->field->setFocus();
    // C has no back button in its item, so going back by Escape doesn't depend on one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    KitFixture::spin();
    EXPECT_EQ(s.names(), QStringList({"A"}));
}

TEST(Navigation, EscapeAltLeftAndTheBackButtonGoBack) {
    struct Case {
        const char* name;
        // Gets both the stack and the top screen, because the keys are sent to a field of the
        // screen and the click to the bar.
        std::function<void(Stack&, FieldScreen*)> press;
    } cases[] = {
        {"Escape", [](Stack&, FieldScreen* top) { QTest::keyClick(top->field, Qt::Key_Escape); }},
        {"Alt+Left", [](Stack&, FieldScreen* top) { QTest::keyClick(top->field, Qt::Key_Left, Qt::AltModifier); }},
        {"back button", [](Stack& s, FieldScreen*) { QTest::mouseClick(s.nav.navigationBar()->backButton(), Qt::LeftButton); }},
    };
    for (const Case& c : cases) {
        // A new stack for each case, since a successful case leaves just A behind.
        Stack s;
        auto* a = named(new FieldScreen("A"), "A");
        auto* b = named(new FieldScreen("B"), "B");
        // Set before the push, so the bar already has a back button to click when B appears; the
        // two key cases run with the same setup.
        b->navigationItem()->setBackButton("返回");
        s.nav.pushViewController(a);
        s.nav.pushViewController(b);
        KitFixture::spin();
        b->field->setFocus();
        c.press(s, b);
        KitFixture::spin();
        EXPECT_EQ(s.names(), QStringList({"A"})) << c.name;
    }
}

TEST(Navigation, TheStackHandsItsSessionToEveryScreen) {
    Stack s;
    FMAccountSession session(QStringLiteral("10001"));
    auto* a = named(new FieldScreen("A"), "A");
    auto* older = named(new JXBaseViewController, "older");
    s.nav.pushViewController(a);
    KitFixture::spin();
    EXPECT_EQ(a->session(), nullptr) << "null before sign-in";
    // Set after A was pushed, so it must reach back to screens already on the stack; the next push
    // covers the other direction.
    s.nav.setSession(&session);
    EXPECT_EQ(a->session(), &session) << "screens already on the stack get it";
    s.nav.pushViewController(older);
    KitFixture::spin();
    EXPECT_EQ(older->session(), &session) << "pushed screens inherit it";
    EXPECT_EQ(older->view()->contextMenuPolicy(), Qt::PreventContextMenu);

    // A stack inside a stack hands it on too.
    auto* inner = named(new FMNavigationController, "inner");
    auto* deep = named(new FieldScreen("deep"), "deep");
    // deep joins inner while inner has no session. It can get one only when inner is pushed on the
    // outer stack and passes it down.
    inner->pushViewController(deep);
    s.nav.pushViewController(inner);
    KitFixture::spin();
    EXPECT_EQ(deep->session(), &session);
}
