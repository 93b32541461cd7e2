// A friend request answered with a reply, between two clients against the
// test server program in demo mode, each the whole application in a process
// of its own, signed in through its login window. A newcomer (an account
// that is nobody's friend yet) finds Demo One in the find-friends page and
// asks; the note that the greeting went out is the application's own (its
// picture, no caution sign, a titled button), and is closed by its button.
// Demo One opens the request in the new-friends page and answers "Reply":
// the field opens empty, its prompt a hint, and what is typed is the whole
// reply. The newcomer's new-friends page, open all along, shows exactly the
// typed words, as does Demo One's own.
//
// The test process is the newcomer; it starts the server and re-runs this
// program as Demo One (QUIB_REQUESTCLIENTS names the role and the API
// address). With QUIB_SCREENSHOT_DIR set, each saves its window.
#include "DemoClients.h"

#include "contacts/JXFriendObject.h"
#include "presentation/FMContactsList.h"
#include "presentation/FMFriendRequests.h"
#include "presentation/FMUserSearch.h"
#include "ui/contacts/FMContactsPages.h"
#include "ui/contacts/FMContactsRowKinds.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMSearchNavView.h"
#include "ui/kit/JXInputVC.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

#include <cstdio>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_REQUESTCLIENTS";
const DemoAccount kNewcomer{"13800000004", "demo1234", "10000004", "nick-10000004"};
const QString kReply = QStringLiteral("Hi! Who is this?");

void tell(const char* marker) {
    std::printf("\n%s\n", marker);
    std::fflush(stdout);
}

void clickAt(FMListView* list, const QModelIndex& index, const QPoint& at) {
    list->scrollTo(index);
    QCoreApplication::processEvents();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

// The contacts tab, then its "new friends" row: the requests page.
JXNewFriendViewController* openRequests(DemoClient& c) {
    QTest::mouseClick(c.app->mainVC()->tabButton(JXMainViewController::ContactsTab), Qt::LeftButton);
    FMFriendListViewController* contacts = nullptr;
    waitUntil([&] {
        contacts = qobject_cast<FMFriendListViewController*>(c.app->mainVC()->otherTabScreen());
        return contacts && contacts->model()->rowOfKey("LOCAL_10001") >= 0;
    }, kStepMs);
    if (!contacts) return nullptr;
    const QModelIndex row = contacts->model()->index(contacts->model()->rowOfKey("LOCAL_10001"));
    clickAt(contacts->listView(), row, contacts->listView()->visualRect(row).center());
    JXNewFriendViewController* page = nullptr;
    waitUntil([&] {
        page = qobject_cast<JXNewFriendViewController*>(c.app->mainVC()->detailsNavigationController()->topViewController());
        return page != nullptr;
    }, kStepMs);
    return page;
}

// The content a requests page shows in the row of `peer` (null: no row).
std::optional<QString> rowContent(JXNewFriendViewController* page, const QString& peer) {
    const int r = page->model()->rowOfKey(peer);
    if (r < 0) return std::nullopt;
    return page->model()->valueAt(r).content;
}

QMessageBox* shownAlert() {
    for (QWidget* w : QApplication::topLevelWidgets())
        for (QMessageBox* box : w->findChildren<QMessageBox*>())
            if (box->isVisible()) return box;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// Demo One: the request arrives, "Reply", the words typed, Return.
void replierWalk(const QString& api) {
    DemoClient one(kOne);
    one.launch(api);
    ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
    tell("QUIB-PEER-SIGNED-IN");
    JXNewFriendViewController* page = openRequests(one);
    ASSERT_TRUE(page) << "the requests page opened";
    ASSERT_TRUE(waitUntil([&] { return rowContent(page, kNewcomer.userId).has_value(); }, 6 * kStepMs))
        << "the newcomer's request is listed";
    const int r = page->model()->rowOfKey(kNewcomer.userId);
    ASSERT_EQ(page->model()->valueAt(r).offer.second.titleKey, "JX_Talk");
    const QModelIndex row = page->model()->index(r);
    const QRect rect = page->listView()->visualRect(row);
    clickAt(page->listView(), row, FMContactsRowKinds::requestButtonRect(rect, 1).center());

    JXInputVC* input = page->input();
    ASSERT_TRUE(input && input->inputView()->isVisible()) << "the reply field opened";
    EXPECT_EQ(input->inputView()->text(), "") << "the prompt is not in the field";
    EXPECT_EQ(input->inputView()->placeholderText(), FMKit::localized("JXNewFriendVC_Who"));
    one.shoot(one.app->window(), "request-reply-field");
    QTest::keyClicks(input->inputView(), kReply);
    QTest::keyClick(input->inputView(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return rowContent(page, kNewcomer.userId) == kReply; }, kStepMs))
        << "my own row shows the reply as typed: "
        << rowContent(page, kNewcomer.userId).value_or("(no row)").toStdString();
    tell("QUIB-PEER-REPLIED");
    one.shoot(one.app->window(), "request-replied");
}

} // namespace

TEST(FriendRequestClients, AReplyToARequestReachesTheAskerExactlyAsTyped) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        replierWalk(role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server, {"--account", "86:" + kNewcomer.phone + ":" + kNewcomer.password + ":" +
                                                              kNewcomer.userId});
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    QProcess peer;
    startPeer(peer, kRoleVariable, "1", api, "FriendRequestClients.AReplyToARequestReachesTheAskerExactlyAsTyped");
    ASSERT_TRUE(peer.waitForStarted(5000));
    QByteArray peerLog;
    {
        DemoClient me(kNewcomer);
        me.launch(api);
        ASSERT_NO_FATAL_FAILURE(me.signInThroughTheLoginWindow());
        ASSERT_TRUE(waitUntil([&] { return peerSaid(peer, peerLog, "QUIB-PEER-SIGNED-IN"); }, 4 * kStepMs))
            << "Demo One signed in\n" << peerLog.toStdString();

        // "+", "Add friend", the name, Return, the row's "Add".
        JXMessageViewController* list = me.app->mainVC()->conversationList();
        QTest::mouseClick(list->searchView()->searchButton(), Qt::LeftButton);
        QMenu* panel = list->addPanel();
        ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }, kStepMs)) << "the add menu";
        QAction* addFriend = nullptr;
        for (QAction* a : panel->actions())
            if (a->text() == FMKit::localized("添加好友")) addFriend = a;
        ASSERT_TRUE(addFriend);
        QTest::mouseClick(panel, Qt::LeftButton, {}, panel->actionGeometry(addFriend).center());
        FMSearchUserViewController* search = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            search = qobject_cast<FMSearchUserViewController*>(me.app->mainVC()->navigationController()->topViewController());
            return search && search->searchField()->isVisible();
        }, kStepMs)) << "the find-friends page";
        QTest::mouseClick(search->searchField(), Qt::LeftButton);
        QTest::keyClicks(search->searchField(), kOne.name);
        QTest::keyClick(search->searchField(), Qt::Key_Return);
        FMUserSearchReactor* found = search->reactor();
        ASSERT_TRUE(waitUntil([&] { return found->rowOfKey(kOne.userId) >= 0 && !found->isSearching(); }, kStepMs))
            << "Demo One is found";
        const QModelIndex row = found->index(found->rowOfKey(kOne.userId));
        clickAt(search->listView(), row, FMContactsRowKinds::searchButtonRect(search->listView()->visualRect(row)).center());

        // The note that the greeting went out: the application's picture and
        // a titled button, no caution sign.
        QMessageBox* note = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (note = shownAlert()) != nullptr; }, kStepMs)) << shownWindows().toStdString();
        EXPECT_EQ(note->text(), FMKit::localized("JXAlert_SayHiOK"));
        EXPECT_NE(note->icon(), QMessageBox::Warning);
        EXPECT_FALSE(note->iconPixmap().isNull()) << "the application's picture";
        ASSERT_EQ(note->buttons().size(), 1);
        QAbstractButton* ok = note->buttons().first();
        EXPECT_EQ(ok->text(), FMKit::localized("确定"));
        EXPECT_TRUE(ok->icon().isNull());
        me.shoot(note, "request-greeting-sent");
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return shownAlert() == nullptr; }, kStepMs));
        QTest::mouseClick(search->closeButton(), Qt::LeftButton);

        // My requests page, open while Demo One answers.
        JXNewFriendViewController* page = openRequests(me);
        ASSERT_TRUE(page) << "the requests page opened";
        ASSERT_TRUE(waitUntil([&] { return rowContent(page, kOne.userId).has_value(); }, kStepMs));
        ASSERT_TRUE(waitUntil([&] { return peerSaid(peer, peerLog, "QUIB-PEER-REPLIED"); }, 6 * kStepMs))
            << "Demo One replied\n" << peerLog.toStdString();
        EXPECT_TRUE(waitUntil([&] { return rowContent(page, kOne.userId) == kReply; }, 2 * kStepMs))
            << "the reply as typed, nothing before it: "
            << rowContent(page, kOne.userId).value_or("(no row)").toStdString();
        me.shoot(me.app->window(), "request-reply-received");
        waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 4 * kStepMs);
    }
    const bool ended = peer.state() == QProcess::NotRunning;
    stop(peer);
    peerLog += peer.readAll();
    EXPECT_TRUE(ended) << "Demo One finished in time\n" << peerLog.toStdString();
    EXPECT_EQ(peer.exitCode(), 0) << "Demo One's side held\n" << peerLog.toStdString();
    stop(server);
}
