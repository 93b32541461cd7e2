// The windows of an account go with its session: the friend editor and its
// tag window, open when the account signs out, close then, and nothing of
// them reaches the ended session afterwards, not even when the next
// sign-in's tag list arrives (which every listener of the tags hears).
#include "ContactsFlowFixture.h"

#include "foundation/FMChanges.h"
#include "support/PasswordLogin.h"

#include <QPointer>

using namespace contactsflow;

TEST_F(ContactsFlow, TheFriendEditorOpenAtSignOutGoesWithItsSession) {
    FMFriendInfoViewController* page = openFriendPage();
    ASSERT_TRUE(page);
    click(page->mainView()->editButton);
    QPointer<FMFriendInfoEditWindow> editor;
    ASSERT_TRUE(waitUntil([&] { return (editor = shownWindow<FMFriendInfoEditWindow>()) != nullptr; }));
    click(editor->mainView()->tagButton);
    QPointer<FMEditTagWindow> tags;
    ASSERT_TRUE(waitUntil([&] { return (tags = shownWindow<FMEditTagWindow>()) != nullptr; }));
    ASSERT_TRUE(quibtest::waitSettled()) << "the editor's record and tags fetched";

    app->logout();
    session = nullptr;
    EXPECT_TRUE(!editor || !editor->isVisible()) << "the editor closed with its session";
    EXPECT_TRUE(!tags || !tags->isVisible()) << "its tag window too";
    EXPECT_TRUE(!editor || !editor->session()) << "and reaches the ended session no more";
    ASSERT_TRUE(quibtest::waitSettled());

    // The same account signs in again; opening its friend's editor fetches
    // the tag list, whose arrival every listener of the tags hears.
    int tagChanges = 0;
    const FMSubscription heard = FMChangeHub::shared().tags().subscribe([&](const FMTagUpdate&) { ++tagChanges; });
    const auto* account = logins->account(me);
    ASSERT_TRUE(account);
    ASSERT_EQ(quibtest::passwordLogin(*account), "success");
    app->userDidSignIn(me);
    session = app->session();
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitUntil([&] {
        QWidget* tab = main() ? main()->tabButton(JXMainViewController::ContactsTab) : nullptr;
        return tab && tab->isVisible();
    }, 10000));
    page = openFriendPage();
    ASSERT_TRUE(page);
    click(page->mainView()->editButton);
    FMFriendInfoEditWindow* again = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (again = shownWindow<FMFriendInfoEditWindow>()) != nullptr; }));
    EXPECT_NE(again, editor.data()) << "a new editor of the new session";
    ASSERT_TRUE(waitUntil([&] { return tagChanges > 0; }, 10000)) << "the tag list arrived";
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_TRUE(!editor || !editor->isVisible());
    EXPECT_EQ(again->session(), app->session());
}
