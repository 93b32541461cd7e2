// The friend page and the friend editor on the signed-in account's
// composition against the test servers.
#include "CardsFixture.h"
#include "foundation/FMChanges.h"
#include "support/ChatOpeningLog.h"

#include "foundation/FMNotification.h"
#include "presentation/FMFriendPage.h"
#include "ui/cards/FMFriendInfoViewController.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QTest>

using namespace cardstest;

namespace {

// Gives these tests a suite name of their own on the shared fixture: Ann is signed in, and Bob is
// stored as her friend before each test starts.
class FriendPages : public CardsTest {};

} // namespace

TEST_F(FriendPages, PageShowsTheFriendAndRefillsOnlyForThatUser) {
    auto page = std::make_unique<FMFriendInfoViewController>(*stored(bob->userId));
    page->setSession(session.get());
    page->view()->resize(700, 600);
    auto* v = page->mainView();
    EXPECT_EQ(v->nickLabel->text(), bob->nickname);
    EXPECT_EQ(v->cityLabel->text(), "--");
    // The page is laid out but its window is not shown, so isVisible() would be false for every
    // field. isVisibleTo() asks whether the field would show along with the page.
    EXPECT_TRUE(v->remarkField->isVisibleTo(page->view()));
    EXPECT_EQ(v->remarkField->text(), "");

    // Ending the edit without a change sends nothing; a change is sent and
    // shown once the store announces the accepted remark.
    EXPECT_FALSE(page->model()->commitRemark(""));
    v->remarkField->setStringValue("Bobby");
    // Setting the text from code does not end an edit, so the signal that commits the remark is
    // emitted by hand.
    Q_EMIT v->remarkField->editingFinished();
    ASSERT_TRUE(waitUntil([&] { return stored(bob->userId)->remarkName == "Bobby"; }));
    // Exactly one request also proves that the empty commit before it sent none.
    EXPECT_EQ(count("friends/remark"), 1);
    ASSERT_TRUE(waitUntil([&] { return page->model()->user().remarkName == "Bobby"; }));
    EXPECT_EQ(v->remarkField->text(), "Bobby");

    // Another user's change does not refill the page.
    auto other = std::make_shared<FMUserModel>();
    other->userId = carol->userId;
    other->setUserNickname("someone else");
    FMChangeHub::postContact(other->userId, FMContactUpdate::Changed);
    EXPECT_EQ(v->nickLabel->text(), bob->nickname);

    // "发消息" asks the main screen to open the chat.
    ChatOpeningLog asked;
    // The log has to exist before the click, as it counts the requests to open a chat made while
    // it is there.
    v->chatButton->click();
    const int opened = asked.times;
    EXPECT_EQ(opened, 1);
}

TEST_F(FriendPages, TheIdRowShowsTheAccountOrElseTheUserId) {
    struct Case {
        const char* what;
        QString account;
        QString shown;
    };
    // A null account and an empty one both fall back to the user id, 70000123; a filled one wins
    // over it.
    for (const Case& c : {Case{"with an account", "bob_2024", "bob_2024"}, Case{"no account", QString(), "70000123"},
                          Case{"an empty account", "", "70000123"}}) {
        FMUserModel user;
        user.userId = "70000123";
        user.setUserNickname("bob");
        user.account = c.account;
        // The rule is checked first on the page model's fields, then on the label, so a failure
        // tells the mapping from the display.
        EXPECT_EQ(FMFriendPageModel::fieldsOf(user).account, c.shown) << c.what;
        auto page = std::make_unique<FMFriendInfoViewController>(user);
        page->setSession(session.get());
        page->view()->resize(700, 600);
        EXPECT_EQ(page->mainView()->userIDLabel->text(), c.shown) << c.what;
        // The avatar is a circle, not a square backdrop.
        const ProfilePhotoView* avatar = page->mainView()->headImgView;
        // A radius of half the width makes the circle: 40 for an avatar 80 wide. The page is
        // resized first so that the avatar has its laid-out size.
        EXPECT_EQ(avatar->cornerRadius(), avatar->width() / 2.0) << c.what;
    }
}

TEST_F(FriendPages, ServiceAccountHasNoRemarkRow) {
    FMUserModel team;
    team.userId = "10000";
    team.setUserNickname("Team");
    auto page = std::make_unique<FMFriendInfoViewController>(team);
    page->setSession(session.get());
    page->view()->resize(700, 600);
    EXPECT_FALSE(page->mainView()->remarkField->isVisibleTo(page->view()));
    EXPECT_FALSE(page->mainView()->remarkTipsLabel->isVisibleTo(page->view()));
    // The refusal lies in the model as well as in the hidden row: even a non-empty remark is not
    // sent.
    EXPECT_FALSE(page->model()->commitRemark("x"));
}

TEST_F(FriendPages, EditorSendsRemarkAndDescriptionTogetherAndThePhoneAlone) {
    auto editor = std::make_unique<FMFriendInfoEditWindow>(session.get(), *stored(bob->userId));
    editor->setUp();
    editor->showPanel();
    // Showing the editor sets off two fetches. Both must be out and answered before the form is
    // touched, or they would upset the request count taken below.
    ASSERT_TRUE(waitUntil([&] { return count("user/get") >= 1 && count("friendGroup/list") >= 1; }));
    settle();
    auto* v = editor->mainView();
    EXPECT_TRUE(v->tagField->text().isEmpty());

    // Unchanged form: nothing is sent.
    const int before = int(server.requests().size());
    // save() returns how many requests it sent: 0 for the untouched form, 1 for each of the two
    // edits that follow.
    EXPECT_EQ(editor->save(), 0);
    settle();
    EXPECT_EQ(int(server.requests().size()), before);

    // The description alone: the remark field's text goes with it.
    editor->model()->setUser(*stored(bob->userId));
    // The form has just been refilled from the store, so the description is the one difference
    // save() can find.
    v->desField->setStringValue("golf");
    EXPECT_EQ(editor->save(), 1);
    ASSERT_TRUE(waitUntil([&] { return stored(bob->userId)->userDescription == "golf"; })) << "stored as accepted";
    const auto sent = server.lastRequest("friends/remark");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->param("describe"), "golf");
    // An empty remark and an absent one could look alike by value, so presence is checked apart
    // from the text.
    ASSERT_TRUE(sent->hasParam("remarkName")) << "the unchanged remark goes along";
    EXPECT_EQ(sent->param("remarkName"), "");
    EXPECT_EQ(friends->relation(ann->userId, bob->userId)->describe, "golf");

    // The phone number alone: one phone request; an emptied remark sends nothing.
    editor->model()->setUser(*stored(bob->userId));
    v->remarkField->setStringValue("");
    v->phoneField->setStringValue("13800000000");
    EXPECT_EQ(editor->save(), 1);
    ASSERT_TRUE(waitUntil([&] { return count("friends/modify/phoneRemark") == 1; }));
    // Still the one request from the description step, so saving the phone number did not send the
    // remark again.
    EXPECT_EQ(count("friends/remark"), 1);
    EXPECT_EQ(count("friends/modify/phoneRemark"), 1);
    EXPECT_EQ(friends->relation(ann->userId, bob->userId)->phoneRemark, "13800000000");
    // The number reaches the stored friend some time after the request, so the row is polled, not
    // read once.
    ASSERT_TRUE(waitUntil([&] { return stored(bob->userId)->telephone == "13800000000"; }));
}
