// The contacts list, the blacklist, the find-friends page, the add
// pop-over and the group list on a signed-in account session against the
// test servers.
#include "ContactsUiFixture.h"

#include "api/FMFriendAPIs.h"
#include "presentation/FMContactsBlacklist.h"
#include "presentation/FMFriendPage.h"
#include "presentation/FMGroupList.h"
#include "presentation/FMUserSearch.h"
#include "storage/FMSQL.h"
#include "storage/FMStoreWrites.h"
#include "storage/FMUserModel.h"
#include "support/ManualClock.h"
#include "support/ViewTeardown.h"
#include "ui/cards/FMFriendInfoViewController.h"
#include "ui/cards/FMGroupCards.h"
#include "ui/contacts/FMAddFriendPanel.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMTextField.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

using namespace contactsui;

namespace {

// The sheet on show on the main window, if any.
QMessageBox* shownSheet() {
    for (QWidget* w : QApplication::topLevelWidgets())
        for (auto* box : w->findChildren<QMessageBox*>())
            if (box->isVisible()) return box;
    return nullptr;
}

// The letter heading the section a row is filed in. Which other rows share
// the section depends on the interface language (the service account's
// Chinese name is filed under K too), so the heading is looked for, not
// assumed to sit right above.
QString sectionLetter(const FMContactsListModel& m, const QString& key) {
    for (int row = m.rowOfKey(key) - 1; row >= 0; --row)
        if (m.valueAt(row).kind == FMContactsRowValue::Letter) return m.valueAt(row).name;
    return QString();
}

QStringList firstIds(const FMContactsListModel& m, int n) {
    QStringList out;
    for (int i = 0; i < std::min(n, m.rowCount()); ++i) out << m.valueAt(i).userId;
    return out;
}

} // namespace

TEST_F(ContactsUiTest, ContactsListOpensFriendsAndActsOnTheCapturedFriend) {
    const auto& alice = addAccount(true);
    const QString a = alice.userId;
    const QString bob = "71000001", carol = "71000002", dave = "71000003";
    friends->setNickname(bob, "bob");
    friends->setNickname(carol, "卡罗尔");
    friends->setNickname(dave, "dave");
    for (const QString& peer : {bob, carol, dave, QString("1500")}) {
        friends->setRelation(a, peer, 2);
        friends->setRelation(peer, a, 2);
    }
    service->setProfile(bob, QJsonObject{{"userId", bob.toLongLong()}, {"nickname", "bob"}});
    open(alice);
    auto* contacts = showContacts();
    auto& model = *contacts->model();
    ASSERT_TRUE(waitUntil([&] { return model.isListedFriend(bob) && model.isListedFriend(carol) && model.isListedFriend(dave); }, 10000));
    EXPECT_EQ(firstIds(model, 4), (QStringList{"LOCAL_10001", "LOCAL_10004", "LOCAL_10003", "LOCAL_10005"}));
    EXPECT_EQ(friendStatus("1500"), 2) << "stored like any friend";
    EXPECT_LT(model.rowOfKey("1500"), 0) << "but never listed";
    EXPECT_EQ(sectionLetter(model, carol), "K") << "卡罗尔 under K";

    // A friend row asks "user/get" and opens the friend's page.
    contacts->openRow(bob);
    FMFriendInfoViewController* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = detailTop<FMFriendInfoViewController>()) != nullptr; }, 10000));
    EXPECT_EQ(server.lastRequest("user/get")->param("userId"), bob);
    EXPECT_EQ(page->model()->user().userId, bob);
    // The fixed rows and the letters offer no menu.
    EXPECT_TRUE(contacts->menuTitles("LOCAL_10001").isEmpty());
    EXPECT_EQ(contacts->menuTitles(carol), (QStringList{"删除好友", "加入黑名单"}));

    // "取消" in the sheet sends nothing.
    contacts->confirmDelete(carol);
    QMessageBox* sheet = shownSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->informativeText(), FMKit::localized("确定删除该好友？"));
    sheet->button(QMessageBox::Cancel)->click();
    spin();
    EXPECT_TRUE(server.requestsFor("friends/delete").isEmpty());

    // The menu opened on Carol; before "确定" the list is rebuilt without
    // Bob (rows move). The action still names Carol, and only Carol.
    contacts->confirmDelete(carol);
    friends->setRelation(a, bob, 0);
    bool fetched = false;
    FMGetFriendListAPI::start(FMGetFriendListAPI::kDefaultPageSize, [&](const FMAPIResult&) { fetched = true; });
    ASSERT_TRUE(waitUntil([&] { return fetched && !model.isListedFriend(bob); }, 10000));
    sheet = shownSheet();
    ASSERT_TRUE(sheet);
    sheet->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitUntil([&] { return friends->relation(a, carol) == nullptr && !model.isListedFriend(carol); }, 10000));
    EXPECT_TRUE(model.isListedFriend(dave)) << "nobody else was deleted";
    EXPECT_FALSE(contacts->deleteFriend(bob)) << "a friend no longer listed is not acted on";
    EXPECT_EQ(server.requestsFor("friends/delete").size(), 1);
    // The notice follows half a second later; Carol is away, so the server holds it.
    ASSERT_TRUE(waitUntil([&] { return im.offlineQueued(carol) == 1; }, 10000));

    // The blacklist: empty first, then Dave, then released.
    contacts->openRow("LOCAL_10003");
    FMBlackListViewController* black = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (black = detailTop<FMBlackListViewController>()) && black->model()->hasLoaded(); }, 10000));
    EXPECT_TRUE(black->isEmptyStateWanted());
    const auto asked = server.lastRequest("friends/blacklist");
    EXPECT_EQ(asked->param("pageSize"), "1000");
    EXPECT_EQ(asked->param("toUserId"), a);
    ASSERT_TRUE(contacts->blacklistFriend(dave));
    ASSERT_TRUE(waitUntil([&] { return friendStatus(dave) == -1 && !model.isListedFriend(dave); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return black->model()->rowOfKey(dave) == 0; }, 10000)) << "the page asks again";
    EXPECT_FALSE(black->isEmptyStateWanted());
    ASSERT_TRUE(waitUntil([&] { return im.offlineQueued(dave) == 1; }, 10000)) << "507 to Dave";
    shoot(window.get(), "contacts-blacklist");
    ASSERT_TRUE(black->model()->remove(dave));
    ASSERT_TRUE(waitUntil([&] { return black->model()->rowCount() == 0; }, 10000)) << "the row leaves after the refetch";
    ASSERT_TRUE(waitUntil([&] { return model.isListedFriend(dave); }, 10000)) << "listed as a friend again";
}

TEST_F(ContactsUiTest, FindUsersDebouncesAndOffersByRelation) {
    const auto& alice = addAccount(true);
    const auto& erin = addAccount(true);
    const QString a = alice.userId, e = erin.userId;
    const QString fred = "72000001", gina = "72000002";
    friends->setNickname(a, "alice");
    friends->setNickname(e, "erin");
    friends->setNickname(fred, "fred");
    friends->setNickname(gina, "gina");
    friends->setRelation(a, fred, 2);
    friends->setRelation(fred, a, 2);
    friends->setRelation(a, gina, -1);
    friends->setFriendsVerify(e, false); // Erin takes friends without asking
    open(alice);
    // The stored relations win over the reply's.
    bool fetched = false;
    FMGetFriendListAPI::start(FMGetFriendListAPI::kDefaultPageSize, [&](const FMAPIResult&) { fetched = true; });
    ASSERT_TRUE(waitUntil([&] { return fetched; }, 10000));
    // Gina as the blacklisting leaves her row (the list's merge keeps no
    // blacklist mark of its own).
    auto ginaRow = friendRow(gina);
    ASSERT_TRUE(ginaRow);
    ginaRow->status = -1;
    ASSERT_TRUE(ginaRow->FDB_write());

    auto* search = showSearch();
    auto& r = *search->reactor();
    ASSERT_TRUE(waitUntil([&] { return r.searches() == 1 && !r.isSearching() && r.rowCount() >= 4; }, 10000));
    auto titleOf = [&](const QString& id) { return r.rowOfKey(id) < 0 ? QString("-") : r.valueAt(r.rowOfKey(id)).actionTitle; };
    EXPECT_EQ(titleOf(a), "") << "no button on the own row";
    EXPECT_EQ(titleOf(fred), "发消息");
    EXPECT_EQ(titleOf(gina), "移除黑名单");
    EXPECT_EQ(titleOf(e), "添加");

    // Typing: one search 0.5 s after the last change, with the whole text.
    {
        auto clock = std::make_shared<quibtest::ManualClock>();
        JXTimerSource::Installed installed(clock);
        const int before = int(server.requestsFor("nearby/user").size());
        for (const QString& t : {"e", "er", "eri"}) {
            search->searchField()->setText(t);
            r.textChanged(t);
            clock->advance(0.3);
        }
        EXPECT_EQ(int(server.requestsFor("nearby/user").size()), before);
        clock->advance(0.2);
        ASSERT_TRUE(waitUntil([&] { return !r.isSearching() && r.searches() == 2; }, 10000));
        EXPECT_EQ(int(server.requestsFor("nearby/user").size()), before + 1);
        EXPECT_EQ(server.lastRequest("nearby/user")->param("nickname"), "eri");
        // Cleared: the nearby search again, without a nickname.
        r.textChanged("");
        clock->advance(0.5);
        ASSERT_TRUE(waitUntil([&] { return !r.isSearching() && r.searches() == 3; }, 10000));
        EXPECT_FALSE(server.lastRequest("nearby/user")->hasParam("nickname"));
    }

    // Erin needs no approval: friends at once, 508 to her, a friend row now.
    QList<FMUserSearch::AddOutcome> outcomes;
    QObject::connect(&r, &FMUserSearchReactor::addFinished, [&](const QString&, FMUserSearch::AddOutcome o) { outcomes << o; });
    search->pressAction(e);
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, 10000));
    EXPECT_EQ(outcomes.first(), FMUserSearch::AddOutcome::Friends);
    EXPECT_EQ(server.lastRequest("friends/attention/add")->param("fromAddType"), "4") << "the field is empty";
    EXPECT_EQ(titleOf(e), "发消息");
    waitSent();
    EXPECT_EQ(friendStatus(e), 2);

    // A reply type outside the known ones makes friends at once, as any
    // other than 1 (waiting) and 5 (refused): 508 to her again.
    server.queueReply("friends/attention/add", quibtest::CannedReply::ok(QJsonObject{{"type", 7}}));
    const int sentBefore = im.offlineQueued(e);
    friends->setRelation(a, e, 0);
    r.applyReply(QVariantList{QVariantMap{{"userId", e}, {"nickname", "erin"}, {"status", 0}}});
    outcomes.clear();
    // The stored row still says friend; the page's own row is what is clicked.
    EXPECT_TRUE(r.add(e));
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, 10000));
    EXPECT_EQ(outcomes.first(), FMUserSearch::AddOutcome::Friends);
    EXPECT_TRUE(waitUntil([&] { return im.offlineQueued(e) == sentBefore + 1; }, 10000));

    // A click on the backdrop, outside the card, closes the page.
    ASSERT_EQ(screenStack->topViewController(), search);
    QTest::mouseClick(search->view(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] { return screenStack->topViewController() != search; }));
}

// The find-friends page searches again when the friend set changes (a friend
// removed here or on another page), not when a friend's profile is written.
TEST_F(ContactsUiTest, TheFindFriendsPageSearchesAgainWhenTheFriendSetChanges) {
    const auto& alice = addAccount(true);
    friends->setNickname(alice.userId, "alice");
    open(alice);
    auto* search = showSearch();
    auto& r = *search->reactor();
    ASSERT_TRUE(waitUntil([&] { return r.searches() == 1 && !r.isSearching(); }, 10000));
    auto hal = std::make_shared<FMUserModel>();
    hal->userId = "72000009";
    hal->status = 2;
    hal->setUserNickname("hal");
    FMStoreWrites::writeContact(hal);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.searches(), 1) << "a profile written is no change of the set";
    session->queries()->deleteUserWithUserId(hal->userId);
    EXPECT_TRUE(waitUntil([&] { return r.searches() == 2 && !r.isSearching(); }, 10000));
}

// The window's stack deletes its views before the screens it holds: the
// search page's filter hears its root view and field go and leaves them be.
TEST_F(ContactsUiTest, ClosingTheSearchWindowWithTheFieldFocusedTakesThePageAndItsViews) {
    open(addAccount(true));
    QPointer<FMSearchUserViewController> search = showSearch();
    QPointer<QWidget> root = search->baseView();
    ASSERT_TRUE(quibtest::deleteFocusedOn(screenWindow.release(), search->searchField()));
    screenStack = nullptr;
    EXPECT_TRUE(root.isNull());
    EXPECT_TRUE(search.isNull());
}

// The card's own close button closes the page as a click outside does.
TEST_F(ContactsUiTest, TheFindFriendsCardsCloseButtonClosesIt) {
    open(addAccount(true));
    auto* search = showSearch();
    ASSERT_TRUE(search->closeButton()->isVisible());
    QTest::mouseClick(search->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return screenStack->topViewController() != search; }));
}

TEST_F(ContactsUiTest, AddPopoverTogglesUnderTheList) {
    const auto& alice = addAccount(true);
    open(alice);
    EXPECT_EQ(FMAddFriendPanel::frameUnder(QRect(100, 50, 300, 500), QSize(120, 80)), QRect(280, 114, 120, 80));
    auto* panel = FMWindow::make<FMAddFriendPanel>();
    std::unique_ptr<FMAddFriendPanel> owned(panel);
    int chosen = 0;
    panel->addFriendButton()->didClickEvent = [&](FMButton*) { ++chosen; };
    QWidget* list = listPane->view();
    ASSERT_TRUE(panel->toggleUnder(list));
    EXPECT_TRUE(panel->isVisible());
    const QRect listGlobal(list->mapToGlobal(QPoint(0, 0)), list->size());
    EXPECT_EQ(panel->geometry().right(), listGlobal.right()) << "right-aligned with the list";
    EXPECT_EQ(panel->geometry().top(), listGlobal.top() + 64);
    EXPECT_LE(panel->geometry().width(), 170);
    EXPECT_FALSE(panel->toggleUnder(list));
    EXPECT_FALSE(panel->isVisible()) << "a second click closes it";
    ASSERT_TRUE(panel->toggleUnder(list));
    panel->addFriendButton()->click();
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(panel->isVisible()) << "choosing hides it first";
}

TEST_F(ContactsUiTest, GroupListSectionsFromTheStore) {
    const auto& alice = addAccount(true);
    open(alice);
    struct G { const char* id; int role; int groupStatus; bool hidden; };
    for (const G& g : {G{"g-own", 1, 0, false}, G{"g-admin", 2, 0, false}, G{"g-member", 3, 0, false},
                       G{"g-left", 3, 1, false}, G{"g-gone", 1, 2, false}, G{"g-hidden", 2, 0, true}}) {
        auto row = std::make_shared<FMUserModel>();
        row->userId = QString::fromLatin1(g.id);
        row->roomId = "room-" + row->userId;
        row->setUserNickname(row->userId);
        row->setUserType(10);
        row->status = 2;
        row->role = g.role;
        row->groupStatus = g.groupStatus;
        row->setHideChatSwitch(g.hidden);
        ASSERT_TRUE(row->FDB_write());
    }
    auto* groups = new FMGroupListViewController;
    groups->setShowInDetail([this](FMViewController* shown) { detailPane->pushRootViewController(shown); });
    listPane->pushRootViewController(groups);
    spin();
    ASSERT_TRUE(groups->model());
    auto ids = [&] {
        QStringList out;
        for (const auto& v : groups->model()->rows()) out << (v.kind == FMGroupListRowValue::Header ? "#" + QString::number(v.section) : v.userId);
        return out;
    };
    EXPECT_EQ(ids(), (QStringList{"#0", "#1", "#2"})) << "folded at first";
    groups->clickRow(2);
    groups->clickRow(1);
    groups->clickRow(0);
    QStringList joined;
    for (const auto& v : groups->model()->rows())
        if (v.kind == FMGroupListRowValue::Group && v.section == 2) joined << v.userId;
    joined.sort();
    EXPECT_EQ(joined, (QStringList{"g-admin", "g-member", "g-own"}));
    EXPECT_EQ(ids().mid(0, 4), (QStringList{"#0", "g-own", "#1", "g-admin"}));
    // Return on a header folds it as a click does.
    groups->listView()->setCurrentIndex(groups->model()->index(2, 0));
    QTest::keyClick(groups->listView(), Qt::Key_Return);
    EXPECT_EQ(ids().mid(0, 4), (QStringList{"#0", "g-own", "#1", "#2"}));
    groups->clickRow(2);
    shoot(window.get(), "contacts-groups");
    groups->clickRow(1);
    FMGroupInfoViewController* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = detailTop<FMGroupInfoViewController>()) != nullptr; }));
    EXPECT_EQ(page->group().userId, "g-own");
}
