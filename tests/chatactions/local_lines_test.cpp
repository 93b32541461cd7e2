// The lines this client writes into a chat itself (the greeting an
// acceptance leaves, friend requests and replies shown as text, the notices
// of a friendship or a setting made here) are the person's: a right click on
// one offers no "撤回", and its "删除" takes it from the screen and the store
// without a question to the server. In English and in Chinese.
#include "ActionsFixture.h"

#include "api/FMFriendAPIs.h"
#include "api/FMMessageDeletionAPI.h"
#include "api/TestFriendsService.h"
#include "contacts/JXFriendObject.h"
#include "presentation/FMFriendRequests.h"
#include "storage/JXMessageType.h"
#include "support/InterfaceLanguage.h"
#include "support/PaintedTexts.h"
#include "ui/contacts/FMContactsPages.h"
#include "ui/contacts/FMContactsRowKinds.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/JXInputVC.h"

#include <QLineEdit>
#include <QTest>

using namespace actionstest;

namespace {

QString L(const char* key) { return FMKit::localized(key); }

class LocalLines : public ActionsFixture, public ::testing::WithParamInterface<const char*> {
protected:
    std::unique_ptr<quibtest::TestFriendsService> friends;
    std::unique_ptr<quibtest::InterfaceLanguage> language;
    FMNavigationController* pages = nullptr; // the new-friends page's stack

    void SetUp() override {
        ActionsFixture::SetUp();
        if (HasFatalFailure()) return;
        friends = std::make_unique<quibtest::TestFriendsService>(api, logins.get());
        language = std::make_unique<quibtest::InterfaceLanguage>(GetParam());
    }

    void TearDown() override {
        closePage();
        ActionsFixture::TearDown();
        language.reset();
    }

    // The new-friends page, as the contacts tab's row opens it.
    JXNewFriendViewController* openRequests() {
        closePage();
        auto* page = new JXNewFriendViewController;
        pages = new FMNavigationController;
        pages->setSession(session);
        pages->pushRootViewController(page);
        pages->view()->setParent(window.get());
        pages->view()->setGeometry(QRect(0, 0, 700, 600));
        pages->view()->show();
        spin();
        return page;
    }
    void closePage() {
        delete pages;
        pages = nullptr;
        spin();
    }
    void closeChat() {
        delete nav;
        nav = nullptr;
        spin();
    }

    // A click on a button of the peer's request row (0 first, 1 second).
    static bool clickRequestButton(JXNewFriendViewController* page, const QString& peerId, int which) {
        if (!waitUntil([&] { return page->model()->rowOfKey(peerId) >= 0; }, 10000)) return false;
        FMListView* list = page->listView();
        const QModelIndex row = page->model()->index(page->model()->rowOfKey(peerId));
        list->scrollTo(row);
        spin();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          FMContactsRowKinds::requestButtonRect(list->visualRect(row), which).center());
        spin();
        return true;
    }

    // A friend event the peer's client sends this account.
    void eventFrom(const QString& from, int type, const QString& content = QString()) {
        deliver(record(from, me, type, content, ++at));
    }

    // The stored line of that text from that sender in the chat with `peerId`.
    static std::shared_ptr<JXMessageObject> storedLine(const QString& peerId, const QString& text, const QString& from) {
        for (const auto& m : JXMessageObject::sharedInstance()->fetchAllMessageListWithUser(peerId))
            if (m && m->content == text && m->fromUserId() == from) return m->storedCopy();
        return nullptr;
    }
    static bool waitLine(const QString& peerId, const QString& text, const QString& from) {
        return waitUntil([&] { return storedLine(peerId, text, from) != nullptr; }, 10000);
    }

    // The chat with the peer as the list opens it.
    JXChatViewController* openChat(const QString& peerId) {
        closeChat();
        auto row = JXUserObject::sharedInstance()->getUserById(peerId);
        return openWithInput(row ? row : storeFriend(peerId, "peer " + peerId));
    }

    // The shown row of a line, by what it says and who wrote it.
    static FMMessageKey shownLine(JXChatViewController* chat, const QString& text, const QString& from) {
        FMMessageKey found;
        FMChatHistoryModel* h = chat->viewModel()->history();
        waitUntil([&] {
            for (int r = 0; r < h->rowCount(); ++r)
                if (const auto m = h->messageAt(r); m && m->content == text && m->fromUserId() == from) found = m->key();
            return !found.isEmpty();
        }, 10000);
        return found;
    }

    // "删除" from the line's menu, which offers no "撤回": the row leaves
    // the screen and the store.
    void deleteFromMenu(JXChatViewController* chat, const FMMessageKey& line) {
        // Never sent, so never delivered nor read: no tick beside it.
        const QRect row = chat->tableView()->visualRect(indexOf(chat, line));
        for (const auto& t : quibtest::paintedTexts(chat->tableView()->viewport()))
            if (row.contains(t.at.toPoint()))
                EXPECT_FALSE(t.text.contains(QChar(0x2713))) << "a delivery mark: " << t.text.toStdString();
        const QStringList titles = menuTitles(chat, line);
        EXPECT_TRUE(titles.contains(L("删除"))) << titles.join(",").toStdString();
        EXPECT_FALSE(titles.contains(L("撤回"))) << "nothing to recall at the server";
        ASSERT_TRUE(chooseFromMenu(chat, line, L("删除")));
        EXPECT_TRUE(waitUntil([&] { return chat->viewModel()->history()->rowOf(line) < 0; }, 10000))
            << closeAlerts().join(",").toStdString();
        EXPECT_FALSE(FDBServer::fetchMsgFromUserId(line)) << "gone from the store";
    }
};

} // namespace

// Bob asks; this account accepts his request by clicking "Pass" in the
// new-friends page. The greeting that leaves in the chat with Bob is this
// client's own: deleted here, with nothing asked of the server.
TEST_P(LocalLines, TheAcceptersGreetingIsDeletedHereAndOffersNoRecall) {
    friends->setRelation(peer, me, 1); // Bob asked first
    eventFrom(peer, 500, "may I be your friend?");
    JXNewFriendViewController* page = openRequests();
    ASSERT_TRUE(clickRequestButton(page, peer, 0));
    ASSERT_TRUE(waitLine(peer, L("JXFriendObject_StartChat"), me)) << "the greeting after the server's receipt";
    EXPECT_TRUE(storedLine(peer, L("JXFriendObject_StartChat"), me)->isLocalLine());
    closePage();

    JXChatViewController* chat = openChat(peer);
    const FMMessageKey greeting = shownLine(chat, L("JXFriendObject_StartChat"), me);
    ASSERT_FALSE(greeting.isEmpty());
    ASSERT_NO_FATAL_FAILURE(deleteFromMenu(chat, greeting));
    EXPECT_TRUE(api.requestsFor("tigase/deleteMsg").isEmpty()) << "nothing asked of the server";
    EXPECT_TRUE(closeAlerts().isEmpty());
}

// Every other kind of line this client writes, each made on its own road:
// the lines with a bubble are deleted from their menu as the greeting is;
// a notice line offers no menu at all. Each is stored marked as its own.
TEST_P(LocalLines, EveryLineThisClientWritesIsItsOwnToDelete) {
    struct Kind {
        const char* what;
        std::function<void(const QString& p)> make; // the road that writes it
        QString text;
        bool mine;
        bool notice;
    };
    const QString hello = L("JXUserInfoVC_Hello");
    const QString friendsNow = L("JXMessageObject_BeFriendAndChat");
    const auto ask = [](const QString& p) {
        // What "Add" in the find-friends page runs.
        auto add = std::make_shared<FMAddFriendAPI>();
        add->toUserId = p;
        add->toUserNickName = "peer " + p;
        add->request()();
    };
    const auto reply = [this](const QString& p) {
        eventFrom(p, 500, "hello from " + p);
        ASSERT_TRUE(waitUntil([&] { return JXFriendObject::requestOf(p) != nullptr; }, 10000));
        JXNewFriendViewController* page = openRequests();
        ASSERT_TRUE(clickRequestButton(page, p, 1)); // "Reply"
        ASSERT_TRUE(waitUntil([&] { return page->input() && page->input()->inputView()->isVisible(); }, 10000));
        QTest::keyClicks(page->input()->inputView(), "nice to meet you");
        QTest::keyClick(page->input()->inputView(), Qt::Key_Return);
        ASSERT_TRUE(waitLine(p, "nice to meet you", me));
        closePage();
    };
    const Kind kinds[] = {
        {"a friend request shown as text",
         [this](const QString& p) { eventFrom(p, 500, "may I be your friend?"); }, "may I be your friend?", false, false},
        {"a reply in a friend's request dialogue",
         [this](const QString& p) { eventFrom(p, 502, "it's me, from work"); }, "it's me, from work", false, false},
        {"an own reply in a request dialogue", reply, "nice to meet you", true, false},
        {"the greeting of an own friend request",
         [&](const QString& p) { ask(p); }, hello, true, false},
        {"the start-chat line of a friend's acceptance of an own request",
         [&](const QString& p) {
             ask(p);
             ASSERT_TRUE(waitLine(p, hello, me)) << "the request is out";
             eventFrom(p, 501);
         },
         L("JXFriendObject_StartChat"), false, false},
        {"the notice of a friend taking this account off the blacklist",
         [&](const QString& p) { eventFrom(p, 509, friendsNow); }, friendsNow, false, true},
        {"the notice of taking a friend off the blacklist",
         [this](const QString& p) {
             friends->setRelation(me, p, -1).blacklist = true;
             auto row = storeFriend(p, "peer " + p);
             row->status = -1;
             ASSERT_TRUE(row->FDB_write());
             auto api = std::make_shared<FMFriendRemoveBlackListAPI>();
             api->toUserId = p;
             api->request()();
         },
         friendsNow, true, true},
        {"the notice of adding a friend who asks no approval",
         [&](const QString& p) {
             friends->setFriendsVerify(p, false);
             ask(p);
         },
         friendsNow, true, true},
        {"the notice of an expiry set here",
         [this](const QString& p) {
             friends->setRelation(me, p, 2);
             storeFriend(p, "peer " + p);
             auto api = std::make_shared<FMSetFriendMsgExpiredTimeAPI>();
             api->toUserId = p;
             api->expiredType = quint64(FMMsgExpiredType::Day);
             api->noticeDelaySeconds = 0;
             api->request()();
         },
         FMExpiryNoticeText("1"), true, true},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        const QString p = chattest::uniqueUserId();
        const QString from = k.mine ? me : p;
        ASSERT_NO_FATAL_FAILURE(k.make(p));
        ASSERT_TRUE(waitLine(p, k.text, from));
        EXPECT_TRUE(storedLine(p, k.text, from)->isLocalLine()) << "stored as this client's own";

        JXChatViewController* chat = openChat(p);
        const FMMessageKey line = shownLine(chat, k.text, from);
        ASSERT_FALSE(line.isEmpty());
        if (k.notice) {
            // A notice line has no menu: nothing to recall, nothing asked.
            const QModelIndex index = indexOf(chat, line);
            QTest::mousePress(chat->tableView()->viewport(), Qt::RightButton, {},
                              chat->tableView()->visualRect(index).center());
            EXPECT_FALSE(shownMenu());
            if (QMenu* menu = shownMenu()) menu->close();
        } else {
            ASSERT_NO_FATAL_FAILURE(deleteFromMenu(chat, line));
        }
        closeChat();
    }
    EXPECT_TRUE(api.requestsFor("tigase/deleteMsg").isEmpty()) << "nothing asked of the server";
    EXPECT_TRUE(closeAlerts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Languages, LocalLines, ::testing::Values("en", "zh"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
