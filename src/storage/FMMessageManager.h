#pragma once

#include "foundation/FMSingleton.h"
#include "storage/FMAttributedString.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class JXMessageObject;
class FMUserModel;
class JXUserObject;

// Message utilities around the store. This part holds the one-line previews
// of messages (conversation list, quote bar, reply cell, recall notice lines).
class FMMessageManager : public FMSingleton {
    Q_GADGET
    FM_SINGLETON(FMMessageManager)
public:
    // Types that can be burnt after reading: 1, 2, 3, 6 and 94.
    static bool isReadDelMsgType(qint64 type);

    // The preview of a message: names resolved, every event known. Empty
    // for a message without a type; the content for types without a rule.
    static QString getLastContent(const JXMessageObject& msg);
    // The preview with "name:" in front of other members' group messages;
    // empty when the preview is.
    static QString getNickAndLastContent(const JXMessageObject& msg);
    // The styled preview with the mention marker of the conversation row
    // (atType: 3 me, 2 everybody, 1 a followed member).
    static FMAttributedString getNickAndLastContentAttributedString(const JXMessageObject& msg, int atType);
    static FMAttributedString getNickAndLastContentAttributedString(const JXMessageObject& msg,
                                                                    const FMUserModel& user);
    static FMAttributedString getNickAndLastContentAttributedString(const JXMessageObject& msg,
                                                                    const JXUserObject& user);

    // --- utilities (FMMessageManagerUtilities.cpp) ---------------------------

    // What the bottom of the main window's detail pane shows; the screens
    // describe it (setDetailPaneRootSource) and the conversation id follows.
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
    // Installed by the main window; the message store reads the open
    // conversation through it as well.
    static void setDetailPaneRootSource(std::function<DetailPaneRoot()> source);
    // The conversation shown in the detail pane, worked out on every call;
    // empty when none.
    QString currentChatUserId() const;

    // The time text of the conversation list for a send time in seconds.
    static QString getMsgListFormatTime(qint64 time);

    // A new outgoing message for the conversation (unsaved, unsent): id, sender,
    // server time, chat type, burn-after-reading and expiry from the
    // conversation's row. Null for an empty id or content, or type 0.
    static std::shared_ptr<JXMessageObject> prepareSendMsgToUserId(const QString& userId, qint64 type,
                                                                    const QString& content);
    // Every message passes here before it is shown; answered unchanged.
    static std::shared_ptr<JXMessageObject> getMsgBeforeShow(const std::shared_ptr<JXMessageObject>& msg);
    // A burnt message: the read receipt goes to its sender, the message is
    // deleted with its content (and the preview that shows it), and
    // messageDidDeleteNotify carries its id.
    static void destoryAfterReadWithMsg(const std::shared_ptr<JXMessageObject>& msg);

    // The targets chosen for a forward: the picker (the multi-select window)
    // gets the candidates and calls `confirm` with the chosen ones.
    using ForwardPicker = std::function<void(const QList<std::shared_ptr<FMUserModel>>& candidates,
                                             std::function<void(const QList<std::shared_ptr<FMUserModel>>&)> confirm)>;
    static void setForwardPicker(ForwardPicker picker);
    // Friends and joined groups, the most recent conversation first, are
    // offered; each chosen target gets its own copy of the message.
    static void forwardMsg(const std::shared_ptr<JXMessageObject>& msg);

private:
    FMMessageManager() = default;
};
