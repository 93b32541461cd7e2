#pragma once

#include "storage/FMOpenConversation.h"

#include <QString>
#include <functional>
#include <mutex>

// The conversation on screen, worked out from what the bottom of the main
// window's detail pane shows. One per account session
// (FMAccountSession::detailPane()), which installs it as the store's
// FMOpenConversation while it lives; the main screen describes the pane
// (setDetailPaneRootSource).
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
    void setDetailPaneRootSource(std::function<DetailPaneRoot()> source);
    // The conversation shown in the detail pane, worked out on every call
    // (the store may ask from any thread); empty when none.
    QString currentChatUserId() const override;

private:
    mutable std::mutex m_lock;
    std::function<DetailPaneRoot()> m_source;
};
