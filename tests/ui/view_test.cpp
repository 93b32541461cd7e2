// Views and screens: the build template, the screen root and the empty state.
#include "UiTestSupport.h"

#include "ui/kit/FMImageView.h"
#include "ui/kit/FMNoDataView.h"
#include "ui/kit/FMView.h"

#include <QLabel>

#include <gtest/gtest.h>

using ui_test::KitFixture;

namespace {

// Notes the order of the build steps, and what the model held when the first one ran. An empty
// note would mean that the build came before the constructor had finished.
class RecordingView : public FMView {
public:
    // In the initialiser the outer name is the member and the inner one the parameter, so the
    // argument is moved into the member.
    explicit RecordingView(QString model) : model(std::move(model)) {}
    QString model;
    QStringList steps;
    QString modelSeenInInitSubViews;

protected:
    void initSubViews() override {
        FMView::initSubViews();
        steps << "initSubViews";
        modelSeenInInitSubViews = model;
    }
    void bindActions() override {
        FMView::bindActions();
        steps << "bindActions";
    }
};

// The same record for a screen. The label pointer stays null until the view is built, and from
// then on the label belongs to the view tree.
class RecordingScreen : public FMViewController {
public:
    QStringList steps;
    QLabel* label = nullptr;

protected:
    void viewInitSubViews() override {
        FMViewController::viewInitSubViews();
        steps << "viewInitSubViews";
        label = new QLabel("hello");
        // baseView() is used here while the build is still running, so it must hand out the root
        // without starting a second build.
        baseView()->addSubview(label);
    }
    void bindActions() override {
        FMViewController::bindActions();
        steps << "bindActions";
    }
};

} // namespace

TEST(ViewTemplate, SubViewsThenActionsOnceWithTheSubclassReady) {
    // By the time make() returns, the object is fully constructed and both steps have run.
    std::unique_ptr<RecordingView> made(FMView::make<RecordingView>("model"));
    EXPECT_EQ(made->steps, QStringList({"initSubViews", "bindActions"}));
    EXPECT_EQ(made->modelSeenInInitSubViews, "model") << "the subclass's members are set before it builds";
    made->setUp();
    EXPECT_EQ(made->steps.size(), 2) << "the steps run once";

    // A view made with plain new builds itself before it is first shown.
    std::unique_ptr<RecordingView> plain(new RecordingView("late"));
    // The constructor alone builds nothing, since a virtual call from a base constructor would not
    // reach the overrides.
    EXPECT_TRUE(plain->steps.isEmpty());
    // Qt polishes a widget before it is first shown. Asking for it directly triggers the same
    // build without opening a window.
    plain->ensurePolished();
    EXPECT_EQ(plain->steps, QStringList({"initSubViews", "bindActions"}));
}

TEST(ViewTemplate, ScreenBuildsOnFirstReadOfItsView) {
    RecordingScreen screen;
    // Asking whether the view is loaded must not load it. The next read of view() is what runs the
    // steps.
    EXPECT_FALSE(screen.isViewLoaded());
    QWidget* view = screen.view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view, screen.baseView());
    EXPECT_EQ(screen.steps, QStringList({"viewInitSubViews", "bindActions"}));
    EXPECT_EQ(screen.view(), view);
    EXPECT_EQ(screen.steps.size(), 2);
    EXPECT_EQ(view->contextMenuPolicy(), Qt::PreventContextMenu) << "a secondary click shows nothing";

    // The screen's views go into the content view, below the empty state,
    // which is made only when first needed.
    FMViewControllerMainView* root = screen.baseView();
    // Asked before noDataView() is called, because that call makes the empty state if there is
    // none.
    EXPECT_FALSE(root->hasNoDataView());
    EXPECT_EQ(screen.label->parentWidget(), root->contentView());
    EXPECT_EQ(root->noDataView()->parentWidget(), root);
    EXPECT_EQ(root->contentView()->parentWidget(), root);
    root->addSubview(root->contentView());
    EXPECT_EQ(root->contentView()->parentWidget(), root) << "the content view is never put into itself";
    // Children are listed in stacking order, so a higher index lies further up.
    const QObjectList kids = root->children();
    EXPECT_GT(kids.indexOf(root->noDataView()), kids.indexOf(root->contentView())) << "the empty state lies on top";
    EXPECT_TRUE(root->noDataView()->isHidden());
}

TEST(EmptyState, DebouncedAndTheLastRequestWins) {
    struct Step {
        double at;
        bool show;
    };
    // Times are seconds from the start of the case. The wait runs from the last request: shows at
    // 0, 0.06 and 0.12 take effect at 0.12 + 0.1 = 0.22, so the state is still hidden at 0.2.
    struct Case {
        const char* name;
        std::vector<Step> requests;
        double checkAt;
        bool shown;
    } cases[] = {
        {"show takes effect after 0.1 s", {{0, true}}, 0.1, true},
        {"not before", {{0, true}}, 0.09, false},
        {"show then hide 50 ms later ends hidden", {{0, true}, {0.05, false}}, 1.0, false},
        {"hide then show ends shown", {{0, false}, {0.05, true}}, 1.0, true},
        {"repeated shows collapse into one, 0.1 s after the last", {{0, true}, {0.06, true}, {0.12, true}}, 0.2, false},
        {"... and then it shows", {{0, true}, {0.06, true}, {0.12, true}}, 0.22, true},
    };
    for (const Case& c : cases) {
        // A new clock and a new screen for each case, so no pending request carries over into the
        // next one.
        KitFixture kit;
        RecordingScreen screen;
        screen.view();
        double now = 0;
        for (const Step& s : c.requests) {
            // advance() takes a step and not a point in time, so the time already passed is
            // subtracted.
            kit.clock->advance(s.at - now);
            now = s.at;
            s.show ? screen.showNoDataView() : screen.hideNoDataView();
        }
        kit.clock->advance(c.checkAt - now);
        // noDataView() makes the empty state if it is missing, and a new one starts hidden, so the
        // read is sound in the hidden cases too.
        EXPECT_EQ(!screen.baseView()->noDataView()->isHidden(), c.shown) << c.name;
    }

    // Made on the first show, in the style chosen before; hiding one never
    // made makes none.
    KitFixture kit;
    RecordingScreen screen;
    screen.setNoDataStyle(3);
    screen.view();
    screen.hideNoDataView();
    // Far longer than the 0.1 s wait, so the hide request has had its effect before the check.
    kit.clock->advance(1.0);
    EXPECT_FALSE(screen.baseView()->hasNoDataView());
    screen.showNoDataView();
    kit.clock->advance(0.1);
    ASSERT_TRUE(screen.baseView()->hasNoDataView());
    EXPECT_FALSE(screen.baseView()->noDataView()->isHidden());
    EXPECT_EQ(screen.baseView()->noDataView()->style(), 3u);
    EXPECT_EQ(screen.baseView()->noDataView()->geometry(), screen.baseView()->rect());
}

TEST(EmptyState, StylesTextsAndImages) {
    std::unique_ptr<FMNoDataView> view(FMView::make<FMNoDataView>());
    struct Case {
        quint64 style;
        const char* text;
    } cases[] = {
        {0, "暂无内容"},       {1, "没有更多的搜索结果"}, {3, "暂时还没有收到消息"},
        {6, "暂无直播数据"},   {7, "暂无内容"},           {1000, "暂无内容"},
    };
    for (const Case& c : cases) {
        view->setStyle(c.style);
        EXPECT_EQ(view->textLabel()->text(), FMKit::localized(QString::fromUtf8(c.text))) << c.style;
        // Equal cache keys mean that the icon view shows the very same pixmap and not merely one
        // that looks alike.
        EXPECT_EQ(view->iconImgView()->image().cacheKey(), view->image().cacheKey()) << c.style;
    }
    view->setStyle(7);
    // Compared pixel by pixel, which holds whether or not two loads of a picture share their data.
    EXPECT_EQ(view->image().toImage(), FMKit::namedImage("nodata_nodata").toImage()) << "style 7 falls back to 0";

    QPixmap custom(10, 10);
    custom.fill(Qt::red);
    view->setImage(custom);
    view->setText("<b>nothing</b>");
    // The style changes while a custom image and text are in force. Neither may be overwritten by
    // those of style 2.
    view->setStyle(2);
    EXPECT_EQ(view->iconImgView()->image().cacheKey(), custom.cacheKey()) << "a custom image survives a style change";
    EXPECT_EQ(view->textLabel()->text(), "<b>nothing</b>") << "a custom text is shown as given";
    EXPECT_EQ(view->textLabel()->textFormat(), Qt::PlainText);
    view->setText("");
    // The text of style 2 appears although that style was set while the custom text was showing,
    // so the style was remembered in the meantime.
    EXPECT_EQ(view->textLabel()->text(), FMKit::localized("暂无数据，去添加奎布好友聊天吧~"));

    view->show(); // a hidden window lays out when it is shown
    for (QSize size : {QSize(400, 500), QSize(1000, 700)}) {
        view->resize(size);
        // The group is centred across but sits at 40% of the height: around (200, 200) in 400 x
        // 500 and (500, 280) in 1000 x 700. QRect::center() gives whole numbers, hence the margin
        // of 1.
        const QRect group = view->contentView()->geometry();
        EXPECT_NEAR(group.center().x(), size.width() / 2, 1) << size.width();
        EXPECT_NEAR(group.center().y(), size.height() * 0.4, 1) << size.height();
    }
}
