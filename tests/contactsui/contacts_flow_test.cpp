// The contacts tab as a user walks it in the signed-in application: a
// friend put into a tag from the friend page, the tags page showing it, the
// "创作号" row, a remark the server refuses, a friend page asked for again,
// the friend's editor with its tag window open, and the remark and the
// description each kept by the other's edit.
#include "ContactsFlowFixture.h"

#include "contacts/JXFriendObject.h"
#include "presentation/FMChatHistoryModel.h"
#include "ui/kit/FMSearchNavView.h"
#include "ui/conversations/JXMessageViewController.h"
#include "ui/contacts/FMContactsRowKinds.h"
#include "presentation/FMUserSearch.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMContactsBlacklist.h"
#include "presentation/FMFriendRequests.h"
#include "support/InterfaceLanguage.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/kit/FMImagePreview.h"
#include "ui/kit/FMNoDataView.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/ProfilePhotoView.h"
#include "ui/official/FMOfficialAccountsListViewController.h"
#include "support/HistoryRow.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QToolTip>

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
    ASSERT_TRUE(quibtest::waitIdle()); // past the replaced root's removal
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

namespace {

// The visible alert sheet's button of that title, clicked; false when none shows.
bool answerSheet(const QString& title) {
    QAbstractButton* chosen = nullptr;
    waitUntil([&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == title) chosen = b;
        return chosen != nullptr;
    }, 5000);
    if (!chosen) return false;
    QTest::mouseClick(chosen, Qt::LeftButton);
    QCoreApplication::processEvents();
    return true;
}

// The page's empty state as the user sees it: shown, with its text.
QString emptyStateShown(FMViewController* page) {
    FMViewControllerMainView* root = page->baseView();
    return root && root->hasNoDataView() && root->noDataView()->isVisible() ? root->noDataView()->textLabel()->text()
                                                                             : QString();
}

} // namespace

// With no friend requests the page says it is empty, in the interface's
// language, as the blacklist does; a request arriving takes the words away.
TEST_F(ContactsFlow, AnEmptyNewFriendsPageSaysItIsEmptyInEnglishAndChinese) {
    const struct {
        const char* language;
        QString words;
    } cases[] = {{"en", QStringLiteral("Nothing here yet")}, {"zh", QStringLiteral("暂无内容")}};
    JXNewFriendViewController* page = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        quibtest::InterfaceLanguage language(QString::fromLatin1(c.language));
        // Contacts opened anew in this language: another tab first.
        click(main()->tabButton(JXMainViewController::MessagesTab));
        auto* contacts = openContacts();
        ASSERT_TRUE(contacts);
        clickRow(contacts, QStringLiteral("LOCAL_10001"));
        ASSERT_TRUE(waitUntil([&] { return (page = detailRoot<JXNewFriendViewController>()) != nullptr; }, 10000));
        EXPECT_TRUE(waitUntil([&] { return emptyStateShown(page) == c.words; }, 10000))
            << "shown: \"" << emptyStateShown(page).toStdString() << "\"";
        EXPECT_EQ(page->model()->rowCount(), 0);
        shoot(app->window(), QStringLiteral("new-friends-empty-%1").arg(c.language));
    }

    // Carol asks: her row replaces the words on the open page.
    const QString carol = addAccount(uniqueUserId(), "Carol").userId;
    postToMe(carol, "Carol", 500, "ask-1", "Hi, Carol here");
    ASSERT_TRUE(waitUntil([&] { return page->model()->rowOfKey(carol) >= 0; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return emptyStateShown(page).isEmpty(); }, 10000));
    EXPECT_TRUE(page->listView()->isVisible());
}

// Blocking a friend from the list's menu: the blacklist shows them at once,
// whether its page is open then or opened right after from another page.
TEST_F(ContactsFlow, TheBlacklistShowsABlockedFriendAtOnce) {
    const QString carol = addAccount(uniqueUserId(), "Carol").userId;
    friends->setNickname(carol, "Carol");
    friends->setRelation(me, carol, 2);
    friends->setRelation(carol, me, 2);
    const struct {
        const char* name;
        QString blocked;
        bool blacklistOpen; // else the friend's page shows, and the row is clicked after
    } cases[] = {{"on the open blacklist", bob, true}, {"opened after the friend's page", carol, false}};
    auto* contacts = openContacts();
    ASSERT_TRUE(contacts);
    ASSERT_TRUE(waitUntil([&] { return contacts->model()->isListedFriend(carol); }, 10000));
    // The blacklist visited once, empty: it says so.
    clickRow(contacts, QStringLiteral("LOCAL_10003"));
    FMBlackListViewController* blacklist = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (blacklist = detailRoot<FMBlackListViewController>()) != nullptr; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return !emptyStateShown(blacklist).isEmpty(); }, 10000));
    int listed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.blacklistOpen) {
            clickRow(contacts, c.blocked);
            ASSERT_TRUE(waitUntil([&] { return detailRoot<FMFriendInfoViewController>() != nullptr; }, 10000));
        }
        // The friend's menu, "加入黑名单", then "确定" on the sheet.
        const QModelIndex index = contacts->listView()->model()->index(contacts->model()->rowOfKey(c.blocked), 0);
        const QPoint at = contacts->listView()->visualRect(index).center();
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions())
                if (a->text() == FMKit::localized(QStringLiteral("加入黑名单")))
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        });
        QWidget* viewport = contacts->listView()->viewport();
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &menuEvent);
        ASSERT_TRUE(answerSheet(FMKit::localized(QStringLiteral("确定"))));
        ASSERT_TRUE(waitUntil([&] { return friends->relation(me, c.blocked)->blacklist; }, 10000));
        ++listed;
        if (!c.blacklistOpen) clickRow(contacts, QStringLiteral("LOCAL_10003"));

        // At once: the blacklist's rows hold the friend, and the page follows
        // them without being opened again: the blacklist is the pane, its
        // rows drawn, no empty state.
        FMBlackListViewController* page = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            page = detailRoot<FMBlackListViewController>();
            return page && page->model()->rowCount() == listed && page->model()->rowOfKey(c.blocked) >= 0;
        }, 10000)) << "the blacklist's rows hold the friend";
        const auto shown = [&] {
            if (!page->listView()->isVisible() || page->model()->rowCount() != listed) return false;
            const int row = page->model()->rowOfKey(c.blocked);
            const QRect r = row < 0 ? QRect() : page->listView()->visualRect(page->model()->index(row));
            return !r.isEmpty() && page->listView()->viewport()->rect().contains(r) && emptyStateShown(page).isEmpty();
        };
        EXPECT_TRUE(waitUntil(shown, 10000)) << "rows " << page->model()->rowCount() << ", empty state \""
                                             << emptyStateShown(page).toStdString() << "\"";
        EXPECT_EQ(detailRoot<FMBlackListViewController>(), blacklist) << "the kept page";
        EXPECT_EQ(contacts->listView()->selectedRow(), contacts->model()->rowOfKey(QStringLiteral("LOCAL_10003")))
            << "its row stays highlighted";
        shoot(app->window(), QStringLiteral("blacklist-after-blocking-%1").arg(listed));
    }
}

// The friend's editor keeps what was typed while its tag window is open:
// the tag window takes the focus without closing the editor, and the
// editor's confirmation afterwards saves the description beside the tag.
TEST_F(ContactsFlow, TheEditorKeepsWhatWasTypedWhileItsTagWindowIsOpen) {
    FMFriendInfoViewController* page = openFriendPage();
    ASSERT_TRUE(page);
    click(page->mainView()->editButton);
    FMFriendInfoEditWindow* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = shownWindow<FMFriendInfoEditWindow>()) != nullptr; }));
    ASSERT_TRUE(idle()) << "the editor's record and tags fetched";
    FMTextField* description = editor->mainView()->desField;
    click(description);
    QTest::keyClicks(description, "Climbs on Sundays");

    click(editor->mainView()->tagButton);
    FMEditTagWindow* tags = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tags = shownWindow<FMEditTagWindow>()) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == tags; })) << "the tag window has the focus";
    EXPECT_TRUE(editor->isVisible()) << "the editor stays open behind it";
    tags->addTagField->setFocus();
    QTest::keyClicks(tags->addTagField, "Climbers");
    QTest::keyClick(tags->addTagField, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return tags->otherList->model()->rowCount() == 1; }, 10000));
    click(tags->otherList->viewport(), tags->otherList->visualRect(tags->otherList->model()->index(0, 0)).center());
    QPointer<FMEditTagWindow> tagWindow(tags);
    click(tags->confirmButton);
    ASSERT_TRUE(waitUntil([&] {
        const auto list = friends->tags(me);
        return list.size() == 1 && list.first().userIds == QStringList{bob};
    }, 10000)) << "Bob is in the tag on the server";
    ASSERT_TRUE(waitUntil([&] { return !tagWindow || !tagWindow->isVisible(); })) << "the tag window closed";

    ASSERT_TRUE(editor->isVisible()) << "the editor is still there";
    EXPECT_EQ(QApplication::activeWindow(), editor) << "and has the focus back";
    EXPECT_EQ(description->text(), QStringLiteral("Climbs on Sundays")) << "with what was typed";
    EXPECT_TRUE(waitUntil([&] { return editor->mainView()->tagField->text() == QStringLiteral("Climbers"); }));
    click(editor->mainView()->confirmButton);
    ASSERT_TRUE(waitUntil([&] { return friends->relation(me, bob)->describe == QStringLiteral("Climbs on Sundays"); },
                          10000))
        << "the description reached the server";
    EXPECT_EQ(friends->tags(me).first().userIds, QStringList{bob}) << "beside the tag";
    EXPECT_TRUE(waitUntil([&] { return page->mainView()->desLabel->text() == QStringLiteral("Climbs on Sundays"); }));
}

// Every road that sets the friend's remark keeps the description, and the
// description's road keeps the remark (the service takes a field a request
// leaves out as empty): the editor, the friend page's remark field, and
// the card a click on the friend's avatar in the chat opens.
TEST_F(ContactsFlow, TheRemarkAndTheDescriptionEachSurviveTheOthersEdit) {
    // Bob wrote: his chat has a row with his avatar.
    postToMe(bob, "Bob", 1, "remark-walk-1", "Hello Ann");

    const auto atServer = [&](const QString& remark, const QString& describe) {
        return waitUntil([&] {
            const auto* r = friends->relation(me, bob);
            return r && r->remarkName == remark && r->describe == describe;
        }, 10000);
    };
    FMFriendInfoViewController* page = openFriendPage();
    ASSERT_TRUE(page);
    const auto onPage = [&](const QString& remark, const QString& describe) {
        return waitUntil([&] {
            return page->mainView()->remarkField->text() == remark && page->mainView()->desLabel->text() == describe;
        }, 10000);
    };

    // The editor: the description alone.
    click(page->mainView()->editButton);
    FMFriendInfoEditWindow* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = shownWindow<FMFriendInfoEditWindow>()) != nullptr; }));
    ASSERT_TRUE(idle());
    click(editor->mainView()->desField);
    QTest::keyClicks(editor->mainView()->desField, "Climbs on Sundays");
    click(editor->mainView()->confirmButton);
    ASSERT_TRUE(atServer("", "Climbs on Sundays"));
    ASSERT_TRUE(onPage("", "Climbs on Sundays"));

    // The page's remark field.
    FMTextField* field = page->mainView()->remarkField;
    click(field);
    QTest::keyClicks(field, "Bobby");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(atServer("Bobby", "Climbs on Sundays")) << "the description stays at the server";
    EXPECT_TRUE(onPage("Bobby", "Climbs on Sundays")) << "and on the page";

    // The card of Bob's avatar in his chat.
    click(page->mainView()->chatButton);
    JXChatViewController* chat = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto stack = main()->detailsNavigationController()->childViewControllers();
        chat = stack.isEmpty() ? nullptr : qobject_cast<JXChatViewController*>(stack.first());
        return chat && chat->viewModel() && quibtest::rowOfId(*chat->viewModel()->history(), "remark-walk-1") >= 0;
    }, 10000));
    FMChatHistoryModel* history = chat->viewModel()->history();
    const QModelIndex row = history->index(quibtest::rowOfId(*history, "remark-walk-1"));
    FMListView* table = chat->tableView();
    table->scrollTo(row);
    QCoreApplication::processEvents();
    const auto* kind = dynamic_cast<const JXBaseChatCell*>(table->rowDelegate()->kindAt(row));
    ASSERT_TRUE(kind);
    const QRect avatar =
        kind->layout(JXBaseChatCell::valueOf(row), kind->contentRectOf(table->visualRect(row), row)).avatar;
    ASSERT_FALSE(avatar.isEmpty());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, avatar.center());
    FMUserInfoPanel* card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = chat->infoPanel()) && card->isVisible(); }, 5000));
    FMTextField* remark = card->mainView()->firstLabel;
    ASSERT_TRUE(waitUntil([&] { return remark->text() == QStringLiteral("Bobby") && !remark->isReadOnly(); }, 10000));
    click(remark);
    QTest::keyClick(remark, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(remark, "Bob B.");
    QTest::keyClick(remark, Qt::Key_Return);
    EXPECT_TRUE(atServer("Bob B.", "Climbs on Sundays")) << "the description stays at the server";
    card->closePanel();

    // The page, opened again, shows both.
    page = openFriendPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(onPage("Bob B.", "Climbs on Sundays")) << "and on the page";
}

// Back on the Contacts tab (a new list), the friend whose page was open last
// opens again with one click, and the page's remark takes typing after one
// click on its hint.
TEST_F(ContactsFlow, BackOnTheContactsTabTheFriendLastOpenedOpensWithOneClick) {
    FMFriendInfoViewController* first = openFriendPage();
    ASSERT_TRUE(first);
    click(main()->tabButton(JXMainViewController::MessagesTab));
    ASSERT_TRUE(waitUntil([&] { return detailRoot<FMFriendInfoViewController>() == nullptr; }, 10000));
    auto* contacts = openContacts();
    ASSERT_TRUE(contacts);
    clickRow(contacts, bob);
    FMFriendInfoViewController* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = detailRoot<FMFriendInfoViewController>()) != nullptr; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return page->mainView() && page->mainView()->isVisible(); }));

    FMTextField* remark = page->mainView()->remarkField;
    click(remark);
    ASSERT_TRUE(waitUntil([&] { return remark->hasFocus(); })) << "one click starts the edit";
    QTest::keyClicks(QApplication::focusWidget(), "Bobby");
    EXPECT_EQ(remark->text(), QStringLiteral("Bobby"));
}

// A service account's name beside its "官方" tag is cut only where the two
// use the row up: whole with room to spare, else cut and whole on hover.
TEST_F(ContactsFlow, AnOfficialNameIsCutOnlyWhereItsTagLeavesNoRoom) {
    const struct {
        QString name;
        bool cut;
    } cases[] = {{QStringLiteral("Asset assistant"), false},
                 {QStringLiteral("Asset assistant of the wallet and the payments"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        friends->setNickname(QStringLiteral("1100"), c.name);
        friends->setRelation(me, QStringLiteral("1100"), 2);
        auto* contacts = openContacts();
        ASSERT_TRUE(contacts);
        ASSERT_TRUE(waitUntil([&] {
            const int row = contacts->model()->rowOfKey(QStringLiteral("1100"));
            return row >= 0 && contacts->model()->valueAt(row).name == c.name;
        }, 10000));
        FMListView* list = contacts->listView();
        const QModelIndex index = list->model()->index(contacts->model()->rowOfKey(QStringLiteral("1100")), 0);
        list->scrollTo(index);
        const QRect row = list->visualRect(index);
        const QPoint at(row.left() + 65, row.center().y());
        QToolTip::hideText();
        QHelpEvent hover(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &hover);
        if (c.cut)
            EXPECT_TRUE(waitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == c.name; }));
        else
            EXPECT_FALSE(QToolTip::isVisible() && QToolTip::text() == c.name) << "a whole name needs no tooltip";
        QToolTip::hideText();
        click(main()->tabButton(JXMainViewController::MessagesTab));
    }
}

// Finding a friend by phone number: a number whose owner does not allow it
// finds no one, and the page says why in the interface's language; allowed,
// it finds the friend. The signed-in user's own row offers nothing.
TEST_F(ContactsFlow, AnEmptyFindFriendsResultSaysWhyNoOneWasFound) {
    const QString phone = logins->account(bob)->telephone;
    FMSearchUserViewController* search = openFindFriends();
    ASSERT_TRUE(search);
    FMUserSearchReactor* found = search->reactor();
    ASSERT_TRUE(waitUntil([&] { return found->searches() >= 1 && !found->isSearching() && found->rowOfKey(me) >= 0; },
                          10000));
    EXPECT_EQ(found->valueAt(found->rowOfKey(me)).action, FMUserSearchRowValue::Action::None) << "no button";
    EXPECT_FALSE(search->emptyLabel()->isVisible());

    const struct {
        const char* language;
        QString why;
    } cases[] = {
        {"en", "No one found. People are found by their nickname; a phone number finds only those who turned on "
               "“Let people find me by phone number”."},
        {"zh", "没有找到用户。可以按昵称查找；按手机号只能找到开启了“允许通过手机号搜索我”的用户。"},
    };
    click(search->searchField());
    QTest::keyClicks(search->searchField(), phone);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        quibtest::InterfaceLanguage language(QString::fromLatin1(c.language));
        const int before = found->searches();
        QTest::keyClick(search->searchField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return found->searches() > before && !found->isSearching(); }, 10000));
        ASSERT_TRUE(waitUntil([&] { return search->emptyLabel()->isVisible(); }, 10000));
        EXPECT_EQ(found->rowCount(), 0);
        EXPECT_EQ(search->emptyLabel()->text(), c.why);
        shoot(app->window(), QStringLiteral("find-by-phone-none-%1").arg(c.language));
    }

    logins->setPrivacySwitch(bob, "phoneSearch", true);
    QTest::keyClick(search->searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return found->rowOfKey(bob) >= 0; }, 10000));
    EXPECT_FALSE(search->emptyLabel()->isVisible());
}

// A new tag typed in the friend's tag panel: Return makes it, it comes up
// among the other tags and a click puts it on the friend, beside a tag
// chosen before it was made; "确 定" saves both at the server, and the
// editor lists them once the panel closes.
TEST_F(ContactsFlow, ANewTagTypedInTheFriendsTagPanelEndsUpOnTheFriend) {
    FMFriendInfoViewController* page = openFriendPage();
    ASSERT_TRUE(page);
    click(page->mainView()->editButton);
    FMFriendInfoEditWindow* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = shownWindow<FMFriendInfoEditWindow>()) != nullptr; }));
    ASSERT_TRUE(idle()) << "the editor's record and tags fetched";
    click(editor->mainView()->tagButton);
    FMEditTagWindow* tags = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tags = shownWindow<FMEditTagWindow>()) != nullptr; }));
    QPointer<FMEditTagWindow> tagWindow(tags);

    const auto names = [](FMListView* list) {
        QStringList out;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            out << list->model()->index(row, 0).data(FMRowModel::RowValueRole).value<FMTagChip>().name;
        return out;
    };
    const auto clickChip = [&](FMListView* list, const QString& name) {
        const int row = names(list).indexOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index);
        click(list->viewport(), list->visualRect(index).center());
    };
    const auto typeNewTag = [&](const char* name) {
        click(tags->addTagField);
        ASSERT_TRUE(waitUntil([&] { return tags->addTagField->hasFocus(); }));
        QTest::keyClicks(tags->addTagField, name);
        QTest::keyClick(tags->addTagField, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return names(tags->otherList).contains(QString::fromUtf8(name)); }, 10000))
            << "made, and shown among the other tags";
        EXPECT_TRUE(tags->addTagField->text().isEmpty());
    };

    ASSERT_NO_FATAL_FAILURE(typeNewTag("Work"));
    ASSERT_NO_FATAL_FAILURE(clickChip(tags->otherList, QStringLiteral("Work")));
    ASSERT_EQ(names(tags->selectList), QStringList{QStringLiteral("Work")});

    ASSERT_NO_FATAL_FAILURE(typeNewTag("Family"));
    EXPECT_EQ(names(tags->selectList), QStringList{QStringLiteral("Work")}) << "the choice made before stays";
    ASSERT_NO_FATAL_FAILURE(clickChip(tags->otherList, QStringLiteral("Family")));
    EXPECT_EQ(names(tags->selectList), (QStringList{QStringLiteral("Work"), QStringLiteral("Family")}));
    EXPECT_TRUE(names(tags->otherList).isEmpty());
    shoot(tags, "friend-tags-new-tag");

    click(tags->confirmButton);
    ASSERT_TRUE(waitUntil([&] {
        const auto list = friends->tags(me);
        QStringList withBob;
        for (const auto& tag : list)
            if (tag.userIds == QStringList{bob}) withBob << tag.groupName;
        withBob.sort();
        return list.size() == 2 && withBob == QStringList{QStringLiteral("Family"), QStringLiteral("Work")};
    }, 10000)) << "Bob is in both tags on the server";
    ASSERT_TRUE(waitUntil([&] { return !tagWindow || !tagWindow->isVisible(); })) << "the panel closed on success";
    ASSERT_TRUE(editor->isVisible());
    EXPECT_TRUE(waitUntil([&] {
        const QStringList shown = editor->mainView()->tagField->text().split(QLatin1Char(','));
        return shown.size() == 2 && shown.contains(QStringLiteral("Work")) && shown.contains(QStringLiteral("Family"));
    }, 10000)) << "the editor lists both: " << editor->mainView()->tagField->text().toStdString();
}

// A friend list asked before two changes and answered after them: a friend
// accepted meanwhile (Carol's request, accepted on the new friends page)
// stays, and the remark given to Bob meanwhile is not undone, on screen and
// in the store; what the older answer has that is new (Dave, a friend at the
// server when the list was asked, and only then) still comes in.
TEST_F(ContactsFlow, AFriendListAskedBeforeAnAcceptedFriendAndARemarkKeepsBoth) {
    const QString carol = addAccount(uniqueUserId(), "Carol").userId;
    friends->setNickname(carol, "Carol");
    const QString dave = addAccount(uniqueUserId(), "Dave").userId;
    friends->setNickname(dave, "Dave");
    const auto stored = [](const QString& id) { return FDBModel::FDB_read<FMUserModel>(id); };
    // The start-up's own list is in.
    ASSERT_TRUE(waitUntil([&] { return stored(bob) && stored(bob)->status == 2; }, 10000));
    ASSERT_TRUE(idle());
    // Carol asks to be friends.
    friends->setRelation(carol, me, 1);
    postToMe(carol, "Carol", 500, "carol-asks", "Carol here");
    ASSERT_TRUE(waitUntil([&] { return JXFriendObject::requestOf(carol) != nullptr; }, 10000));

    // Dave became a friend at the server; the Contacts tab asks the list,
    // whose answer waits.
    friends->setRelation(me, dave, 2);
    friends->setRelation(dave, me, 2);
    api.holdReplies("friends/attention/list", true);
    FMFriendListViewController* contacts = openContacts();
    ASSERT_TRUE(contacts);
    ASSERT_TRUE(waitUntil([&] { return api.heldReplies("friends/attention/list") == 1; }, 10000));
    api.holdReplies("friends/attention/list", false);
    // Dave is no friend any more: only the older answer names him.
    friends->setRelation(me, dave, 0);
    friends->setRelation(dave, me, 0);

    // Carol's request, accepted on the new friends page; the contacts page
    // asks the list again once the acceptance is through (answered now).
    const qsizetype askedBefore = api.requestsFor("friends/attention/list").size();
    clickRow(contacts, QStringLiteral("LOCAL_10001"));
    JXNewFriendViewController* requests = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        requests = detailRoot<JXNewFriendViewController>();
        return requests && requests->model()->rowOfKey(carol) >= 0 && requests->listView()->isVisible();
    }, 10000));
    {
        FMListView* rows = requests->listView();
        const QModelIndex row = rows->model()->index(requests->model()->rowOfKey(carol), 0);
        rows->scrollTo(row);
        QCoreApplication::processEvents();
        click(rows->viewport(), FMContactsRowKinds::requestButtonRect(rows->visualRect(row), 0).center());
    }
    ASSERT_TRUE(waitUntil([&] { return stored(carol) && stored(carol)->status == 2; }, 10000));
    ASSERT_TRUE(friends->relation(me, carol) && friends->relation(me, carol)->status == 2);
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("friends/attention/list").size() > askedBefore; }, 10000));
    ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 1; }, 10000)) << "the held one alone";

    // Bob's remark, on his page.
    clickRow(contacts, bob);
    FMFriendInfoViewController* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = detailRoot<FMFriendInfoViewController>()) && page->mainView() &&
                                       page->mainView()->isVisible(); }, 10000));
    FMTextField* remark = page->mainView()->remarkField;
    click(remark);
    QTest::keyClicks(remark, "Bobby");
    QTest::keyClick(remark, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return stored(bob)->remarkName == QStringLiteral("Bobby"); }, 10000));

    // The older answer comes now, after what the page asked meanwhile: Dave
    // comes in with it.
    const qsizetype lists = api.requestsFor("friends/attention/list").size();
    ASSERT_EQ(api.releaseHeldReplies("friends/attention/list"), 1);
    ASSERT_TRUE(waitUntil([&] { return contacts->model()->isListedFriend(dave); }, 10000)) << "the answer merged";
    EXPECT_TRUE(contacts->model()->isListedFriend(carol)) << "Carol is still listed";
    EXPECT_TRUE(stored(carol) && stored(carol)->status == 2) << "Carol is still a friend in the store";
    EXPECT_EQ(stored(bob)->remarkName, QStringLiteral("Bobby"));
    // Bob's page, opened again from the list (after Dave's), shows the remark.
    const auto pageOf = [&](const QString& id) -> FMFriendInfoViewController* {
        auto* shown = detailRoot<FMFriendInfoViewController>();
        return shown && shown->model() && shown->model()->user().userId == id && shown->mainView() &&
                       shown->mainView()->isVisible()
                   ? shown
                   : nullptr;
    };
    clickRow(contacts, dave);
    ASSERT_TRUE(waitUntil([&] { return pageOf(dave) != nullptr; }, 10000));
    clickRow(contacts, bob);
    ASSERT_TRUE(waitUntil([&] { return pageOf(bob) != nullptr; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return pageOf(bob)->mainView()->remarkField->text() == QStringLiteral("Bobby"); }, 5000))
        << pageOf(bob)->mainView()->remarkField->text().toStdString();
    EXPECT_EQ(api.requestsFor("friends/attention/list").size(), lists) << "no list asked after the older answer";
}

// A profile asked before a friend list and answered after it keeps what the
// list does not carry: the card opened on Bob's message asks for his profile
// (its answer waits), a notice has the friend list asked and merged
// meanwhile, and the profile's answer then shows on the card and in the
// store beside the list's newer columns.
TEST_F(ContactsFlow, AProfileAnsweredAfterAFriendListKeepsWhatTheListDoesNotCarry) {
    JXChatViewController* chat = bobsChatWithHisMessage("profile-1");
    ASSERT_TRUE(chat);
    const auto stored = [&] { return FDBModel::FDB_read<FMUserModel>(bob); };
    ASSERT_TRUE(stored() && stored()->account.isEmpty());
    // Bob takes an account name (his profile carries it, the list does not),
    // and the list names him anew.
    logins->account(bob)->profile.insert("account", "bob-the-builder");
    friends->setNickname(bob, "Bobby");

    api.holdReplies("user/get", true);
    FMUserInfoPanel* card = clickBobsAvatar(chat, "profile-1");
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return api.heldReplies("user/get") == 1; }, 10000));
    api.holdReplies("user/get", false);

    // Another device's notice: the friend list is asked and merged.
    const qsizetype lists = api.requestsFor("friends/attention/list").size();
    postToMe(bob, "Bob", 800, "notice-800", QString());
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("friends/attention/list").size() > lists; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return stored()->userNickname() == QStringLiteral("Bobby"); }, 10000))
        << "the list merged";

    ASSERT_EQ(api.releaseHeldReplies("user/get"), 1);
    EXPECT_TRUE(waitUntil([&] { return card->mainView()->userIdLabel->text().endsWith("bob-the-builder"); }, 10000))
        << "the card shows the profile: " << card->mainView()->userIdLabel->text().toStdString();
    EXPECT_EQ(stored()->account, QStringLiteral("bob-the-builder")) << "and the store keeps it";
    EXPECT_EQ(stored()->userNickname(), QStringLiteral("Bobby")) << "beside the list's newer name";
    EXPECT_EQ(card->mainView()->nickLabel->text(), QStringLiteral("Bobby"));
}
