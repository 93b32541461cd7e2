// The alternative layout on the application's composition signed in against
// the test servers: the settings switch, the left-menu main screen, the
// outline conversation list and conversations opening in the chat window.
#include "mainwindow/MainWindowFixture.h"
#include "presentation/FMChatOpening.h"

#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMUserDefault.h"
#include "presentation/FMAlternativeLayout.h"
#include "presentation/FMChatRoomReactor.h"
#include "presentation/FMDetailPane.h"
#include "presentation/FMMsgListReactor.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"
#include "support/ViewTeardown.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "ui/chat/JXChatViewController.h"
#include "foundation/versionManage.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chat/input/FMEmojiPickerView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/altlayout/FMLeftMenuMainViewController.h"
#include "ui/altlayout/FMMsgListViewController.h"
#include "ui/contacts/FMContactsPages.h"
#include "ui/conversations/FMMessageListHideChatSwitchCell.h"
#include "ui/conversations/FMMsgListCell2.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMSearchNavView.h"
#include "ui/kit/FMTextField.h"
#include "ui/more/FMMoreAlertViewController.h"
#include "ui/settings/FMSettingWindow.h"

#include <QCheckBox>
#include <QDir>

using namespace mainwindowtest;

namespace {

// Flattens the reactor's rows into one text per row, so a single comparison checks names, order
// and count together. The prefix carries the cell type: "hit:Bob%x" is a search result, while the
// same friend's ordinary conversation row is just "Bob%x".
QStringList rowNames(const FMMsgListReactor& r) {
    QStringList out;
    for (const FMMsgListCellModel& row : r.dataSource()) {
        switch (row.cellType) {
        case FMMsgListCellModel::HideChatSwitch: out << (row.isHideChat ? "[switch on]" : "[switch off]"); break;
        case FMMsgListCellModel::HideChatEnd: out << "[end]"; break;
        case FMMsgListCellModel::HiddenConversation: out << "hidden:" + row.row.name; break;
        case FMMsgListCellModel::SearchHit: out << "hit:" + row.row.name; break;
        // Cell types without a case of their own come out as the bare name, just as an ordinary
        // conversation does.
        default: out << row.row.name; break;
        }
    }
    return out;
}

} // namespace

// The accessors walk from the application to the main screen, its message list and the list's
// reactor afresh on each call, because switching the menu can replace the list screen. The first
// three give null while a level is missing, so they can be polled inside waitUntil during
// start-up.
class AltLayout : public MainWindowTest {
protected:
    FMLeftMenuMainViewController* alt() const { return app ? app->fmMainVC() : nullptr; }
    FMMsgListViewController* messages() const { return alt() ? alt()->messageList() : nullptr; }
    FMMsgListReactor* reactor() const { return messages() ? messages()->reactor() : nullptr; }
    // Gives the bottom screen of the detail pane's stack, or null when the pane is empty. Unlike
    // the accessors above it does not check alt(), so it may be called only once the left-menu
    // screen exists.
    FMViewController* detail() const {
        const auto stack = alt()->detailsNavigationController()->childViewControllers();
        return stack.isEmpty() ? nullptr : stack.first();
    }

    // The switch is set before launch and sign-in, since the main screen is chosen at sign-in. The
    // two waits are ordered by the &&: the IM session is asked for its state only after the
    // message list has its reactor. False means the HTTP login failed or one of the waits ran out.
    bool signInAlt(const quibtest::TestLoginService::Account& a) {
        FMAlternativeLayout::setOn(true);
        launch();
        if (!httpLogin(a)) return false;
        app->userDidSignIn(a.userId);
        return waitUntil([&] { return reactor() != nullptr; }) &&
               waitUntil([&] { return app->session()->im()->isLogined() == 1; }, 15000);
    }
    // Chooses a menu item as a click on its row does.
    void choose(int row) { alt()->leftMenuController()->mainView()->tableView()->selectRow(row); }
};

// Turns the layout on by clicking the real check box, which is why it goes through the sign-in
// steps itself instead of calling signInAlt, where the switch is set in code.
TEST_F(AltLayout, OffByDefaultTheSettingsSwitchChoosesTheLeftMenuScreenAtTheNextSignIn) {
    EXPECT_FALSE(FMAlternativeLayout::isOn());
    auto* settings = FMWindow::make<FMSettingWindow>();
    QCheckBox* box = settings->mainView()->aboutUsView->alternativeLayoutBox;
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    box->click();
    // Read from the stored defaults and not from the box: the settings window is deleted next, so
    // the choice has to reach the sign-in below without it.
    EXPECT_TRUE(FMUserDefault::objectForKey(FMAlternativeLayout::kKey).toBool());
    delete settings;

    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    launch();
    ASSERT_TRUE(httpLogin(alice));
    app->userDidSignIn(alice.userId);
    ASSERT_TRUE(waitUntil([&] { return reactor() != nullptr; }));
    EXPECT_EQ(app->mainVC(), nullptr) << "the left-menu screen instead of the main screen";
    ASSERT_TRUE(waitUntil([&] { return app->session()->im()->isLogined() == 1; }, 15000))
        << "its start-up signs in to the IM session";

    // A message lists its conversation; selecting the row opens the chat window.
    sendText(bob.userId, alice.userId, "hello", "alt-1");
    // A conversation that is not listed has a negative row, and 0 is a valid one, hence the test
    // for >= 0.
    ASSERT_TRUE(waitUntil([&] { return reactor()->rowOfConversation(bob.userId) >= 0; }, 10000));
    // The row number holds only until the list is reloaded. It is used below before the event loop
    // runs again; later steps ask for it anew.
    const int row = reactor()->rowOfConversation(bob.userId);
    EXPECT_EQ(reactor()->dataSource().at(row).row.previewText, "hello");
    messages()->mainView()->outLineView()->selectRow(row);
    // Opening is not finished when selectRow returns, so the pane is polled. The cast also makes
    // the wait insist on a chat screen and not accept just any screen there.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<JXChatViewController*>(detail()) != nullptr; }));
    auto* room = qobject_cast<JXChatViewController*>(detail());
    EXPECT_EQ(room->conversationId(), bob.userId);
    EXPECT_EQ(JXMessageObject::currentChatUserId(), bob.userId) << "the chat is the pane's conversation";
    EXPECT_TRUE(room->inputArea()->findChild<FMChatInputView*>()) << "with its input";
    ASSERT_TRUE(waitUntil([&] { return room->viewModel()->history()->rowCount() == 1; }));
    EXPECT_EQ(messages()->selectUserId(), bob.userId);
    EXPECT_TRUE(waitUntil([&] { return JXUserObject::sharedInstance()->getUserById(bob.userId)->unReadMsgs == 0; }))
        << "opening cleared the unread count";

    // Reloads keep the opened conversation selected; opening it again does nothing.
    sendText(bob.userId, alice.userId, "again", "alt-2");
    // Two rows are "hello" and "again": the open room takes up the new message without being
    // reopened.
    ASSERT_TRUE(waitUntil([&] { return room->viewModel()->history()->rowCount() == 2; }, 10000));
    // The selection is compared only after the reload has ended; before that, the view and the
    // reactor's rows could still be out of step.
    ASSERT_TRUE(waitUntil([&] { return !reactor()->isLoadPending(); }));
    EXPECT_EQ(messages()->mainView()->outLineView()->selectedRow(), reactor()->rowOfConversation(bob.userId));
    // The controller is called directly because the view already has this row selected, so
    // selecting it there would change nothing.
    messages()->selectRow(reactor()->rowOfConversation(bob.userId));
    QCoreApplication::processEvents();
    // Compares the pointers, so a second room opened for the same conversation would fail here
    // even though its conversationId matched.
    EXPECT_EQ(detail(), room) << "the shown conversation is not opened again";
}

TEST_F(AltLayout, TheMenuSwitchesTheListPaneAndEmptiesTheDetailPane) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    ASSERT_TRUE(signInAlt(alice));
    const auto items = alt()->leftMenuController()->dataSource();
    // An ASSERT, because the lines below index items 3 and 4 directly.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items.at(3).imageName, "icon_mian_menu_official_normal");
    EXPECT_EQ(items.at(4).highLightImageName, "icon_mian_menu_collect_select");

    sendText(bob.userId, alice.userId, "hi", "menu-1");
    ASSERT_TRUE(waitUntil([&] { return reactor()->rowOfConversation(bob.userId) >= 0; }, 10000));
    messages()->mainView()->outLineView()->selectRow(reactor()->rowOfConversation(bob.userId));
    ASSERT_TRUE(waitUntil([&] { return detail() != nullptr; }));
    // Remembered as the baseline: choosing the row that is already selected must leave this very
    // screen in place, not an equal new one.
    FMViewController* list = alt()->listScreen();

    choose(0); // already selected: nothing changes
    // No change is expected, so there is nothing to poll for; one pass of the event loop lets a
    // queued switch show itself before the checks.
    QCoreApplication::processEvents();
    EXPECT_NE(detail(), nullptr);
    EXPECT_EQ(alt()->listScreen(), list);

    struct Step {
        int row;
        bool newList;   // the list pane shows a new screen
        const char* kind;
    };
    // The steps build on each other, starting from the messages list. Rows 0, 1 and 2 bring their
    // own list, while 3 and 4 leave the current one, so their kind repeats the list before them:
    // row 4 comes after row 1 and still expects the friend list.
    const Step steps[] = {{3, false, "FMMsgListViewController"}, {1, true, "FMFriendListViewController"},
                          {4, false, "FMFriendListViewController"}, {2, true, "FMGroupListViewController"},
                          {1, true, "FMFriendListViewController"}, {0, true, "FMMsgListViewController"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.row);
        // Taken anew for each step, so newList means different from the screen just before. The
        // second visit to row 1 is compared with the group list, not with the friend list of the
        // earlier visit.
        FMViewController* before = alt()->listScreen();
        choose(s.row);
        ASSERT_TRUE(waitUntil([&] { return detail() == nullptr; })) << "every switch empties the detail pane";
        if (s.newList) ASSERT_TRUE(waitUntil([&] { return alt()->listScreen() != before; }));
        else EXPECT_EQ(alt()->listScreen(), before);
        // Compares the exact class name, so a subclass would not pass as it would with
        // qobject_cast.
        EXPECT_STREQ(alt()->listScreen()->metaObject()->className(), s.kind);
        EXPECT_EQ(alt()->leftMenuController()->selectRow(), s.row);
    }

    // "More" at the bottom of the menu opens the "more" menu (settings, logout).
    alt()->leftMenuController()->mainView()->moreView()->click();
    EXPECT_TRUE(waitUntil([&] { return alt()->moreAlertVC()->mainView()->isVisible(); }));
}

TEST_F(AltLayout, APagesSendMessageShowsTheMessagesListWithTheConversationOpen) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    ASSERT_TRUE(signInAlt(alice));
    sendText(bob.userId, alice.userId, "hi", "page-1");
    ASSERT_TRUE(waitUntil([&] { return reactor()->rowOfConversation(bob.userId) >= 0; }, 10000));
    // The friend list takes the list pane first, so the request below has to bring the messages
    // list back as well as open the chat.
    choose(1);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<FMFriendListViewController*>(alt()->listScreen()) != nullptr; }));
    // A page asks the main screen to open the chat.
    const auto post = [&] {
        // A failed ASSERT leaves only this lambda, not the test; it keeps the next line from using
        // a missing opener. The opener is looked up again on each call.
        ASSERT_TRUE(FMChatOpening::current());
        FMChatOpening::current()->openConversation(bob.userId);
    };
    post();
    JXChatViewController* room = nullptr;
    // The predicate stores what it finds, so room holds the chat screen once the wait succeeds,
    // and stays null if it runs out.
    ASSERT_TRUE(waitUntil([&] { return (room = qobject_cast<JXChatViewController*>(detail())) != nullptr; }));
    EXPECT_EQ(room->conversationId(), bob.userId);
    EXPECT_EQ(alt()->leftMenuController()->selectRow(), 0);
    // The list has to be there before the next wait, whose predicate uses messages() and reactor()
    // without checking them.
    ASSERT_TRUE(waitUntil([&] { return messages() != nullptr; }));
    EXPECT_TRUE(waitUntil([&] {
        // Equality alone is not enough: two negative values would also match with nothing selected
        // and nothing listed, so the row must be a real one too.
        return messages()->mainView()->outLineView()->selectedRow() == reactor()->rowOfConversation(bob.userId) &&
               reactor()->rowOfConversation(bob.userId) >= 0;
    })) << "its row is selected";
    EXPECT_TRUE(waitUntil([&] { return JXUserObject::sharedInstance()->getUserById(bob.userId)->unReadMsgs == 0; }));

    post(); // again while it is open: the same room stays
    // The expected result is that nothing changes, so pending work is left to finish before the
    // pointers are compared.
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(detail(), room);
}

TEST_F(AltLayout, OutlineSearchIsLiteralAndThePasswordShowsOnlyTheHiddenBlock) {
    // Taken by non-const reference because the account's hide-chat password is set on it, before
    // she signs in.
    auto& alice = addAccount();
    alice.hideChatPassword = "6543";
    const auto& bob = addAccount();
    const auto& carol = addAccount();
    const auto& erin = addAccount();
    const auto& dave = addAccount();
    // "%" and "_" are the wildcards of SQL LIKE. Used as a raw pattern, "%" would match every
    // friend and "_" every name with at least one character; taken literally, each finds just the
    // one friend whose name contains it.
    befriend(alice, "Alice", bob, "Bob%x");
    befriend(alice, "Alice", carol, "Car_ol");
    befriend(alice, "Alice", erin, "Hidden Erin");
    // This name contains the password, so an ordinary search for "6543" would find it; the
    // password case below shows that it does not.
    befriend(alice, "Alice", dave, "Agent6543");
    friends->setRelation(alice.userId, erin.userId, 2).hideChatSwitch = true;
    ASSERT_TRUE(signInAlt(alice));
    sendText(erin.userId, alice.userId, "psst", "hidden-1");
    sendText(bob.userId, alice.userId, "hey", "bob-1");
    ASSERT_TRUE(waitUntil([&] { return reactor()->rowOfConversation(bob.userId) >= 0; }, 10000));
    // Erin's missing row proves something only once her message has arrived, so the test first
    // waits until her stored user record has content. The record itself may not exist yet, hence
    // the null check.
    ASSERT_TRUE(waitUntil([&] {
        const auto row = JXUserObject::sharedInstance()->getUserById(erin.userId);
        return row && !row->content.isEmpty();
    }, 10000));
    EXPECT_LT(reactor()->rowOfConversation(erin.userId), 0) << "hidden: not in the list";

    struct Case {
        const char* text;
        bool editing;
        QStringList shown;
    };
    // "654" is only part of the password, so it is an ordinary search and finds Agent6543. "6543"
    // equals it and gives the hidden block instead. "6543 " with its trailing space is neither the
    // password nor part of a name, so nothing is listed.
    const Case cases[] = {
        {"%", true, {"hit:Bob%x"}},
        {"_", true, {"hit:Car_ol"}},
        {"Erin", true, {}},  // hidden: only the password reveals it
        {"6543", true, {"[switch on]", "hidden:Hidden Erin", "[end]"}},  // and nothing else
        {"654", true, {"hit:Agent6543"}},
        {"6543 ", true, {}},  // the password whole, no trimming
    };
    for (const Case& c : cases) {
        reactor()->setIsSearchEdit(c.editing);
        reactor()->setSearchText(c.text);
        // The rows are loaded after the setters return; without this wait the comparison could
        // read the previous case's rows.
        ASSERT_TRUE(waitUntil([&] { return !reactor()->isLoadPending(); }));
        EXPECT_EQ(rowNames(*reactor()), c.shown) << c.text;
    }
    // Editing an emptied field lists every friend but the hidden one (the
    // fixed system rows may be among them); leaving it, the conversations.
    reactor()->setSearchText("");
    ASSERT_TRUE(waitUntil([&] { return !reactor()->isLoadPending(); }));
    QStringList names = rowNames(*reactor());
    EXPECT_TRUE(names.contains("hit:Bob%x") && names.contains("hit:Car_ol") && names.contains("hit:Agent6543"))
        << names.join(",").toStdString();
    EXPECT_FALSE(names.contains("hit:Hidden Erin"));
    reactor()->setIsSearchEdit(false);
    ASSERT_TRUE(waitUntil([&] { return !reactor()->isLoadPending(); }));
    names = rowNames(*reactor());
    // Without the "hit:" prefix these are conversation rows. Carol is a friend but has sent
    // nothing, so she was a hit a moment ago and is not listed now.
    EXPECT_TRUE(names.contains("Bob%x") && !names.contains("Car_ol") && !names.contains("Hidden Erin"))
        << names.join(",").toStdString();

    // The switch, clicked where it is painted: hiding off, the block keeps
    // the switch and the end only, and the list shows the hidden chat.
    FMListView* list = messages()->mainView()->outLineView();
    reactor()->setIsSearchEdit(true);
    reactor()->setSearchText("6543");
    ASSERT_TRUE(waitUntil([&] { return !reactor()->isLoadPending(); }));
    // The list gets a definite size before any rectangle is asked for, because visualRect depends
    // on the view's width and layout.
    list->resize(260, 600);
    // Row 0 is the switch, the first row of the block that the password brings up.
    const QRect switchRow = list->visualRect(reactor()->index(0));
    messages()->clickAt(FMMessageListHideChatSwitchCell::switchRect(switchRow).center());
    // The stored flag is inverted: true goes with "[switch off]", meaning hidden chats are shown.
    EXPECT_TRUE(FMUserDefault::objectForKey("kLOGIN_IS_NOT_HIDE_CHAT_KEY").toBool());
    // Checked without a wait, so the block has to be rebuilt within the click itself. Erin's row
    // is gone from it, and only the two fixed rows remain.
    EXPECT_EQ(rowNames(*reactor()), (QStringList{"[switch off]", "[end]"}));
    // The search is left and its text cleared, since Erin is looked for in the ordinary
    // conversation list and not in the password block.
    reactor()->setIsSearchEdit(false);
    reactor()->setSearchText("");
    EXPECT_TRUE(waitUntil([&] { return reactor()->rowOfConversation(erin.userId) >= 0; }))
        << "revealed in the list";

    // Rows that open nothing: the switch, the end, a search hit.
    reactor()->setIsSearchEdit(true);
    reactor()->setSearchText("Bob");
    ASSERT_TRUE(waitUntil([&] { return !reactor()->isLoadPending(); }));
    // Row 0 is a search hit for "Bob". This test has opened no chat so far, so a screen in the
    // detail pane could come only from this call.
    messages()->selectRow(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(detail(), nullptr) << "a search hit opens nothing";
}

TEST_F(AltLayout, ThePlusPanelTogglesAndEachEntryHidesItFirst) {
    const auto& alice = addAccount();
    ASSERT_TRUE(signInAlt(alice));
    int groups = 0, searches = 0;
    // Both actions are replaced by counters, so the entries can be pressed without opening the
    // windows behind them. The counters are locals captured by reference, so these callbacks must
    // not run after the test body ends.
    messages()->newGroupAction = [&] { ++groups; };
    messages()->addFriendAction = [&] { ++searches; };
    QPushButton* plus = messages()->mainView()->searchView()->searchButton();
    plus->click();
    // The pointer is fetched once and used for all the later presses, so the same panel has to be
    // shown and hidden each time.
    FMMsgListMorePanel* panel = messages()->morePanel();
    EXPECT_TRUE(panel->isVisible());
    plus->click();
    EXPECT_FALSE(panel->isVisible()) << "a second press closes it";
    for (FMButton* entry : {panel->creatGroupChatButton(), panel->addFriendButton()}) {
        // Each entry hides the panel, so "+" has to open it again before the next entry can be
        // pressed.
        plus->click();
        ASSERT_TRUE(panel->isVisible());
        entry->click();
        EXPECT_FALSE(panel->isVisible());
    }
    // One each shows that every entry runs its own action; two entries tied to the same one would
    // give 2 and 0.
    EXPECT_EQ(groups, 1);
    EXPECT_EQ(searches, 1);
}

// The left-menu main screen with a conversation open in the chat room,
// checked to be laid out as the panes say; with QUIB_SCREENSHOT_DIR set it
// is saved there as a picture (scripts/screenshots.sh).
TEST_F(AltLayout, TheAlternativeLayoutAsTheUserSeesIt) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    const auto& carol = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    befriend(alice, "Alice", carol, "Carol");
    ASSERT_TRUE(signInAlt(alice));
    sendText(carol.userId, alice.userId, "Lunch tomorrow?", "shot-0");
    sendText(bob.userId, alice.userId, "Hello Alice, are you there?", "shot-1");
    sendText(bob.userId, alice.userId, "The files are ready for the meeting at ten.", "shot-2");
    ASSERT_TRUE(waitUntil([&] { return reactor()->rowOfConversation(bob.userId) >= 0 &&
                                       reactor()->rowOfConversation(carol.userId) >= 0; }, 10000));
    // Waits until both of Bob's messages are counted, so they are stored before Alice's reply is
    // added after them.
    ASSERT_TRUE(waitUntil([&] { return JXUserObject::sharedInstance()->getUserById(bob.userId)->unReadMsgs == 2; }, 10000));
    // A reply of Alice's own, as the store keeps it.
    auto mine = std::make_shared<JXMessageObject>();
    mine->messageId = "shot-3";
    mine->setFromUserId(alice.userId);
    mine->setToUserId(bob.userId);
    mine->type = qint64(1);
    mine->content = "Yes, on my way!";
    // One second ahead of the clock, so the reply is dated later than Bob's messages, which were
    // sent a moment ago.
    mine->timeSend = QDateTime::currentSecsSinceEpoch() + 1.0;
    mine->isSend = qint64(1);
    // Written straight into the local store, without going through the chat input. It has to be
    // there before the row is selected, so that the room finds it when it loads its history.
    ASSERT_TRUE(mine->insert());
    messages()->mainView()->outLineView()->selectRow(reactor()->rowOfConversation(bob.userId));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<JXChatViewController*>(detail()) != nullptr; }));
    auto* room = qobject_cast<JXChatViewController*>(detail());
    // Three rows are Bob's two messages and the inserted reply.
    ASSERT_TRUE(waitUntil([&] { return room->viewModel()->history()->rowCount() == 3; }));

    QWidget* window = app->window();
    window->resize(1000, 700);
    // Lets the layouts react to the new size before any geometry is read.
    QCoreApplication::processEvents();
    const QRect menu = alt()->leftMenuController()->view()->geometry();
    EXPECT_EQ(menu.width(), FMLeftMenuMainViewController::kMenuWidth);
    EXPECT_EQ(alt()->listNavigationController()->view()->width(), FMLeftMenuMainViewController::kListWidth);
    EXPECT_EQ(alt()->leftMenuController()->mainView()->headImgView()->geometry().top(), 64);
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    // The layout checks above run every time; what follows only takes pictures, so a run without a
    // directory ends here.
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QDir(dir).filePath("alt-layout.png")));
    // The "+" panel and a search over the outline list.
    messages()->mainView()->searchView()->searchButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages()->morePanel()->grab().save(QDir(dir).filePath("alt-plus-panel.png")));
    // Hidden again so that it does not cover the list in the next picture.
    messages()->morePanel()->hide();
    // The field gets the text for the picture, and the reactor is given the same search directly.
    // "o" occurs in both Bob and Carol, so both friends match.
    messages()->mainView()->searchView()->searchField()->setText("o");
    reactor()->setIsSearchEdit(true);
    reactor()->setSearchText("o");
    ASSERT_TRUE(waitUntil([&] { return !reactor()->isLoadPending(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QDir(dir).filePath("alt-search.png")));
}

// The layout deletes its views before the screens it holds: the list's filter
// hears the search field lose the keyboard and go, the room's its list's
// viewport go, and they leave them be.
TEST_F(AltLayout, ClosingTheLayoutWithTheSearchFieldFocusedTakesItsScreensAndViews) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    ASSERT_TRUE(signInAlt(alice));
    sendText(bob.userId, alice.userId, "hello", "views-go-1");
    ASSERT_TRUE(waitUntil([&] { return reactor()->rowOfConversation(bob.userId) >= 0; }, 10000));
    messages()->mainView()->outLineView()->selectRow(reactor()->rowOfConversation(bob.userId));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<JXChatViewController*>(detail()) != nullptr; }));
    // QPointer turns null when its object is destroyed, which is how the end of the test sees that
    // the list, the room and the field are really gone.
    QPointer<FMMsgListViewController> list = messages();
    QPointer<FMViewController> room = detail();
    QPointer<QWidget> field = list->mainView()->searchView()->searchField();
    // From here on only the three pointers are used: messages() and detail() go through the layout
    // that this call deletes.
    ASSERT_TRUE(quibtest::deleteFocusedOn(alt(), field));
    EXPECT_TRUE(field.isNull());
    EXPECT_TRUE(list.isNull());
    EXPECT_TRUE(room.isNull());
}

// What the user meets after switching: a click on a conversation's row opens
// the chat window with its input, and what is typed there is sent.
TEST_F(AltLayout, AClickedConversationOpensInTheChatWindowWhoseInputSends) {
    // Secure chat is switched off before sign-in because the check at the end looks for the typed
    // words as plain content in what the server received.
    versionManage::sharedInstance()->setIsOpenSecureChat(false);
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    ASSERT_TRUE(signInAlt(alice));
    // The clicks and keys below are real input events, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window(), 10000));
    sendText(bob.userId, alice.userId, "are you there?", "alt-click-1");
    ASSERT_TRUE(waitUntil([&] { return reactor()->rowOfConversation(bob.userId) >= 0; }, 10000));
    // With a load still pending the rows could move between working out the rectangle and the
    // click, which would then land on another conversation.
    ASSERT_TRUE(waitUntil([&] { return !reactor()->isLoadPending(); }));

    FMListView* rows = messages()->mainView()->outLineView();
    // The index is made by the view's own model, as visualRect accepts no other.
    const QModelIndex row = rows->model()->index(reactor()->rowOfConversation(bob.userId), 0);
    // Item views take mouse events on their viewport, and visualRect is in the viewport's
    // coordinates, so the point needs no conversion.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(row).center());
    JXChatViewController* chat = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (chat = qobject_cast<JXChatViewController*>(detail())) != nullptr; }));
    EXPECT_EQ(chat->conversationId(), bob.userId);
    auto* input = chat->inputArea()->findChild<FMChatInputView*>();
    ASSERT_TRUE(input);
    ASSERT_TRUE(waitUntil([&] { return input->isVisible(); })) << "the input is on screen";

    FMChatTextView* text = input->textView();
    // Without a position the click lands in the middle of the viewport, as a user would click into
    // the field before typing.
    QTest::mouseClick(text->viewport(), Qt::LeftButton);
    QTest::keyClicks(text, "on my way");
    QTest::keyClick(text, Qt::Key_Return);
    // Looks through the message bodies the test server took from Alice, parses each one and stops
    // at the first with the typed text. Bodies that do not parse are passed over.
    const auto sent = [&] {
        for (const QByteArray& body : im.chatsTaken(alice.userId)) {
            Message::ChatMessage m;
            if (m.ParseFromArray(body.constData(), int(body.size())) && m.content() == "on my way") return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(sent, 10000)) << "sent to the IM server";
    // Bob's message and the one just typed: the sent text also appears in the open room.
    ASSERT_TRUE(waitUntil([&] { return chat->viewModel()->history()->rowCount() == 2; }, 10000));
}
