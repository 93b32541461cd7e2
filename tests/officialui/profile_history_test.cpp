// The creator account's profile pop-over and its article history window on
// the application's composition against the test API server: what they
// ask for, what they show, sharing the account's card to a friend
// ("分享成功" for the profile that shared it), unfollowing, and opening
// articles from the history.
#include "officialui/OfficialUiFixture.h"

#include "presentation/FMRowModel.h"
#include "storage/FMOfficialAccountsModel.h"
#include "storage/JXMessageObject.h"
#include "ui/articles/FMArticleBrowser.h"
#include "ui/articles/FMArticleHistory.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMTableView.h"
#include "ui/kit/FMTextField.h"
#include "ui/official/FMOfficialProfile.h"
#include "ui/pickers/FMFriendPickerViews.h"

#include <QJsonDocument>
#include <QMessageBox>
#include <QSignalSpy>

using namespace officialuitest;

namespace {

// The handlers read info, articles and refuse when a request comes in, not when they are
// installed, so a test changes the server's next answer by assigning a member. The account's
// record and the server's info differ on purpose in name, picture and introduction, which lets a
// check tell which of the two a text came from.
class ProfileHistoryTest : public OfficialUiTest {
protected:
    QJsonObject info{{"mpId", 7001},
                     {"name", "Daily Notes (full)"},
                     {"headImg", "http://127.0.0.1:9/other-head.png"},
                     {"serviceUserId", "10500001"},
                     {"intr", "Notes on the markets, every day."},
                     {"owner", "Notes Studio"},
                     {"orgName", "Notes Studio Limited"},
                     {"companyBusinessLicense", "91110000ABCDEFGH1X"}};
    QList<QJsonObject> articles;
    // While true, both requests are answered with an error whose message is expected to reach the
    // user word for word.
    bool refuse = false;

    void SetUp() override {
        OfficialUiTest::SetUp();
        api.setHandler("official/info", [this](const quibtest::RecordedRequest& r) {
            // The session is checked before anything else, so a request without a valid token gets
            // the expiry error even while refuse is set.
            if (api.sessionUserId(r).isEmpty()) return quibtest::CannedReply::error(1030101, "access_token expired");
            if (refuse) return quibtest::CannedReply::error(1010101, "no such account");
            // An account other than 7001 gets a success without data, not an error.
            if (r.param("mpId") != "7001") return quibtest::CannedReply::ok();
            return quibtest::CannedReply::ok(info);
        });
        api.setHandler("official/article/list", [this](const quibtest::RecordedRequest& r) {
            if (api.sessionUserId(r).isEmpty()) return quibtest::CannedReply::error(1030101, "access_token expired");
            if (refuse) return quibtest::CannedReply::error(1010101, "no such account");
            QJsonArray out;
            // For an account other than 7001 the list stays empty and the reply is still a
            // success.
            if (r.param("mpId") == "7001")
                for (const auto& a : articles) out.append(a);
            return quibtest::CannedReply::ok(out);
        });
    }

    // The record the opener already holds before the server answers. The history window takes its
    // title and introduction from it, and the shared card its name.
    static FMOfficialAccountsModel account() {
        FMOfficialAccountsModel a;
        a.mpId = "7001";
        a.name = "Daily Notes";
        a.headImg = "http://127.0.0.1:9/head.png";
        a.serviceUserId = "10500001";
        a.intr = "Notes on the markets.";
        return a;
    }
};

} // namespace

TEST_F(ProfileHistoryTest, TheHistoryAsksForTheFirstPageAndOpensTheChosenArticle) {
    ASSERT_TRUE(signInWithArticles(addAccount()));
    for (int i = 0; i < 3; ++i) {
        // The articles get the ids h0 to h2, and each page is also served, so the browser has
        // something to load when a row is chosen.
        articles << article(QString("h%1").arg(i), QString("Article %1").arg(i), {"http://127.0.0.1:9/c.png"});
        quibtest::TestArticlePages::add(api, articles.last());
    }
    auto* w = FMWindow::make<FMOfficialAccountsHistoryWindow>(app->session());
    w->setOfficialModel(account());
    EXPECT_EQ(w->size(), QSize(800, 700));
    EXPECT_EQ(w->minimumSize(), QSize(800, 500));
    EXPECT_FALSE(w->isCloseInResignKey);
    w->showWindow();
    // Row 0 is the header, so article n is in row n + 1: row 2 opens h1 and row 3 opens h2.
    ASSERT_TRUE(waitUntil([&] { return w->rows()->rowCount() == 4; }, 10000)) << "the header and three articles";
    const auto asked = api.lastRequest("official/article/list");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->param("mpId"), "7001");
    EXPECT_EQ(asked->param("pageIndex"), "0");
    EXPECT_EQ(asked->param("pageSize"), "20");
    EXPECT_EQ(w->mainView()->navTitleLabel()->text(), "Daily Notes");

    FMTableView* table = w->mainView()->tableView();
    QApplication::processEvents();
    // The row must be as high as the header measures for the same introduction, otherwise the text
    // would be cut or leave a gap.
    EXPECT_EQ(table->visualRect(table->model()->index(0, 0)).height(),
              FMOfficialAccountsHistoryHeaderView::getHeight("Notes on the markets."));
    EXPECT_EQ(table->visualRect(table->model()->index(2, 0)).height(), 100);

    // The header opens nothing; an article opens in the window's browser.
    w->selectRow(0);
    EXPECT_FALSE(w->hasBrowser());
    // The table's own selection is set first, as a click would do. Without it the later check for
    // -1 would pass even if nothing cleared the selection.
    table->selectRow(2);
    w->selectRow(2);
    ASSERT_TRUE(w->hasBrowser());
    EXPECT_EQ(w->browser()->url(), quibtest::TestArticlePages::base(api) + "h1");
    EXPECT_EQ(w->browser()->windowTitle(), "Daily Notes");
    EXPECT_EQ(table->selectedRow(), -1) << "the same article can be chosen again";
    FMOfficialAccountsBrowser* first = w->browser();
    w->selectRow(3);
    EXPECT_EQ(w->browser(), first) << "one browser per window";
    EXPECT_EQ(first->url(), quibtest::TestArticlePages::base(api) + "h2");

    // A refused request keeps the list and says why.
    refuse = true;
    w->requestDataSource();
    // The first load was request one, so a count of two shows that the refused one has reached the
    // server. The message box may still come later and is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("official/article/list").size() == 2; }, 10000));
    QMessageBox* told = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The test has no pointer to the box, so it looks through all widgets for a visible one.
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(widget); b && b->isVisible()) told = b;
        return told != nullptr;
    }, 5000));
    EXPECT_EQ(told->text(), "no such account");
    told->done(0);
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(w->rows()->rowCount(), 4);
    first->closeWindow();
    w->closeWindow();
    delete w;
}

TEST_F(ProfileHistoryTest, HeaderHeightIsTheMeasuredIntroductionPlus167) {
    const int empty = FMOfficialAccountsHistoryHeaderView::getHeight("");
    // Even an empty introduction is measured as one line, so the height lies strictly between 167
    // and 197.
    EXPECT_GT(empty, 167);
    EXPECT_LT(empty, 167 + 30) << "one line of system font 15";
    // 60 sentences of 41 characters make 2460 characters, already beyond the ten-line limit. That
    // is why repeating the text four more times below must give the very same height.
    const QString longIntro = QString("A very long introduction of the account. ").repeated(60);
    const int tall = FMOfficialAccountsHistoryHeaderView::getHeight(longIntro);
    EXPECT_GT(tall, empty * 1.5);
    // Ten lines at most.
    EXPECT_EQ(FMOfficialAccountsHistoryHeaderView::getHeight(longIntro.repeated(4)), tall);
}

TEST_F(ProfileHistoryTest, TheProfileShowsTheServersDataWithTheOpenersAvatarAndSharesTheCard) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    ASSERT_TRUE(signInWithArticles(alice));
    // Bob has to be in the local database before the picker opens, or his row could be missing
    // from it.
    ASSERT_TRUE(waitUntil([&] { return FDBModel::FDB_read<FMUserModel>(bob.userId) != nullptr; }, 10000));

    auto* profile = FMWindow::make<FMOfficialAccountsInfoViewController>(app->session());
    profile->setOfficialModel(account());
    int shareDone = 0;
    profile->didClickShareButtonEvent = [&] { ++shareDone; };
    QStringList unfollowed;
    profile->unfollowAction = [&](const QString& mpId) { unfollowed << mpId; };
    profile->presentAt(main()->view());
    ASSERT_TRUE(waitUntil([&] { return profile->isVisible(); }, 5000));
    EXPECT_EQ(profile->size(), QSize(400, 400));
    FMOfficialAccountsInfoView* v = profile->mainView();
    // The opener's record says only "Daily Notes", so the longer name proves that the server's
    // reply has been applied and the other texts can be read.
    ASSERT_TRUE(waitUntil([&] { return v->titleField()->text() == "Daily Notes (full)"; }, 10000));
    EXPECT_EQ(api.lastRequest("official/info")->param("mpId"), "7001");
    const QStringList texts{"Notes on the markets, every day.", "Notes Studio", "Notes Studio Limited",
                            "91110000ABCDEFGH1X"};
    const QStringList titles{"创作号简介", "所有者", "认证主体", "统一社会信用代码/组织机构代码"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v->sectionSubtitle(i)->text(), texts[i]);
        EXPECT_EQ(v->sectionTitle(i)->text(), FMKit::localized(titles[i]));
    }
    EXPECT_EQ(v->sectionSubtitle(2)->textFormat(), Qt::PlainText) << "server text is shown as plain text";

    // Unfollow asks and the profile stays until the server confirms.
    v->unfollowButton()->click();
    // The click only passes the mpId to unfollowAction. The window closes later, when
    // unfollowSucceeded() is called at the end of the test.
    EXPECT_EQ(unfollowed, QStringList{"7001"});
    EXPECT_TRUE(profile->isVisible());

    // Share: the pop-over closes, the picker covers the main window.
    v->shareButton()->click();
    EXPECT_FALSE(profile->isVisible());
    QCoreApplication::processEvents();
    auto* picker = main()->view()->window()->findChild<FMSelectFriendViewController*>();
    ASSERT_TRUE(picker);
    QStringList ids;
    // The row is found by user id, so the test does not depend on the order of the friends. A
    // missing friend gives -1 and stops the test before a row is picked.
    for (const auto& u : picker->pick()->rows()) ids << u->userId;
    ASSERT_GE(ids.indexOf(bob.userId), 0);
    picker->pick()->selectRow(int(ids.indexOf(bob.userId)));
    picker->shareButtonEvent();

    std::shared_ptr<JXMessageObject> card;
    // The card is read back from the stored conversation with Bob, where type 11 tells it from
    // other messages. The loop keeps the last match.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& m : JXMessageObject().fetchAllMessageListWithUser(bob.userId))
            if (m->type.toInt() == 11) card = m;
        return card != nullptr;
    }, 10000));
    EXPECT_EQ(card->objectId, "10500001");
    const QJsonObject content = QJsonDocument::fromJson(card->content.toUtf8()).object();
    EXPECT_EQ(content.value("mpId").toString(), "7001");
    EXPECT_EQ(content.value("name").toString(), "Daily Notes") << "the opener's record, not the reply";
    EXPECT_EQ(content.value("serviceUserId").toString(), "10500001");
    ASSERT_TRUE(waitUntil([&] { return shownNotices().contains(FMKit::localized("分享成功")); }, 10000));
    // The count is read only after the notice has appeared, because sharing finishes
    // asynchronously.
    EXPECT_EQ(shareDone, 1);
    // Another card's receipt is not this profile's.
    JXMessageObject foreign;
    foreign.messageId = "someone-elses-card";
    // The foreign message has the card's type and differs in its id, so the type alone must not be
    // enough to count as a finished share.
    foreign.type = 11;
    profile->newReceipt(&foreign);
    EXPECT_EQ(shareDone, 1);

    // Shown again: asked again; a reply without data empties the texts.
    info = QJsonObject();
    profile->presentAt(main()->view());
    // The second request being recorded does not mean that its reply has been applied, hence the
    // separate wait for the title.
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("official/info").size() == 2; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return v->titleField()->text().isEmpty(); }, 10000));
    EXPECT_TRUE(v->sectionSubtitle(0)->text().isEmpty());
    profile->unfollowSucceeded();
    EXPECT_FALSE(profile->isVisible());
    delete profile;
}
