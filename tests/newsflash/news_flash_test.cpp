// The news flash on the application's own composition against the test API
// server: the stored feed, the unread counter of "1300", the screen's paging,
// folding, button, copy and switches, and the cards' measures.
#include "http/HttpFixture.h"
#include "foundation/FMChanges.h"

#include "api/FMGetQuickMsgListAPI.h"
#include "api/TestFriendsService.h"
#include "api/TestNewsService.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "presentation/FMNewsFlash.h"
#include "storage/FDBModel.h"
#include "storage/FMQuickMsgModel.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "support/InterfaceLanguage.h"
#include "support/SignedInApp.h"
#include "support/ViewTeardown.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/newsflash/FMQuickMsgViewController.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>

using httptest::waitUntil;
using quibtest::CannedReply;

namespace {

// The time is given in seconds. The default 1800000000 comes back from setFromJSON as a createTime
// of 1800000000000, so a test that compares createTime has to think in milliseconds.
QVariantMap itemJson(const QString& id, const QString& title, qint64 created = 1800000000) {
    return quibtest::TestNewsService::item(id, title, "body of " + id, 1.239, 2, created).toVariantMap();
}

class NewsFlashTest : public quibtest::SignedInAppTest {
protected:
    // Both services are built on the base fixture's api, so SetUp creates them after startServers.
    // As members of the derived class they are destroyed before the base's own members.
    std::unique_ptr<quibtest::TestFriendsService> friends;
    std::unique_ptr<quibtest::TestNewsService> news;

    void SetUp() override {
        // A fatal failure inside a helper returns from that helper alone. The macro makes SetUp
        // stop as well, so later steps don't run against servers or an account that never came up.
        ASSERT_NO_FATAL_FAILURE(startServers());
        friends = std::make_unique<quibtest::TestFriendsService>(api, logins.get());
        news = std::make_unique<quibtest::TestNewsService>(api);
        // A refusal's alert is the main window's, as in the application, and
        // goes with it.
        hostMainWindow();
        launch("newsflash");
        const auto& a = addAccount(quibtest::uniqueUserId(700000000LL), "Me");
        ASSERT_NO_FATAL_FAILURE(fetchConfiguration());
        ASSERT_NO_FATAL_FAILURE(signIn(a));
        // The height cache is static and outlives a test. Clearing it here keeps heights measured
        // by one test from answering for cards with the same ids in the next.
        FMQuickMsgCell::clearCache();
    }

    // The conversation row "1300" with an unread count and its last message.
    void conversationRow(int unread, const QString& objectId = "last-77", double time = 1700000000) {
        // The objectId of lastMessage matters beyond this row: the feed request sends it as its
        // id, which the paging test checks with "last-77". The time is in seconds, unlike an
        // item's createTime.
        auto row = std::make_shared<FMUserModel>();
        row->userId = "1300";
        row->setUserNickname("快讯");
        row->unReadMsgs = unread;
        row->lastMessage = {{"objectId", objectId}, {"type", 1}};
        row->setTimeSend(time);
        ASSERT_TRUE(row->FDB_write());
    }
    std::shared_ptr<FMUserModel> storedRow() const { return FDBModel::FDB_read<FMUserModel>(QStringLiteral("1300")); }

    static QStringList ids(const FMNewsFlashModel& m) {
        QStringList out;
        for (const auto& r : m.rows()) out << r.item.msgId;
        return out;
    }
};

} // namespace

TEST_F(NewsFlashTest, TheFeedIsStoredInOrderOnceByIdAndReadBackFolded) {
    QList<std::shared_ptr<FMQuickMsgModel>> items;
    // Five inputs leave three stored items. The second "a" keeps the first one's place but brings
    // the title "again", the item with no id is dropped, and the number 12345 becomes the string
    // id "12345".
    for (const QVariantMap& json : {itemJson("a", "first"), itemJson("b", "second"), itemJson("a", "again"),
                                    QVariantMap{{"title", "no id"}}, QVariantMap{{"id", 12345}, {"title", "numeric"}}}) {
        auto item = std::make_shared<FMQuickMsgModel>();
        item->setFromJSON(json);
        // Saved unfolded on purpose: reading the items back as folded then shows that the fold
        // state is not carried through the store.
        item->isFoldContent = false;
        items << item;
    }
    EXPECT_EQ(items[0]->currencyName, "BTC");
    EXPECT_DOUBLE_EQ(items[0]->currencyPrice, 1.239);
    EXPECT_DOUBLE_EQ(items[0]->currencyChange, 2);
    EXPECT_EQ(items[0]->createTime, 1800000000000LL);
    ASSERT_TRUE(FMQuickMsgStore::saveQuickMsgList(items));
    const auto back = FMQuickMsgStore::fetchQuickMsgList();
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0]->msgId, "a");
    EXPECT_EQ(back[0]->title, "again") << "first place, later values";
    EXPECT_EQ(back[1]->msgId, "b");
    EXPECT_EQ(back[2]->msgId, "12345");
    for (const auto& item : back) EXPECT_TRUE(item->isFoldContent);
    EXPECT_DOUBLE_EQ(back[0]->currencyPrice, 1.239);
    EXPECT_EQ(back[0]->createTime, 1800000000000LL);

    // A first page of 20 from the server replaces it, in the reply's order.
    news->seed(25);
    auto page = std::make_shared<FMGetQuickMsgListAPI>();
    bool done = false;
    // A refused reply leaves done false, so the wait below runs out and fails the test. The lambda
    // captures a local by reference, and the wait keeps that local alive until the reply is in.
    page->completion = [&](const FMAPIResult& r) { done = r.isSuccess(); };
    page->request()();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    const auto stored = FMQuickMsgStore::fetchQuickMsgList();
    // Of the 25 seeded items one page of 20 is kept, and the earlier "a", "b" and "12345" are
    // gone: the page replaces the stored feed rather than joining it.
    ASSERT_EQ(stored.size(), 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(stored[i]->msgId, news->items[i].value("id").toString());
    EXPECT_EQ(news->idsAsked, QStringList{""}) << "no id: left out";
    // A later page is never stored.
    auto second = std::make_shared<FMGetQuickMsgListAPI>();
    second->pageIndex = 1;
    done = false;
    second->completion = [&](const FMAPIResult& r) { done = r.isSuccess(); };
    second->request()();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Page 1 holds the five items left over from 25. Had it been stored over the first page, the
    // feed would now begin with a different id.
    EXPECT_EQ(FMQuickMsgStore::fetchQuickMsgList().first()->msgId, stored.first()->msgId);
}

TEST_F(NewsFlashTest, TheCounterClampsAndRecountsOnlyForTheNewsFlash) {
    FMQuickMsgManager counter;
    QSignalSpy texts(&counter, &FMQuickMsgManager::unreadQuickMsgCountText);
    struct Case { qint64 n; qint64 count; QString text; };
    // The count is held within 0 to 99 and zero is published as an empty text, not "0". So 150
    // gives 99 and "99", while -4 gives 0 and "".
    for (const Case& c : {Case{150, 99, "99"}, Case{100, 99, "99"}, Case{99, 99, "99"}, Case{3, 3, "3"},
                          Case{0, 0, ""}, Case{-4, 0, ""}}) {
        counter.setUnreadQuickMsgCount(c.n);
        EXPECT_EQ(counter.unreadQuickMsgCount(), c.count) << c.n;
        // takeLast removes the signal it reads. The cases 100 and 99 leave the count at 99 as it
        // was, yet each still needs a signal of its own to be read here.
        EXPECT_EQ(texts.takeLast().first().toString(), c.text) << c.n;
    }
    // The stored count lies above the cap, and the counter itself stands at 0 after the last case.
    // A text of "99" further down therefore proves that the row was read again and then clamped.
    conversationRow(150);
    auto post = [](const QString& from) {
        auto msg = std::make_shared<JXMessageObject>();
        msg->setFromUserId(from);
        // An empty sender stands for an update that carries no message: the payload is then an
        // invalid QVariant, which the counter has to pass over without publishing.
        FMChangeHub::postMessage(msg->key(), FMMessageUpdate::New,
                                 from.isEmpty() ? QVariant() : QVariant::fromValue(msg));
    };
    texts.clear();
    post("10000");
    post("");
    EXPECT_EQ(texts.size(), 0) << "another sender or no message: nothing";
    post("1300");
    post("1300");
    ASSERT_EQ(texts.size(), 2) << "published even when unchanged";
    EXPECT_EQ(texts.last().first().toString(), "99");
    counter.cleanUnReadCount();
    EXPECT_EQ(storedRow()->unReadMsgs, 0);
    EXPECT_EQ(texts.last().first().toString(), "");
}

TEST_F(NewsFlashTest, TheScreenPagesFoldsAndClearsTheCountOnce) {
    // A stored feed shows at once, before any reply.
    QList<std::shared_ptr<FMQuickMsgModel>> stored;
    for (const char* id : {"s1", "s2"}) {
        auto item = std::make_shared<FMQuickMsgModel>();
        item->setFromJSON(itemJson(id, id));
        stored << item;
    }
    ASSERT_TRUE(FMQuickMsgStore::saveQuickMsgList(stored));
    conversationRow(5, "last-77");
    news->seed(45, 1800000000);
    news->items[0]["id"] = "s2"; // the server's newest is a card already shown

    FMQuickMsgManager counter;
    // The model holds the counter's address, so the counter is declared first; locals are
    // destroyed in reverse order, and the model goes before what it points to.
    FMNewsFlashModel model(&counter);
    model.requestDataSource();
    // No event loop has run since the request was made, so these rows can only have come from the
    // store and not from the server's reply.
    EXPECT_EQ(ids(model), QStringList({"s1", "s2"}));
    EXPECT_EQ(storedRow()->unReadMsgs, 0) << "cleared on display";
    // This has to come before idle(), while the stored rows are still shown. In them s2 is row 1;
    // in the server's page it is row 0. A fold kept by row number would end up on the wrong card.
    model.toggleFold(1); // s2 unfolded by the user
    ASSERT_TRUE(idle());
    ASSERT_EQ(model.rowCount(), 20) << "page 0 replaces";
    EXPECT_EQ(model.rows()[0].item.msgId, "s2");
    EXPECT_FALSE(model.rows()[0].item.isFoldContent) << "the fold survives by msgId";
    EXPECT_TRUE(model.rows()[1].item.isFoldContent);
    EXPECT_EQ(news->idsAsked.last(), "last-77");
    // The row keeps the newest title and its time in seconds; the count stays 0.
    auto row = storedRow();
    EXPECT_EQ(row->content, news->items[0].value("title").toString());
    EXPECT_DOUBLE_EQ(row->timeSend(), 1800000000.0);
    EXPECT_EQ(row->unReadMsgs, 0);

    // Bottom scrolls: pages 1 and 2 append; past the end nothing changes and
    // the index stays on the last page that brought items.
    model.footerRefresh();
    ASSERT_TRUE(idle());
    EXPECT_EQ(model.rowCount(), 40);
    EXPECT_EQ(model.page(), 1);
    model.footerRefresh();
    ASSERT_TRUE(idle());
    EXPECT_EQ(model.rowCount(), 45);
    // Each of these rounds asks for index 3 again. An empty page leaves page() at 2, and the next
    // request is for page() + 1, so the index doesn't run on to 4 and 5.
    for (int i = 0; i < 3; ++i) {
        model.footerRefresh();
        ASSERT_TRUE(idle());
    }
    EXPECT_EQ(model.rowCount(), 45);
    EXPECT_EQ(model.page(), 2);
    EXPECT_EQ(api.lastRequest("news/express/list")->param("pageIndex"), "3");
    // A failed page neither.
    api.queueReply("news/express/list", CannedReply::error(1010101, "busy"));
    model.footerRefresh();
    ASSERT_TRUE(idle());
    EXPECT_EQ(model.page(), 2);

    // The count's button: shown from 1, the title filled in; a click refreshes page 0.
    struct Case { QString text; bool shown; };
    for (const Case& c : {Case{"3", true}, Case{"99", true}, Case{"0", false}, Case{"", false}}) {
        // An empty text converts to 0, so the last two cases set the same count; both must hide
        // the button.
        counter.setUnreadQuickMsgCount(c.text.toInt());
        EXPECT_EQ(model.newMsgButtonShown(), c.shown) << c.text.toStdString();
        if (c.shown) EXPECT_EQ(model.newMsgButtonTitle(), c.text + "条新快讯");
    }
    counter.setUnreadQuickMsgCount(3);
    model.headerRefresh();
    ASSERT_TRUE(idle());
    // The 45 collected rows shrink back to the 20 of page 0, and the index starts over with them.
    // The refresh also clears the count of 3, which takes the button away.
    EXPECT_EQ(model.rowCount(), 20);
    EXPECT_EQ(model.page(), 0);
    EXPECT_FALSE(model.newMsgButtonShown());
}

TEST_F(NewsFlashTest, CopyGivesTheDateContentShareLineAndAddress) {
    FMQuickMsgModel item;
    item.content = "abc";
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4));
    // The same moment is given once in seconds and once in milliseconds, and both must print
    // alike. The date is built in local time, so the expected text holds in whatever time zone the
    // test runs.
    for (const qint64 created : {at.toSecsSinceEpoch(), at.toMSecsSinceEpoch()}) {
        item.createTime = created;
        EXPECT_EQ(FMNewsFlashModel::copyText(item, "https://quib.example/d"),
                  "01月02日 03:04\n\nabc\n\n分享自：奎布-一款专为链圈人士设计的社交生态APP\n下载地址:https://quib.example/d");
        EXPECT_EQ(FMNewsFlashModel::timeText(item), "01-02 03:04");
    }
}

TEST_F(NewsFlashTest, SwitchesSendTheirTypeAndSpringBackWhenRefused) {
    conversationRow(0);
    FMNewsFlashModel model(nullptr);
    struct Case { bool pin; bool on; bool refused; QString type; bool pinned; bool muted; };
    // The cases build on one another, since one model goes through them all. Pinning succeeds,
    // muting is refused and then accepted, unpinning is refused and then accepted. Each row's last
    // two values are the state after that step, so reordering the rows breaks them.
    for (const Case& c : {Case{true, true, false, "2", true, false}, Case{false, true, true, "0", true, false},
                          Case{false, true, false, "0", true, true}, Case{true, false, true, "2", true, true},
                          Case{true, false, false, "2", false, true}}) {
        if (c.refused) api.queueReply("friends/update/OfflineNoPushMsg", CannedReply::error(1040305, "refused"));
        // Signals still queued from the previous case are delivered before the spy exists, so they
        // can't be mistaken for this case's outcome.
        QCoreApplication::processEvents();
        const qsizetype before = api.requestsFor("friends/update/OfflineNoPushMsg").size();
        QSignalSpy back(&model, &FMNewsFlashModel::switchesChanged);
        c.pin ? model.setPinned(c.on) : model.setMuted(c.on);
        // idle() alone could already hold before the request has gone out, and the signal alone
        // says nothing of the request. The three conditions together mean sent, announced and
        // finished.
        ASSERT_TRUE(waitUntil([&] {
            return api.requestsFor("friends/update/OfflineNoPushMsg").size() > before && back.size() > 0 && idle();
        }));
        QCoreApplication::processEvents(); // the spring-back after the outcome
        const auto sent = api.lastRequest("friends/update/OfflineNoPushMsg");
        EXPECT_EQ(sent->param("type"), c.type);
        EXPECT_EQ(sent->param("toUserId"), "1300");
        EXPECT_EQ(sent->param("offlineNoPushMsg"), c.on ? "1" : "0");
        EXPECT_EQ(model.isPinned(), c.pinned);
        EXPECT_EQ(model.isMuted(), c.muted);
    }
}

TEST(NewsFlashCard, TextsAndHeights) {
    struct Price { double v; const char* text; };
    // Prices are cut down to two decimals, not rounded: 1.239 gives 1.23, and -1.239 goes down to
    // -1.24. The cut must work on the decimal value: 4.35 * 100 is 434.99999999999994 in binary,
    // and a bare floor of that would print 4.34. 1e-7 guards against an exponent in the text.
    for (const Price& p : {Price{1.239, "1.23"}, Price{2, "2.00"}, Price{2.3, "2.30"}, Price{0.999, "0.99"},
                           Price{0, "0.00"}, Price{1.23999999, "1.23"}, Price{0.1 + 0.2, "0.30"},
                           Price{4.35, "4.35"}, Price{123456.789, "123456.78"}, Price{1e-7, "0.00"},
                           Price{-1.239, "-1.24"}})
        EXPECT_EQ(FMNewsFlashModel::priceText(p.v), p.text) << p.v;
    struct Change { double v; const char* text; };
    // Zero counts as a rise and takes the plus sign; a negative change brings its own minus.
    for (const Change& c : {Change{0, "+0.00%"}, Change{-0.5, "-0.50%"}, Change{1.5, "+1.50%"}})
        EXPECT_EQ(FMNewsFlashModel::changeText(c.v), c.text) << c.v;

    FMQuickMsgModel item;
    item.msgId = "h1";
    item.title = QString("headline ").repeated(40);
    item.content = QStringList(10, "a line of the body").join('\n');
    // Five pixels lie between lines and none after the last, so n lines have n - 1 gaps: three
    // lines make three line spacings plus 10.
    const auto lines = [](const QFont& f, int n) { return n * QFontMetricsF(f).lineSpacing() + (n - 1) * 5; };
    const int folded = FMQuickMsgCell::measure(item);
    // Title and body are rounded up separately, before the fixed 131 is added; rounding their sum
    // could come out a pixel lower. The step through float drops tiny double errors: 40.0000000001
    // becomes 40 and is not pushed up to 41.
    EXPECT_EQ(folded, int(std::ceil(float(lines(FMQuickMsgCell::titleFont(), 2)))) +
                          int(std::ceil(float(lines(FMQuickMsgCell::bodyFont(), 3)))) + 131);
    item.isFoldContent = false;
    // Unfolding frees the body, from 3 lines to all 10, but the title stays capped at two.
    EXPECT_EQ(FMQuickMsgCell::measure(item), int(std::ceil(float(lines(FMQuickMsgCell::titleFont(), 2)))) +
                                                    int(std::ceil(float(lines(FMQuickMsgCell::bodyFont(), 10)))) +
                                                    131);
    // Cached per (msgId, fold, width).
    FMQuickMsgCell::clearCache();
    item.isFoldContent = true;
    EXPECT_EQ(FMQuickMsgCell::cachedHeight(item, 500), folded);
    item.isFoldContent = false;
    EXPECT_GT(FMQuickMsgCell::cachedHeight(item, 500), folded);
}

// The screen with folded and unfolded cards, their coin icons and the
// new-items button, in Chinese and in English, drawn into
// QUIB_SCREENSHOT_DIR when that is set.
TEST_F(NewsFlashTest, TheScreenIsDrawnWithFoldedAndUnfoldedCards) {
    conversationRow(0);
    news->seed(6, QDateTime(QDate(2026, 12, 14), QTime(20, 30)).toSecsSinceEpoch());
    for (const QString language : {"zh", "en"}) {
        SCOPED_TRACE(language.toStdString());
        quibtest::InterfaceLanguage chosen(language);
        FMQuickMsgCell::clearCache();
        FMQuickMsgManager counter;
        auto screen = std::make_unique<FMQuickMsgViewController>(&counter);
        QWidget* view = screen->view();
        view->resize(600, 760);
        view->show();
        screen->viewDidAppear();
        ASSERT_TRUE(idle());
        ASSERT_EQ(screen->model()->rowCount(), 6);
        // The long second card unfolded by a click inside it; a click beside the card does nothing.
        FMListView* list = screen->tableView();
        const QRect second = list->visualRect(screen->model()->index(1));
        const int foldedHeight = second.height();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(second.left() + 5, second.center().y()));
        EXPECT_TRUE(screen->model()->valueAt(1).item.isFoldContent);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCoreApplication::processEvents();
        EXPECT_FALSE(screen->model()->valueAt(1).item.isFoldContent);
        EXPECT_GT(list->visualRect(screen->model()->index(1)).height(), foldedHeight);
        counter.setUnreadQuickMsgCount(3);
        QCoreApplication::processEvents();
        EXPECT_TRUE(screen->newMsgButton()->isVisible());
        EXPECT_EQ(screen->newMsgButton()->text(), FMKit::localized("%@条新快讯").replace("%@", "3"));
        // One item has a wording of its own in English, which the "%@" text used for 3 can't give.
        // In Chinese both follow the same pattern.
        counter.setUnreadQuickMsgCount(1);
        QCoreApplication::processEvents();
        EXPECT_EQ(screen->newMsgButton()->text(), language == "en" ? QStringLiteral("1 new flash") : QStringLiteral("1条新快讯"));
        counter.setUnreadQuickMsgCount(3);
        QCoreApplication::processEvents();
        // The coin icons come from their addresses: each card's icon spot takes
        // the served picture's colours, not one painted disc.
        const QRect first = list->visualRect(screen->model()->index(0));
        ASSERT_TRUE(waitUntil([&] {
            const QImage shot = list->viewport()->grab().toImage();
            const QRect card = FMQuickMsgCell::cardRect(first, screen->model()->valueAt(0).item);
            const QPoint icon(card.left() + 15 + 8 + 9, card.bottom() - 15 - 18);
            // The grabbed image is in device pixels while the point is in widget coordinates. On a
            // display with ratio 2 the point (32, 40) lies at pixel (64, 80).
            const QColor c(shot.pixel(icon * shot.devicePixelRatio()));
            // The spot may show either of these two flat colours before the picture has arrived,
            // so the wait goes on until the pixel is neither.
            return c != QColor(242, 242, 242) && c != QColor(247, 147, 26);
        }, 10000));
        ASSERT_TRUE(quibtest::waitSettled());
        const QImage shot = view->grab().toImage();
        const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            // Chinese gets the plain name news-flash.png and English news-flash-en.png, so the
            // second round doesn't overwrite the first one's pictures.
            const QString suffix = language == "zh" ? QString() : "-" + language;
            EXPECT_TRUE(shot.save(QDir(dir).filePath("news-flash" + suffix + ".png")));
            screen->settingButtonClickEvent();
            QCoreApplication::processEvents();
            EXPECT_TRUE(view->grab().toImage().save(QDir(dir).filePath("news-flash-settings" + suffix + ".png")));
        }
    }
}

// Presses anywhere outside the settings panel close it, not only those in
// the list; the bar's button toggles it.
TEST_F(NewsFlashTest, ThePanelClosesOnAPressAnywhereOutsideIt) {
    conversationRow(0);
    news->seed(3, 1800000000);
    FMQuickMsgManager counter;
    QPointer<FMQuickMsgViewController> screen = new FMQuickMsgViewController(&counter);
    auto* stack = new FMNavigationController(screen);
    // Deleting the stack deletes the screen too, so the stack alone is owned here. It is declared
    // after the counter the screen points to, and so goes first.
    std::unique_ptr<FMNavigationController> owner(stack);
    stack->setSession(session);
    stack->view()->resize(600, 760);
    stack->view()->show();
    screen->viewDidAppear();
    ASSERT_TRUE(idle());
    QWidget* toggle = stack->navigationBar()->rightButton();
    ASSERT_TRUE(toggle && toggle->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(screen->settingAlert()->isVisible());
    // A press inside the panel keeps it.
    QTest::mouseClick(screen->settingAlert(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(screen->settingAlert()->isVisible());
    // A press on the bar (outside the list) closes it.
    QTest::mouseClick(stack->navigationBar(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(screen->settingAlert()->isVisible());
    // The button opens and closes it again.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(screen->settingAlert()->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The button lies outside the panel, so its press could also count as an outside press. If
    // that closed the panel and the click then toggled it, the panel would be open again here.
    EXPECT_FALSE(screen->settingAlert()->isVisible());
    // Escape closes it as well.
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(screen->settingAlert()->isVisible());
    // The key goes to the list and not to the panel, so Escape has to work while the panel itself
    // lacks the focus.
    QTest::keyClick(screen->tableView(), Qt::Key_Escape);
    EXPECT_FALSE(screen->settingAlert()->isVisible());
}

// The stack deletes its views before the screen it holds: the screen's filter
// hears the list's viewport and the area under it go and leaves them be.
TEST_F(NewsFlashTest, ClosingTheStackWithTheListFocusedTakesTheScreenAndItsViews) {
    conversationRow(0);
    news->seed(3, 1800000000);
    FMQuickMsgManager counter;
    QPointer<FMQuickMsgViewController> screen = new FMQuickMsgViewController(&counter);
    // No unique_ptr owns the stack here, because deleteFocusedOn takes it down below and a second
    // owner would delete it twice.
    auto* stack = new FMNavigationController(screen);
    stack->setSession(session);
    stack->view()->resize(600, 760);
    stack->view()->show();
    screen->viewDidAppear();
    ASSERT_TRUE(idle());
    ASSERT_EQ(screen->model()->rowCount(), 3);
    // A QPointer turns null when its object is destroyed, so this one and screen can be asked
    // after the deletion whether their objects are really gone.
    QPointer<QWidget> viewport = screen->tableView()->viewport();
    ASSERT_TRUE(quibtest::deleteFocusedOn(stack, screen->tableView()));
    EXPECT_TRUE(viewport.isNull());
    EXPECT_TRUE(screen.isNull());
}

// A second rest at the bottom before the first page's reply asks nothing:
// the page comes once.
TEST_F(NewsFlashTest, ABottomPageIsAskedOnceWhileItIsOut) {
    conversationRow(0);
    news->seed(45, 1800000000);
    FMQuickMsgManager counter;
    FMNewsFlashModel model(&counter);
    model.requestDataSource();
    ASSERT_TRUE(idle());
    ASSERT_EQ(model.rowCount(), 20);
    const auto before = api.requestsFor("news/express/list").size();
    model.footerRefresh();
    // No event runs between the two calls, so the second one surely comes while the first page's
    // reply is still out.
    model.footerRefresh();
    ASSERT_TRUE(idle());
    EXPECT_EQ(api.requestsFor("news/express/list").size(), before + 1);
    EXPECT_EQ(model.rowCount(), 40) << "not the same page twice";
    QStringList seen;
    for (const auto& r : model.rows()) seen << r.item.msgId;
    // removeDuplicates returns how many entries it took out; 0 means that no id occurs twice among
    // the 40 rows.
    EXPECT_EQ(seen.removeDuplicates(), 0);
    // Once answered, the next rest asks for the next page.
    model.footerRefresh();
    ASSERT_TRUE(idle());
    EXPECT_EQ(model.rowCount(), 45);
}

// An item that comes back with other texts is measured anew; English wraps
// between words.
TEST(NewsFlashCard, HeightsFollowTheTextsAndEnglishWrapsAtWords) {
    FMQuickMsgCell::clearCache();
    FMQuickMsgModel item;
    item.msgId = "same";
    item.title = "short";
    item.content = "one line";
    item.isFoldContent = false;
    const int first = FMQuickMsgCell::cachedHeight(item, 600);
    item.content = QStringList(6, "another line of the body").join('\n');
    // Id, fold and width are the same as before, so a cache keyed by those alone would hand back
    // the one-line height for six lines of text.
    EXPECT_GT(FMQuickMsgCell::cachedHeight(item, 600), first) << "the new text is measured";
    // Words that fit a line each time: a word is never cut at the edge.
    const QString words = QString("marketplace ").repeated(30).trimmed();
    QTextLayout layout(words);
    QTextOption option;
    // This mode breaks between words and splits a word only when it is wider than a whole line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(FMQuickMsgCell::bodyFont());
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the next createLine, as it decides how much text this
        // line takes. The loop ends when the text is used up and createLine returns an invalid
        // line.
        line.setLineWidth(FMQuickMsgCell::kTextWidth);
        ++lines;
    }
    layout.endLayout();
    const qreal wordWrapped = lines * QFontMetricsF(FMQuickMsgCell::bodyFont()).lineSpacing() + (lines - 1) * 5;
    // With 0 as the last argument the height covers all the lines, without a cap, and is compared
    // before any rounding to whole pixels.
    EXPECT_DOUBLE_EQ(FMQuickMsgCell::textHeight(words, FMQuickMsgCell::bodyFont(), 0), wordWrapped);
}
