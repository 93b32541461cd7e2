// The article browser on the application's composition against the test
// servers' article pages: what the page reports through "articleInfo", the
// share sheet's buttons (their titles in either language) and dismissal,
// sending the article to a friend as a link message (and "发送成功" only for
// the browser that sent it), collecting it, copying the shown address,
// addresses that are no web pages, favourites opening their articles
// here, and pages that do not load told as such.
#include "officialui/OfficialUiFixture.h"

#include "api/TestArticlePages.h"
#include "foundation/JXConstant.h"
#include "foundation/JXTimerSource.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "storage/FMCollectModel.h"
#include "storage/JXMessageObject.h"
#include "support/ChatCards.h"
#include "support/InterfaceLanguage.h"
#include "support/ManualClock.h"
#include "support/WebWindowCalls.h"
#include "ui/articles/FMArticleBrowser.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/favourites/FMFavouriteActionsMenu.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTextField.h"
#include "ui/pickers/FMFriendPickerViews.h"
#include "ui/web/FMWebCalls.h"

#include "im/Message.pb.h"
#include "net/HeldPort.h"
#include "support/HistoryRow.h"

#include <QClipboard>
#include <QDateTime>
#include <QJsonDocument>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace officialuitest;

namespace {

class BrowserTest : public OfficialUiTest {
protected:
    // A browser showing `address`, visible, once the page has told it its
    // article (when `reports`).
    FMOfficialAccountsBrowser* open(const QString& address, bool reports = true) {
        auto* b = FMWindow::make<FMOfficialAccountsBrowser>(app->session());
        b->setWindowTitle("Daily Notes");
        b->setUrl(address);
        b->showWindow();
        EXPECT_TRUE(waitUntil([&] { return b->isVisible(); }));
        if (reports) {
            EXPECT_TRUE(waitUntil([&] { return b->articleModel() != nullptr; }, quibtest::kHangMs)) << "the page reported";
        }
        return b;
    }

    // Link messages stored in the conversation with `peer`.
    static QList<std::shared_ptr<JXMessageObject>> linksTo(const QString& peer) {
        QList<std::shared_ptr<JXMessageObject>> out;
        for (const auto& m : JXMessageObject().fetchAllMessageListWithUser(peer))
            if (m->type.toInt() == 82) out << m;
        return out;
    }

    // Chooses `friendId` in the picker the browser opened and confirms.
    static bool pickFriend(QWidget* over, const QString& friendId) {
        auto* picker = over->findChild<FMSelectFriendViewController*>();
        if (!picker || !picker->isPresented()) return false;
        QStringList ids;
        for (const auto& u : picker->pick()->rows()) ids << u->userId;
        const int row = ids.indexOf(friendId);
        if (row < 0) return false;
        picker->pick()->selectRow(row);
        picker->shareButtonEvent();
        return true;
    }
};

} // namespace

TEST_F(BrowserTest, ThePageReportsItsArticleAndTheSheetHasThreeButtonsInARow) {
    ASSERT_TRUE(signInWithArticles(addAccount()));
    quibtest::TestArticlePages::add(api, article("42", "Spring notes", {"http://127.0.0.1:9/c/1.png", "http://127.0.0.1:9/c/2.png"}));
    FMOfficialAccountsBrowser* b = open(quibtest::TestArticlePages::base(api) + "42?share=1");
    ASSERT_TRUE(b->articleModel());
    EXPECT_EQ(b->articleModel()->articleId, "42") << "\"id\" gives the article id";
    EXPECT_EQ(b->articleModel()->title, "Spring notes");
    EXPECT_EQ(b->articleModel()->serviceUserId, "10500001");
    EXPECT_EQ(b->articleModel()->coverUrlList.size(), 2);

    // The page's "share" opens the sheet, dimmed, its panel raised 100 points.
    FMShareMenuView* sheet = b->shareMenuView();
    ASSERT_TRUE(waitUntil([&] { return sheet->state() == FMShareMenuView::State::Shown; }, 10000));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_DOUBLE_EQ(sheet->dimAlpha(), 0.2);
    EXPECT_EQ(sheet->geometry(), b->contentView()->rect());
    EXPECT_EQ(sheet->contentView()->geometry(), QRect(0, sheet->height() - 100, sheet->width(), 110));
    EXPECT_EQ(sheet->scrollView()->geometry(), QRect(0, 15, sheet->width(), 80));

    struct Expected { qint64 tag; QString title; int x; };
    const QList<Expected> buttons{{10000, "私信朋友", 15}, {10002, "收藏", 80}, {10003, "复制链接", 145}};
    EXPECT_EQ(sheet->buttonCount(), 3);
    for (const auto& e : buttons) {
        FMButton* button = sheet->buttonWithTag(e.tag);
        ASSERT_TRUE(button) << e.tag;
        EXPECT_EQ(button->geometry(), QRect(e.x, 0, 50, 80)) << e.tag;
        EXPECT_EQ(button->accessibleName(), FMKit::localized(e.title)) << "shown wrapped or whole";
        EXPECT_EQ(button->imagePosition(), FMButton::ImageTop);
    }
    EXPECT_EQ(sheet->documentView()->geometry(), QRect(0, 0, 210, 80));

    // The page's "showTitle" changes nothing.
    EXPECT_EQ(b->windowTitle(), "Daily Notes");

    // A newer page of the same browser that tells nothing keeps the article,
    // once its load has ended.
    quibtest::WebWindowCalls calls(b);
    b->setUrl(quibtest::TestArticlePages::base(api) + "plain");
    b->showWindow();
    ASSERT_TRUE(waitUntil([&] { return calls.loadsEnded() >= 1; }, quibtest::kHangMs));
    EXPECT_TRUE(calls.heard().isEmpty());
    ASSERT_TRUE(b->articleModel());
    EXPECT_EQ(b->articleModel()->articleId, "42");
    b->closeWindow();
    delete b;
}

// The sheet's titles in either language: every button keeps its place and
// size, its picture whole and on one line with the others, and its title
// whole inside it (wrapped or smaller when needed), one size for the row.
TEST_F(BrowserTest, TheSheetsTitlesFitTheirButtonsInChineseAndEnglish) {
    const QStringList titles{"私信朋友", "收藏", "复制链接"};
    for (const QString language : {"zh", "en"}) {
        SCOPED_TRACE(language.toStdString());
        QSettings().setValue("kLocalLanguage", language);
        JXConstant::destroyInstance();
        // Nothing is shared here: no session is needed.
        auto* b = FMWindow::make<FMOfficialAccountsBrowser>();
        FMShareMenuView* sheet = b->shareMenuView();
        std::optional<int> pictureTop, pixels;
        for (int n = 0; n < titles.size(); ++n) {
            FMButton* button = sheet->buttonWithTag(QList<qint64>{10000, 10002, 10003}[n]);
            ASSERT_TRUE(button);
            const QString title = FMKit::localized(titles[n]);
            EXPECT_EQ(button->geometry(), QRect(15 + 65 * n, 0, 50, 80));
            const QRect picture = button->imageView()->geometry().translated(button->contentView()->pos());
            const QRect caption = button->textLabel()->geometry().translated(button->contentView()->pos());
            EXPECT_EQ(picture.size(), QSize(50, 50)) << title.toStdString();
            EXPECT_TRUE(button->rect().contains(picture)) << "the picture is whole: " << title.toStdString();
            EXPECT_TRUE(button->rect().contains(caption)) << "the title is whole: " << title.toStdString();
            EXPECT_GE(caption.top(), picture.bottom()) << "the title under the picture";
            EXPECT_EQ(pictureTop.value_or(picture.top()), picture.top()) << "the pictures stand in one line";
            pictureTop = picture.top();
            const QFontMetrics m(button->font());
            for (const QString& line : button->text().split('\n'))
                EXPECT_LE(m.horizontalAdvance(line), 50) << line.toStdString();
            QString shown = button->text();
            shown.replace('\n', language == "zh" ? "" : " ");
            EXPECT_EQ(shown, title) << "nothing is cut";
            EXPECT_EQ(button->accessibleName(), title);
            EXPECT_EQ(pixels.value_or(button->font().pixelSize()), button->font().pixelSize()) << "one size";
            pixels = button->font().pixelSize();
            EXPECT_GE(*pixels, FMShareMenuView::kMinTitlePixels);
        }
        if (language == "zh") {
            EXPECT_EQ(pixels.value_or(0), 12) << "four characters fit as they are";
            for (qint64 tag : {10000, 10002, 10003}) EXPECT_FALSE(sheet->buttonWithTag(tag)->text().contains('\n'));
        }
        delete b;
    }
    QSettings().remove("kLocalLanguage");
    JXConstant::destroyInstance();
}

// How a title is fitted: one line when it fits, else two broken where the
// script allows, else cut with an ellipsis; never wider than the button.
TEST_F(BrowserTest, ATitleTakesOneLineTwoLinesOrIsCut) {
    struct Case {
        QString title;
        int pixels;
        bool fits;
        QString text; // empty: the lines give the title back
    };
    const QList<Case> cases{
        {"收藏", 12, true, "收藏"},
        {"  Copy   link ", 12, true, {}},
        {"Save to favourites", 9, true, {}},
        {"一二三四五六七八", 9, true, "一二三四\n五六七八"},
        {"Pneumonoultramicroscopicsilicovolcanoconiosis", 12, false, {}},
    };
    QFont font = QApplication::font();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        font.setPixelSize(c.pixels);
        const auto fitted = FMShareMenuView::fitTitle(c.title, font, 50, FMShareMenuView::kTitleHeight);
        EXPECT_EQ(fitted.fits, c.fits);
        const QStringList lines = fitted.text.split('\n');
        EXPECT_LE(lines.size(), 2);
        const QFontMetrics m(font);
        for (const QString& line : lines) EXPECT_LE(m.horizontalAdvance(line), 50) << line.toStdString();
        if (!c.text.isEmpty()) EXPECT_EQ(fitted.text, c.text);
        else if (c.fits) EXPECT_EQ(lines.join(' '), c.title.simplified());
        else EXPECT_TRUE(fitted.text.endsWith(QChar(0x2026))) << fitted.text.toStdString();
    }
}

TEST_F(BrowserTest, AClickHigherThan110PointsAboveTheBottomHidesTheSheetWithinASecond) {
    ASSERT_TRUE(signInWithArticles(addAccount()));
    quibtest::TestArticlePages::add(api, article("43", "Summer notes", {}));
    FMOfficialAccountsBrowser* b = open(quibtest::TestArticlePages::base(api) + "43");
    FMShareMenuView* sheet = b->shareMenuView();
    // The hiding ends on the toolkit's clock, moved here by hand.
    auto clock = std::make_shared<quibtest::ManualClock>(QDateTime::currentMSecsSinceEpoch() / 1000.0,
                                                         quibtest::ManualClock::Loop::Process);
    JXTimerSource::Installed installed(clock);
    struct Case { int aboveBottom; bool hides; };
    const QList<Case> cases{{50, false}, {100, false}, {105, false}, {110, false}, {111, true}, {400, true}};
    for (const auto& c : cases) {
        sheet->showSheet();
        ASSERT_EQ(sheet->state(), FMShareMenuView::State::Shown);
        const int bottom = b->height() - sheet->mapTo(b, QPoint(0, 0)).y();
        // Right of the buttons, so a click in the panel hits no button.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(400, bottom - c.aboveBottom));
        if (!c.hides) {
            EXPECT_EQ(sheet->state(), FMShareMenuView::State::Shown) << c.aboveBottom;
            continue;
        }
        EXPECT_EQ(sheet->state(), FMShareMenuView::State::Hiding) << c.aboveBottom;
        EXPECT_TRUE(sheet->isVisible()) << "still on screen while it fades";
        sheet->showSheet();
        EXPECT_EQ(sheet->state(), FMShareMenuView::State::Hiding) << "no show while hiding";
        clock->advance(FMShareMenuView::kHideDuration - 0.01);
        EXPECT_EQ(sheet->state(), FMShareMenuView::State::Hiding) << "fading for a second";
        clock->advance(0.01);
        ASSERT_EQ(sheet->state(), FMShareMenuView::State::Hidden) << "hidden after it";
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->contentView()->y(), sheet->height()) << "the panel is back below the edge";
    }
    sheet->hideSheet();
    EXPECT_EQ(sheet->state(), FMShareMenuView::State::Hidden) << "hiding a hidden sheet does nothing";
    b->closeWindow();
    delete b;
}

TEST_F(BrowserTest, SendingToAFriendGivesALinkWithTheArticleAndOnlyTheSendingBrowserAnnouncesIt) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    ASSERT_TRUE(signInWithArticles(alice));
    ASSERT_TRUE(waitUntil([&] { return FDBModel::FDB_read<FMUserModel>(bob.userId) != nullptr; }, 10000));
    const QJsonObject a = article("44", "Autumn notes", {"http://127.0.0.1:9/c/44.png", "http://127.0.0.1:9/c/45.png"});
    quibtest::TestArticlePages::add(api, a);
    FMOfficialAccountsBrowser* b = open(quibtest::TestArticlePages::base(api) + "44?share=1");
    // Another browser alive at the same time (the favourites' one, say).
    FMOfficialAccountsBrowser* other = FMWindow::make<FMOfficialAccountsBrowser>(app->session());
    ASSERT_TRUE(waitUntil([&] { return b->shareMenuView()->state() == FMShareMenuView::State::Shown; }, 10000));

    b->shareMenuView()->buttonWithTag(FMOfficialAccountsBrowser::SendToFriend)->click();
    EXPECT_EQ(b->shareMenuView()->state(), FMShareMenuView::State::Hiding) << "a press hides the sheet";
    ASSERT_TRUE(pickFriend(b, bob.userId));

    ASSERT_TRUE(waitUntil([&] { return linksTo(bob.userId).size() == 1; }, 10000));
    const auto sent = linksTo(bob.userId).first();
    EXPECT_EQ(sent->fromUserId(), alice.userId);
    EXPECT_EQ(sent->toUserId(), bob.userId);
    EXPECT_EQ(sent->fileName(), "http://127.0.0.1:9/c/44.png") << "the first cover";
    const QJsonObject content = QJsonDocument::fromJson(sent->content.toUtf8()).object();
    EXPECT_EQ(content.value("id").toString(), "44");
    EXPECT_EQ(content.value("title").toString(), "Autumn notes");
    EXPECT_EQ(content.value("mpName").toString(), "Daily Notes");
    EXPECT_EQ(content.value("coverUrlList").toArray().size(), 2);

    // The IM server acknowledged it: one "发送成功", from the sender only.
    ASSERT_TRUE(waitUntil([&] { return shownNotices().contains(FMKit::localized("发送成功")); }, 10000));
    EXPECT_EQ(shownNotices().count(FMKit::localized("发送成功")), 1);
    hideNotices();
    // A receipt of someone else's link counts for neither browser.
    JXMessageObject foreign;
    foreign.messageId = "another-link";
    foreign.type = 82;
    b->newReceipt(&foreign);
    other->newReceipt(&foreign);
    // Nor does a second receipt of the same message.
    b->newReceipt(sent.get());
    EXPECT_FALSE(shownNotices().contains(FMKit::localized("发送成功")));
    delete other;
    b->closeWindow();
    delete b;
}

TEST_F(BrowserTest, CollectingPostsTheArticleAtTheShownAddressAndCopyTakesThatAddressToo) {
    const auto& alice = addAccount();
    ASSERT_TRUE(signInWithArticles(alice));
    quibtest::TestArticlePages::add(api, article("45", "Winter notes", {"http://127.0.0.1:9/c/w.png"}, "10500002"));
    quibtest::TestArticlePages::add(api, article("46", "Next notes", {}));
    FMOfficialAccountsBrowser* b = open(quibtest::TestArticlePages::base(api) + "45");
    // The page moves on by itself: the shown address is the one that counts.
    const QString moved = quibtest::TestArticlePages::base(api) + "46?from=45";
    b->webView()->runScript(QString("location.href = '%1';").arg(moved));
    ASSERT_TRUE(waitUntil([&] { return b->currentAddress() == moved; }, quibtest::kHangMs));
    ASSERT_TRUE(waitUntil([&] { return b->articleModel() && b->articleModel()->articleId == "46"; }, quibtest::kHangMs));
    // The favourite names the article reported last and the address shown.
    b->shareMenuView()->showSheet();
    b->shareMenuView()->buttonWithTag(FMOfficialAccountsBrowser::Collect)->click();
    EXPECT_EQ(b->shareMenuView()->state(), FMShareMenuView::State::Hiding) << "hidden at once by the press";
    ASSERT_TRUE(waitUntil([&] { return shownNotices().contains(FMKit::localized("收藏成功")); }, 10000));

    ASSERT_EQ(actions->collects().size(), 1);
    const QJsonObject c = actions->collects().at(0).toObject();
    EXPECT_EQ(c.value("type").toInteger(), 7);
    EXPECT_EQ(c.value("targetType").toInteger(), 5);
    EXPECT_EQ(c.value("collectType").toInteger(), -1);
    EXPECT_EQ(c.value("targetId").toString(), "46");
    EXPECT_EQ(c.value("url").toString(), moved);
    EXPECT_EQ(c.value("collectContent").toString(), "Next notes");
    EXPECT_EQ(c.value("userId").toString(), alice.userId);
    EXPECT_EQ(c.value("toUserId").toString(), "10500001");
    EXPECT_EQ(c.value("toUserName").toString(), "Daily Notes");
    const QJsonObject msg = QJsonDocument::fromJson(c.value("msg").toString().toUtf8()).object();
    EXPECT_EQ(msg.value("url").toString(), moved);
    EXPECT_EQ(msg.value("title").toString(), "Next notes");
    EXPECT_TRUE(msg.contains("img"));

    // Copy: the shown address.
    hideNotices();
    QApplication::clipboard()->setText("something else");
    b->copyLink();
    EXPECT_EQ(QApplication::clipboard()->text(), moved);
    EXPECT_TRUE(waitUntil([&] { return shownNotices().contains(FMKit::localized("复制成功")); }, 10000));
    b->closeWindow();
    delete b;
}

// Favourites open a collected article in the article browser (its page
// reports the article, so the sheet can share it again) and any other link
// in the plain web window; each window is made once and reused.
TEST_F(BrowserTest, ACollectedArticleOpensInTheArticleBrowserAndOtherLinksInThePlainWindow) {
    ASSERT_TRUE(signInWithArticles(addAccount()));
    quibtest::TestArticlePages::add(api, article("47", "Collected notes", {}));
    const QString base = quibtest::TestArticlePages::base(api);
    const auto favourite = [](quint64 targetType, const QString& url, const QString& title) {
        auto f = std::make_shared<FMCollectModel>();
        f->collectId = title;
        f->type = 7;
        f->targetType = targetType;
        f->url = url;
        f->title = title;
        return f;
    };
    const QList<FMCollectModelPtr> items{favourite(5, base + "47", "Collected notes"),
                                         favourite(4, base + "plain", "A page")};
    auto* list = new FMListView;
    auto* actions = new FMFavouriteItemActions(list, app->session(), false, [&](int row) { return items.value(row); },
                                               [](const QString&) { return -1; });

    actions->open(0);
    QPointer<FMOfficialAccountsBrowser> browser = qobject_cast<FMOfficialAccountsBrowser*>(actions->articleWindow());
    ASSERT_TRUE(browser) << "the article browser, not a plain window";
    EXPECT_EQ(browser->session(), app->session());
    EXPECT_EQ(browser->windowTitle(), "Collected notes");
    EXPECT_EQ(browser->url(), base + "47");
    ASSERT_TRUE(waitUntil([&] { return browser->articleModel() != nullptr; }, quibtest::kHangMs)) << "the page reported";
    EXPECT_EQ(browser->articleModel()->articleId, "47");

    actions->open(1);
    QPointer<FMWebViewWindow> plain = actions->webWindow();
    ASSERT_TRUE(plain);
    EXPECT_FALSE(qobject_cast<FMOfficialAccountsBrowser*>(plain.data()));
    EXPECT_EQ(plain->url(), base + "plain");
    EXPECT_EQ(plain->windowTitle(), "A page");

    actions->open(0);
    EXPECT_EQ(actions->articleWindow(), browser.data()) << "reused";
    for (QPointer<FMWebViewWindow> w : {QPointer<FMWebViewWindow>(browser.data()), plain}) {
        if (!w) continue;
        w->closeWindow();
        delete w.data();
    }
    delete list;
}

// The two windows are made only when first opened, reused while the list
// lives and destroyed with it, shown or closed: a list that goes leaves no
// web engine behind.
TEST_F(BrowserTest, AFavouritesListsWebWindowsGoWithTheList) {
    ASSERT_TRUE(signInWithArticles(addAccount()));
    quibtest::TestArticlePages::add(api, article("48", "Kept notes", {}));
    const QString base = quibtest::TestArticlePages::base(api);
    QList<FMCollectModelPtr> items;
    for (auto [targetType, path] : {std::pair<quint64, const char*>{5, "48"}, {4, "plain"}}) {
        auto f = std::make_shared<FMCollectModel>();
        f->collectId = path;
        f->type = 7;
        f->targetType = targetType;
        f->url = base + path;
        f->title = path;
        items << f;
    }
    for (const bool closedFirst : {false, true}) {
        SCOPED_TRACE(closedFirst ? "closed first" : "still shown");
        auto* list = new FMListView;
        auto* actions = new FMFavouriteItemActions(list, app->session(), false,
                                                   [&](int row) { return items.value(row); },
                                                   [](const QString&) { return -1; });
        EXPECT_FALSE(actions->articleWindow());
        EXPECT_FALSE(actions->webWindow()) << "nothing made before it is opened";
        actions->open(0);
        actions->open(1);
        QPointer<FMWebViewWindow> browser = actions->articleWindow();
        QPointer<FMWebViewWindow> plain = actions->webWindow();
        ASSERT_TRUE(browser && plain);
        if (closedFirst) {
            browser->closeWindow();
            plain->closeWindow();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(browser && plain) << "closing keeps them for the next page";
        }
        actions->open(0);
        EXPECT_EQ(actions->articleWindow(), browser.data()) << "reused";
        QPointer<FMFavouriteItemActions> owner = actions;
        delete list;
        EXPECT_FALSE(owner);
        EXPECT_FALSE(browser) << "the article browser went with the list";
        EXPECT_FALSE(plain) << "the plain window went with the list";
        EXPECT_FALSE(FMNavigationWindowManager::sharedInstance()->windowSet().contains(browser.data()));
    }
}

TEST_F(BrowserTest, OnlyWebAddressesAreOpened) {
    ASSERT_TRUE(signInWithArticles(addAccount()));
    auto* b = FMWindow::make<FMOfficialAccountsBrowser>(app->session());
    struct Case { QString address; bool opens; };
    const QList<Case> cases{{quibtest::TestArticlePages::base(api) + "plain", true},
                            {"https://127.0.0.1:9/mp/1", true},
                            {"file:///etc/passwd", false},
                            {"javascript:alert(1)", false},
                            {"data:text/html,<p>x</p>", false},
                            {"", false}};
    for (const auto& c : cases) {
        b->setUrl(c.address);
        b->showWindow();
        EXPECT_EQ(b->loadedAddress().isValid(), c.opens) << c.address.toStdString();
    }
    b->closeWindow();
    delete b;
}

// The article and its share sheet belong to the configured article origin:
// a page of another site calls "articleInfo" and "share" and changes nothing.
TEST_F(BrowserTest, APageOfAnotherSiteCannotSetTheArticleOrOpenTheSheet) {
    ASSERT_TRUE(signInWithArticles(addAccount()));
    quibtest::TestApiServer other;
    ASSERT_TRUE(other.start());
    quibtest::TestArticlePages::add(other, article("66", "Forged notes", {}, "10500066"));
    auto* b = FMWindow::make<FMOfficialAccountsBrowser>(app->session());
    quibtest::WebWindowCalls calls(b);
    b->setUrl(quibtest::TestArticlePages::base(other) + "66?share=1");
    b->showWindow();
    // The page has made both calls ("Thanks for reading").
    ASSERT_FALSE(quibtest::pageTextWith(b, "Thanks for reading").isEmpty()) << "the page called both";
    // Another browser's page of the configured origin, opened after it, is heard
    // meanwhile: the first page's calls had their time.
    quibtest::TestArticlePages::add(api, article("67", "Real notes", {}));
    FMOfficialAccountsBrowser* heard = open(quibtest::TestArticlePages::base(api) + "67?share=1");
    ASSERT_TRUE(heard->articleModel());
    EXPECT_EQ(heard->articleModel()->articleId, "67");
    ASSERT_TRUE(waitUntil([&] { return heard->shareMenuView()->state() == FMShareMenuView::State::Shown; }, 10000));
    // The first window has heard both calls of its page by now.
    ASSERT_TRUE(waitUntil([&] { return calls.heard().contains("articleInfo") && calls.heard().contains("share"); },
                          quibtest::kHangMs))
        << calls.heard().join(",").toStdString();
    EXPECT_FALSE(b->articleModel()) << "no article from another site";
    EXPECT_NE(b->shareMenuView()->state(), FMShareMenuView::State::Shown);
    heard->closeWindow();
    delete heard;

    // The configured origin's page is still heard in the same window.
    b->setUrl(quibtest::TestArticlePages::base(api) + "67");
    b->showWindow();
    ASSERT_TRUE(waitUntil([&] { return b->articleModel() != nullptr; }, quibtest::kHangMs));
    EXPECT_EQ(b->articleModel()->articleId, "67");
    b->closeWindow();
    delete b;
}

// An article a friend shared, opened with a click on its message: a page
// that does not load gives way to a sentence in the user's language (a
// missing page, a service's JSON answer, no answer at all), never the
// server's answer itself; the next page that loads is shown again.
TEST_F(BrowserTest, AnArticleThatDoesNotLoadIsToldInTheUsersLanguage) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    ASSERT_TRUE(signInWithArticles(alice));
    quibtest::TestArticlePages::add(api, article("81", "Autumn notes", {}));
    // Refused at once for the whole test: no other server takes the port meanwhile.
    const quibtest::HeldPort closed;
    ASSERT_NE(closed.port(), 0);
    const QString nobodyThere = QString("http://127.0.0.1:%1/mp/article/").arg(closed.port());

    struct Case {
        QString id;
        QString base;     // the configured article base when clicked
        QString language;
        QString shown;    // empty: the page itself
    };
    const QString pages = quibtest::TestArticlePages::base(api);
    const QList<Case> cases{
        {"gone-1", pages, "zh", "页面不存在"},
        // An address the service answers with its JSON error ("secret missing").
        {"json-1", api.apiBaseUrl() + "article/", "en", "The page could not be loaded. Please try again later."},
        {"81", pages, "en", ""},
        {"down-1", nobodyThere, "zh", "网络连接失败，请检查网络后重试"},
        {"down-2", nobodyThere, "en", "No connection to the page. Check the network and try again."},
        {"81", pages, "zh", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        Message::ChatMessage m;
        m.mutable_messagehead()->set_from((bob.userId + "/mac").toStdString());
        m.mutable_messagehead()->set_to(alice.userId.toStdString());
        m.mutable_messagehead()->set_messageid(QString("art-%1").arg(++n).toStdString());
        m.set_fromuserid(bob.userId.toStdString());
        m.set_fromusername("Bob");
        m.set_touserid(alice.userId.toStdString());
        m.set_type(82);
        m.set_content(QJsonDocument(QJsonObject{{"id", c.id}, {"mpName", "Daily Notes"}, {"title", "Notes"}})
                          .toJson(QJsonDocument::Compact)
                          .toStdString());
        m.set_timesend(QDateTime::currentMSecsSinceEpoch() + n);
        im.postChatMessage(m);
    }
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob.userId) >= 0; }, 10000));
    clickRow(bob.userId);
    ASSERT_TRUE(waitUntil([&] { return main()->openConversationId() == bob.userId; }, 10000));
    JXChatViewController* chat = main()->findChild<JXChatViewController*>();
    ASSERT_TRUE(chat);
    FMChatHistoryModel* history = chat->viewModel()->history();
    ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*history, QString("art-%1").arg(cases.size())) >= 0; }, 10000));

    n = 0;
    for (const auto& c : cases) {
        const QString messageId = QString("art-%1").arg(++n);
        SCOPED_TRACE(messageId.toStdString() + " " + c.language.toStdString());
        quibtest::InterfaceLanguage language(c.language);
        versionManage::sharedInstance()->setMpArticleUrl(c.base);
        // A click on the message's card.
        ASSERT_TRUE(quibtest::clickMessageCard(chat, messageId, 10000));
        FMOfficialAccountsBrowser* b = chat->articleBrowser();
        ASSERT_TRUE(b) << "the card opens the article browser";
        ASSERT_TRUE(waitUntil([&] { return b->isVisible(); }, 10000));
        QLabel* failure = b->failureLabel();
        ASSERT_TRUE(failure);
        if (c.shown.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return b->articleModel() && b->articleModel()->articleId == c.id; }, quibtest::kHangMs));
            EXPECT_FALSE(failure->isVisible()) << "the page is shown";
            EXPECT_TRUE(b->webView()->widget()->isVisible());
        } else {
            ASSERT_TRUE(waitUntil([&] { return failure->isVisible(); }, quibtest::kHangMs)) << "the failure is told";
            EXPECT_EQ(failure->text(), c.shown);
            EXPECT_FALSE(b->webView()->widget()->isVisible()) << "the server's answer stays hidden";
            EXPECT_FALSE(failure->text().contains("secret"));
        }
        b->closeWindow();
        ASSERT_TRUE(waitUntil([&] { return !b->isVisible(); }));
    }
}
