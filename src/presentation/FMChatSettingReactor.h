#pragma once

#include "http/FMError.h"
#include "storage/FMUserModel.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class JXMsgUtil;
class FMAPIRequest;
class FMGroupManager;

// The kinds of rows of the chat settings panel.
enum FMChatSettingCellType : int { CellHead = 0, CellText = 1, CellArrow = 2, CellSwitch = 3, CellButton = 4 };

// The action number a row carries (1 to 28; 5, 8 and 11 are carried by no row).
enum FMChatSettingEventType : int {
    EventCreateGroup = 1, EventInvite = 2, EventRemoveMembers = 3, EventMemberCard = 4, EventFriendRemark = 5,
    EventGroupName = 6, EventGroupDesc = 7, EventEncryptType = 8, EventNotices = 9, EventNickInGroup = 10,
    EventEncryptTypeGroup = 11, EventExpiry = 12, EventQRCode = 13, EventSharedFiles = 14, EventFriendPin = 15,
    EventGroupPin = 16, EventFriendMute = 17, EventGroupMute = 18, EventFollowMembers = 19, EventBurn = 20,
    EventFriendHidden = 21, EventGroupHidden = 22, EventBlacklist = 23, EventDeleteFriend = 24, EventLeaveGroup = 25,
    EventClearHistory = 26, EventClearBothSides = 27, EventClearGroupHistory = 28,
};

// One row of the panel as a plain value (copied out to the painted grid).
struct FMChatSettingCellModel {
    int cellType = CellHead;
    int eventType = 0;
    QString firstValue;   // title; a head's image name (a member's avatar comes by its id)
    bool firstIsImage = false;
    QString secondValue;  // a head's caption; a text row's placeholder
    bool flag = false;    // a switch's state; an arrow's indented sub-row
    QString thirdValue;   // a text row's value
    QString userId;       // the member a head stands for (empty: add/remove)
    bool userIsGroup = false;
    int section = 0;

    QString key() const;
    bool operator==(const FMChatSettingCellModel& o) const = default;
};
Q_DECLARE_METATYPE(FMChatSettingCellModel)

// The rules of the panel that need no screen.
namespace FMChatSettings {
// The fixed system conversations and the signed-in user (ids compared
// before any "/") have no settings panel.
bool isRefusedConversation(const QString& userId, const QString& myId);
// The name of a group made from a friend's conversation: my nickname, then
// "、" and each chosen friend's nickname while the name stays within 16
// characters (code points); the first that would pass ends the naming.
// The result is cut to 16 code points.
QString groupNameFor(const QString& myNickname, const QStringList& friendNicknames);
constexpr int kGroupNameLimit = 16;
// The expiry choices: labels (localised) and the values sent and stored.
QStringList expiryLabels();
QStringList expiryValues();
// The row of a stored lifetime among the values (-1: none).
int expiryRowOf(const QString& chatRecordTimeOut);
// Members I may remove: not me, and of a role numerically above mine.
QStringList removableMemberIds(const QList<std::shared_ptr<FMUserModel>>& members, const QString& myId, int myRole);

// What a new choice of followed members changes.
struct FollowDiff {
    QStringList dropFollowIds;
    QStringList dropUserIds;
    QStringList addUserIds;
    bool isEmpty() const { return dropUserIds.isEmpty() && addUserIds.isEmpty(); }
};
// `previous`: (user id, follow record id) of the members followed so far.
FollowDiff followDiff(const QList<QPair<QString, QString>>& previous, const QStringList& chosenUserIds);
} // namespace FMChatSettings

// The view model of the chat settings panel of one friend or group
// conversation: the rows in four sections, the encryption names, the load
// of the friend or group, and the requests behind the rows. Rows are
// rebuilt from nothing at each update; the group's members are read from
// the store with one query. Main thread only.
class FMChatSettingReactor : public QObject {
    Q_OBJECT
public:
    // What the reactor needs of the account: the message keys (the own
    // end-to-end key) and whether a hidden-chat password is set.
    struct Services {
        std::shared_ptr<JXMsgUtil> keys;
        std::function<bool()> hasHideChatPassword;
        // The member lists of the account's groups (a new group's is asked for).
        std::shared_ptr<FMGroupManager> groups;
    };
    explicit FMChatSettingReactor(Services services, QObject* parent = nullptr);
    ~FMChatSettingReactor() override;

    void setUser(std::shared_ptr<FMUserModel> user);
    std::shared_ptr<FMUserModel> user() const { return m_user; }
    bool isGroup() const;
    QString myId() const;

    const QList<QList<FMChatSettingCellModel>>& dataSource() const { return m_dataSource; }
    const QStringList& encryptTypeDataSource() const { return m_encryptTypes; }
    // The friend of the last rebuild (a group's members are read when an
    // action needs them), and the ids of the heads shown (owner first).
    const QList<std::shared_ptr<FMUserModel>>& members() const { return m_members; }
    const QStringList& memberIds() const { return m_memberIds; }

    // Rebuilds the rows from `user` and sends reloaded().
    void updateDataSource();

    // Loads the friend ("user/get") or group ("room/get") afresh; one at a
    // time: false (nothing sent) while a load runs. Ends with loadDelivered()
    // after the rows were rebuilt; a failure (the request layer says it)
    // only ends the load.
    bool loadData();
    bool isLoading() const { return m_loading; }

    // Actions. Each sends its endpoint; what the endpoint stores comes back
    // through the hub (the panel rebuilds the rows).
    // A switch row: sends the opposite of the stored flag; a refusal
    // rebuilds the rows, so the switch springs back.
    void toggleSwitch(int eventType);
    bool hasHideChatPassword() const;
    // Stores a new hidden-chat password, then hides the conversation.
    void setHideChatPasswordAndHide(int eventType, const QString& password);
    void setExpiry(int row);
    void setGroupInfo(int eventType, const QString& value);
    // My name in the group; answers the refusal text when I may not change it.
    QString setNickInGroup(const QString& value);
    void setFriendEncryptType(int row);
    // The friend's remark ("friends/remark", the stored description kept);
    // the record and the rows take it once the server agrees.
    void setFriendRemarkName(const QString& remarkName);
    void blacklist();
    void deleteFriend();
    void leaveGroup();
    void clearHistory(bool bothSides);
    void clearGroupHistory();
    void invite(const QStringList& userIds);
    void removeMembers(const QStringList& userIds);
    // A new group with the friend of this conversation and the chosen
    // friends: "room/add", then the invitation (the friend first); once
    // invited, the server's note is shown, the member list asked for and
    // the group's chat opened.
    void createGroupWith(const QList<QPair<QString, QString>>& friends); // (id, nickname)
    // Followed members: the candidates (the server's marks, else the stored
    // members) for `done`, then the new choice.
    void loadFollowCandidates(std::function<void(QList<std::shared_ptr<FMUserModel>>)> done);
    void applyFollowChoice(const QList<std::shared_ptr<FMUserModel>>& candidates, const QStringList& chosen);

Q_SIGNALS:
    void reloaded();
    void loadDelivered();
    void hideRequested();
    // A blacklist, friend deletion or departure ended the conversation.
    void conversationClosed(const QString& userId);

private:
    void run(const std::shared_ptr<FMAPIRequest>& request, std::function<void(bool ok)> done);
    void setHidden(int eventType);

    Services m_services;
    std::shared_ptr<FMUserModel> m_user;
    QList<QList<FMChatSettingCellModel>> m_dataSource;
    QStringList m_encryptTypes;
    QList<std::shared_ptr<FMUserModel>> m_members;
    QStringList m_memberIds;
    bool m_loading = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
