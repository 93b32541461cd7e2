// Two clients against the test server program in demo mode, each the whole
// application in a process of its own, signed in through its login window.
// Demo Two opens the settings, finds "Friend requests need my approval"
// ticked as a new account has it, and ticks "Group invitations need my
// approval". Demo One then makes a group with Demo Two and Demo Three: Three
// is in at once, Two is not, and Demo One is told the invitation waits. Two's
// chat with One shows the invitation; Two opens it and joins with a click;
// both sides' member grids then list Two.
//
// The test process is Demo One; it starts the server and re-runs this
// program as Demo Two (QUIB_INVITATIONCLIENTS holds a folder for the
// markers One leaves and the API address). Each side checks what the other
// did on its own screen once it heard that it was done, without reopening
// anything; how soon the other screen follows is measured by
// bench/live_follow.
#include "DemoClients.h"

#include "presentation/FMChatSettingReactor.h"
#include "presentation/FMGroupInvitation.h"
#include "ui/cards/FMGroupCards.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/more/FMMoreAlertViewController.h"
#include "ui/pickers/FMFriendPickerViews.h"
#include "ui/settings/FMSettingWindow.h"
#include "support/HistoryRow.h"
#include "support/ShownWindows.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>

#include <cstdio>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_INVITATIONCLIENTS";
const QString kGroupName = QStringLiteral("Approval first");

void tell(const char* marker) {
    std::printf("\n%s\n", marker);
    std::fflush(stdout);
}

using quibtest::shownWindow;

void clickAt(QWidget* widget, QPoint at = QPoint(-1, -1)) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.x() < 0 ? widget->rect().center() : at);
    QCoreApplication::processEvents();
}

void clickRow(FMListView* list, int row) {
    QCoreApplication::processEvents();
    list->scrollTo(list->model()->index(row, 0));
    clickAt(list->viewport(), list->visualRect(list->model()->index(row, 0)).center());
}

// The three privacy switches as the settings window shows them.
QList<bool> switches(FMSettingWindow* w) {
    QList<bool> out;
    for (QCheckBox* b : w->mainView()->privacyView->buttons) out << b->isChecked();
    return out;
}

// The settings window, opened as a user does: the more button, then "设置".
FMSettingWindow* openSettings(DemoClient& client) {
    JXMainViewController* main = client.app->mainVC();
    clickAt(main->moreButton());
    FMMoreAlertViewController* menu = main->moreAlertVC();
    if (!menu->isShown()) return nullptr;
    FMListView* rows = menu->mainView()->tableView;
    clickAt(rows->viewport(), rows->visualRect(menu->dataSource()->index(1)).center());
    FMSettingWindow* w = menu->settingWindow();
    return waitUntil([&] { return w->isVisible(); }, kStepMs) ? w : nullptr;
}

// The chat's settings panel, opened with its button, once its grid is filled.
FMChatSettingViewController* openPanel(JXChatViewController* chat) {
    clickAt(chat->navigationBar()->rightButton());
    FMChatSettingViewController* panel = nullptr;
    waitUntil([&] {
        panel = FMChatSettingViewController::panelOf(chat->baseView());
        return panel && panel->isOpen() && panel->reactor() && !panel->reactor()->isLoading() &&
               panel->gridModel()->rowCount() > 0;
    }, kStepMs);
    return panel;
}

// The members the panel's grid shows a head for.
QStringList heads(FMChatSettingViewController* panel) {
    QStringList ids;
    for (const auto& cell : panel->gridModel()->rows())
        if (cell.cellType == CellHead && !cell.userId.isEmpty()) ids << cell.userId;
    ids.sort();
    return ids;
}

// --- Demo Two ------------------------------------------------------------------------------

void inviteeWalk(const QString& markers, const QString& api) {
    DemoClient two(kTwo);
    two.launch(api);
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());

    // A new account approves friend requests, and nothing else.
    FMSettingWindow* settings = openSettings(two);
    ASSERT_TRUE(settings) << "the settings window opened";
    EXPECT_EQ(switches(settings), (QList<bool>{true, false, false}));
    QCheckBox* invitations = settings->mainView()->privacyView->buttons.at(2);
    ASSERT_TRUE(invitations->isVisible());
    clickAt(invitations);
    ASSERT_TRUE(waitUntil([&] { return switches(settings) == QList<bool>{true, false, true}; }, kStepMs))
        << "saved and shown from the record";
    two.shoot(settings, "invitation-settings");
    settings->closeWindow();
    tell("QUIB-PEER-TICKED");

    // Told that One invited: the chat with One shows the invitation.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(markers + "/invited"); }, 8 * kStepMs)) << "One invited";
    auto* list = two.app->mainVC()->conversationList();
    const QString preview = FMKit::localized(QStringLiteral("JX_GroupInvitationConfirmation"));
    EXPECT_TRUE(waitUntil([&] {
        const int row = list->model()->rowOfConversation(kOne.userId);
        return row >= 0 && list->model()->data(list->model()->index(row), FMConversationListModel::LastMessageRole)
                               .toString()
                               .contains(preview);
    }, kStepMs)) << "the invitation heads One's row";
    JXChatViewController* chat = two.open(kOne.userId);
    ASSERT_TRUE(chat);
    auto* history = chat->viewModel()->history();
    std::shared_ptr<JXMessageObject> invitation;
    ASSERT_TRUE(waitUntil([&] {
        for (int r = 0; r < history->rowCount(); ++r)
            if (const auto m = history->messageAt(r); m && m->typeValue() == 45) invitation = m;
        return invitation != nullptr;
    }, kStepMs)) << "the invitation row";
    EXPECT_EQ(invitation->fromUserId(), kOne.userId);
    const QString groupId = invitation->objectId;

    // A click on the invitation opens its window; a click on its button joins.
    const QModelIndex index = history->index(quibtest::rowOfId(*history, invitation->messageId));
    chat->tableView()->scrollTo(index);
    QCoreApplication::processEvents();
    auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
    ASSERT_TRUE(kind);
    const QRect bubble = kind->layout(index.data(FMRowModel::RowValueRole).value<FMChatRowValue>(),
                                      FMRowPaint::contentRect(chat->tableView()->visualRect(index), false))
                             .bubble;
    clickAt(chat->tableView()->viewport(), bubble.center());
    FMGroupInviteConfirmAlert* window = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (window = shownWindow<FMGroupInviteConfirmAlert>()) != nullptr; }, kStepMs));
    ASSERT_TRUE(waitUntil([&] { return window->model()->hasGroup() && window->confirmButton()->enable; }, kStepMs))
        << "the group is shown and can be joined";
    EXPECT_EQ(window->headView()->nickLabel->text(), kGroupName);
    EXPECT_TRUE(window->tipsLabel()->text().startsWith(kOne.name)) << window->tipsLabel()->text().toStdString();
    two.shoot(window, "invitation-window");
    clickAt(window->confirmButton());
    // Accepted once the server said yes: the window closes.
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }, kStepMs)) << "joined";
    tell("QUIB-PEER-ACCEPTED");

    // Joined: the group's chat opens, its grid lists Two among the members.
    JXChatViewController* group = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (group = two.shownChat(groupId)) != nullptr; }, kStepMs))
        << "the group's chat opened";
    FMChatSettingViewController* panel = openPanel(group);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(waitUntil([&] { return heads(panel) == QStringList{kOne.userId, kTwo.userId, kThree.userId}; }, kStepMs))
        << heads(panel).join(",").toStdString();
    two.shoot(two.app->window(), "invitation-joined-" + kTwo.userId);
}

// --- Demo One ------------------------------------------------------------------------------

// A new group with Two and Three, through the add menu, the form and the picker.
JXChatViewController* makeGroup(DemoClient& one) {
    QMenu* panel = one.app->mainVC()->conversationList()->addPanel();
    if (!panel) return nullptr;
    QAction* newGroup = nullptr;
    for (QAction* a : panel->actions())
        if (a->text() == FMKit::localized(QStringLiteral("发起群聊"))) newGroup = a;
    if (!newGroup) return nullptr;
    newGroup->trigger();
    FMCreatGroupWindow* form = nullptr;
    if (!waitUntil([&] { return (form = shownWindow<FMCreatGroupWindow>()) != nullptr; }, kStepMs)) return nullptr;
    QTest::keyClicks(form->nameField, kGroupName);
    clickAt(form->confirmButton);
    FMMultipleSelectFriendWindow* picker = nullptr;
    if (!waitUntil([&] { return (picker = shownWindow<FMMultipleSelectFriendWindow>()) != nullptr; }, kStepMs))
        return nullptr;
    for (const DemoAccount& chosen : {kTwo, kThree}) {
        QStringList ids;
        for (const auto& r : picker->pick()->listModel()->rows()) ids << r.userId;
        if (ids.indexOf(chosen.userId) < 0) return nullptr;
        clickRow(picker->mainView()->listTableView, ids.indexOf(chosen.userId));
    }
    clickAt(picker->mainView()->confirmButton);
    JXChatViewController* chat = nullptr;
    waitUntil([&] {
        chat = one.shownChat();
        return chat && QRegularExpression("^[0-9a-f]{32}$").match(chat->conversationId()).hasMatch();
    }, kStepMs);
    return chat;
}

// The alert shown now (waiting up to `waitMs` for one), closed with its button; its text.
QString answerAlert(int waitMs = kStepMs) {
    QMessageBox* box = nullptr;
    waitUntil([&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        return box != nullptr;
    }, waitMs);
    if (!box) return {};
    const QString text = box->text();
    if (!box->buttons().isEmpty()) clickAt(box->buttons().first());
    return text;
}

} // namespace

TEST(InvitationClients, AnInviteeWhoApprovesFirstIsInvitedAndJoinsByClicksAndBothSeeTheMember) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        inviteeWalk(role.section(',', 0, 0), role.section(',', 1));
        return;
    }
    QTemporaryDir markers;
    ASSERT_TRUE(markers.isValid());
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    QProcess two;
    startPeer(two, kRoleVariable, markers.path(), api,
              "InvitationClients.AnInviteeWhoApprovesFirstIsInvitedAndJoinsByClicksAndBothSeeTheMember");
    ASSERT_TRUE(two.waitForStarted(5000));
    QByteArray log;
    {
        DemoClient one(kOne);
        one.launch(api);
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        ASSERT_TRUE(waitUntil([&] { return peerSaid(two, log, "QUIB-PEER-TICKED"); }, 6 * kStepMs))
            << "Two ticked the switch\n" << log.toStdString();

        // Three is added at once; Two's approval is waited for, and One is told so.
        JXChatViewController* chat = makeGroup(one);
        ASSERT_TRUE(chat) << "the new group's chat; shown: " << shownWindows().toStdString();
        const QString told = answerAlert();
        EXPECT_FALSE(told.isEmpty()) << "the server's word on the waiting invitation";
        ASSERT_TRUE(quibtest::waitSettled(kStepMs)) << "every reply handled";
        EXPECT_TRUE(answerAlert(0).isEmpty()) << "told once";
        QFile invited(markers.path() + "/invited");
        ASSERT_TRUE(invited.open(QIODevice::WriteOnly));
        invited.close();
        FMChatSettingViewController* panel = openPanel(chat);
        ASSERT_TRUE(panel);
        EXPECT_TRUE(waitUntil([&] { return heads(panel) == QStringList{kOne.userId, kThree.userId}; }, kStepMs))
            << heads(panel).join(",").toStdString();

        // Two accepted (the server said yes): One's open chat tells that Two
        // joined; the grid follows once the members are asked for again, a
        // second after the last join the group heard of.
        ASSERT_TRUE(waitUntil([&] { return peerSaid(two, log, "QUIB-PEER-ACCEPTED"); }, 8 * kStepMs))
            << "Two accepted\n" << log.toStdString();
        EXPECT_TRUE(waitUntil([&] {
            const auto rows = rowsOf(chat);
            return std::any_of(rows.begin(), rows.end(), [](const Row& r) {
                return r.type == 10 && r.content.contains(kTwo.name) && !r.content.contains(kThree.name);
            });
        }, kStepMs)) << "the join told";
        EXPECT_TRUE(waitUntil([&] { return heads(panel) == QStringList{kOne.userId, kTwo.userId, kThree.userId}; },
                              kStepMs))
            << "listed: " << heads(panel).join(",").toStdString();
        one.shoot(one.app->window(), "invitation-joined-" + kOne.userId);
        waitUntil([&] { return two.state() == QProcess::NotRunning; }, 4 * kStepMs);
    }
    const bool ended = two.state() == QProcess::NotRunning;
    stop(two);
    log += two.readAll();
    EXPECT_TRUE(ended) << "Two finished in time\n" << log.toStdString();
    EXPECT_EQ(two.exitCode(), 0) << "Two saw the invitation and joined\n" << log.toStdString();
    stop(server);
}
