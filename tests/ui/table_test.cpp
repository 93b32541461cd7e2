// Tables and cells, the outline and the pop-up list menu.
#include "UiTestSupport.h"

#include "ui/kit/FMMenuAlertView.h"
#include "ui/kit/FMSwitchButton.h"
#include "ui/kit/FMTableView.h"
#include "ui/kit/FMTextField.h"

#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

using ui_test::KitFixture;

namespace {

// A shown table 300 x 200 with rows of the given heights.
struct Table {
    // Members are destroyed in reverse order, so the model goes before the view that shows it.
    // Qt's item views let go of a model that is being destroyed.
    FMTableView view;
    QStandardItemModel model;
    int headers = 0, footers = 0;
    explicit Table(const QList<int>& heights) : model(int(heights.size()), 1) {
        view.setModel(&model);
        // Row heights come from the model's size hints. The width is 0 because the tests here
        // depend on the height alone.
        for (int i = 0; i < heights.size(); ++i) model.setData(model.index(i, 0), QSize(0, heights[i]), Qt::SizeHintRole);
        view.resize(300, 200);
        view.show();
        KitFixture::spin();
        // The counters are hooked up after the first layout has been spun through, so anything
        // raised while the table settles is not counted.
        view.headerRefreshEvent = [this] { ++headers; };
        view.footerRefreshEvent = [this] { ++footers; };
    }
    // QScrollBar clamps the value to its range, so on a table whose rows all fit this moves
    // nothing.
    void scrollTo(int y) { view.verticalScrollBar()->setValue(y); }
};

} // namespace

// Runs on the fixture's clock, so a rest of 0.1 s is stepped through with advance() instead of
// being waited for. The three blocks use content shorter than the view, much taller, and taller by
// one point.
TEST(TableView, RefreshEventsOncePerRestAtAnEdge) {
    KitFixture f;
    {
        Table t({50, 50, 50});
        // The sums below rest on this height: 3 x 50 = 150 fits, 10 x 50 = 500 leaves 300 to
        // scroll, 3 x 67 = 201 leaves 1.
        ASSERT_EQ(t.view.viewport()->height(), 200);
        t.view.prepareForNewDisplay();
        t.scrollTo(40);
        f.clock->advance(1);
        EXPECT_EQ(t.headers + t.footers, 0) << "rows that all fit never refresh";
    }
    {
        Table t(QList<int>(10, 50));
        // The list has to leave the top first, because a scroll bar signals a change only when its
        // value really changes. The 0.05 s spent here is shorter than the rest, so the pause at
        // 100 never completes.
        t.scrollTo(100);
        f.clock->advance(0.05);
        t.scrollTo(0);
        // 0.14 s have passed since the first scroll but 0.09 s since the last one. No event yet
        // means that a new scroll starts the wait again.
        f.clock->advance(0.09);
        EXPECT_EQ(t.headers, 0) << "no event before a 0.1 s rest";
        // True while a rest is still being timed.
        EXPECT_TRUE(t.view.isperformSelector());
        // 0.09 + 0.02 = 0.11 s of rest, just past the limit.
        f.clock->advance(0.02);
        EXPECT_EQ(t.headers, 1);
        EXPECT_EQ(t.footers, 0);
        EXPECT_FALSE(t.view.isScrollAnimated());
        f.clock->advance(1);
        EXPECT_EQ(t.headers, 1) << "once per pause";

        // The maximum is 500 - 200 = 300. The state changes at once with the position, while the
        // footer event still waits for the rest.
        t.scrollTo(t.view.verticalScrollBar()->maximum());
        EXPECT_EQ(t.view.state(), 2u) << "bottom reached";
        f.clock->advance(0.1);
        EXPECT_EQ(t.footers, 1);
        EXPECT_EQ(t.headers, 1);
        // 150 lies between the edges 0 and 300, so the state falls back to 0 and the total stays
        // at one header plus one footer.
        t.scrollTo(150);
        EXPECT_EQ(t.view.state(), 0u);
        f.clock->advance(0.1);
        EXPECT_EQ(t.headers + t.footers, 2) << "no event away from the edges";
    }
    {
        // The scroll range is 0 to 1, so a single point separates the bottom from the top. Both
        // edges must still be told apart, with one event for each.
        Table t({67, 67, 67}); // one point taller than the view
        t.scrollTo(1);
        f.clock->advance(0.1);
        EXPECT_EQ(t.footers, 1);
        EXPECT_EQ(t.headers, 0);
        t.scrollTo(0);
        f.clock->advance(0.1);
        EXPECT_EQ(t.headers, 1);
        EXPECT_EQ(t.footers, 1);
    }
}

TEST(TableCell, EditColumnTickAndBackground) {
    auto cell = std::unique_ptr<FMTableCellView>(FMView::make<FMTableCellView>());
    cell->resize(300, 50);
    cell->show();
    auto* label = new QLabel("row");
    cell->addSubview(label);
    EXPECT_EQ(label->parentWidget(), cell->contentView()) << "subviews land in the content view";
    EXPECT_EQ(cell->contentView()->geometry(), QRect(0, 0, 300, 50));

    // The edit column takes 60 points from the left and the content gives up the same width: 300 -
    // 60 = 240.
    cell->setIsEdit(true);
    EXPECT_EQ(cell->selectImgView()->geometry(), QRect(0, 0, 60, 50));
    EXPECT_EQ(cell->contentView()->geometry(), QRect(60, 0, 240, 50));
    // Setting the same state twice must not push the content over again, to 120.
    cell->setIsEdit(true);
    EXPECT_EQ(cell->contentView()->x(), 60);
    cell->setIsEdit(false);
    EXPECT_EQ(cell->contentView()->geometry(), QRect(0, 0, 300, 50));

    EXPECT_EQ(cell->selectImageName(), "icon_select_no");
    // Reads the middle of the 20 x 20 picture. It fetches the pixmap anew on each call, since
    // selecting the cell swaps the picture.
    const auto tickCentre = [&] { return cell->selectImgView()->pixmap().toImage().pixelColor(10, 10); };
    EXPECT_EQ(cell->selectImgView()->pixmap().size(), QSize(20, 20));
    EXPECT_EQ(tickCentre().alpha(), 0) << "an empty ring";
    cell->setCellBackgroundColor(Qt::yellow);
    cell->setIsSelect(true);
    EXPECT_EQ(cell->selectImageName(), "icon_select_yes");
    EXPECT_GT(tickCentre().blue(), 150) << "the tick swapped in";
    EXPECT_EQ(cell->layerColor(), QColor(Qt::yellow)) << "no select colour: the colour stays";
    // The select colour is picked up when the cell next becomes selected, so the cell is
    // deselected before the colour is given.
    cell->setIsSelect(false);
    cell->selectBackgroundColor = Qt::blue;
    cell->setIsSelect(true);
    EXPECT_EQ(cell->layerColor(), QColor(Qt::blue));
    cell->setIsSelect(false);
    // The yellow returns although blue was showing, so the cell keeps its own colour apart from
    // the one on display.
    EXPECT_EQ(cell->layerColor(), QColor(Qt::yellow));
    EXPECT_EQ(cell->selectImageName(), "icon_select_no");

    auto sw = std::unique_ptr<FMSwitchTableCell>(FMView::make<FMSwitchTableCell>());
    sw->resize(300, 50);
    sw->show();
    // The switch is 35 x 25 and ends 15 points before the right edge, so x = 250. Vertically (50 -
    // 25) / 2 = 12.5 becomes 12.
    EXPECT_EQ(sw->switchButton()->geometry(), QRect(300 - 15 - 35, 12, 35, 25));
    QList<bool> told;
    sw->didChangeSwitchAction = [&](bool on) { told << on; };
    EXPECT_EQ(sw->switchButton()->state(), 1) << "on at creation";
    EXPECT_EQ(sw->switchButton()->tintColor(), QColor(72, 84, 223));
    // A press and release at one point, with no drag between, flips the switch. It starts on, so
    // the single report carries the new state, off.
    sw->switchButton()->startTracking({10, 12});
    sw->switchButton()->stopTracking({10, 12});
    EXPECT_EQ(told, QList<bool>({false}));
}

TEST(OutlineView, IndentTenPerLevel) {
    FMOutlineView outline;
    QStandardItemModel model;
    auto* top = new QStandardItem("top");
    auto* child = new QStandardItem("child");
    auto* grandchild = new QStandardItem("grandchild");
    // Ownership passes along with the rows: each parent item owns its children and the model owns
    // the top item, so the test deletes none of them.
    child->appendRow(grandchild);
    top->appendRow(child);
    model.appendRow(top);
    outline.setModel(&model);
    outline.resize(300, 200);
    // Rows under a collapsed parent have no visual rectangle, so the tree is expanded before any
    // frame is measured.
    outline.expandAll();
    outline.show();
    KitFixture::spin();
    struct Case { QStandardItem* item; int x; } cases[] = {{top, 0}, {child, 10}, {grandchild, 20}};
    for (const Case& c : cases) {
        const QModelIndex index = model.indexFromItem(c.item);
        // The indent moves a cell without narrowing it. The grandchild starts at x = 20 and is
        // still as wide as the viewport, so its frame runs 20 points past the right edge.
        EXPECT_EQ(outline.frameOfCell(index).x(), c.x) << c.item->text();
        EXPECT_EQ(outline.frameOfCell(index).width(), outline.viewport()->width());
        EXPECT_EQ(outline.visualRect(index).x(), c.x) << c.item->text();
    }
}

TEST(MenuAlertView, HeightsOpeningSelectionAndBackdrop) {
    KitFixture f;
    struct Size { int count; int height; } sizes[] = {{0, 0}, {1, 50}, {3, 150}, {4, 200}, {5, 250}, {7, 250}};
    // 50 points per row, capped at five rows: 4 gives 200, while 5 and 7 both give 250.
    for (const Size& s : sizes) EXPECT_EQ(FMMenuAlertView::listHeightForCount(s.count), s.height) << s.count;

    QWidget window;
    window.resize(400, 500);
    // Both buttons are direct children of the window, so their geometry can be compared with
    // window coordinates as it stands.
    auto* anchor = new QPushButton("menu", &window);
    anchor->setGeometry(50, 300, 120, 30);
    auto* other = new QPushButton("other", &window);
    other->setGeometry(250, 400, 80, 30);
    window.show();

    std::unique_ptr<FMMenuAlertView> menu(FMView::make<FMMenuAlertView>());
    menu->setTitleArr({QString("one"), 42, QString("three")});
    QList<qint64> picked;
    menu->didSelectRowEvent = [&](qint64 row) { picked << row; };

    menu->showWithView(anchor);
    ASSERT_TRUE(menu->isOpen());
    EXPECT_EQ(menu->geometry(), window.rect()) << "a backdrop over the whole window";
    // Three rows are 150 high, so the list starts at 300 - 20 - 150 = 130 and ends 20 points above
    // the anchor.
    EXPECT_EQ(menu->contentView()->geometry(), QRect(50, 300 - 20 - 150, 120, 150)) << "20 above, as wide";
    // Had this call taken effect, the list would have moved to x = 250 and become 80 wide.
    menu->showWithView(other);
    EXPECT_EQ(menu->contentView()->geometry(), QRect(50, 130, 120, 150)) << "open: a second show changes nothing";

    EXPECT_EQ(menu->titleAt(1), "") << "a title that is not a string";
    menu->tableView()->selectRow(2);
    menu->tableView()->selectRow(2);
    EXPECT_EQ(picked, QList<qint64>({2})) << "the same row again raises nothing";

    // The menu covers the window from its origin, so these points are window coordinates too. The
    // list spans x 50 to 169 and y 130 to 279: (60, 200) is inside it, and (60, 310) is below it.
    QTest::mouseClick(menu.get(), Qt::LeftButton, {}, QPoint(60, 200));
    EXPECT_TRUE(menu->isOpen()) << "a click inside the list keeps it open";
    QTest::mouseClick(menu.get(), Qt::LeftButton, {}, QPoint(60, 310)); // over the anchor
    EXPECT_FALSE(menu->isOpen());
    // Closing takes the menu out of the window, which leaves the unique_ptr as its one owner and
    // lets it be shown again over another view.
    EXPECT_EQ(menu->parentWidget(), nullptr);

    menu->setTitles({"a", "b", "c", "d", "e", "f", "g"});
    menu->showWithView(other);
    // Seven titles stop at the 250 cap, so y = 400 - 20 - 250 = 130. The new titles and the new
    // anchor both count because the menu was closed.
    EXPECT_EQ(menu->contentView()->geometry(), QRect(250, 400 - 20 - 250, 80, 250));
    QTest::mouseClick(menu.get(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(menu->isOpen());
}

#include "ui/kit/FMListPanel.h"

namespace {
// Serves five rows of 30 points and records the reported picks in order, repeats included.
struct ListOwner : FMListPanelDelegate {
    QList<qint64> picked;
    qint64 numberOfRowsInFMListPanel(FMListPanel*) override { return 5; }
    double listPanelHeightOfRow(FMListPanel*, qint64) override { return 30; }
    QString listPanelCellClassForRow(FMListPanel*, qint64 row) override {
        return row == 3 ? "QWidget" : "FMListPanelCell"; // row 3 is not a list cell
    }
    void listPanelDidSelectCellForRow(FMListPanel*, qint64 row) override { picked << row; }
};
} // namespace

TEST(ListPanel, RowsFromTheDelegateMarkedRowAndClicks) {
    KitFixture f;
    auto owner = std::make_unique<QWidget>();
    auto* panel = FMWindow::make<FMListPanel>(owner.get());
    panel->resize(200, 100);
    EXPECT_EQ(panel->numberRow(), 0) << "no delegate: no rows";
    ListOwner delegate;
    panel->setListDelegate(&delegate);
    EXPECT_EQ(panel->numberRow(), 5);
    panel->selectRow(9);
    // Valid rows are 0 to 4, so 9 becomes 4, and below -2 becomes 0.
    EXPECT_EQ(panel->selectedRow(), 4) << "clamped to the last row";
    const auto cellAt = [&](int row) { return panel->cellAt(row); };
    ASSERT_TRUE(cellAt(4).has_value());
    EXPECT_TRUE(cellAt(4)->isSelect);
    EXPECT_FALSE(cellAt(0)->isSelect);
    EXPECT_FALSE(cellAt(3).has_value()) << "a view that is not a list cell becomes an empty row";
    panel->selectRow(-2);
    EXPECT_EQ(panel->selectedRow(), 0);

    panel->tableView()->selectRow(2);
    // A pick in the table reaches the delegate. The earlier panel->selectRow() calls marked rows 4
    // and 0 without reporting anything.
    EXPECT_EQ(delegate.picked, QList<qint64>({2}));
    EXPECT_TRUE(panel->tableView()->selectionModel()->selectedRows().isEmpty()) << "the selection is cleared";
    // This works because the panel clears the table's selection after a pick. The menu above keeps
    // its selection, and there a repeat stays silent.
    panel->tableView()->selectRow(2);
    EXPECT_EQ(delegate.picked, QList<qint64>({2, 2})) << "the same row can be clicked again";
    // The delegate is declared after the owner and so is destroyed first. Detaching it here keeps
    // the panel from holding the address of a dead object.
    panel->setListDelegate(nullptr);
}

TEST(MenuAlertView, ARealClickOnARowPicksItAndTheBackdropClosesIt) {
    KitFixture f;
    QWidget window;
    window.resize(400, 500);
    auto* anchor = new QPushButton("menu", &window);
    anchor->setGeometry(50, 300, 120, 30);
    int anchorClicks = 0;
    QObject::connect(anchor, &QPushButton::clicked, [&] { ++anchorClicks; });
    window.show();
    // The clicks below go to the native window handle, so the window has to be on screen before
    // they are sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Declared after the window, so it is destroyed first. An open menu is a child of the window,
    // which would otherwise delete it a second time.
    std::unique_ptr<FMMenuAlertView> menu(FMView::make<FMMenuAlertView>());
    menu->setTitles({"one", "two", "three"});
    QList<qint64> picked;
    menu->didSelectRowEvent = [&](qint64 row) { picked << row; };
    menu->showWithView(anchor);
    KitFixture::spin();

    // Through the window, as the platform delivers it: the list box is at
    // (50, 130), 50 points per row.
    struct Click { const char* what; QPoint at; QList<qint64> picked; } clicks[] = {
        {"the second row", {110, 205}, {1}},
        {"the same row again", {110, 215}, {1}},
        {"the third row", {60, 270}, {1, 2}},
    };
    // The row is (y - 130) / 50: 205 and 215 both give row 1, and 270 gives row 2. The expected
    // list is cumulative, so the repeated click leaves it unchanged.
    for (const Click& c : clicks) {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, c.at);
        EXPECT_EQ(picked, c.picked) << c.what;
        EXPECT_TRUE(menu->isOpen()) << c.what << ": picking keeps the menu open";
    }
    EXPECT_EQ(menu->tableView()->selectedRow(), 2);
    // On the list's viewport itself.
    QTest::mouseClick(menu->tableView()->viewport(), Qt::LeftButton, {},
                      menu->tableView()->visualRect(menu->tableView()->model()->index(0, 0)).center());
    // Row 0 is reported although it comes after row 2: what matters is that the row differs from
    // the selected one.
    EXPECT_EQ(picked, QList<qint64>({1, 2, 0}));

    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(60, 310)); // over the anchor
    EXPECT_FALSE(menu->isOpen()) << "the backdrop took the click";
    EXPECT_EQ(anchorClicks, 0) << "the anchor under the backdrop got nothing";
    // The same point as the click before. The first click was used up closing the menu, so the
    // button's count starts with this one.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(60, 310));
    EXPECT_EQ(anchorClicks, 1) << "closed: the anchor is reachable again";
}

TEST(ListPanel, ARealClickOnARowIsReported) {
    KitFixture f;
    auto owner = std::make_unique<QWidget>();
    auto* panel = FMWindow::make<FMListPanel>(owner.get());
    panel->resize(200, 200);
    ListOwner delegate;
    panel->setListDelegate(&delegate);
    panel->show();
    KitFixture::spin();
    FMTableView* list = panel->tableView();
    // Row 2 comes twice on purpose, to show that clearing the selection lets a repeated click
    // through.
    for (int row : {2, 2, 0}) {
        // visualRect() answers in viewport coordinates, which is what a click sent to the viewport
        // expects. Five rows of 30 fit into 200, so none is scrolled out of reach.
        const QRect at = list->visualRect(list->model()->index(row, 0));
        EXPECT_EQ(at.height(), 30) << "the delegate's height";
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
    }
    EXPECT_EQ(delegate.picked, QList<qint64>({2, 2, 0})) << "each click is reported, the same row again too";
    // -1 stands for no selected row: the clicks leave nothing selected behind.
    EXPECT_EQ(list->selectedRow(), -1);
    panel->setListDelegate(nullptr);
    panel->close();
}
