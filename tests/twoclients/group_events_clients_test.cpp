// Two clients against the test server program in demo mode: what one member
// does the other sees at once on the screens it has open, without opening
// anything again.
//
// Demo One (the test process) renames the demo group, publishes a notice,
// takes a name of its own in the group, sets the messages' lifetime,
// invites Demo Three and removes it again, each through the group chat's
// settings panel and the notice window, as a person does. Demo Two (this
// program again, QUIB_GROUPEVENTS names the role and the API address) keeps
// the group's chat and its settings panel open and checks, after each act,
// its conversation row, the chat's title, its lines, its notice banner and
// the panel, without reopening anything. Then Demo Two deletes its
// conversation with Demo One from the list's menu and Demo One writes
// again: the row is back. How soon the other screen follows is measured by
// bench/live_follow.
//
// Demo One tells Demo Two each act on Demo Two's input, one word a line;
// Demo Two prints what it saw. With QUIB_SCREENSHOT_DIR set, both save
// their windows.
#include "GroupPanel.h"

#include "ui/cards/FMGroupNoticeListWindow.h"
#include "ui/chat/FMGroupNoticeScrollLabel.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/chatsettings/FMEncryptTypeListPanel.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/pickers/FMFriendPickerViews.h"
#include "support/ShownWindows.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>

#include <poll.h>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_GROUPEVENTS";

const QString kNewName = QStringLiteral("Walk group");
const QString kNotice = QStringLiteral("Walk at nine, meet at the gate");
const QString kAfterDelete = QStringLiteral("Written after the delete");
const QString kNickInGroup = QStringLiteral("Walker One");

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// Whether the chat shows my text `content` as taken by the server.
bool acknowledged(JXChatViewController* chat, const QString& content) {
    FMChatHistoryModel* model = chat->viewModel()->history();
    for (int r = 0; r < model->rowCount(); ++r)
        if (const auto m = model->messageAt(r); m && m->getIsMySend() && m->content == content)
            return m->isSend.toInt() == 1;
    return false;
}

// --- Demo Two: watches ------------------------------------------------------------

void watch(const QString& api) {
    DemoClient two(kTwo);
    two.launch(api);
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    const QString groupId = two.groupNamed(QStringLiteral("Demo group"));
    ASSERT_FALSE(groupId.isEmpty()) << "the demo group is listed";
    JXChatViewController* chat = two.open(groupId);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return titleOf(chat) == "Demo group(2)"; }, kStepMs)) << titleOf(chat).toStdString();
    FMChatSettingViewController* panel = openSettings(chat);
    ASSERT_TRUE(panel);
    tell("READY");

    // The group renamed: the row, the title, a line saying so, the panel's name.
    ASSERT_TRUE(waitUntil([] { return heard("renamed"); }, 8 * kStepMs));
    const auto renameLine = [&] {
        const auto rows = rowsOf(chat);
        return std::any_of(rows.begin(), rows.end(), [](const Row& r) {
            return r.type == 10 && r.content.contains(kNewName) && r.content.contains(kOne.name);
        });
    };
    const auto panelName = [&] {
        const auto rows = panelRows(panel, EventGroupName);
        return rows.isEmpty() ? QString() : rows.first().thirdValue;
    };
    EXPECT_TRUE(waitUntil([&] {
        return rowData(two, groupId, FMConversationListModel::NameRole).toString() == kNewName &&
               titleOf(chat) == kNewName + "(2)" && renameLine() && panel->isOpen() && panelName() == kNewName;
    }, kStepMs)) << "row " << rowData(two, groupId, FMConversationListModel::NameRole).toString().toStdString()
                 << ", title " << titleOf(chat).toStdString() << ", line " << renameLine() << ", panel "
                 << panelName().toStdString();
    two.shoot(two.app->window(), "group-events-renamed-" + kTwo.userId);
    tell("SAW-renamed");

    // A notice: the banner over the open chat.
    ASSERT_TRUE(waitUntil([] { return heard("notice"); }, 4 * kStepMs));
    FMGroupNoticeScrollLabel* banner = chat->noticeBanner();
    EXPECT_TRUE(waitUntil([&] { return banner->isVisible() && banner->text() == kNotice; }, kStepMs))
        << "banner shown " << banner->isVisible() << ": " << banner->text().toStdString();
    two.shoot(two.app->window(), "group-events-notice-" + kTwo.userId);
    tell("SAW-notice");

    // Demo One's name in the group: its head in the panel and a line.
    const auto lineWith = [&](const QString& words) {
        const auto rows = rowsOf(chat);
        return std::any_of(rows.begin(), rows.end(),
                           [&](const Row& r) { return r.type == 10 && r.content.contains(words); });
    };
    const auto headOf = [&](const QString& userId) {
        for (const auto& head : panelRows(panel, EventMemberCard))
            if (head.userId == userId) return head.secondValue;
        return QString();
    };
    ASSERT_TRUE(waitUntil([] { return heard("nickname"); }, 4 * kStepMs));
    EXPECT_TRUE(waitUntil([&] { return headOf(kOne.userId) == kNickInGroup && lineWith(kNickInGroup); }, kStepMs))
        << "head " << headOf(kOne.userId).toStdString() << ", line " << lineWith(kNickInGroup);
    tell("SAW-nickname");

    // The messages' lifetime set for the group: a line says for how long.
    ASSERT_TRUE(waitUntil([] { return heard("expiry"); }, 4 * kStepMs));
    const QString lifetime = L("JX_GroupManagerSetMsgDelTime") + L("JX_OneDay");
    EXPECT_TRUE(waitUntil([&] { return lineWith(lifetime); }, kStepMs)) << "a line saying " << lifetime.toStdString();
    tell("SAW-expiry");

    // Demo Three invited, then removed: the title counts the members, the
    // panel shows their heads (a member who joined is counted once the group
    // is fetched again, after a short quiet: several joins are fetched once).
    ASSERT_TRUE(waitUntil([] { return heard("joined"); }, 4 * kStepMs));
    EXPECT_TRUE(waitUntil([&] { return titleOf(chat) == kNewName + "(3)" && panelRows(panel, EventMemberCard).size() == 3; },
                          kStepMs))
        << titleOf(chat).toStdString() << ", heads " << panelRows(panel, EventMemberCard).size();
    tell("SAW-joined");
    ASSERT_TRUE(waitUntil([] { return heard("removed"); }, 4 * kStepMs));
    EXPECT_TRUE(waitUntil([&] { return titleOf(chat) == kNewName + "(2)" && panelRows(panel, EventMemberCard).size() == 2; },
                          kStepMs))
        << titleOf(chat).toStdString() << ", heads " << panelRows(panel, EventMemberCard).size();
    const auto removalLine = [&] {
        const auto rows = rowsOf(chat);
        return std::any_of(rows.begin(), rows.end(),
                           [](const Row& r) { return r.type == 10 && r.content.contains(kThree.name); });
    };
    EXPECT_TRUE(removalLine()) << "a line tells who went";
    tell("SAW-removed");

    // The conversation with Demo One deleted from the list's menu.
    ASSERT_TRUE(waitUntil([] { return heard("delete"); }, 4 * kStepMs));
    auto* list = two.app->mainVC()->conversationList();
    FMListView* view = list->listView();
    const int row = list->model()->rowOfConversation(kOne.userId);
    ASSERT_GE(row, 0) << "Demo One's row is listed";
    view->scrollTo(list->model()->index(row));
    const QPoint at = view->visualRect(list->model()->index(row)).center();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &menuEvent);
    QMenu* menu = list->contextMenu();
    ASSERT_TRUE(menu && menu->isVisible()) << "the row's menu shows";
    QAction* remove = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == L("删除")) remove = a;
    ASSERT_TRUE(remove) << "the menu offers the delete";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(remove).center());
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowOfConversation(kOne.userId) < 0; }, kStepMs))
        << "the row went";
    EXPECT_EQ(two.shownChat(groupId), chat) << "the group's chat stays open";
    tell("SAW-delete");

    // Demo One writes again: its row is back with the new words.
    ASSERT_TRUE(waitUntil([] { return heard("wrote"); }, 4 * kStepMs));
    EXPECT_TRUE(waitUntil([&] {
        return rowData(two, kOne.userId, FMConversationListModel::LastMessageRole).toString() == kAfterDelete;
    }, kStepMs)) << "the row came back: " << rowData(two, kOne.userId, FMConversationListModel::LastMessageRole)
                                                 .toString()
                                                 .toStdString();
    EXPECT_EQ(rowData(two, kOne.userId, FMConversationListModel::UnreadCountRole).toInt(), 1)
        << "only the new message is unread";
    two.shoot(two.app->window(), "group-events-row-back-" + kTwo.userId);
    tell("SAW-wrote");
}

// --- Demo One: acts -------------------------------------------------------------

void act(DemoClient& one, Acting& peer) {
    JXChatViewController* chat = openDemoGroup(one);
    ASSERT_TRUE(chat);
    FMChatSettingViewController* panel = openSettings(chat);
    ASSERT_TRUE(panel);

    // Renamed in the panel's name row.
    ASSERT_NO_FATAL_FAILURE(renameIn(panel, kNewName));
    FMTextField* editor = panel->editor();
    ASSERT_TRUE(waitUntil([&] { return titleOf(chat) == kNewName + "(2)"; }, kStepMs)) << titleOf(chat).toStdString();
    one.shoot(one.app->window(), "group-events-renamed-" + kOne.userId);
    peer.told("renamed");

    // A notice written in the notice window the panel opens.
    clickPanelRow(panel, EventNotices);
    FMGroupNoticeListWindow* notices = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        notices = chat->groupNoticeWindow();
        return notices && notices->isVisible() && notices->sendButton()->isVisible();
    }, kStepMs)) << "the owner's notice window; shown: " << shownWindows().toStdString();
    QTest::mouseClick(notices->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(notices->isEdit());
    notices->inputField()->setFocus();
    QTest::keyClicks(notices->inputField(), kNotice);
    QTest::mouseClick(notices->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return chat->noticeBanner()->isVisible() && chat->noticeBanner()->text() == kNotice; },
                          kStepMs))
        << "my own banner";
    // Closed as a person does: the input first, then the window.
    for (int i = 0; i < 2 && notices->isVisible(); ++i) {
        const bool editing = notices->isEdit();
        QTest::mouseClick(notices->closeButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return editing ? !notices->isEdit() : !notices->isVisible(); }, kStepMs));
    }
    peer.told("notice");

    // My name in the group, in the panel's nickname row.
    if (!panel->isOpen()) panel = openSettings(chat);
    ASSERT_TRUE(panel);
    clickPanelRow(panel, EventNickInGroup);
    ASSERT_TRUE(editor->isVisible()) << "the nickname row edits";
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, kNickInGroup);
    QTest::keyClick(editor, Qt::Key_Return);
    const auto nickRow = [&] {
        const auto rows = panelRows(panel, EventNickInGroup);
        return rows.isEmpty() ? QString() : rows.first().thirdValue;
    };
    ASSERT_TRUE(waitUntil([&] { return nickRow() == kNickInGroup; }, kStepMs))
        << "the server took my name in the group: " << nickRow().toStdString() << ", editor \""
        << editor->text().toStdString() << "\" shown " << editor->isVisible() << ", panel open " << panel->isOpen();
    peer.told("nickname");

    // A day's lifetime for the group's messages, from the expiry row's chooser.
    clickPanelRow(panel, EventExpiry);
    FMEncryptTypeListPanel* chooser = panel->expiryChooser();
    ASSERT_TRUE(waitUntil([&] { return chooser && chooser->isVisible(); }, kStepMs)) << "the lifetimes are offered";
    const int day = int(FMChatSettings::expiryLabels().indexOf(L("1天")));
    ASSERT_GE(day, 0);
    FMListView* lifetimes = chooser->tableView();
    QTest::mouseClick(lifetimes->viewport(), Qt::LeftButton, {},
                      lifetimes->visualRect(lifetimes->model()->index(day, 0)).center());
    ASSERT_TRUE(waitUntil([&] { return !panel->isOpen(); }, kStepMs)) << "a choice closes the panel";
    peer.told("expiry");

    // Demo Three invited from the panel's add head, then removed from its delete head.
    if (!panel->isOpen()) panel = openSettings(chat);
    ASSERT_TRUE(panel);
    clickPanelRow(panel, EventInvite);
    ASSERT_NO_FATAL_FAILURE(pickInShownPicker(one, kThree.userId));
    ASSERT_TRUE(waitUntil([&] { return titleOf(chat) == kNewName + "(3)"; }, 2 * kStepMs)) << titleOf(chat).toStdString();
    peer.told("joined");
    if (!panel->isOpen()) panel = openSettings(chat);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panelRows(panel, EventMemberCard).size() == 3; }, kStepMs));
    clickPanelRow(panel, EventRemoveMembers);
    ASSERT_NO_FATAL_FAILURE(pickInShownPicker(one, kThree.userId));
    ASSERT_TRUE(waitUntil([&] { return titleOf(chat) == kNewName + "(2)"; }, kStepMs)) << titleOf(chat).toStdString();
    one.shoot(one.app->window(), "group-events-removed-" + kOne.userId);
    peer.told("removed");

    // Demo Two deletes our conversation from its list; we write to it again.
    peer.told("delete");
    JXChatViewController* direct = one.open(kTwo.userId);
    ASSERT_TRUE(direct);
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(direct, kAfterDelete));
    ASSERT_TRUE(waitUntil([&] { return acknowledged(direct, kAfterDelete); }, kStepMs)) << "the server took it";
    peer.told("wrote");
}

// --- two renames in one read ----------------------------------------------------

constexpr char kRenamesVariable[] = "QUIB_GROUPRENAMES";
const QString kRenamesTest = QStringLiteral("GroupEventsClients.TwoRenamesInOneReadEndOnTheServicesNameWithBothLines");
const QString kOwnersName = QStringLiteral("Owner's walk");
const QString kMembersName = QStringLiteral("Member's walk");

// Demo Two, a plain member: renames the group when told.
void renameAsMember(const QString& api) {
    DemoClient two(kTwo);
    two.launch(api);
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    JXChatViewController* chat = openDemoGroup(two);
    ASSERT_TRUE(chat);
    tell("READY");
    ASSERT_TRUE(waitUntil([] { return heard("rename"); }, 8 * kStepMs));
    FMChatSettingViewController* panel = openSettings(chat);
    ASSERT_TRUE(panel);
    ASSERT_NO_FATAL_FAILURE(renameIn(panel, kMembersName));
    EXPECT_TRUE(waitUntil([&] { return titleOf(chat) == kMembersName + "(3)"; }, kStepMs)) << titleOf(chat).toStdString();
    tell("SAW-rename");
}

// Holds this process still until the first client writes `word`: no event
// is handled meanwhile, so what the servers send waits in the socket and is
// read at once afterwards.
void stillUntil(const QByteArray& word) {
    while (!heard(word)) {
        pollfd in{0, POLLIN, 0};
        ::poll(&in, 1, -1);
    }
}

// Demo Three: keeps the group's chat open while both rename; the two
// events come in one read.
void watchRenames(const QString& api) {
    DemoClient three(kThree);
    three.launch(api);
    ASSERT_NO_FATAL_FAILURE(three.signInThroughTheLoginWindow());
    tell("READY");
    ASSERT_TRUE(waitUntil([] { return heard("invited"); }, 8 * kStepMs));
    JXChatViewController* chat = openDemoGroup(three);
    ASSERT_TRUE(chat);
    const QString groupId = chat->conversationId();
    ASSERT_TRUE(waitUntil([&] { return titleOf(chat) == "Demo group(3)"; }, kStepMs)) << titleOf(chat).toStdString();
    tell("SAW-invited");
    stillUntil("renamed");

    const auto listed = [&] { return rowData(three, groupId, FMConversationListModel::NameRole).toString(); };
    const auto lineOf = [&](const DemoAccount& by, const QString& name) {
        const auto rows = rowsOf(chat);
        return std::any_of(rows.begin(), rows.end(), [&](const Row& r) {
            return r.type == 10 && r.content.contains(name) && r.content.contains(by.name);
        });
    };
    EXPECT_TRUE(waitUntil([&] {
        return titleOf(chat) == kMembersName + "(3)" && listed() == kMembersName && lineOf(kOne, kOwnersName) &&
               lineOf(kTwo, kMembersName);
    }, kStepMs)) << "title " << titleOf(chat).toStdString() << ", listed as " << listed().toStdString()
                 << ", the owner's line " << lineOf(kOne, kOwnersName) << ", the member's line "
                 << lineOf(kTwo, kMembersName);
    three.shoot(three.app->window(), "group-renames-" + kThree.userId);
    tell("SAW-renamed");
}

} // namespace

TEST(GroupEventsClients, WhatOneMemberDoesTheOtherSeesAtOnceOnItsOpenScreens) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        watch(role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    QProcess two;
    startPeer(two, kRoleVariable, "2", api, "GroupEventsClients.WhatOneMemberDoesTheOtherSeesAtOnceOnItsOpenScreens");
    ASSERT_TRUE(two.waitForStarted(5000));
    QByteArray log;
    {
        DemoClient one(kOne);
        one.launch(api);
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        Acting peer(two, log);
        ASSERT_TRUE(waitUntil([&] { return peer.said("READY") || two.state() == QProcess::NotRunning; }, 6 * kStepMs))
            << "Demo Two has the group open\n" << log.toStdString();
        ASSERT_TRUE(peer.said("READY")) << log.toStdString();
        ASSERT_NO_FATAL_FAILURE(act(one, peer));
    }
    waitUntil([&] { return two.state() == QProcess::NotRunning; }, 4 * kStepMs);
    const bool ended = two.state() == QProcess::NotRunning;
    stop(two);
    log += two.readAll();
    EXPECT_TRUE(ended) << "Demo Two finished in time\n" << log.toStdString();
    EXPECT_EQ(two.exitCode(), 0) << "Demo Two saw every change\n" << log.toStdString();
    stop(server);
}

// Demo One (this process, the owner) and Demo Two (a plain member) rename
// the demo group one after the other while Demo Three, its chat open, reads
// nothing: both renames come to her in one read. Her list, the chat's title
// and its lines end on the name the service holds, Demo Two's, with both
// lines, without her opening anything again.
TEST(GroupEventsClients, TwoRenamesInOneReadEndOnTheServicesNameWithBothLines) {
    const QString role = qEnvironmentVariable(kRenamesVariable);
    if (!role.isEmpty()) {
        if (role.section(',', 0, 0) == "2") renameAsMember(role.section(',', 1));
        else watchRenames(role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    QProcess two, three;
    startPeer(two, kRenamesVariable, "2", api, kRenamesTest);
    startPeer(three, kRenamesVariable, "3", api, kRenamesTest);
    ASSERT_TRUE(two.waitForStarted(5000) && three.waitForStarted(5000));
    QByteArray twoLog, threeLog;
    {
        DemoClient one(kOne);
        one.launch(api);
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        Acting member(two, twoLog), watcher(three, threeLog);
        ASSERT_TRUE(waitUntil([&] { return (member.said("READY") && watcher.said("READY")) ||
                                           two.state() == QProcess::NotRunning || three.state() == QProcess::NotRunning; },
                              6 * kStepMs));
        ASSERT_TRUE(member.said("READY") && watcher.said("READY")) << twoLog.toStdString() << "\n" << threeLog.toStdString();
        JXChatViewController* chat = openDemoGroup(one);
        ASSERT_TRUE(chat);

        // Demo Three invited from the panel's add head.
        FMChatSettingViewController* panel = openSettings(chat);
        ASSERT_TRUE(panel);
        clickPanelRow(panel, EventInvite);
        ASSERT_NO_FATAL_FAILURE(pickInShownPicker(one, kThree.userId));
        ASSERT_TRUE(waitUntil([&] { return titleOf(chat) == "Demo group(3)"; }, 2 * kStepMs)) << titleOf(chat).toStdString();
        watcher.told("invited");

        // The owner renames, then the plain member.
        if (!panel->isOpen()) panel = openSettings(chat);
        ASSERT_TRUE(panel);
        ASSERT_NO_FATAL_FAILURE(renameIn(panel, kOwnersName));
        ASSERT_TRUE(waitUntil([&] { return titleOf(chat) == kOwnersName + "(3)"; }, kStepMs)) << titleOf(chat).toStdString();
        member.told("rename");
        EXPECT_TRUE(waitUntil([&] { return titleOf(chat) == kMembersName + "(3)"; }, kStepMs)) << titleOf(chat).toStdString();
        watcher.told("renamed");
    }
    for (QProcess* peer : {&two, &three}) {
        waitUntil([&] { return peer->state() == QProcess::NotRunning; }, 4 * kStepMs);
        const bool ended = peer->state() == QProcess::NotRunning;
        stop(*peer);
        QByteArray& log = peer == &two ? twoLog : threeLog;
        log += peer->readAll();
        EXPECT_TRUE(ended) << "a peer finished in time\n" << log.toStdString();
        EXPECT_EQ(peer->exitCode(), 0) << "a peer saw what it was told\n" << log.toStdString();
    }
    stop(server);
}
