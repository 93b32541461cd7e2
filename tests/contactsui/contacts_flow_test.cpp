// The contacts tab as a user walks it in the signed-in application: a
// friend put into a tag from the friend page, the tags page showing it, the
// "创作号" row, a remark the server refuses, a friend page asked for again.
#include "ContactsFlowFixture.h"

#include "ui/kit/FMImagePreview.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/ProfilePhotoView.h"
#include "ui/official/FMOfficialAccountsListViewController.h"

using namespace contactsflow;

TEST_F(ContactsFlow, AFriendPutIntoATagFromTheFriendPageShowsInTheTagsPage) {
    FMFriendInfoViewController* page = openFriendPage();
    ASSERT_TRUE(page);

    // The page's edit button opens the editor; its tag button the tags of Bob.
    click(page->mainView()->editButton);
    FMFriendInfoEditWindow* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = shownWindow<FMFriendInfoEditWindow>()) != nullptr; }));
    EXPECT_EQ(editor, page->editWindow());
    shoot(editor, "friend-editor");
    click(editor->mainView()->tagButton);
    FMEditTagWindow* tags = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tags = shownWindow<FMEditTagWindow>()) != nullptr; }));

    // A new tag typed and confirmed with Return, then moved up to Bob's and sent.
    tags->addTagField->setFocus();
    QTest::keyClicks(tags->addTagField, "Family");
    QTest::keyClick(tags->addTagField, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return friends->tags(me).size() == 1; }, 10000)) << "created on the server";
    ASSERT_TRUE(waitUntil([&] { return tags->otherList->model()->rowCount() == 1; }, 10000));
    EXPECT_TRUE(tags->addTagField->text().isEmpty());
    QAbstractItemModel* others = tags->otherList->model();
    click(tags->otherList->viewport(), tags->otherList->visualRect(others->index(0, 0)).center());
    ASSERT_EQ(tags->selectList->model()->rowCount(), 1) << "moved to the friend's tags";
    shoot(tags, "friend-tags");
    QPointer<FMEditTagWindow> tagWindow(tags);
    click(tags->confirmButton);
    ASSERT_TRUE(waitUntil([&] {
        const auto list = friends->tags(me);
        return list.size() == 1 && list.first().userIds == QStringList{bob};
    }, 10000)) << "Bob is in the tag on the server";
    EXPECT_TRUE(waitUntil([&] { return !tagWindow || !tagWindow->isVisible(); })) << "closed on success";

    // The tags page (its row in the contacts list) shows the tag with Bob.
    auto* contacts = qobject_cast<FMFriendListViewController*>(main()->otherTabScreen());
    ASSERT_TRUE(contacts);
    clickRow(contacts, QStringLiteral("LOCAL_10004"));
    FMFriendTagViewController* tagsPage = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tagsPage = detailRoot<FMFriendTagViewController>()) != nullptr; }, 10000));
    FMFriendTagsModel* rows = tagsPage->model();
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 1; }, 10000));
    EXPECT_EQ(rows->valueAt(0).title, QStringLiteral("Family(1)"));
    FMListView* list = tagsPage->listView();
    click(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 2; }));
    EXPECT_FALSE(rows->valueAt(1).isTag);
    EXPECT_EQ(rows->valueAt(1).member.userId, bob);
    EXPECT_EQ(rows->valueAt(1).member.name, QStringLiteral("Bob"));
    shoot(app->window(), "tags-page");
}

TEST_F(ContactsFlow, TheCreatorRowOpensTheFollowedAccounts) {
    auto* contacts = openContacts();
    ASSERT_TRUE(contacts);
    clickRow(contacts, QStringLiteral("LOCAL_10005"));
    EXPECT_TRUE(waitUntil([&] { return detailRoot<FMOfficialAccountsListViewController>() != nullptr; }, 10000));
}

TEST_F(ContactsFlow, ARemarkTheServerRefusesIsNotShownAsSaved) {
    FMFriendInfoViewController* page = openFriendPage();
    ASSERT_TRUE(page);
    FMTextField* field = page->mainView()->remarkField;
    api.queueReply("friends/remark", quibtest::CannedReply::error(1040305, "refused"));
    click(field);
    QTest::keyClicks(field, "Bobby");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("friends/remark").size() == 1; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return field->text().isEmpty(); }, 10000)) << "the stored (empty) remark again";

    // Accepted: the field keeps the new remark, and so does the store.
    click(field);
    QTest::keyClicks(field, "Robert");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("friends/remark").size() == 2; }, 10000));
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = FDBModel::FDB_read<FMUserModel>(bob);
        return stored && stored->remarkName == QStringLiteral("Robert");
    }, 10000));
    EXPECT_EQ(field->text(), QStringLiteral("Robert"));
}

TEST_F(ContactsFlow, AFriendRowWhosePageFailedToLoadOpensOnTheNextClick) {
    auto* contacts = openContacts();
    ASSERT_TRUE(contacts);
    api.queueReply("user/get", quibtest::CannedReply::error(1030101, "busy"));
    clickRow(contacts, bob);
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("user/get").size() >= 1; }, 10000));
    ASSERT_TRUE(idle());
    EXPECT_EQ(detailRoot<FMFriendInfoViewController>(), nullptr);
    clickRow(contacts, bob);
    EXPECT_TRUE(waitUntil([&] { return detailRoot<FMFriendInfoViewController>() != nullptr; }, 10000));
}

// The requests, tags and blacklist pages are made once for the list and
// kept: the tags page comes back as it was.
TEST_F(ContactsFlow, TheTagsPageIsKeptBetweenSelections) {
    auto* contacts = openContacts();
    ASSERT_TRUE(contacts);
    clickRow(contacts, QStringLiteral("LOCAL_10004"));
    FMFriendTagViewController* first = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (first = detailRoot<FMFriendTagViewController>()) != nullptr; }, 10000));
    QPointer<FMFriendTagViewController> kept(first);
    clickRow(contacts, QStringLiteral("LOCAL_10003"));
    ASSERT_TRUE(waitUntil([&] { return detailRoot<FMBlackListViewController>() != nullptr; }, 10000));
    quibtest::spin(300); // past the replaced root's removal
    ASSERT_TRUE(kept) << "kept while another page shows";
    clickRow(contacts, QStringLiteral("LOCAL_10004"));
    ASSERT_TRUE(waitUntil([&] { return detailRoot<FMFriendTagViewController>() != nullptr; }, 10000));
    EXPECT_EQ(detailRoot<FMFriendTagViewController>(), kept.data());
    EXPECT_TRUE(kept->listView()->isVisible());
}

// The friend's avatar opens larger, with the drawn avatar until a picture
// comes, and Escape closes it.
TEST_F(ContactsFlow, TheAvatarPreviewShowsAPictureAndClosesOnEscape) {
    FMFriendInfoViewController* page = openFriendPage();
    ASSERT_TRUE(page);
    click(page->mainView()->headImgView);
    FMImagePreview* preview = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (preview = shownWindow<FMImagePreview>()) != nullptr; }));
    EXPECT_FALSE(preview->imgView()->image().isNull()) << "not an empty window";
    QPointer<FMImagePreview> alive(preview);
    QTest::keyClick(preview, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
}
