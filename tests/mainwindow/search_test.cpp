// The conversation search and the hidden-chat switch on the main screen,
// against the test servers.
#include "MainWindowFixture.h"

#include "foundation/FMUserDefault.h"
#include "http/JXServer.h"
#include "presentation/FMConversationSearchModel.h"
#include "storage/FMHiddenChats.h"
#include "storage/JXUserObject.h"
#include "support/InterfaceLanguage.h"
#include "ui/kit/FMNoDataView.h"
#include "ui/conversations/FMMessageListHideChatSwitchCell.h"
#include "ui/conversations/FMMsgListCell2.h"
#include "ui/conversations/FMMessageListViewController.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMSearchNavView.h"
#include "ui/kit/FMTextField.h"

using namespace mainwindowtest;

namespace {

QStringList resultNames(const FMConversationSearchModel& m) {
    QStringList out;
    for (const FMConversationSearchRow& r : m.rows()) {
        switch (r.type) {
        case FMConversationSearchRow::HideChatSwitch: out << (r.isHideChat ? "[switch on]" : "[switch off]"); break;
        case FMConversationSearchRow::Spacer: out << "[spacer]"; break;
        case FMConversationSearchRow::Result: out << r.row.name; break;
        }
    }
    return out;
}

} // namespace

TEST_F(MainWindowTest, SearchFindsNicknamesLiterallyAndThePasswordRevealsHiddenChats) {
    auto& alice = addAccount();
    alice.hideChatPassword = "6543";   // the service holds it as typed
    const auto& bob = addAccount();
    const auto& carol = addAccount();
    const auto& dave = addAccount();
    const auto& erin = addAccount();
    befriend(alice, "Alice", bob, "Bob%x");
    befriend(alice, "Alice", carol, "Car_ol");
    befriend(alice, "Alice", dave, "Dave's");
    befriend(alice, "Alice", erin, "Hidden Erin");
    friends->setRelation(alice.userId, erin.userId, 2).hideChatSwitch = true;
    ASSERT_TRUE(signInOnline(alice));
    ASSERT_FALSE(app->session()->profile()->hideChatPassword.isEmpty()) << "the login handed it over (kept as a salted digest)";
    sendText(erin.userId, alice.userId, "psst", "hidden-1");
    ASSERT_TRUE(waitUntil([&] {
        FMUserModel row;
        row.userId = erin.userId;
        return JXUserObject::sharedInstance()->haveTheUser(row) && !JXUserObject::sharedInstance()->getUserById(erin.userId)->content.isEmpty();
    }, 10000));
    FMConversationSearchModel& search = *list()->msgListVC()->searchModel();

    struct Case {
        const char* text;
        QStringList shown;
    };
    const Case cases[] = {
        {"%", {"Bob%x"}},
        {"_", {"Car_ol"}},
        {"'", {"Dave's"}},
        {"Erin", {}},   // hidden: only the password reveals it
        {"6543", {"[switch on]", "Hidden Erin", "[spacer]"}},
        {"6543 ", {}},  // the password whole, no trimming
    };
    for (const Case& c : cases) {
        list()->setSearchText(c.text);
        EXPECT_TRUE(list()->isShowingResults());
        EXPECT_EQ(resultNames(search), c.shown) << c.text;
    }
    EXPECT_LT(rowOf(erin.userId), 0) << "hidden: not in the list";

    // The switch, clicked where it is painted: hiding off is stored and the
    // lists are rebuilt at once.
    list()->setSearchText("6543");
    list()->msgListVC()->resultsView()->resize(260, 600);
    const QRect switchRow = list()->msgListVC()->resultsView()->visualRect(search.index(0));
    list()->msgListVC()->clickResult(0, FMMessageListHideChatSwitchCell::switchRect(switchRow).center());
    EXPECT_TRUE(FMUserDefault::objectForKey("kLOGIN_IS_NOT_HIDE_CHAT_KEY").toBool());
    EXPECT_EQ(resultNames(search), (QStringList{"[switch off]", "[spacer]"}));
    EXPECT_TRUE(waitUntil([&] { return rowOf(erin.userId) >= 0; })) << "revealed in the list";
    list()->setSearchText("Erin");
    EXPECT_EQ(resultNames(search), QStringList{"Hidden Erin"});

    // And back on.
    list()->setSearchText("6543");
    list()->msgListVC()->clickResult(0, FMMessageListHideChatSwitchCell::switchRect(switchRow).center());
    EXPECT_FALSE(FMUserDefault::objectForKey("kLOGIN_IS_NOT_HIDE_CHAT_KEY").toBool());
    EXPECT_EQ(resultNames(search), (QStringList{"[switch on]", "Hidden Erin", "[spacer]"}));
    EXPECT_TRUE(waitUntil([&] { return rowOf(erin.userId) < 0; }));

    // Emptying the field shows the list again.
    list()->setSearchText("");
    EXPECT_FALSE(list()->isShowingResults());
}

// Hidden chats revealed with the password, one opened from the list, and
// hiding turned back on from the search's switch: its row leaves the list
// under the results, the chat stays while they cover the list and closes
// once the search is emptied.
TEST_F(MainWindowTest, AHiddenChatOpenedFromTheListClosesOnceTheResultsOverItsRowGo) {
    auto& alice = addAccount();
    alice.hideChatPassword = "6543";
    const auto& erin = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", erin, "Hidden Erin");
    befriend(alice, "Alice", bob, "Bob");
    friends->setRelation(alice.userId, erin.userId, 2).hideChatSwitch = true;
    ASSERT_TRUE(signInOnline(alice));
    sendText(erin.userId, alice.userId, "psst", "hidden-close-1");
    sendText(bob.userId, alice.userId, "hi", "hidden-close-2");
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob.userId) >= 0; }, 10000));
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = JXUserObject::sharedInstance()->getUserById(erin.userId);
        return stored && !stored->content.isEmpty();
    }, 10000));
    ASSERT_LT(rowOf(erin.userId), 0) << "hidden";

    FMTextField* field = list()->searchView()->searchField();
    FMListView* results = list()->msgListVC()->resultsView();
    const auto type = [&](const QString& text) {
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, text);
        QCoreApplication::processEvents();
    };
    const auto empty = [&] {
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QCoreApplication::processEvents();
    };
    const auto clickSwitch = [&] {
        const QRect row = results->visualRect(list()->msgListVC()->searchModel()->index(0));
        const QPoint at = FMMessageListHideChatSwitchCell::switchRect(row).center();
        QTest::mouseMove(results->viewport(), at);
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    };

    // The password, the switch off: Erin's chat is listed; opened from the list.
    type("6543");
    ASSERT_TRUE(results->isVisible());
    clickSwitch();
    ASSERT_TRUE(FMUserDefault::objectForKey("kLOGIN_IS_NOT_HIDE_CHAT_KEY").toBool());
    empty();
    ASSERT_FALSE(list()->isShowingResults());
    ASSERT_TRUE(waitUntil([&] { return rowOf(erin.userId) >= 0; }));
    clickRow(erin.userId);
    ASSERT_TRUE(waitUntil([&] { return main()->openConversationId() == erin.userId; }));

    // Hiding back on from the switch: the row goes, the chat stays under the results.
    type("6543");
    clickSwitch();
    ASSERT_FALSE(FMUserDefault::objectForKey("kLOGIN_IS_NOT_HIDE_CHAT_KEY").toBool());
    ASSERT_TRUE(waitUntil([&] { return rowOf(erin.userId) < 0; }));
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(main()->openConversationId(), erin.userId) << "covered: the pane stays";

    // The search emptied: the results go and so does the hidden chat.
    empty();
    EXPECT_TRUE(waitUntil([&] { return main()->detailsNavigationController()->childViewControllers().isEmpty(); }));
    EXPECT_EQ(main()->openConversationId(), "");
    EXPECT_EQ(list()->listView()->selectedRow(), -1);

    // A listed chat opened the same way stays when the search is emptied.
    clickRow(bob.userId);
    ASSERT_TRUE(waitUntil([&] { return main()->openConversationId() == bob.userId; }));
    type("6543");
    clickSwitch();
    empty();
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(main()->openConversationId(), bob.userId);
}

// The search as a user types it, in English and in Chinese: a group's name
// finds nothing (only friends are searched by nickname) and the results say
// so in the interface's language; a friend is found and opened; Escape
// empties the field, which ends the search and, a result having been
// opened, empties the detail pane.
class SearchInLanguage : public MainWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SearchInLanguage, AnEmptyResultSaysSoAndEscapeEmptiesTheField) {
    const QString language = QString::fromLatin1(GetParam());
    quibtest::InterfaceLanguage scoped{language};
    const QString noResults = language == "en" ? QStringLiteral("No results") : QStringLiteral("没有搜索结果");
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    const auto& room = rooms->addRoom("Demo group", alice.userId, {bob.userId});
    im.addRoomMember(room.jid, alice.userId);
    im.addRoomMember(room.jid, bob.userId);
    ASSERT_TRUE(signInOnline(alice));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window(), 10000));
    im.postGroupMessage(textMessage(bob.userId, room.jid, "welcome", "lang-search-1"));
    ASSERT_TRUE(waitUntil([&] { return rowOf(room.jid) >= 0; }, 10000)) << "the group is listed";

    FMTextField* field = list()->searchView()->searchField();
    FMMessageListViewController* results = list()->msgListVC();
    const auto noResultsShown = [&] {
        FMViewControllerMainView* root = results->baseView();
        return root->hasNoDataView() && root->noDataView()->isVisible();
    };
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, "Demo group");
    ASSERT_TRUE(list()->isShowingResults());
    EXPECT_EQ(results->searchModel()->rowCount(), 0) << "groups are not searched by name";
    ASSERT_TRUE(waitUntil(noResultsShown));
    EXPECT_EQ(results->baseView()->noDataView()->text(), noResults);
    EXPECT_EQ(results->baseView()->noDataView()->textLabel()->text(), noResults);

    // Escape empties the field: the list is back.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(list()->isShowingResults());

    // A friend is found, the line goes, and a click opens the chat.
    QTest::keyClicks(field, "Bo");
    ASSERT_EQ(resultNames(*results->searchModel()), QStringList{"Bob"});
    EXPECT_TRUE(waitUntil([&] { return !noResultsShown(); }));
    FMListView* view = results->resultsView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(results->searchModel()->index(0)).center());
    ASSERT_TRUE(waitUntil([&] { return main()->openConversationId() == bob.userId; }));
    EXPECT_TRUE(list()->isShowingResults()) << "the results stay";

    // Escape again: the field empties and, a result having been opened, so does the detail pane.
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(list()->isShowingResults());
    EXPECT_TRUE(waitUntil([&] { return main()->detailsNavigationController()->childViewControllers().isEmpty(); }));
    // With the field empty, Escape changes nothing.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(list()->isShowingResults());
}

INSTANTIATE_TEST_SUITE_P(MainWindowTest, SearchInLanguage, ::testing::Values("en", "zh"));
