// Two accounts on one test server, each through its own account session in
// turn: Alice finds Bob in the find-friends page and asks; Bob sees the
// request on his contacts list's badge, opens the requests page and
// accepts; both then list each other among their contacts.
#include "ContactsUiFixture.h"

#include "presentation/FMFriendRequests.h"
#include "presentation/FMUserSearch.h"
#include "storage/FDBTableName.h"
#include "storage/FMMessageTexts.h"
#include "ui/kit/FMTextField.h"

using namespace contactsui;

// The two halves build on each other: Bob has a request to accept once Alice's ask has gone out,
// and Alice can list him once his acceptance has. So each half ends with waitSent() and a look at
// the server's relation before the other account is opened.
TEST_F(ContactsUiTest, FindAskAcceptAndBothSeeEachOther) {
    const auto& alice = addAccount(true);
    const auto& bob = addAccount(true);
    const QString a = alice.userId, b = bob.userId;
    friends->setNickname(a, "Alice 爱丽丝");
    friends->setNickname(b, "Bob 鲍勃");

    // Alice looks for "Bob" and asks.
    open(alice);
    auto* search = showSearch();
    // Nothing has been typed yet, so one finished search is the one the page starts by itself; the
    // request read below is that one.
    ASSERT_TRUE(waitUntil([&] { return search->reactor() && search->reactor()->searches() == 1 && !search->reactor()->isSearching(); }));
    const auto nearby = server.lastRequest("nearby/user");
    ASSERT_TRUE(nearby);
    EXPECT_EQ(nearby->param("pageIndex"), "0");
    EXPECT_EQ(nearby->param("pageSize"), "50");
    EXPECT_FALSE(nearby->hasParam("nickname")) << "the first search is the nearby one";
    EXPECT_EQ(search->subtitleLabel()->text(), FMKit::localized("附近的用户"));
    search->searchField()->setText("Bob");
    search->reactor()->searchNow("Bob");
    // An idle reactor is not enough here, because it was idle after the nearby search too; Bob's
    // row must be there as well.
    ASSERT_TRUE(waitUntil([&] { return search->reactor()->rowOfKey(b) >= 0 && !search->reactor()->isSearching(); }));
    EXPECT_EQ(search->reactor()->rowCount(), 1);
    EXPECT_EQ(search->subtitleLabel()->text(), FMKit::localized("搜索结果"));
    EXPECT_EQ(search->reactor()->valueAt(0).actionTitle, "添加");
    shoot(screenWindow.get(), "contacts-search");
    search->pressAction(b);
    ASSERT_TRUE(waitUntil([&] { return !search->reactor()->isAdding(); }));
    EXPECT_EQ(server.lastRequest("friends/attention/add")->param("fromAddType"), "5") << "the nickname holds the text";
    waitSent();
    // Asking is one-sided and gives status 1; Bob's acceptance later raises his relation to Alice
    // to 2.
    EXPECT_EQ(friends->relation(a, b)->status, 1);

    // Bob: the badge, the requests page, the acceptance.
    open(bob);
    ASSERT_TRUE(waitUntil([&] { return JXFriendObject::requestOf(a) != nullptr; }, 10000));
    auto* contacts = showContacts();
    // The row count is tested first, so valueAt(0) is not read from a list that is still filling.
    ASSERT_TRUE(waitUntil([&] { return contacts->model()->rowCount() >= 4 && contacts->model()->valueAt(0).badge == 1; }));
    EXPECT_FALSE(contacts->model()->isListedFriend(a)) << "a request makes no friend";
    shoot(window.get(), "contacts-list-badge");
    contacts->openRow("LOCAL_10001");
    JXNewFriendViewController* requests = nullptr;
    // The assignment inside the predicate leaves the page in `requests` once the detail side shows
    // one of this type.
    ASSERT_TRUE(waitUntil([&] { return (requests = detailTop<JXNewFriendViewController>()) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return requests->model()->rowOfKey(a) >= 0; }));
    EXPECT_EQ(contacts->model()->valueAt(0).badge, 0) << "opening the requests clears the badge";
    const auto row = requests->model()->valueAt(requests->model()->rowOfKey(a));
    EXPECT_EQ(row.offer.first.titleKey, "JX_Pass");
    EXPECT_EQ(row.offer.second.titleKey, "JX_Talk");
    shoot(window.get(), "contacts-requests");
    // Index 0 picks the first of the two offers checked above, JX_Pass.
    requests->pressButton(a, 0);
    ASSERT_TRUE(waitUntil([&] { return !requests->reactor()->isAccepting(); }));
    waitSent();
    EXPECT_EQ(friends->relation(b, a)->status, 2);
    // The acknowledged 501 leaves the start-chat line in the chat with Alice.
    const QString table = FDBTableName::messageTable(a);
    // The table may not exist until a message is stored, so its existence is tested before the
    // query. A table name cannot be a bound parameter and goes into the text; the content is
    // bound. A count of exactly 1 also rules out a doubled line.
    ASSERT_TRUE(waitUntil([&] {
        if (!FDBModel::tableExists(table)) return false;
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("select count(*) as n from \"%1\" where content=?").arg(table),
            {FMKit::localized("JXFriendObject_StartChat")});
        return rows && rows->first().value("n").toInt() == 1;
    }, 10000));
    ASSERT_TRUE(waitUntil([&] { return contacts->model()->isListedFriend(a); }, 10000));
    // The row is looked up anew on each try, since it can move while the list changes. An empty
    // title key means there is no button.
    ASSERT_TRUE(waitUntil([&] {
        const int r = requests->model()->rowOfKey(a);
        return r >= 0 && requests->model()->valueAt(r).offer.first.titleKey.isEmpty();
    }, 10000)) << "the accepted row offers nothing more";
    shoot(window.get(), "contacts-list-bob");

    // Alice hears of it and lists Bob.
    open(alice);
    auto* aliceContacts = showContacts();
    ASSERT_TRUE(waitUntil([&] { return friendStatus(b) == 2 && aliceContacts->model()->isListedFriend(b); }, 10000))
        << friendStatus(b);
    const int bobRow = aliceContacts->model()->rowOfKey(b);
    // The next check reads the row before Bob's, which exists only if his is not row 0.
    ASSERT_GT(bobRow, 0);
    EXPECT_EQ(aliceContacts->model()->valueAt(bobRow - 1).name, "B") << "under the letter of Bob";
    shoot(window.get(), "contacts-list");
}
