// The followed official accounts list ("LOCAL_10005"): the stored accounts,
// then the server's list replacing them, the empty state, refusals, and the
// row opening the account's conversation.
#include "OfficialFixture.h"

#include "ui/official/FMOfficialAccountsListViewController.h"
#include "ui/official/FMOfficialAccountsViewController.h"
#include "ui/official/FMOfficialInputBar.h"
#include "ui/official/FMOfficialProfile.h"
#include "ui/kit/FMButton.h"

#include "api/FMOfficialAPIs.h"
#include "foundation/JXConstant.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatInput.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMOfficialChat.h"
#include "storage/FDBServer.h"
#include "presentation/FMOfficialAccountsList.h"
#include "storage/FMSQL.h"
#include "ui/detail/FMDetailScreens.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNoDataView.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QMessageBox>
#include <QTest>

using officialtest::waitUntil;

namespace {

// Runs the followed-accounts screen against the test API server and the local store. Each test
// seeds one or both, opens the screen, then checks the model, the store and what is visible on
// screen.
class OfficialList : public officialtest::OfficialFixture {
protected:
    bool signsInToIm() const override { return false; }

    // Row ids in display order, so a comparison checks the order as well as which accounts are
    // there.
    static QStringList ids(const FMOfficialAccountsListModel* m) {
        QStringList out;
        for (const auto& r : m->rows()) out << r.account.mpId;
        return out;
    }
    // Stored accounts get only an id and a made-up name. A service user id or a real name seen
    // later must therefore have come from the server's reply.
    void storeAccounts(const QStringList& mpIds) {
        QList<std::shared_ptr<FMOfficialAccountsModel>> list;
        for (const QString& id : mpIds) {
            auto a = std::make_shared<FMOfficialAccountsModel>();
            a->mpId = id;
            a->name = "stored " + id;
            list << a;
        }
        FMSQL::sharedInstance()->saveOfficialAccountsList(list);
    }
    // Takes the screen from the same factory the application offers. The cast is unchecked, so the
    // factory has to keep returning this exact type.
    FMOfficialAccountsListViewController* openList() {
        auto* screen = static_cast<FMOfficialAccountsListViewController*>(
            FMDetailScreens::officialAccountsScreen(session));
        return show(screen);
    }
    // The has-check comes first, so the view is only asked for once there is one. isVisible() also
    // needs its parents on screen, so a created but hidden empty state does not count.
    bool emptyStateShown(FMOfficialAccountsListViewController* list) {
        return list->baseView()->hasNoDataView() && list->baseView()->noDataView()->isVisible();
    }
};

TEST_F(OfficialList, StoredAccountsShowAtOnceAndTheServersListReplacesThem) {
    storeAccounts({"777", "30001"});
    official->follow(me, "30001");
    official->follow(me, "30002");
    // A slow answer: the stored rows are shown meanwhile.
    official->followListDelayMs = 400;
    FMOfficialAccountsListViewController* list = openList();
    FMOfficialAccountsListModel* model = list->model();
    // Read without waiting for a reply. "777" is followed by nobody on the server, so its row can
    // only come from the store.
    EXPECT_EQ(ids(model), (QStringList{"777", "30001"}));
    // Waits on the reply counter and not on the row count: there are two rows before the answer
    // and two after it, so the count would tell nothing.
    ASSERT_TRUE(waitUntil([&] { return model->replies() == 1; }));
    EXPECT_EQ(ids(model), (QStringList{"30001", "30002"})) << "the server's order";
    const auto req = api.lastRequest("official/followList");
    EXPECT_EQ(req->param("pageIndex"), "0");
    EXPECT_EQ(req->param("pageSize"), "1000");
    // The unfollowed account left the store too.
    QStringList stored;
    for (const auto& a : FMSQL::sharedInstance()->fetchOfficialAccountsList()) stored << a->mpId;
    EXPECT_EQ(stored, (QStringList{"30001", "30002"}));
    EXPECT_FALSE(emptyStateShown(list));
    // Row 1 is "30002", which was never stored here. Its service user id is what the conversation
    // is later opened by, so the list has to carry it over from the reply.
    EXPECT_EQ(model->valueAt(1).account.serviceUserId, videoUserId);
    EXPECT_EQ(model->valueAt(1).account.name, official->accounts[1].json.value("name").toString());

    // An unfollow takes the row out.
    FMOfficialAccountsManager::sharedManager()->unFollowOfficialAccountsToMpId("30002");
    // The call goes to the manager, not to the list, so the row leaves only if the model itself
    // listens for unfollows: two rows become one.
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 1; }));
}

TEST_F(OfficialList, AnEmptyAnswerShowsTheEmptyStateAndARefusalKeepsTheRows) {
    storeAccounts({"30001"});
    // The queued refusal answers one request only. The request made when the screen appears again
    // gets the server's ordinary answer, which is empty because this user follows no one.
    api.queueReply("official/followList", quibtest::CannedReply::error(1040399, "服务繁忙"));
    FMOfficialAccountsListViewController* list = openList();
    FMOfficialAccountsListModel* model = list->model();
    ASSERT_TRUE(idle());
    spin();
    EXPECT_EQ(ids(model), QStringList{"30001"}) << "a refusal keeps what was shown";
    // ... and says why.
    QMessageBox* told = nullptr;
    // The box is not reachable through the list screen, so all widgets of the application are
    // searched until a visible one turns up.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) told = b;
        return told != nullptr;
    }));
    EXPECT_EQ(told->text(), "服务繁忙");
    // The box is closed before the screen is shown again, so that it does not stay open over the
    // second half of the test.
    QTest::mouseClick(told->buttons().first(), Qt::LeftButton);
    spin();
    // A refusal does not count as a reply. The wait below for the first reply relies on this.
    EXPECT_EQ(model->replies(), 0);
    EXPECT_FALSE(emptyStateShown(list));

    // Shown again: the user follows nothing any more.
    list->viewDidDisappear();
    // Disappearing empties the model, and appearing asks the server again.
    EXPECT_EQ(model->rowCount(), 0);
    list->viewDidAppear();
    // The row count is already zero here, so only the reply counter proves that the empty answer
    // came in.
    ASSERT_TRUE(waitUntil([&] { return model->replies() == 1; }));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(model->showsEmptyState());
    // The model's flag and the view are checked apart: the flag is expected with the reply, while
    // the view is given time to follow.
    ASSERT_TRUE(waitUntil([&] { return emptyStateShown(list); }));
    EXPECT_EQ(list->noDataStyle(), quint64(FMNoDataView::NoArticle));
}

TEST_F(OfficialList, AListThatGetsNoAnswerKeepsItsRowsAndSaysTheServerCannotBeReached) {
    storeAccounts({"30001"});
    // Unlike a queued reply this is a switch: each request to the path loses its connection until
    // the last line of the test turns it off again.
    api.dropConnections("official/followList", true);
    FMOfficialAccountsListViewController* list = openList();
    const QString said = JXConstant::sharedInstance()->LocalizedWithStr("无法连接服务器，请稍后重试");
    QStringList shown;
    // The texts are collected afresh on each poll, so a failure prints those on screen at the last
    // look. This wait has its own limit of 20 seconds. The expected text passes through the same
    // localisation as the application's, so the language in use does not matter.
    EXPECT_TRUE(waitUntil([&] {
        shown.clear();
        for (QWidget* w : QApplication::allWidgets())
            if (auto* hud = qobject_cast<FMHUD*>(w); hud && !hud->isHidden()) shown << hud->text();
        return shown.contains(said);
    }, 20000)) << shown.join(" | ").toStdString();
    EXPECT_EQ(ids(list->model()), QStringList{"30001"});
    EXPECT_FALSE(emptyStateShown(list));
    api.dropConnections("official/followList", false);
}

TEST_F(OfficialList, ChoosingAnAccountOpensItsConversationEachTime) {
    official->follow(me, "30001");
    official->follow(me, "30002");
    FMOfficialAccountsListViewController* list = openList();
    ASSERT_TRUE(waitUntil([&] { return list->model()->replies() == 1; }));
    FMListView* table = list->tableView();
    // Two rounds on the same row: a row that was already chosen once must open its conversation
    // again after the return to the list.
    for (int round = 0; round < 2; ++round) {
        const QRect second = table->visualRect(list->model()->index(1));
        ASSERT_TRUE(second.isValid());
        // visualRect() is in the viewport's coordinates, so the click has to go to the viewport
        // and not to the list view itself.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second.center());
        ASSERT_TRUE(waitUntil([&] { return nav->childViewControllers().size() == 2; }));
        auto* chat = qobject_cast<FMOfficialAccountsViewController*>(nav->topViewController());
        ASSERT_NE(chat, nullptr);
        EXPECT_EQ(chat->account().mpId, "30002");
        // The conversation is keyed by the account's service user id, while the account record is
        // keyed by its mpId. The two are not interchangeable.
        EXPECT_EQ(chat->conversationId(), videoUserId);
        nav->popViewControllerAnimated(false);
        // The stack must be back to one screen before the next round. Otherwise the next wait for
        // two screens would pass at once on the old conversation.
        ASSERT_TRUE(waitUntil([&] { return nav->childViewControllers().size() == 1; }));
        spin();
    }
    // The conversation has the account's own input bar, and its profile
    // unfollows through the server and closes once the server agrees.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(list->model()->index(1)).center());
    ASSERT_TRUE(waitUntil([&] { return nav->childViewControllers().size() == 2; }));
    auto* chat = qobject_cast<FMOfficialAccountsViewController*>(nav->topViewController());
    ASSERT_NE(chat, nullptr);
    EXPECT_NE(chat->view()->findChild<FMOfficialAccountsInputView*>(), nullptr);
    // showProfile is a callback that something outside the chat screen must have set; the call
    // below needs it.
    ASSERT_TRUE(chat->showProfile);
    chat->showProfile(chat->account());
    FMOfficialAccountsInfoViewController* profile = nullptr;
    // The profile opens as a window of its own and not on the navigation stack, so it is looked
    // for among the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<FMOfficialAccountsInfoViewController*>(w)) profile = p;
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(waitUntil([&] { return profile->isVisible(); }, 5000));
    profile->mainView()->unfollowButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !profile->isVisible(); }, 10000));
    // The profile being closed is not enough: the server's own record of follows must have lost
    // the account.
    EXPECT_FALSE(official->follows.value(me).contains("30002"));
}

} // namespace

namespace {

// The followed list and a conversation with an article, drawn for looking at
// (saved under QUIB_SCREENSHOT_DIR when set).
class OfficialScreens : public officialtest::OfficialFixture {};

// Unlike the list tests this one keeps the fixture's default sign-in, since it has messages
// arriving and sends one. Without the directory variable no picture is saved, but the checks still
// run.
TEST_F(OfficialScreens, TheListAndAConversationAreDrawn) {
    official->follow(me, "30001");
    official->follow(me, "30002");
    auto* list = static_cast<FMOfficialAccountsListViewController*>(FMDetailScreens::officialAccountsScreen(session));
    show(list, QSize(600, 700));
    ASSERT_TRUE(waitUntil([&] { return list->model()->replies() == 1; }));
    spin();
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(window->grab().toImage().save(QDir(dir).filePath("official-list.png")));
    }
    // The account writes a greeting and an article; the user answers.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The times, one minute and half a minute ago, put the greeting before the article and both
    // before the user's answer.
    postFromAccount(newsUserId, 1, "欢迎关注链上观察！", now - 60000);
    const auto& seeded = official->account("30001")->articles;
    postFromAccount(newsUserId, 80,
                    QString::fromUtf8(QJsonDocument(quibtest::TestOfficialService::articleSummary(seeded.first()))
                                          .toJson(QJsonDocument::Compact)),
                    now - 30000);
    // Both messages must be in the local store before the conversation opens, so that it starts
    // out with the two of them.
    ASSERT_TRUE(waitUntil([&] { return FDBServer::fetchMessageListWithUser(newsUserId, QVariant(), QVariant(), 20).size() == 2; }));
    // Row 0 is "30001", the account followed first and the one that wrote the two messages.
    list->openAccount(0);
    ASSERT_TRUE(waitUntil([&] { return nav->childViewControllers().size() == 2; }));
    auto* chat = qobject_cast<FMOfficialAccountsViewController*>(nav->topViewController());
    ASSERT_NE(chat, nullptr);
    chat->model()->sendIt({FMChatTextViewInputInfo::text("你好")});
    // Three rows: the greeting, the article and the answer just sent.
    ASSERT_TRUE(waitUntil([&] { return chat->viewModel()->history()->rowCount() == 3; }));
    ASSERT_TRUE(idle());
    spin();
    if (!dir.isEmpty()) {
        EXPECT_TRUE(window->grab().toImage().save(QDir(dir).filePath("official-chat.png")));
    }
}

} // namespace
