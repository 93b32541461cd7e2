#pragma once

// The whole application signed in against the test servers (accounts,
// friends with their tags, groups, official accounts), its main screen on
// the main window, driven only by clicks and keys on what is shown.

#include "api/TestFriendsService.h"
#include "api/TestOfficialService.h"
#include "api/TestRoomService.h"
#include "im/Message.pb.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMContactsList.h"
#include "presentation/FMFriendPage.h"
#include "presentation/FMFriendTags.h"
#include "support/HistoryRow.h"
#include "support/SignedInApp.h"
#include "ui/cards/FMFriendInfoViewController.h"
#include "ui/cards/FMFriendTagViews.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/contacts/FMContactsPages.h"
#include "ui/conversations/JXMessageViewController.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMSearchNavView.h"
#include "ui/kit/FMTextField.h"
#include "ui/main/JXMainViewController.h"
#include "app/FMMainWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace contactsflow {

using quibtest::waitUntil;

inline QString uniqueUserId() { return quibtest::uniqueUserId(730000000LL); }

// Saves a picture of a window when QUIB_SCREENSHOT_DIR is set.
inline void shoot(QWidget* window, const QString& name) {
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (dir.isEmpty() || !window) return;
    QDir().mkpath(dir);
    window->grab().save(QDir(dir).filePath(name + ".png"));
}

// A visible top-level window of the type, the newest found.
template <class W>
W* shownWindow() {
    W* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<W*>(w); t && t->isVisible()) found = t;
    return found;
}

inline void click(QWidget* widget, QPoint at = QPoint(-1, -1)) {
    ASSERT_TRUE(widget);
    ASSERT_TRUE(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.x() < 0 ? widget->rect().center() : at);
    QCoreApplication::processEvents();
}

class ContactsFlow : public quibtest::SignedInAppTest {
protected:
    std::unique_ptr<quibtest::TestFriendsService> friends;
    std::unique_ptr<quibtest::TestRoomService> rooms;
    std::unique_ptr<quibtest::TestOfficialService> official;
    QString bob;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startServers());
        friends = std::make_unique<quibtest::TestFriendsService>(api, logins.get());
        rooms = std::make_unique<quibtest::TestRoomService>(api);
        official = std::make_unique<quibtest::TestOfficialService>(api);
        launch("contactsflow");
        // As the program starts: the main window, the login screen on it.
        app->applicationDidFinishLaunching();
        QCoreApplication::processEvents();
        const auto& mine = addAccount(uniqueUserId(), "Ann");
        bob = addAccount(uniqueUserId(), "Bob").userId;
        friends->setNickname(mine.userId, "Ann");
        friends->setNickname(bob, "Bob");
        friends->setRelation(mine.userId, bob, 2);
        friends->setRelation(bob, mine.userId, 2);
        ASSERT_NO_FATAL_FAILURE(fetchConfiguration());
        ASSERT_EQ(quibtest::passwordLogin(mine), "success");
        app->userDidSignIn(mine.userId);
        session = app->session();
        me = mine.userId;
        ASSERT_TRUE(session);
        ASSERT_TRUE(waitUntil([&] { return main() != nullptr; }, 10000));
        if (QWidget* w = app->window()) {
            w->resize(1000, 700);
            w->show();
            w->activateWindow();
        }
        QCoreApplication::processEvents();
    }

    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != app->window() && qobject_cast<FMWindow*>(w)) w->close();
        QCoreApplication::processEvents();
        // What closing let go goes now, while its session still runs: the
        // loop a test spins runs no deferred deletion of its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SignedInAppTest::TearDown();
    }

    JXMainViewController* main() const { return app ? app->mainVC() : nullptr; }

    template <class Page>
    Page* detailRoot() const {
        const auto stack = main()->detailsNavigationController()->childViewControllers();
        return stack.isEmpty() ? nullptr : qobject_cast<Page*>(stack.first());
    }

    // The Contacts tab, clicked, with its list once the friend is listed.
    FMFriendListViewController* openContacts() {
        click(main()->tabButton(JXMainViewController::ContactsTab));
        FMFriendListViewController* contacts = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            contacts = qobject_cast<FMFriendListViewController*>(main()->otherTabScreen());
            return contacts && contacts->model() && contacts->model()->isListedFriend(bob);
        }, 10000));
        return contacts;
    }

    // A click on the row of the id in the contacts list.
    static void clickRow(FMFriendListViewController* contacts, const QString& userId) {
        ASSERT_TRUE(contacts);
        const int row = contacts->model()->rowOfKey(userId);
        ASSERT_GE(row, 0) << userId.toStdString();
        FMListView* list = contacts->listView();
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index);
        click(list->viewport(), list->visualRect(index).center());
    }

    // A message `from` writes to the signed-in user, as the IM server carries it.
    void postToMe(const QString& from, const QString& fromName, int type, const QString& messageId,
                  const QString& content) {
        Message::ChatMessage m;
        m.mutable_messagehead()->set_from((from + "/pc").toStdString());
        m.mutable_messagehead()->set_to(me.toStdString());
        m.mutable_messagehead()->set_messageid(messageId.toStdString());
        m.set_fromuserid(from.toStdString());
        m.set_fromusername(fromName.toStdString());
        m.set_touserid(me.toStdString());
        m.set_type(type);
        m.set_content(content.toStdString());
        m.set_timesend(QDateTime::currentMSecsSinceEpoch());
        im.postChatMessage(m);
    }

    FMFriendInfoViewController* openFriendPage() {
        auto* contacts = openContacts();
        clickRow(contacts, bob);
        FMFriendInfoViewController* page = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (page = detailRoot<FMFriendInfoViewController>()) != nullptr; }, 10000));
        if (page) EXPECT_TRUE(waitUntil([&] { return page->mainView() && page->mainView()->isVisible(); }));
        return page;
    }

    // Bob's chat, opened from his friend page, once his message `messageId` is in it.
    // The chat asks for Bob's profile itself half a second after it opens:
    // that request has been answered by the time this returns, so what a
    // test holds next is its own, however slow the run.
    JXChatViewController* openBobsChat(FMFriendInfoViewController* page, const QString& messageId) {
        const qsizetype asked = api.requestsFor("user/get").size();
        click(page->mainView()->chatButton);
        JXChatViewController* chat = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            const auto stack = main()->detailsNavigationController()->childViewControllers();
            chat = stack.isEmpty() ? nullptr : qobject_cast<JXChatViewController*>(stack.first());
            return chat && chat->viewModel() && quibtest::rowOfId(*chat->viewModel()->history(), messageId) >= 0;
        }, 10000));
        EXPECT_TRUE(waitUntil([&] { return api.requestsFor("user/get").size() > asked; }, 10000))
            << "the chat's own profile refresh";
        EXPECT_TRUE(idle());
        return chat;
    }

    // Bob's message `messageId`, then his chat opened from his friend page.
    JXChatViewController* bobsChatWithHisMessage(const QString& messageId) {
        postToMe(bob, "Bob", 1, messageId, "Hello Ann");
        FMFriendInfoViewController* page = openFriendPage();
        EXPECT_TRUE(page);
        return page ? openBobsChat(page, messageId) : nullptr;
    }

    // A click on Bob's avatar beside his message `messageId`: the card, shown.
    FMUserInfoPanel* clickBobsAvatar(JXChatViewController* chat, const QString& messageId) {
        FMChatHistoryModel* history = chat->viewModel()->history();
        const QModelIndex row = history->index(quibtest::rowOfId(*history, messageId));
        FMListView* table = chat->tableView();
        table->scrollTo(row);
        QCoreApplication::processEvents();
        const auto* kind = dynamic_cast<const JXBaseChatCell*>(table->rowDelegate()->kindAt(row));
        EXPECT_TRUE(kind);
        if (!kind) return nullptr;
        const QRect avatar =
            kind->layout(JXBaseChatCell::valueOf(row), kind->contentRectOf(table->visualRect(row), row)).avatar;
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, avatar.center());
        FMUserInfoPanel* card = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (card = chat->infoPanel()) && card->isVisible(); }, 5000));
        return card;
    }

    // "编辑" on the friend page: the friend editor, shown.
    FMFriendInfoEditWindow* openEditor(FMFriendInfoViewController* page) {
        click(page->mainView()->editButton);
        FMFriendInfoEditWindow* editor = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (editor = shownWindow<FMFriendInfoEditWindow>()) != nullptr; }));
        return editor;
    }

    // "+" above the conversation list, then "添加好友": the find-friends page.
    FMSearchUserViewController* openFindFriends() {
        JXMessageViewController* list = main()->conversationList();
        EXPECT_TRUE(waitUntil([&] { return list->searchView()->searchButton()->isVisible(); }, 10000));
        click(list->searchView()->searchButton());
        QMenu* panel = list->addPanel();
        EXPECT_TRUE(waitUntil([&] { return panel->isVisible(); }));
        QAction* addFriend = nullptr;
        for (QAction* a : panel->actions())
            if (a->text() == FMKit::localized("添加好友")) addFriend = a;
        EXPECT_TRUE(addFriend);
        if (!addFriend) return nullptr;
        QTest::mouseClick(panel, Qt::LeftButton, {}, panel->actionGeometry(addFriend).center());
        FMSearchUserViewController* search = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            search = qobject_cast<FMSearchUserViewController*>(main()->navigationController()->topViewController());
            return search && search->searchField()->isVisible();
        }));
        return search;
    }
};

} // namespace contactsflow
