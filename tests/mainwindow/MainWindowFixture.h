#pragma once

// The application signed in against the test servers (accounts, friends,
// groups, history and the IM server), with the main screen on the window.
#include "shell/ShellFixture.h"

#include "api/TestFriendsService.h"
#include "api/TestHistoryService.h"
#include "api/TestRoomService.h"
#include "presentation/FMConversationListModel.h"
#include "session/FMAccountSession.h"
#include "storage/FMReceivedTime.h"
#include "ui/conversations/JXMessageViewController.h"
#include "ui/kit/FMListView.h"
#include "ui/main/JXMainViewController.h"

#include "TextMessage.h"
#include "im/Message.pb.h"

#include <QTest>

#include <optional>

namespace mainwindowtest {

using shelltest::waitUntil;

class MainWindowTest : public shelltest::ShellServerTest {
protected:
    std::unique_ptr<quibtest::TestFriendsService> friends;
    std::unique_ptr<quibtest::TestRoomService> rooms;
    std::unique_ptr<quibtest::TestHistoryService> history;

    void SetUp() override {
        ShellServerTest::SetUp();
        friends = std::make_unique<quibtest::TestFriendsService>(api, logins.get());
        rooms = std::make_unique<quibtest::TestRoomService>(api);
        rooms->membershipChanged = [this](const QString& jid, const QString& userId, bool joined) {
            if (joined) im.addRoomMember(jid, userId);
        };
        history = std::make_unique<quibtest::TestHistoryService>(api, im);
    }

    void TearDown() override {
        ShellServerTest::TearDown();
        history.reset();
        rooms.reset();
        friends.reset();
    }

    // Two accounts that are friends, with their nicknames.
    void befriend(const quibtest::TestLoginService::Account& a, const QString& aName,
                  const quibtest::TestLoginService::Account& b, const QString& bName) {
        // One nickname per user, as a real service has: the profile a
        // chat fetches must not rename the row the friend list named.
        for (const auto& [account, name] : {std::pair{&a, aName}, std::pair{&b, bName}}) {
            friends->setNickname(account->userId, name);
            if (auto* stored = logins->account(account->userId)) stored->nickname = name;
        }
        friends->setRelation(a.userId, b.userId, 2);
        friends->setRelation(b.userId, a.userId, 2);
    }

    // Launches and signs in; true once the main screen is up.
    bool signIn(const quibtest::TestLoginService::Account& a) {
        launch();
        if (!httpLogin(a)) return false;
        app->userDidSignIn(a.userId);
        return waitUntil([&] { return main() && list() && list()->model(); });
    }
    bool signInOnline(const quibtest::TestLoginService::Account& a) {
        return signIn(a) && waitUntil([&] { return app->session()->im()->isLogined() == 1; }, 15000);
    }

    // Alice signed in and online, with a message from her friend Bob listed.
    struct Pair {
        const quibtest::TestLoginService::Account& alice;
        const quibtest::TestLoginService::Account& bob;
    };
    std::optional<Pair> aliceWithBobsMessage(const QString& messageId) {
        const auto& alice = addAccount();
        const auto& bob = addAccount();
        befriend(alice, "Alice", bob, "Bob");
        if (!signInOnline(alice)) return std::nullopt;
        sendText(bob.userId, alice.userId, "hello", messageId);
        if (!waitUntil([&] { return rowOf(bob.userId) >= 0; }, 10000)) return std::nullopt;
        return Pair{alice, bob};
    }

    JXMainViewController* main() const { return app ? app->mainVC() : nullptr; }
    JXMessageViewController* list() const { return main() ? main()->conversationList() : nullptr; }
    FMConversationListModel* model() const { return list()->model(); }
    int rowOf(const QString& id) const { return model()->rowOfConversation(id); }
    // A click on the conversation's row, as a user opens it.
    void clickRow(const QString& id) {
        FMListView* view = list()->listView();
        const QModelIndex index = model()->index(rowOf(id));
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        QCoreApplication::processEvents();
    }

    // A text message from `from` to `to`, through the IM server.
    qint64 sendText(const QString& from, const QString& to, const QString& text, const QString& id) {
        return im.postChatMessage(textMessage(from, to, text, id));
    }

    // Waits until the servers' clock, as this client reckons it, has surely
    // passed `seconds`: the earliest it may read is a millisecond later. This
    // client stamps what it writes or takes from then on no earlier, however
    // unsure slow replies on a busy machine leave it of that clock (the
    // earliest it may read only grows).
    static bool waitServersClockPast(double seconds, int ms = 10000) {
        return waitUntil([&] {
            const FMReceivedTime::ServerClock clock = FMReceivedTime::clockNow();
            return clock.server - clock.uncertainty > seconds + 0.001;
        }, ms);
    }
    // The time the list's top row sorts by (seconds), 0 for an empty list.
    double topRowTime() const {
        return model()->rowCount() > 0 ? model()->data(model()->index(0), FMConversationListModel::TimeSendRole).toDouble()
                                       : 0;
    }
};

} // namespace mainwindowtest
