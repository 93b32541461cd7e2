// The favourites tab of the main window: the category page in the list
// pane, the list of the selected category in the detail pane, signed in
// against the test servers.
#include "mainwindow/MainWindowFixture.h"

#include "api/TestUploadService.h"
#include "foundation/JXConstant.h"
#include "files/TestFileServer.h"
#include "oss/TestObjectStore.h"
#include "ui/favourites/FMCollectListViewController.h"
#include "ui/favourites/FMCollectViewController.h"
#include "ui/favourites/FMFavouriteActionsMenu.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMNoDataView.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QHelpEvent>
#include <QToolTip>

using namespace mainwindowtest;

namespace {

// Puts favourites on the test service, signs an account in, clicks the favourites tab and reads
// back the models, list views and requests. The fixture adds an object store, a file server and an
// upload service built on the API server and that store. A test picks rows on the category page,
// and the detail pane then shows a list for that category, which loadedList waits for. The service
// is filled before the sign-in, so the first load already finds the items.
class FavouritesTab : public MainWindowTest {
protected:
    quibtest::TestObjectStore store;
    quibtest::TestFileServer files;
    std::unique_ptr<quibtest::TestUploadService> service;

    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(store.start());
        ASSERT_TRUE(files.start());
        service = std::make_unique<quibtest::TestUploadService>(api, store);
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        service.reset();
    }

    FMCollectListViewController* page() const {
        return qobject_cast<FMCollectListViewController*>(main()->otherTabScreen());
    }
    FMCollectViewController* shownList() const {
        const auto stack = main()->detailsNavigationController()->childViewControllers();
        return stack.isEmpty() ? nullptr : qobject_cast<FMCollectViewController*>(stack.first());
    }
    // The list of the detail pane once its load is in.
    FMCollectViewController* loadedList(quint64 category) const {
        FMCollectViewController* list = nullptr;
        // The list is looked up again on each poll because a selection can replace it. Being idle
        // is not enough, as a list that has not begun its load is idle too; the type of the last
        // request shows that this category was asked for. After a switch from 0 to 5, the old list
        // fails on its cellType of 0.
        const bool ok = waitUntil([&] {
            list = shownList();
            return list && list->model()->category().cellType == category && !list->model()->isLoading() &&
                   api.lastRequest("user/collection/list") &&
                   api.lastRequest("user/collection/list")->param("type") == QString::number(category);
        });
        // The result is not checked, so requests still running after 5000 ms do not fail the load
        // by themselves.
        waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 5000);
        QCoreApplication::processEvents();
        return ok ? list : nullptr;
    }
    // The ids come in model order, so comparing them checks sorting as well as content.
    static QStringList shown(FMCollectViewController* list) {
        QStringList out;
        for (const auto& r : list->model()->rows()) out << r.item.collectId;
        return out;
    }
};

// Keys can be Chinese text such as 文本, so the bytes are read as UTF-8. Looking the text up lets an
// expectation follow the language in use.
QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

QJsonObject item(const QString& id, int type, double ms, const QString& msg) {
    return {{"recordId", id}, {"type", type}, {"createTime", ms}, {"msg", msg}, {"toUserName", "Bob"}};
}

} // namespace

TEST_F(FavouritesTab, OpensOnAllAndEachCategoryShowsANewListOfItsItems) {
    const auto& alice = addAccount();
    // The times fall by one second per item, so newest first is the order written here.
    service->favourites[alice.userId] = QJsonArray{item("t5", 5, 1700000009000.0, "a text"),
                                                    item("i1", 1, 1700000008000.0, "http://x/1.png"),
                                                    item("t6", 6, 1700000007000.0, "a note"),
                                                    item("l7", 7, 1700000006000.0, "{\"url\":\"http://u\",\"title\":\"L\"}")};
    ASSERT_TRUE(signIn(alice));
    main()->tabButton(JXMainViewController::FavouritesTab)->click();
    ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));
    FMCollectListViewController* categories = page();
    EXPECT_EQ(categories->navigationItem()->title(), L("JX_Favourites"));
    ASSERT_EQ(categories->model()->rowCount(), 7);
    EXPECT_EQ(categories->tableView()->selectedRow(), 0) << "全部收藏 is selected at once";
    EXPECT_EQ(categories->tableView()->visualRect(categories->model()->index(0)).height(), 60);

    auto* all = loadedList(0);
    ASSERT_TRUE(all);
    EXPECT_EQ(shown(all), (QStringList{"t5", "i1", "t6", "l7"}));
    EXPECT_EQ(all->navigationItem()->backTitle(), L("全部收藏"));
    EXPECT_TRUE(all->navigationItem()->isBackHeading());
    EXPECT_EQ(all->tableView()->visualRect(all->model()->index(0)).height(), 105);
    EXPECT_EQ(api.lastRequest("user/collection/list")->param("pageSize"), "10000");

    // "文本": a new list of types 5 and 6.
    categories->tableView()->selectRow(1);
    auto* texts = loadedList(5);
    ASSERT_TRUE(texts);
    // Only addresses are compared; the earlier list is not read again after the switch.
    EXPECT_NE(texts, all);
    EXPECT_EQ(shown(texts), (QStringList{"t5", "t6"}));
    EXPECT_EQ(texts->navigationItem()->backTitle(), L("文本"));
    // The row already selected again: nothing new.
    const int requests = int(api.requestsFor("user/collection/list").size());
    categories->tableView()->selectRow(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownList(), texts);
    EXPECT_EQ(int(api.requestsFor("user/collection/list").size()), requests);

    // A category without items shows the favourites empty state after its load.
    categories->tableView()->selectRow(3);
    auto* videos = loadedList(2);
    ASSERT_TRUE(videos);
    EXPECT_TRUE(shown(videos).isEmpty());
    // The empty view may appear after the load has ended, so it gets its own wait. hasNoDataView
    // is asked first to guard the call on the view.
    ASSERT_TRUE(waitUntil([&] {
        return videos->baseView()->hasNoDataView() && videos->baseView()->noDataView()->isVisible();
    }));
    EXPECT_EQ(videos->baseView()->noDataView()->text(), L("暂时还没有收藏内容"));

    // Pressing the favourites tab again keeps the page and its selection.
    main()->tabButton(JXMainViewController::FavouritesTab)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(page(), categories);
    EXPECT_EQ(categories->tableView()->selectedRow(), 3);
}

// The favourites tab as a user sees it, with an item of every kind. Drawn
// into QUIB_SCREENSHOT_DIR when that is set.
TEST_F(FavouritesTab, TheCategoryPageIsDrawnWithEveryKindOfRow) {
    const auto& alice = addAccount();
    // The callback puts the bytes on the file server and answers their address, so the seeded
    // favourites point at files that can be fetched.
    service->seedDemoFavourites(alice.userId, [this](const QString& path, const QByteArray& bytes) {
        files.setFile(path, bytes);
        return files.fileUrl(path);
    });
    ASSERT_TRUE(signIn(alice));
    QWidget* window = main()->view()->window();
    window->resize(1000, 700);
    window->show();
    main()->tabButton(JXMainViewController::FavouritesTab)->click();
    ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));
    auto* all = loadedList(0);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->model()->rowCount(), 10);
    // A set folds repeated kinds together: the ten rows come down to seven.
    QSet<QString> kinds;
    for (int row = 0; row < all->model()->rowCount(); ++row)
        kinds << all->model()->index(row).data(FMRowModel::RowKindRole).toString();
    EXPECT_EQ(kinds.size(), 7) << "text, image, video, file, voice, link, merged";
    ASSERT_TRUE(quibtest::waitSettled());
    // The window is grabbed on every run, so drawing is exercised even when no directory is set;
    // only saving depends on it.
    const QImage shot = window->grab().toImage();
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(QDir(dir).filePath("favourites.png")));
        // A category with its own filter, the texts.
        page()->tableView()->selectRow(1);
        ASSERT_TRUE(loadedList(5));
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_TRUE(window->grab().toImage().save(QDir(dir).filePath("favourites-text.png")));
    }
}

// A text favourite longer than its row is read whole where the pointer rests
// on it; a short one needs nothing more. A click opens neither, and the menu
// offers what it always did.
TEST_F(FavouritesTab, ATextLongerThanItsRowShowsWholeOnHover) {
    const auto& alice = addAccount();
    QString longText;
    // Nine sentences of 47 characters and three of 48 make 567. The trailing space counts, since
    // the tooltip is compared exactly.
    for (int i = 1; i <= 12; ++i) longText += QStringLiteral("Line %1 of the directions to the meeting place. ").arg(i);
    service->favourites[alice.userId] = QJsonArray{item("short", 5, 1700000009000.0, "A short note"),
                                                    item("long", 5, 1700000008000.0, longText)};
    ASSERT_TRUE(signIn(alice));
    main()->tabButton(JXMainViewController::FavouritesTab)->click();
    ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));
    auto* all = loadedList(0);
    ASSERT_TRUE(all);
    ASSERT_EQ(shown(all), (QStringList{"short", "long"}));
    FMListView* view = all->tableView();
    // An empty whole means that no tooltip with the row's text is expected.
    const struct {
        int row;
        QString whole;
    } cases[] = {{0, QString()}, {1, longText}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const QRect row = view->visualRect(all->model()->index(c.row));
        // visualRect answers in viewport coordinates, so the point is used as it is for the
        // viewport and mapped only for the global position.
        const QPoint at(row.left() + 30, row.top() + 30);
        QToolTip::hideText();
        // Sending the event directly stands in for a resting pointer and skips the hover delay.
        QHelpEvent hover(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &hover);
        // The short row is checked at once, and only for its own word, so an unrelated tooltip
        // does not fail it. The long row may take a moment, so it is waited for.
        if (c.whole.isEmpty())
            EXPECT_FALSE(QToolTip::isVisible() && QToolTip::text().contains("note")) << "a whole text needs no tooltip";
        else
            EXPECT_TRUE(waitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == c.whole; }));
        QToolTip::hideText();
    }
    EXPECT_EQ(all->actions()->menuEntries(1), (QStringList{"转发", "删除"}));
}
