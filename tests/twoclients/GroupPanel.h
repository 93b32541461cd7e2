#pragma once

// What the walks through a group's settings panel share: the chat's title,
// the conversation row's values, the panel's rows and a click on one, the
// panel opened from the title bar, a member picked in a picker, the demo
// group opened and renamed.

#include "DemoClients.h"

#include "storage/FDBServer.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMTextField.h"
#include "ui/pickers/FMFriendPickerViews.h"
#include "support/ShownWindows.h"

namespace democlients {

using quibtest::shownWindow;

inline QString titleOf(JXChatViewController* chat) {
    FMNavigationBar* bar = chat ? chat->navigationBar() : nullptr;
    return bar && bar->titleLabel() ? bar->titleLabel()->text() : QString();
}

inline QVariant rowData(DemoClient& client, const QString& conversationId, int role) {
    auto* model = client.app->mainVC()->conversationList()->model();
    const int row = model ? model->rowOfConversation(conversationId) : -1;
    return row < 0 ? QVariant() : model->data(model->index(row), role);
}

// The settings panel's rows of an event, and their values.
inline QList<FMChatSettingCellModel> panelRows(FMChatSettingViewController* panel, int eventType) {
    QList<FMChatSettingCellModel> out;
    if (!panel) return out;
    for (const auto& row : panel->gridModel()->rows())
        if (row.eventType == eventType) out << row;
    return out;
}

inline void clickPanelRow(FMChatSettingViewController* panel, int eventType) {
    const auto& rows = panel->gridModel()->rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].eventType != eventType) continue;
        QTest::mouseClick(panel->grid()->viewport(), Qt::LeftButton, {}, panel->itemRect(i).center());
        QCoreApplication::processEvents();
        return;
    }
    ADD_FAILURE() << "the panel offers no row of event " << eventType;
}

// Presses the title bar's settings button; answers the panel once it shows
// its loaded rows.
inline FMChatSettingViewController* openSettings(JXChatViewController* chat) {
    FMNavigationBar* bar = chat->navigationBar();
    if (!bar || !bar->rightButton() || !bar->rightButton()->isVisible()) {
        ADD_FAILURE() << "the chat shows its settings button";
        return nullptr;
    }
    // A slide right after the last one is dropped, as a double click's is:
    // the last one has ended.
    if (FMChatSettingViewController* last = FMChatSettingViewController::panelOf(chat->baseView())) {
        if (!waitUntil([&] { return !last->isSliding(); }, kStepMs)) ADD_FAILURE() << "the last slide ended";
    }
    QTest::mouseClick(bar->rightButton(), Qt::LeftButton);
    FMChatSettingViewController* panel = nullptr;
    waitUntil([&] {
        panel = FMChatSettingViewController::panelOf(chat->baseView());
        return panel && panel->isOpen() && panel->isVisible() && !panel->reactor()->isLoading() &&
               !panelRows(panel, EventMemberCard).isEmpty();
    }, kStepMs);
    if (!panel || !panel->isOpen()) ADD_FAILURE() << "the settings panel opened";
    // Its slide in ends before a click lands on a row.
    if (panel && !waitUntil([&] { return !panel->isSliding(); }, kStepMs)) ADD_FAILURE() << "the slide in ended";
    return panel;
}

// Picks `id` in a friend or member picker (a window, or laid over the main
// window) and confirms.
template <class Picker>
inline void pickIn(Picker* picker, const QString& id) {
    FMListView* list = picker->mainView()->listTableView;
    int row = -1;
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = picker->pick()->listModel()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].userId == id) row = i;
        return row >= 0;
    }, kStepMs)) << id.toStdString() << " is offered; offered: " << [&] {
        QStringList ids;
        for (const auto& r : picker->pick()->listModel()->rows()) ids << r.userId;
        return ids.join(',').toStdString();
    }();
    list->scrollTo(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    QCoreApplication::processEvents();
    ASSERT_EQ(picker->pick()->chosenIds(), QStringList{id});
    QTest::mouseClick(picker->mainView()->confirmButton, Qt::LeftButton);
}

inline void pickInShownPicker(DemoClient& client, const QString& id) {
    FMMultipleSelectFriendWindow* window = nullptr;
    FMMultipleSelectFriendViewController* over = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        window = shownWindow<FMMultipleSelectFriendWindow>();
        for (auto* p : client.app->window()->findChildren<FMMultipleSelectFriendViewController*>())
            if (p->isPresented()) over = p;
        return window || over;
    }, kStepMs)) << "a picker opened; shown: " << shownWindows().toStdString();
    if (window) pickIn(window, id);
    else pickIn(over, id);
}

// The demo group's chat, opened by a click on its row.
inline JXChatViewController* openDemoGroup(DemoClient& client) {
    const QString groupId = client.groupNamed(QStringLiteral("Demo group"));
    if (groupId.isEmpty()) {
        ADD_FAILURE() << "the demo group is listed";
        return nullptr;
    }
    return client.open(groupId);
}

// The chat's settings panel: the one still open, else opened from the title bar.
inline FMChatSettingViewController* settingsOf(JXChatViewController* chat) {
    FMChatSettingViewController* panel = FMChatSettingViewController::panelOf(chat->baseView());
    if (panel && panel->isOpen() && waitUntil([&] { return !panel->isSliding(); }, kStepMs) && panel->isOpen())
        return panel;
    return openSettings(chat);
}

// Adds (EventInvite) or removes (EventRemoveMembers) `who` through the
// panel's member picker, as a person does; waits for the title's count of
// `members` and for `who` in or out of the stored members (the pickers offer
// from them, and the removal picker by role, so the next pick waits for it).
inline void changeMembers(DemoClient& client, JXChatViewController* chat, int event, const DemoAccount& who,
                          int members) {
    FMChatSettingViewController* panel = settingsOf(chat);
    ASSERT_TRUE(panel);
    clickPanelRow(panel, event);
    ASSERT_NO_FATAL_FAILURE(pickInShownPicker(client, who.userId));
    const auto named = [&] {
        return rowData(client, chat->conversationId(), FMConversationListModel::NameRole).toString() +
               QStringLiteral("(%1)").arg(members);
    };
    ASSERT_TRUE(waitUntil([&] { return titleOf(chat) == named(); }, 2 * kStepMs)) << titleOf(chat).toStdString();
    const auto row = JXUserObject::sharedInstance()->getUserById(chat->conversationId());
    const QString roomId = row ? row->roomId : QString();
    const bool joins = event == EventInvite;
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = FDBServer::readGroupMemberList(roomId);
        // A newcomer counts once the service's member list gave its role.
        const bool listed = std::any_of(stored.begin(), stored.end(), [&](const auto& m) {
            return m->userId == who.userId && (!joins || m->role > 0);
        });
        return listed == joins;
    }, 2 * kStepMs)) << who.userId.toStdString() << (joins ? " joined" : " left") << " the stored members";
}

// Types `name` into the settings panel's name row, as a person renames the group.
inline void renameIn(FMChatSettingViewController* panel, const QString& name) {
    clickPanelRow(panel, EventGroupName);
    FMTextField* editor = panel->editor();
    ASSERT_TRUE(editor && editor->isVisible()) << "the name row edits";
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    typeInto(editor, name);
    QTest::keyClick(editor, Qt::Key_Return);
}

} // namespace democlients
