// The favourites page's categories and the list of one category: the
// request, the rebuild from the table by the category, the empty state, the
// merged record's items and the refresh of one row after a transfer.
#include "FavouritesFixture.h"
#include "foundation/FMChanges.h"

#include "foundation/FMNotification.h"
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "presentation/FMFavourites.h"
#include "support/InterfaceLanguage.h"

#include <QSignalSpy>

using namespace favouritestest;

namespace {

// Keys are the Chinese source strings, looked up at the call in the language then in force.
QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

// Ids in the order of the model's rows, so comparing them checks the order as well as the choice.
QStringList shownIds(const FMFavouritesListModel& model) {
    QStringList out;
    for (const auto& r : model.rows()) out << r.item.collectId;
    return out;
}

} // namespace

// Types 8 and 9 have an icon and a title without being on the page, while 6 and 100 have neither.
// withType still keeps the number it was given in each of these cases.
TEST(FavouriteCategories, ThePageListsSevenInItsOrder) {
    const auto rows = FMFavouriteCategory::pageCategories();
    QList<quint64> order;
    for (const auto& c : rows) order << c.cellType;
    EXPECT_EQ(order, (QList<quint64>{0, 5, 1, 2, 4, 3, 7}));
    struct Case { quint64 type; const char* icon; const char* title; };
    for (const Case& c : {Case{0, "collect_list_all", "全部收藏"}, Case{5, "collect_list_text", "文本"},
                          Case{1, "collect_list_image", "图片"}, Case{7, "collect_list_link", "链接"},
                          Case{8, "collect_list_msg_history", "消息记录"}, Case{9, "collect_list_courseware", "我的课件"},
                          Case{6, "", ""}, Case{100, "", ""}}) {
        const auto category = FMFavouriteCategory::withType(c.type);
        EXPECT_EQ(category.cellType, c.type);
        EXPECT_EQ(category.iconName, QString::fromUtf8(c.icon)) << c.type;
        // An empty expected title is compared with an empty string directly, without a lookup of
        // an empty key.
        EXPECT_EQ(category.title, *c.title ? L(c.title) : QString()) << c.type;
    }
    FMFavouriteCategoryListModel model;
    ASSERT_EQ(model.rowCount(), 7);
    EXPECT_EQ(model.index(0).data(Qt::DisplayRole).toString(), L("全部收藏"));
    EXPECT_EQ(model.index(6).data(FMRowModel::RowKindRole).toString(), "FMCollectListCell");
    EXPECT_EQ(model.index(3).data(Qt::SizeHintRole).toSize().height(), 60);
}

TEST(FavouriteRows, KindsAndLinesOfARow) {
    struct Case { quint64 type; const char* kind; };
    // Several types share a cell: 1 and 8 are drawn as images, 5 and 6 as text. Type 0 is a
    // category for everything, not a kind of record, and falls to the empty cell as 9 does.
    for (const Case& c : {Case{1, "FMCollectImageCell"}, Case{8, "FMCollectImageCell"}, Case{2, "FMCollectVideoCell"},
                          Case{3, "FMCollectFileCell"}, Case{4, "FMCollectVoiceCell"}, Case{5, "FMCollectTextCell"},
                          Case{6, "FMCollectTextCell"}, Case{7, "FMCollectLinkCell"}, Case{100, "FMCollectMutableCell"},
                          Case{0, "FMCollectEmptyCell"}, Case{9, "FMCollectEmptyCell"}}) {
        EXPECT_EQ(FMFavouritesListModel::rowKindOf(c.type), c.kind) << c.type;
    }
    EXPECT_EQ(FMFavouritesListModel::fromText("Ann"), L("来自:%@").replace("%@", "Ann"));
    // Without a name the whole line is empty; the "from" wording is not shown on its own.
    EXPECT_EQ(FMFavouritesListModel::fromText(""), "");
    // The zone is fixed because the day depends on it: 1700000000 is 22:13:20 on 14 November 2023
    // in UTC, and already the 15th in a zone two hours ahead.
    TimeUtil::setTimeZoneId("UTC");
    // Seconds and milliseconds name the same day.
    {
        quibtest::InterfaceLanguage chinese("zh");
        EXPECT_EQ(FMFavouritesListModel::dateText(1700000000), "2023年11月14日");
        EXPECT_EQ(FMFavouritesListModel::dateText(1700000000000.0), "2023年11月14日");
    }
    // The zone is not tied to a scope as the language above is, so it has to be set again by hand
    // before the next test.
    TimeUtil::setTimeZoneId(QByteArray());
}

// Nine favourites, one second apart and newest first, so the order in which they are written here
// is also the order the list is expected to show.
class FavouritesList : public FavouritesTest {
protected:
    void SetUp() override {
        FavouritesTest::SetUp();
        serverList() = QJsonArray{favourite("t5", 5, 1700000009000.0, "text"),
                                  favourite("i1", 1, 1700000008000.0, "http://x/1.png"),
                                  favourite("t6", 6, 1700000007000.0, "note"),
                                  favourite("i8", 8, 1700000006000.0, "http://x/8.png"),
                                  favourite("v2", 2, 1700000005000.0, "http://x/2.mp4"),
                                  favourite("f3", 3, 1700000004000.0, "http://x/3.pdf"),
                                  favourite("a4", 4, 1700000003000.0, "http://x/4.amr"),
                                  favourite("l7", 7, 1700000002000.0, "{\"url\":\"http://u\",\"title\":\"L\"}")};
        // Sent as type 3 but with an emojiList, so it is stored as type 100. That is why the file
        // category is expected to show f3 alone and not this record.
        QJsonObject merged = favourite("m", 3, 1700000001000.0);
        merged.insert("emojiList", QJsonArray{QJsonObject{{"emojiId", "s1"}, {"type", 4}, {"msg", "x"}},
                                              QJsonObject{{"emojiId", "s2"}, {"type", 5}, {"msg", "y"}}});
        serverList().append(merged);
    }
    // Loads a category and waits for its rows.
    void load(FMFavouritesListModel& model) {
        model.requestDataSource();
        // Loading must have begun as soon as the request is made; otherwise the wait below would
        // be over at once and the test would look at the old rows.
        ASSERT_TRUE(model.isLoading());
        ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    }
};

TEST_F(FavouritesList, EachCategoryAsksTheServerThenShowsItsTypesFromTheTable) {
    struct Case { quint64 category; QStringList shown; };
    // A category can take in a second type: 1 also shows i8, and 5 also shows t6. The merged
    // record appears under 0 only.
    const Case cases[] = {{0, {"t5", "i1", "t6", "i8", "v2", "f3", "a4", "l7", "m"}},
                          {1, {"i1", "i8"}}, {2, {"v2"}}, {3, {"f3"}}, {4, {"a4"}}, {5, {"t5", "t6"}}, {7, {"l7"}}};
    for (const Case& c : cases) {
        FMFavouritesListModel model;
        model.setCategory(FMFavouriteCategory::withType(c.category));
        load(model);
        const auto r = api.lastRequest("user/collection/list");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->param("type"), QString::number(c.category));
        EXPECT_EQ(r->param("pageSize"), "10000");
        EXPECT_EQ(r->param("pageIndex"), "0");
        EXPECT_EQ(shownIds(model), c.shown) << c.category;
        EXPECT_FALSE(model.showsEmptyState());
        // Every item of the table is loaded; the category filters the rows.
        EXPECT_EQ(model.loadedItems().size(), 9) << c.category;
    }
    // The rows are the table's, not the reply's: an item the server sends in a
    // form of its own shows as stored.
    FMFavouritesListModel all;
    all.setCategory(FMFavouriteCategory::withType(0));
    load(all);
    const auto merged = all.itemAt(all.rowOfKey("m"));
    ASSERT_TRUE(merged);
    // The server said 3; the rows hold the record as the table has it, with the type it was stored
    // under.
    EXPECT_EQ(merged->type, 100u);
    EXPECT_EQ(all.index(all.rowOfKey("m")).data(FMRowModel::RowKindRole).toString(), "FMCollectMutableCell");
    EXPECT_EQ(all.index(0).data(Qt::SizeHintRole).toSize().height(), 105);
    EXPECT_EQ(all.valueAt(0).fromText, L("来自:%@").replace("%@", "Ann"));
}

TEST_F(FavouritesList, TheEmptyStateShowsOnlyAfterAnEmptyLoad) {
    // Replaces the nine records by a single text, so a successful load of category 2 finds nothing
    // to show.
    serverList() = QJsonArray{favourite("t5", 5, 1700000009000.0, "text")};
    FMFavouritesListModel model;
    model.setCategory(FMFavouriteCategory::withType(2));
    QSignalSpy empty(&model, &FMFavouritesListModel::emptyStateChanged);
    EXPECT_FALSE(model.showsEmptyState()) << "nothing loaded yet";
    // A failed request keeps what was shown, and shows no empty state.
    api.queueReply("user/collection/list", CannedReply::error(1040103, "busy"));
    // The queued error is used up by this one load; the next load gets the server's real list.
    load(model);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.showsEmptyState());
    EXPECT_TRUE(empty.isEmpty());

    load(model);
    EXPECT_TRUE(model.showsEmptyState());
    // One signal in all: the failed load before it sent none.
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(model.rowCount(), 0);

    serverList().append(favourite("v2", 2, 1700000005000.0, "http://x/2.mp4"));
    load(model);
    EXPECT_FALSE(model.showsEmptyState());
    EXPECT_EQ(shownIds(model), QStringList{"v2"});
    // A failed reload leaves the rows.
    api.queueReply("user/collection/list", CannedReply::error(1040103, "busy"));
    load(model);
    EXPECT_EQ(shownIds(model), QStringList{"v2"});
    // One request for each of the four loads: failed, empty, filled, failed. A busy answer is not
    // asked again by itself.
    EXPECT_EQ(requestCount("user/collection/list"), 4);
}

TEST_F(FavouritesList, AMergedRecordListsItsItemsWithoutARequest) {
    // Puts the merged record in the table first. The count is taken after this request, so only
    // what the model might ask for itself would change it.
    ASSERT_TRUE(syncCategory(0));
    const int before = requestCount("user/collection/list");
    FMFavouritesListModel model;
    model.setMergedRecord(FDBServer::readCollect("m"));
    EXPECT_EQ(shownIds(model), (QStringList{"s1", "s2"}));
    EXPECT_EQ(model.index(0).data(FMRowModel::RowKindRole).toString(), "FMCollectVoiceCell");
    // A request sent late would be missed without this wait.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(requestCount("user/collection/list"), before);
}

TEST_F(FavouritesList, AFinishedTransferRedrawsItsOneRow) {
    FMFavouritesListModel model;
    model.setCategory(FMFavouriteCategory::withType(0));
    load(model);
    // Both spies start after the load, so the signals of filling the list are not counted.
    QSignalSpy changedRows(&model, &FMRowModel::recordChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // The transfer stored the file's local copy; the write says so.
    auto file = FDBServer::readCollect("f3");
    file->fileName = "/home/me/favourites/3.pdf";
    file->fileSize = 2048;
    FDBServer::updateCollect(*file);
    const auto post = [](const QString& id) {
        FMChangeHub::postFavourite(id, id.isEmpty() ? FMFavouriteUpdate::Reloaded : FMFavouriteUpdate::Changed);
    };
    // Nothing has been posted by hand yet: the one signal comes from updateCollect itself and has
    // arrived by the time it returns.
    ASSERT_EQ(changedRows.size(), 1);
    EXPECT_EQ(changedRows.first().first().toString(), "f3");
    EXPECT_EQ(model.valueAt(model.rowOfKey("f3")).item.fileName, "/home/me/favourites/3.pdf");
    // An item of a merged record is found inside it, but only shown rows change.
    post(QStringLiteral("s1"));
    // Changes that name no shown row, or no row at all, change nothing.
    post(QStringLiteral("unknown"));
    // An empty id is posted as Reloaded, the others as Changed. Even so the model neither resets
    // nor announces a row.
    post(QString());
    EXPECT_EQ(changedRows.size(), 1);
    EXPECT_TRUE(resets.isEmpty());
    // The loaded items keep the old record until the next load.
    for (const auto& item : model.loadedItems()) {
        // The server's record had no file name, so the loaded item still has an empty one, while
        // the row checked above already shows the new path. The two are separate copies until the
        // next load.
        if (item->collectId == "f3") {
            EXPECT_EQ(item->fileName, "");
        }
    }
}
