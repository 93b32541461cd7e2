// The Contacts and Groups tabs open the friend and group pages in the
// detail pane, and their "发消息" brings the user to the conversation: the
// Messages tab, the row selected, the chat open.
#include "MainWindowFixture.h"
#include "presentation/FMChatOpening.h"

#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "presentation/FMContactsList.h"
#include "presentation/FMDetailPane.h"
#include "presentation/FMFriendPage.h"
#include "presentation/FMGroupList.h"
#include "presentation/FMUserCard.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"
#include "ui/cards/FMFriendInfoViewController.h"
#include "ui/cards/FMGroupCards.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/contacts/FMContactsPages.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMTextField.h"
#include "http/FMHTTPTransport.h"
#include "presentation/FMRowModel.h"

#include <QTest>

using namespace mainwindowtest;

namespace {

// The tests here seed the test services, sign in, then drive the window as a user would and read
// the result back from the detail pane. Services answer asynchronously, so each page is polled for
// with waitUntil and a cast: a null from a helper means "not there yet", not a failure.
class DetailPages : public MainWindowTest {
protected:
    // Returns the bottom page of the detail pane's stack, or null when the stack is empty or that
    // page is of another type. Callers can therefore poll it until the page they expect has
    // replaced the one before.
    template <class Page>
    Page* detailRoot() const {
        const auto stack = main()->detailsNavigationController()->childViewControllers();
        return stack.isEmpty() ? nullptr : qobject_cast<Page*>(stack.first());
    }
    // The chat the detail pane shows, once it is `id`'s.
    JXChatViewController* openChat(const QString& id) const {
        // The id is compared first, so a chat left open from another conversation is not taken for
        // the one asked for.
        if (main()->openConversationId() != id) return nullptr;
        return detailRoot<JXChatViewController>();
    }
    void expectOnMessagesWith(const QString& id) const {
        EXPECT_EQ(main()->showType(), quint64(JXMainViewController::MessagesTab));
        EXPECT_TRUE(main()->tabButton(JXMainViewController::MessagesTab)->isChecked());
        EXPECT_FALSE(main()->tabButton(JXMainViewController::ContactsTab)->isChecked());
        // The selection is compared with this row next, which tells nothing unless the
        // conversation is in the list. A failed ASSERT leaves only this helper, and the calling
        // test goes on.
        ASSERT_GE(rowOf(id), 0) << "listed";
        EXPECT_EQ(list()->listView()->selectedRow(), rowOf(id)) << "its row selected";
    }
};

} // namespace

TEST_F(DetailPages, AFriendsPageOpensFromContactsAndItsButtonOpensTheChat) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    ASSERT_TRUE(signInOnline(alice));

    main()->showTab(JXMainViewController::ContactsTab);
    FMFriendListViewController* contacts = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (contacts = qobject_cast<FMFriendListViewController*>(main()->otherTabScreen())) != nullptr; }));
    // The screen can be there before its model, hence the null check first. The friend list then
    // has up to ten seconds to arrive.
    ASSERT_TRUE(waitUntil([&] { return contacts->model() && contacts->model()->isListedFriend(bob.userId); }, 10000));
    contacts->openRow(bob.userId);
    FMFriendInfoViewController* page = nullptr;
    // The assignment inside the condition leaves `page` set as soon as the wait succeeds, so it
    // can be used below without a second lookup.
    ASSERT_TRUE(waitUntil([&] { return (page = detailRoot<FMFriendInfoViewController>()) != nullptr; }, 10000))
        << "the real friend page, not a stand-in";
    EXPECT_EQ(page->model()->user().userId, bob.userId);

    // "发消息": the Messages tab with Bob's row selected and his chat open.
    page->mainView()->chatButton->click();
    JXChatViewController* chat = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (chat = openChat(bob.userId)) != nullptr; }, 10000));
    expectOnMessagesWith(bob.userId);
    EXPECT_EQ(chat->conversationId(), bob.userId);

    // Asked again while that chat is open: the same chat stays.
    ASSERT_TRUE(FMChatOpening::current());
    FMChatOpening::current()->openConversation(bob.userId);
    // A second opening, if there were one, gets its time to happen before the pages are compared.
    ASSERT_TRUE(quibtest::waitIdle());
    // Compared by pointer: a new controller for the same conversation would have the right id and
    // still fail here.
    EXPECT_EQ(detailRoot<JXChatViewController>(), chat) << "not opened a second time";
    expectOnMessagesWith(bob.userId);
}

TEST_F(DetailPages, AGroupsPageOpensFromGroupsAndItsButtonOpensTheGroupChat) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    // The group is set up in two places: the rooms service knows it by name and members, and the
    // IM server gets both members under the same jid.
    const auto& room = rooms->addRoom("Team", alice.userId, {bob.userId});
    im.addRoomMember(room.jid, alice.userId);
    im.addRoomMember(room.jid, bob.userId);
    ASSERT_TRUE(signInOnline(alice));

    main()->showTab(JXMainViewController::GroupsTab);
    FMGroupListViewController* groups = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (groups = qobject_cast<FMGroupListViewController*>(main()->otherTabScreen())) != nullptr; }));
    // The sections start folded: unfold them until the group shows.
    auto rowOfGroup = [&] {
        // The rows are read anew on each call, because unfolding a section shifts the indexes. The
        // result is -1 while the group's section is still folded.
        const auto rows = groups->model()->rows();
        for (int r = 0; r < rows.size(); ++r)
            if (rows.at(r).kind == FMGroupListRowValue::Group && rows.at(r).userId == room.jid) return r;
        return -1;
    };
    // This condition also acts: each poll unfolds at most one section and answers false, so the
    // next poll judges the new rows. With two folded sections and the group in the second, the
    // first poll opens one, the second opens the other and the third finds the group.
    ASSERT_TRUE(waitUntil([&] {
        if (!groups->model()) return false;
        if (rowOfGroup() >= 0) return true;
        const auto rows = groups->model()->rows();
        for (int r = 0; r < rows.size(); ++r)
            if (rows.at(r).kind == FMGroupListRowValue::Header && rows.at(r).folded) {
                groups->clickRow(r);
                // After the click the indexes in `rows` may no longer match the list, so the loop
                // stops and leaves the next header to the next poll.
                break;
            }
        return false;
    }, 10000));
    groups->clickRow(rowOfGroup());
    FMGroupInfoViewController* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = detailRoot<FMGroupInfoViewController>()) != nullptr; }, 10000));
    EXPECT_EQ(page->group().userId, room.jid);

    page->chatButton()->click();
    JXChatViewController* chat = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (chat = openChat(room.jid)) != nullptr; }, 10000));
    expectOnMessagesWith(room.jid);
    EXPECT_EQ(chat->conversationId(), room.jid);
}

TEST_F(DetailPages, TheOwnAvatarOpensTheUsersOwnCardBesideIt) {
    const auto& alice = addAccount();
    ASSERT_TRUE(signInOnline(alice));
    ASSERT_TRUE(main()->avatarView());
    // No card exists before the click, so the one found below is the click's doing.
    EXPECT_FALSE(main()->avatarCard());
    QTest::mouseClick(main()->avatarView(), Qt::LeftButton);
    ASSERT_TRUE(quibtest::waitIdle());
    FMUserInfoPanel* card = main()->avatarCard();
    ASSERT_TRUE(card);
    // Panels beside a view show half a second after they are asked.
    ASSERT_TRUE(waitUntil([&] { return card->isVisible(); }, 10000));
    EXPECT_EQ(card->model()->user().userId, alice.userId);
    EXPECT_EQ(card->model()->kind(), FMUserCardRules::Myself);
    // To the right of the avatar.
    EXPECT_GE(card->geometry().left(), main()->avatarView()->mapToGlobal(QPoint(0, 0)).x());
}

// The friend's editor opened from the friend's page, only the description
// changed: the remark goes along with it, so the service (which takes a
// missing one as empty) keeps it, and the page still shows it.
TEST_F(DetailPages, ADescriptionEditKeepsTheFriendsRemark) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    // The remark is written into the service's own record before the sign-in, so the client can
    // only learn it from the service.
    friends->setRelation(alice.userId, bob.userId, 2).remarkName = "Bobby";
    ASSERT_TRUE(signInOnline(alice));

    QTest::mouseClick(main()->tabButton(JXMainViewController::ContactsTab), Qt::LeftButton);
    FMFriendListViewController* contacts = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (contacts = qobject_cast<FMFriendListViewController*>(main()->otherTabScreen())) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return contacts->model() && contacts->model()->isListedFriend(bob.userId); }, 10000));
    FMListView* rows = contacts->listView();
    int bobsRow = -1;
    // The row is looked for in the view's own model by the user id under RowKeyRole, since the
    // click below needs an index of that model.
    for (int r = 0; r < rows->model()->rowCount(); ++r)
        if (rows->model()->index(r, 0).data(FMRowModel::RowKeyRole).toString() == bob.userId) bobsRow = r;
    ASSERT_GE(bobsRow, 0);
    // Scrolled to first: the click lands at the row's visual rectangle, which has to lie inside
    // the viewport to be hit.
    rows->scrollTo(rows->model()->index(bobsRow, 0));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(bobsRow, 0)).center());
    FMFriendInfoViewController* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = detailRoot<FMFriendInfoViewController>()) != nullptr; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return page->mainView()->remarkField->text() == "Bobby"; }, 10000));

    QTest::mouseClick(page->mainView()->editButton, Qt::LeftButton);
    FMFriendInfoEditWindow* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = page->editWindow()) != nullptr && editor->isVisible(); }));
    // Typing starts only when the user has been fetched and no request is still out, so no late
    // answer arrives while the field is being edited.
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("user/get").size() > 0 && FMHTTPTransport::requestsInFlight() == 0; }));
    EXPECT_EQ(editor->mainView()->remarkField->text(), "Bobby");
    FMTextField* description = editor->mainView()->desField;
    QTest::mouseClick(description, Qt::LeftButton);
    // Select all first, so that the typed text replaces an old description instead of being added
    // to it.
    QTest::keyClick(description, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(description, "golf partner");
    QTest::mouseClick(editor->mainView()->confirmButton, Qt::LeftButton);

    // Read from the service's record, which shows that the edit was really sent and not merely
    // drawn on the page.
    ASSERT_TRUE(waitUntil([&] { return friends->relation(alice.userId, bob.userId)->describe == "golf partner"; }, 10000));
    EXPECT_EQ(friends->relation(alice.userId, bob.userId)->remarkName, "Bobby") << "kept at the service";
    ASSERT_TRUE(waitUntil([&] { return page->mainView()->desLabel->text() == "golf partner"; }));
    EXPECT_EQ(page->mainView()->remarkField->text(), "Bobby");
    // The third place that holds the remark is the client's stored user, checked besides the
    // service and the page.
    EXPECT_EQ(JXUserObject::sharedInstance()->getUserById(bob.userId)->remarkName, "Bobby");
}

// A click on the tab already shown keeps its button lit and its page as it was.
TEST_F(DetailPages, ClickingTheCurrentTabAgainKeepsItLitAndItsPage) {
    ASSERT_TRUE(signIn(addAccount()));
    using T = JXMainViewController;
    // Each round first goes to the tab, notes its page, then clicks the same tab twice more. The
    // trace adds the tab's number to a failure.
    for (const T::Tab tab : {T::ContactsTab, T::GroupsTab, T::MessagesTab}) {
        SCOPED_TRACE(int(tab));
        QTest::mouseClick(main()->tabButton(tab), Qt::LeftButton);
        QCoreApplication::processEvents();
        FMViewController* page = main()->otherTabScreen();
        for (int again = 0; again < 2; ++again) {
            QTest::mouseClick(main()->tabButton(tab), Qt::LeftButton);
            QCoreApplication::processEvents();
            EXPECT_EQ(main()->showType(), quint64(tab));
            // All four buttons are compared, so a round passes only when the clicked tab is lit
            // and the other three are not.
            for (const T::Tab other : {T::MessagesTab, T::ContactsTab, T::GroupsTab, T::FavouritesTab})
                EXPECT_EQ(main()->tabButton(other)->isChecked(), other == tab) << int(other);
            // The page is compared by pointer for Contacts and Groups only; for Messages the tab
            // number and the buttons are what is checked.
            if (tab != T::MessagesTab) {
                EXPECT_EQ(main()->otherTabScreen(), page) << "not made anew";
            }
        }
    }
}
