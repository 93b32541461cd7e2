// Three clients against the test server program in demo mode, each the
// whole application in a process of its own, signed in through its login
// window. The first creates a group with the other two through the windows
// ("发起群聊", the name, the friend picker) and writes into it; the other two
// find the group in their conversation lists, see that first message and
// answer, and every side waits for the words of the other two.
//
// The test process is the first client; it starts the server and re-runs
// this program twice as the other clients (QUIB_THREECLIENTS names the role
// and the API address). With QUIB_SCREENSHOT_DIR set, each saves its window.
#include "DemoClients.h"

#include "ui/kit/FMButton.h"
#include "ui/kit/FMKit.h"
#include "ui/pickers/FMFriendPickerViews.h"
#include "support/ShownWindows.h"

#include <QAction>
#include <QMenu>

#include <cstdio>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_THREECLIENTS";
const QString kGroupName = QStringLiteral("Trio of demos");
const QString kFirstWords = QStringLiteral("First words to the trio");
QString answerOf(const DemoAccount& a) { return "Hi all, " + a.name + " here"; }

// Tells the first client how far a peer got (it reads the peer's output).
void tell(const char* marker) {
    std::printf("\n%s\n", marker);
    std::fflush(stdout);
}

using quibtest::shownWindow;

void clickRow(FMListView* list, int row) {
    QCoreApplication::processEvents();
    list->scrollTo(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    QCoreApplication::processEvents();
}

// The creator: the group through the windows, then the first message.
void createTheGroup(DemoClient& one, QString* groupId) {
    QMenu* panel = one.app->mainVC()->conversationList()->addPanel();
    ASSERT_TRUE(panel);
    QAction* newGroup = nullptr;
    for (QAction* a : panel->actions())
        if (a->text() == FMKit::localized(QStringLiteral("发起群聊"))) newGroup = a;
    ASSERT_TRUE(newGroup) << "the add menu offers a new group";
    newGroup->trigger();
    FMCreatGroupWindow* form = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (form = shownWindow<FMCreatGroupWindow>()) != nullptr; }, kStepMs));
    QTest::keyClicks(form->nameField, kGroupName);
    QTest::keyClicks(form->desField, "three demo accounts");
    form->confirmButton->click();

    FMMultipleSelectFriendWindow* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = shownWindow<FMMultipleSelectFriendWindow>()) != nullptr; }, kStepMs));
    FMListView* list = picker->mainView()->listTableView;
    for (const DemoAccount& friendToAdd : {kTwo, kThree}) {
        QStringList ids;
        for (const auto& r : picker->pick()->listModel()->rows()) ids << r.userId;
        const int row = ids.indexOf(friendToAdd.userId);
        ASSERT_GE(row, 0) << friendToAdd.name.toStdString() << " is offered";
        clickRow(list, row);
    }
    QStringList chosen = picker->pick()->chosenIds();
    chosen.sort();
    ASSERT_EQ(chosen, (QStringList{kTwo.userId, kThree.userId}));
    one.shoot(picker, "three-clients-picker");
    picker->mainView()->confirmButton->click();

    // The new group opens in the chat.
    JXChatViewController* chat = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chat = one.shownChat();
        return chat && QRegularExpression("^[0-9a-f]{32}$").match(chat->conversationId()).hasMatch();
    }, kStepMs)) << "the new group's chat; shown: " << shownWindows().toStdString();
    *groupId = chat->conversationId();
    EXPECT_EQ(one.groupNamed(kGroupName), *groupId) << "listed under its name";
    // The creator's own chat tells whom it invited, by name, as the members' do.
    for (const DemoAccount& member : {kTwo, kThree})
        EXPECT_TRUE(waitUntil([&] {
            const auto rows = rowsOf(chat);
            return std::any_of(rows.begin(), rows.end(), [&](const Row& r) {
                return r.type == 10 && r.content.contains(member.name) && !r.content.contains(member.userId);
            });
        }, kStepMs)) << "the invitation of " << member.name.toStdString();
}

void peerWalk(const DemoAccount& me, const DemoAccount& other, const QString& api) {
    DemoClient client(me);
    client.launch(api);
    ASSERT_NO_FATAL_FAILURE(client.signInThroughTheLoginWindow());
    tell("QUIB-PEER-SIGNED-IN");
    const QString groupId = client.groupNamed(kGroupName, 6 * kStepMs);
    ASSERT_FALSE(groupId.isEmpty()) << "the new group is listed";
    JXChatViewController* chat = client.open(groupId);
    ASSERT_TRUE(chat);
    tell("QUIB-PEER-JOINED");
    EXPECT_TRUE(waitUntil([&] { return hasText(chat, kOne.userId, kFirstWords); }, 3 * kStepMs))
        << "the creator's first message";
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, answerOf(me)));
    EXPECT_TRUE(waitUntil([&] { return hasText(chat, other.userId, answerOf(other)); }, 3 * kStepMs))
        << "the other member's answer";
    client.shoot(client.app->window(), "three-clients-" + me.userId);
}

} // namespace

TEST(ThreeClients, OneCreatesAGroupWithTheOtherTwoThroughTheWindowsAndAllThreeTalkInIt) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        const QString who = role.section(',', 0, 0), api = role.section(',', 1);
        if (who == "2") peerWalk(kTwo, kThree, api);
        else peerWalk(kThree, kTwo, api);
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    const QString self = "ThreeClients.OneCreatesAGroupWithTheOtherTwoThroughTheWindowsAndAllThreeTalkInIt";
    QProcess two, three;
    startPeer(two, kRoleVariable, "2", api, self);
    startPeer(three, kRoleVariable, "3", api, self);
    ASSERT_TRUE(two.waitForStarted(5000) && three.waitForStarted(5000));
    QByteArray twoLog, threeLog;
    {
        DemoClient one(kOne);
        one.launch(api);
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        // The others must be online to hear of the group as it is made.
        ASSERT_TRUE(waitUntil([&] {
            return peerSaid(two, twoLog, "QUIB-PEER-SIGNED-IN") && peerSaid(three, threeLog, "QUIB-PEER-SIGNED-IN");
        }, 4 * kStepMs)) << "both others signed in\n" << twoLog.toStdString() << "\n" << threeLog.toStdString();

        QString groupId;
        ASSERT_NO_FATAL_FAILURE(createTheGroup(one, &groupId));
        ASSERT_TRUE(waitUntil([&] {
            return peerSaid(two, twoLog, "QUIB-PEER-JOINED") && peerSaid(three, threeLog, "QUIB-PEER-JOINED");
        }, 4 * kStepMs)) << "both others opened the group\n" << twoLog.toStdString() << "\n" << threeLog.toStdString();
        JXChatViewController* chat = one.shownChat(groupId);
        ASSERT_TRUE(chat);
        ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kFirstWords));
        EXPECT_TRUE(waitUntil([&] { return hasText(chat, kOne.userId, kFirstWords); }, kStepMs)) << "my own first message";
        for (const DemoAccount& member : {kTwo, kThree}) {
            const bool answered =
                waitUntil([&] { return hasText(chat, member.userId, answerOf(member)); }, 4 * kStepMs);
            twoLog += two.readAll();
            threeLog += three.readAll();
            EXPECT_TRUE(answered) << member.name.toStdString() << "'s answer\n"
                                  << twoLog.toStdString() << "\n" << threeLog.toStdString();
        }
        one.shoot(one.app->window(), "three-clients-" + kOne.userId);
        waitUntil([&] { return two.state() == QProcess::NotRunning && three.state() == QProcess::NotRunning; },
                  4 * kStepMs);
    }
    for (QProcess* peer : {&two, &three}) {
        const bool ended = peer->state() == QProcess::NotRunning;
        stop(*peer);
        QByteArray& log = peer == &two ? twoLog : threeLog;
        log += peer->readAll();
        EXPECT_TRUE(ended) << "a peer finished in time\n" << log.toStdString();
        EXPECT_EQ(peer->exitCode(), 0) << "a peer saw the group and every message\n" << log.toStdString();
    }
    stop(server);
}
