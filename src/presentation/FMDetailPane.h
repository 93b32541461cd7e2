#pragma once

#include "storage/FMOpenConversation.h"

#include <QString>
#include <functional>

// The conversation on screen, worked out from what the bottom of the main
// window's detail pane shows. The screens describe the pane
// (setDetailPaneRootSource, formerly FMMessageManager's); the application
// wires shared() as the store's FMOpenConversation.
class FMDetailPane : public FMOpenConversation {
public:
    enum class DetailPaneKind {
        None,
        Chat,                 // JXChatViewController: its user's id
        ChatRoom,             // FMChatRoomViewController: its userId
        NewFriend,            // JXNewFriendViewController: "LOCAL_10001"
        QuickMsg,             // FMQuickMsgViewController: "1300"
        OfficialAccountsList, // FMOfficialAccountsListViewController: "LOCAL_10005"
        OfficialAccounts,     // FMOfficialAccountsViewController: "LOCAL_10005"
        Other,
    };
    struct DetailPaneRoot {
        DetailPaneKind kind = DetailPaneKind::None;
        QString userId;
    };

    // Installed by the main window; null forgets it.
    static void setDetailPaneRootSource(std::function<DetailPaneRoot()> source);
    // The conversation shown in the detail pane, worked out on every call;
    // empty when none.
    QString currentChatUserId() const override;

    static FMDetailPane& shared();
};
