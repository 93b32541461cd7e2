/*
 * Builds the rows of a conversation's settings screen and carries each change to the server.
 * updateDataSource rebuilds the row list and member ids from m_user, with one layout for a friend
 * and one for a group, and emits reloaded; loadData refreshes m_user first. Changes that need only
 * a yes or no go through run, which ties their callback to the reactor's lifetime through m_alive;
 * the callback then rebuilds the rows or emits a signal. The FMChatSettings functions hold the
 * rules that need no reactor.
 */
#include "presentation/FMChatSettingReactor.h"

#include "api/FMFriendAPIs.h"
#include "api/FMGetUserInfoAPI.h"
#include "api/FMGroupCreateAPI.h"
#include "api/FMGroupInfoAPI.h"
#include "api/FMGroupMemberAPI.h"
#include "api/FMGroupSettingsAPI.h"
#include "api/FMMessageDeletionAPI.h"
#include "api/FMRegisterAPI.h"
#include "encryption/FMEncryptionManager.h"
#include "encryption/JXMsgUtil.h"
#include "contacts/FMGroupManager.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMUserInterface.h"
#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"
#include "storage/FDBServer.h"
#include "storage/FMDisplayNames.h"
#include "storage/JXUserObject.h"
#include "presentation/FMChatOpening.h"

#include <QSet>

namespace {

QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

// Drops what follows the first slash, so "u1@host/phone" and "u1@host" compare as the same user;
// an id without a slash comes back whole.
QString bareId(const QString& id) { return id.section(QLatin1Char('/'), 0, 0); }

// The first `limit` code points of a text (never half a surrogate pair).
QString leftCodePoints(const QString& text, int limit) {
    // With limit 2, the text "a", a surrogate pair, "b" is four units long: the pair moves i
    // forward once more but counts as one, and the cut at index 3 keeps it whole. A lone surrogate
    // counts as one.
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (count == limit) return text.left(i);
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        ++count;
    }
    return text;
}

int codePoints(const QString& text) { return int(text.toUcs4().size()); }

// The builders use section 0 for heads, 1 for information, 2 for switches and 3 for buttons, and
// updateDataSource appends them in that order.
FMChatSettingCellModel row(int section, int cellType, int eventType, const QString& first) {
    FMChatSettingCellModel m;
    m.section = section;
    m.cellType = cellType;
    m.eventType = eventType;
    m.firstValue = first;
    return m;
}

FMChatSettingCellModel imageHead(int eventType, const char* image, const char* caption) {
    FMChatSettingCellModel m = row(0, CellHead, eventType, QString::fromLatin1(image));
    m.firstIsImage = true;
    m.secondValue = L(caption);
    return m;
}

FMChatSettingCellModel memberHead(const FMUserModel& member, const QString& name) {
    FMChatSettingCellModel m = row(0, CellHead, EventMemberCard, member.userHead());
    m.secondValue = name;
    m.userId = member.userId;
    m.userIsGroup = false;
    return m;
}

// A group member's head: the name in the group as the member's record would
// give it; the avatar is the provider's, by id, drawn when the head is in view.
FMChatSettingCellModel memberHead(const FDBServer::MemberHead& member, const QString& roomId) {
    QString name = FMNames::get().groupShowNickName(member.userId, roomId);
    if (name.isEmpty()) name = !member.remarkName.isEmpty() ? member.remarkName : member.userNickname;
    FMChatSettingCellModel m = row(0, CellHead, EventMemberCard, QString());
    m.secondValue = name;
    m.userId = member.userId;
    return m;
}

FMChatSettingCellModel textRow(int eventType, const char* title, const char* placeholder, const QString& value) {
    FMChatSettingCellModel m = row(1, CellText, eventType, L(title));
    m.secondValue = L(placeholder);
    m.thirdValue = value;
    return m;
}

FMChatSettingCellModel switchRow(int eventType, const char* title, bool on) {
    FMChatSettingCellModel m = row(2, CellSwitch, eventType, L(title));
    m.flag = on;
    return m;
}

} // namespace

// Member heads share section and event type, so the user id tells them apart; rows without one end
// in an empty part, as in "3:7:" for an event numbered 7. The id is filled in last, so a percent
// sign in it is not read as a place mark.
QString FMChatSettingCellModel::key() const {
    return QStringLiteral("%1:%2:%3").arg(section).arg(eventType).arg(userId);
}

namespace FMChatSettings {

// The fixed ids are compared whole, the user's own id without the part after the slash, so
// "u1@host/pc" is refused for "u1@host". An empty id is refused too, and with no own id known the
// last test is passed over.
bool isRefusedConversation(const QString& userId, const QString& myId) {
    static const QSet<QString> kSystem{"10000",       "1100",        "1300",        "1400",       "LOCAL_10001",
                                       "LOCAL_10007", "LOCAL_10003", "LOCAL_10004", "LOCAL_10005"};
    if (userId.isEmpty() || kSystem.contains(userId)) return true;
    return !myId.isEmpty() && bareId(userId) == bareId(myId);
}

// Friends join in order while the whole name fits, and the first that does not fit ends the list,
// even if a later one is shorter. If the limit were 10, "Me" and "Lily" would make 7 code points
// with the separator and "Max" would bring it to 11, so the name would stay at "Me、Lily".
QString groupNameFor(const QString& myNickname, const QStringList& friendNicknames) {
    QString name = myNickname;
    for (const QString& nick : friendNicknames) {
        // Both values go into one arg call, which fills the marks in a single pass; chained calls
        // would also replace a "%2" inside a nickname.
        const QString candidate = QStringLiteral("%1、%2").arg(name, nick);
        if (codePoints(candidate) > kGroupNameLimit) break;
        name = candidate;
    }
    // Cuts something only when the user's own nickname is already over the limit, since the loop
    // never keeps a name that is too long.
    return leftCodePoints(name, kGroupNameLimit);
}

// Runs parallel to expiryValues, seven entries each, so expiryRowOf's answer for a stored value is
// also the index of its label. Reordering one list alone would show the wrong label.
QStringList expiryLabels() {
    return {L("永不"), L("1小时"), L("1天"), L("1周"), L("1月"), L("1季"), L("1年")};
}

QStringList expiryValues() {
    QStringList values;
    for (quint64 row = 0; row < 7; ++row) values << FMChatRecordTimeOutStr(row);
    return values;
}

int expiryRowOf(const QString& chatRecordTimeOut) { return int(expiryValues().indexOf(chatRecordTimeOut)); }

// A smaller role number outranks a larger one. With myRole 2, a member of role 3 can be removed,
// one of role 1 or 2 cannot; the user is left out by bare id and null entries are skipped.
QStringList removableMemberIds(const QList<std::shared_ptr<FMUserModel>>& members, const QString& myId, int myRole) {
    QStringList ids;
    for (const auto& m : members)
        if (m && bareId(m->userId) != bareId(myId) && m->role > myRole) ids << m->userId;
    return ids;
}

// Starts by dropping all earlier follows, then takes back each one that was chosen again; what is
// chosen but was not followed is an addition. Earlier a (follow id f1) and b (f2), with b and c
// chosen, gives drop a with f1 and add c.
FollowDiff followDiff(const QList<QPair<QString, QString>>& previous, const QStringList& chosenUserIds) {
    FollowDiff diff;
    for (const auto& p : previous) {
        diff.dropUserIds << p.first;
        diff.dropFollowIds << p.second;
    }
    QStringList previousIds;
    for (const auto& p : previous) previousIds << p.first;
    for (const QString& id : chosenUserIds) {
        if (!previousIds.contains(id)) {
            diff.addUserIds << id;
            continue;
        }
        // previousIds stays whole while the drop lists shrink, so a follow chosen twice is known
        // above but no longer found here, and is skipped instead of added. Both drop lists then
        // lose the same index, which keeps each user id beside its follow id.
        const qsizetype at = diff.dropUserIds.indexOf(id);
        if (at < 0) continue;
        diff.dropUserIds.removeAt(at);
        diff.dropFollowIds.removeAt(at);
    }
    return diff;
}

} // namespace FMChatSettings

FMChatSettingReactor::FMChatSettingReactor(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {}

// Guarded callbacks hold only a weak pointer to m_alive, so once it goes with the reactor their
// lock fails and they leave the reactor alone.
FMChatSettingReactor::~FMChatSettingReactor() { *m_alive = false; }

void FMChatSettingReactor::setUser(std::shared_ptr<FMUserModel> user) { m_user = std::move(user); }

bool FMChatSettingReactor::isGroup() const { return m_user && !m_user->roomId.isEmpty(); }

QString FMChatSettingReactor::myId() const { return FMAccount::get().userId(); }

// Works from m_user and the local store and sends no request of its own. Without a user the lists
// end empty, and reloaded is still emitted so that a view can drop its old rows.
void FMChatSettingReactor::updateDataSource() {
    m_dataSource.clear();
    m_members.clear();
    m_memberIds.clear();
    if (!m_user) {
        Q_EMIT reloaded();
        return;
    }
    const FMUserModel& u = *m_user;
    QList<FMChatSettingCellModel> heads, info, switches, buttons;
    if (!isGroup()) {
        heads << imageHead(EventCreateGroup, "button_add_member", "添加");
        m_members << m_user;
        m_memberIds << m_user->userId;
        heads << memberHead(u, u.showNickName());
        info << row(1, CellArrow, EventExpiry, L("消息过期时间")) << row(1, CellArrow, EventQRCode, L("二维码"));
        switches << switchRow(EventFriendPin, "置顶聊天", u.isOpenTopChat())
                 << switchRow(EventFriendMute, "消息免打扰", u.offlineNoPushMsg)
                 << switchRow(EventBurn, "阅后即焚", u.isOpenSnapchat)
                 << switchRow(EventFriendHidden, "私密模式", u.hideChatSwitch());
        buttons << row(3, CellButton, EventBlacklist, L("加入黑名单"))
                << row(3, CellButton, EventDeleteFriend, L("删除好友"))
                << row(3, CellButton, EventClearHistory, L("清空聊天记录"))
                << row(3, CellButton, EventClearBothSides, L("清空双方聊天记录"));
    } else {
        // A role of 2 or less gives the group's remove head and its expiry row; a larger number
        // gets neither.
        const bool manager = u.role <= 2;
        heads << imageHead(EventInvite, "button_add_member", "添加");
        if (manager) heads << imageHead(EventRemoveMembers, "button_delete_member", "删除");
        // One query, owner first; only what a head shows.
        const QList<FDBServer::MemberHead> members = FDBServer::readGroupMemberHeads(u.roomId);
        heads.reserve(heads.size() + members.size());
        for (const auto& member : members) heads << memberHead(member, u.roomId);
        m_memberIds.clear();
        for (const auto& member : members) m_memberIds << member.userId;
        info << textRow(EventGroupName, "群组名称", "点击添加群组名称", u.userNickname())
             << textRow(EventGroupDesc, "群组简介", "点击添加群组简介", u.userDescription)
             << textRow(EventNickInGroup, "群内昵称", "点击设置群内昵称", u.nickInGroup)
             << row(1, CellArrow, EventNotices, L("群内公告"));
        if (manager) info << row(1, CellArrow, EventExpiry, L("消息过期时间"));
        if (!u.isSecretGroup) info << row(1, CellArrow, EventQRCode, L("群二维码"));
        info << row(1, CellArrow, EventSharedFiles, L("群文件"));
        switches << switchRow(EventGroupPin, "置顶聊天", u.isOpenTopChat())
                 << switchRow(EventGroupMute, "消息免打扰", u.offlineNoPushMsg);
        // This row exists only while the group is muted, so it comes and goes with the mute
        // setting at the next rebuild.
        if (u.offlineNoPushMsg) {
            FMChatSettingCellModel follow = row(2, CellArrow, EventFollowMembers, L("关注的群成员"));
            follow.flag = true;
            switches << follow;
        }
        switches << switchRow(EventGroupHidden, "私密模式", u.hideChatSwitch());
        buttons << row(3, CellButton, EventLeaveGroup, L("删除并退出"))
                << row(3, CellButton, EventClearGroupHistory, L("清空聊天记录"));
    }
    m_dataSource << heads << info << switches << buttons;

    // A name's index equals its encryption type, which setFriendEncryptType sends as the row, so
    // the order must stay. Types 2 and 3 are offered only when secure chat is open, this account
    // has a private key and the other side's public key is known.
    m_encryptTypes = {FMEncryptionManager::getNameWithEncryptType(0), FMEncryptionManager::getNameWithEncryptType(1)};
    const bool ownKey = m_services.keys && !m_services.keys->dhPrivateKey().isEmpty();
    if (versionManage::sharedInstance()->isOpenSecureChat() && ownKey && !u.rsaMsgPublicKey.isEmpty())
        m_encryptTypes << FMEncryptionManager::getNameWithEncryptType(2)
                       << FMEncryptionManager::getNameWithEncryptType(3);
    Q_EMIT reloaded();
}

// done is dropped when the reactor is gone, because the callbacks passed in use it. It may also be
// empty, for a change that needs no follow-up here.
void FMChatSettingReactor::run(const std::shared_ptr<FMAPIRequest>& request, std::function<void(bool ok)> done) {
    std::weak_ptr<bool> alive = m_alive;
    auto finish = [alive, done](bool ok) {
        if (alive.lock() && done) done(ok);
    };
    request->completion = [finish](const FMAPIResult& result) {
        if (!(result.error.kind == FMError::Kind::Refused)) finish(result.isSuccess());
    };
    request->request()();
}

// True when a request was started; false without a user or while an earlier load is under way.
// m_loading is cleared on failure too, or one failed load would block the later ones.
bool FMChatSettingReactor::loadData() {
    if (m_loading || !m_user) return false;
    m_loading = true;
    std::weak_ptr<bool> alive = m_alive;
    auto fail = [this, alive](const FMError&) {
        if (!alive.lock()) return;
        m_loading = false;
    };
    // Does not test alive itself, so the completions below do it first. m_loading is cleared
    // before the signals, so a slot may start the next load at once.
    auto deliver = [this]() {
        m_loading = false;
        updateDataSource();
        Q_EMIT loadDelivered();
    };
    std::shared_ptr<FMAPIRequest> request;
    if (isGroup()) {
        auto get = std::make_shared<FMGetGroupInfoAPI>();
        get->roomId = m_user->roomId;
        get->completion = [this, alive, deliver, fail](const FMAPIResult& result) {
            if (!result.isSuccess()) return fail(result.error);
            const QVariant& data = result.data;
            if (!alive.lock()) return;
            // A reply without a group record keeps the present m_user; the rows are still rebuilt
            // and delivered.
            if (auto group = data.value<std::shared_ptr<FMUserModel>>()) m_user = group;
            deliver();
        };
        request = get;
    } else {
        auto get = std::make_shared<FMGetUserInfoAPI>();
        get->userId = m_user->userId;
        const QString id = m_user->userId;
        get->completion = [this, alive, deliver, fail, id](const FMAPIResult& result) {
            if (!result.isSuccess()) return fail(result.error);
            const QVariant& data = result.data;
            if (!alive.lock()) return;
            // The stored row (refreshed by the endpoint) keeps this
            // conversation's own switches; a user without one is the reply.
            if (auto stored = FMUserModel::FDB_read<FMUserModel>(id)) m_user = stored;
            else if (data.typeId() == QMetaType::QVariantMap) m_user = FMUserModel::modelWithJSON<FMUserModel>(data.toMap());
            deliver();
        };
        request = get;
    }
    request->request()();
    return true;
}

// Asks for the opposite of the value in m_user and does not change m_user itself, so a rebuild
// after a reported failure shows the old state. Hiding has its own requests, so those two events
// leave through setHidden; events that are not switches send nothing.
void FMChatSettingReactor::toggleSwitch(int eventType) {
    if (!m_user) return;
    const FMUserModel& u = *m_user;
    std::shared_ptr<FMAPIRequest> request;
    auto friendSwitch = [&](uint type, bool value) {
        auto r = std::make_shared<FMSetFriendNoPushMsgAPI>();
        r->toUserId = u.userId;
        r->type = type;
        r->offlineNoPushMsg = value;
        request = r;
    };
    auto groupSwitch = [&](quint64 type, bool value) {
        auto r = std::make_shared<FMSetGroupNoPushMsgAPI>();
        r->roomId = u.roomId;
        r->type = type;
        r->isOn = value;
        request = r;
    };
    switch (eventType) {
    case EventFriendPin: friendSwitch(FMSetFriendNoPushMsgAPI::Pinned, !u.isOpenTopChat()); break;
    case EventFriendMute: friendSwitch(FMSetFriendNoPushMsgAPI::DoNotDisturb, !u.offlineNoPushMsg); break;
    case EventBurn: friendSwitch(FMSetFriendNoPushMsgAPI::BurnAfterReading, !u.isOpenSnapchat); break;
    case EventGroupPin: groupSwitch(FMSetGroupNoPushMsgAPI::TypePin, !u.isOpenTopChat()); break;
    case EventGroupMute: groupSwitch(FMSetGroupNoPushMsgAPI::TypeNoPush, !u.offlineNoPushMsg); break;
    case EventFriendHidden:
    case EventGroupHidden: setHidden(eventType); return;
    default: return;
    }
    run(request, [this](bool ok) {
        if (!ok) updateDataSource(); // the switch springs back
    });
}

bool FMChatSettingReactor::hasHideChatPassword() const {
    return m_services.hasHideChatPassword && m_services.hasHideChatPassword();
}

// The event and not the conversation picks the request: anything other than EventFriendHidden
// takes the group path. After success only the friend event emits hideRequested.
void FMChatSettingReactor::setHidden(int eventType) {
    if (!m_user) return;
    std::shared_ptr<FMAPIRequest> request;
    if (eventType == EventFriendHidden) {
        auto r = std::make_shared<FMSetFriendHideChatAPI>();
        r->toUserId = m_user->userId;
        r->hideChatSwitch = !m_user->hideChatSwitch();
        request = r;
    } else {
        auto r = std::make_shared<FMSetGroupHideChatAPI>();
        r->roomId = m_user->roomId;
        r->hideChatSwitch = !m_user->hideChatSwitch();
        request = r;
    }
    run(request, [this, eventType](bool ok) {
        if (!ok) {
            updateDataSource();
        } else if (eventType == EventFriendHidden) {
            Q_EMIT hideRequested();
        }
    });
}

// The password must be accepted before the chat is hidden, so setHidden runs from the answer and
// not beside the request.
void FMChatSettingReactor::setHideChatPasswordAndHide(int eventType, const QString& password) {
    auto r = std::make_shared<FMSetHideChatPasswordAPI>();
    r->password = password;
    run(r, [this, eventType](bool ok) {
        if (ok) setHidden(eventType);
        else updateDataSource();
    });
}

void FMChatSettingReactor::setExpiry(int row) {
    // A negative row, such as expiryRowOf's -1 for an unknown value, must stop here: as quint64 it
    // would become 18446744073709551615.
    if (!m_user || row < 0) return;
    std::shared_ptr<FMAPIRequest> request;
    if (isGroup()) {
        auto r = std::make_shared<FMSetGroupMsgExpiredTimeAPI>();
        r->roomId = m_user->roomId;
        r->expiredType = quint64(row);
        request = r;
    } else {
        auto r = std::make_shared<FMSetFriendMsgExpiredTimeAPI>();
        r->toUserId = m_user->userId;
        r->expiredType = quint64(row);
        request = r;
    }
    run(request, [this](bool ok) {
        if (ok) Q_EMIT hideRequested();
    });
}

// One field per call: the event picks the name or the description, and any other event sends
// nothing. A null description is turned into an empty one, since QString tells the two apart.
void FMChatSettingReactor::setGroupInfo(int eventType, const QString& value) {
    if (!isGroup()) return;
    auto r = std::make_shared<FMSetGroupInfoAPI>();
    r->roomId = m_user->roomId;
    if (eventType == EventGroupName) r->roomName = value;
    else if (eventType == EventGroupDesc) r->strDesc = value.isNull() ? QStringLiteral("") : value;
    else return;
    run(r, {});
}

// Answers the text to show when the change is barred, and an empty string otherwise, also when
// this is no group; empty therefore does not mean that the server agreed. The new name reaches
// m_user and the rows only after success.
QString FMChatSettingReactor::setNickInGroup(const QString& value) {
    if (!isGroup()) return {};
    if (!m_user->allowModifyCard && m_user->role == FMGroupRoleMember) return L("群主已禁止修改群昵称");
    if (m_user->role == FMGroupRoleInvisible) return L("隐身人不能修改群内昵称");
    auto r = std::make_shared<FMSetGroupMemberAPI>();
    r->apiStyle = FMSetGroupMemberAPI::StyleNickname;
    r->roomId = m_user->roomId;
    r->userId = myId();
    r->nickname = value;
    run(r, [this, value](bool ok) {
        if (!ok) return;
        m_user->nickInGroup = value;
        updateDataSource();
    });
    return {};
}

void FMChatSettingReactor::setFriendEncryptType(int row) {
    if (!m_user || isGroup() || row < 0) return;
    auto r = std::make_shared<FMSetFriendEncryptTypeAPI>();
    r->toUserId = m_user->userId;
    r->encryptType = uint(row);
    run(r, {});
}

void FMChatSettingReactor::setFriendRemarkName(const QString& remarkName) {
    if (!m_user || isGroup()) return;
    auto r = FMSetFriendRemarkNameAPI::keepingTheOther(m_user->userId, remarkName, std::nullopt);
    const QString id = m_user->userId;
    // Takes the name from the request and not from the argument, so the rows show what was sent.
    // The id check drops the answer when m_user has become another conversation in the meantime.
    run(r, [this, id, remarkName = r->remarkName](bool ok) {
        if (!ok || !m_user || m_user->userId != id) return;
        m_user->remarkName = remarkName;
        updateDataSource();
    });
}

void FMChatSettingReactor::blacklist() {
    if (!m_user || isGroup()) return;
    auto r = std::make_shared<FMFriendAddBlackListAPI>();
    r->toUserId = m_user->userId;
    // Kept by value so that the signal names the conversation the request was for, even if m_user
    // has changed by then.
    const QString id = m_user->userId;
    run(r, [this, id](bool ok) {
        if (ok) Q_EMIT conversationClosed(id);
    });
}

void FMChatSettingReactor::deleteFriend() {
    if (!m_user || isGroup()) return;
    auto r = std::make_shared<FMDeleteFriendAPI>();
    r->toUserId = m_user->userId;
    const QString id = m_user->userId;
    run(r, [this, id](bool ok) {
        if (ok) Q_EMIT conversationClosed(id);
    });
}

// Leaving is removing oneself: the same request as in removeMembers, with the user's own id. jid
// and roomId both name the group, the first from its row's userId.
void FMChatSettingReactor::leaveGroup() {
    if (!isGroup()) return;
    auto r = std::make_shared<FMDeleteGroupMemberAPI>();
    r->userId = myId();
    r->jid = m_user->userId;
    r->roomId = m_user->roomId;
    const QString id = m_user->userId;
    run(r, [this, id](bool ok) {
        if (ok) Q_EMIT conversationClosed(id);
    });
}

void FMChatSettingReactor::clearHistory(bool bothSides) {
    if (!m_user || isGroup()) return;
    auto r = std::make_shared<FMClearMsgHistoryAPI>();
    r->toUserId = m_user->userId;
    r->type = bothSides ? 2 : 0;
    run(r, [this](bool ok) {
        if (!ok) return;
        Q_EMIT hideRequested();
    });
}

void FMChatSettingReactor::clearGroupHistory() {
    if (!isGroup()) return;
    auto r = std::make_shared<FMClearGroupMsgHistoryAPI>();
    r->roomId = m_user->roomId;
    run(r, [this](bool ok) {
        if (!ok) return;
        Q_EMIT hideRequested();
    });
}

void FMChatSettingReactor::invite(const QStringList& userIds) {
    if (!isGroup() || userIds.isEmpty()) return;
    auto r = std::make_shared<FMSetGroupMemberAPI>();
    r->apiStyle = FMSetGroupMemberAPI::StyleInvite;
    r->operationType = 2;
    r->roomId = m_user->roomId;
    r->userIds = userIds;
    std::weak_ptr<bool> alive = m_alive;
    // The server's note on the invitation is shown by the endpoint's report.
    r->completion = [this, alive](const FMAPIResult& result) {
        if (!result.isSuccess() || !alive.lock()) return;
        // Reads the group again so that the new members can appear; while another load is running
        // this call does nothing.
        loadData();
    };
    r->request()();
}

// One request per member, each independent of the others, so some may succeed while others fail.
// The rows are not rebuilt here.
void FMChatSettingReactor::removeMembers(const QStringList& userIds) {
    if (!isGroup()) return;
    for (const QString& id : userIds) {
        auto r = std::make_shared<FMDeleteGroupMemberAPI>();
        r->userId = id;
        r->jid = m_user->userId;
        r->roomId = m_user->roomId;
        r->request()();
    }
}

// Two requests in a row: the room is made first, and its answer supplies the roomId that the
// invitation needs. Neither completion uses the reactor, only copies of the ids and the group
// service, so the work can go on after the reactor is gone.
void FMChatSettingReactor::createGroupWith(const QList<QPair<QString, QString>>& friends) {
    if (!m_user || friends.isEmpty()) return;
    QStringList nicks, invited;
    const auto invite = [&](const QString& id) {
        // Keeps each id once and leaves the user out. The friend of this conversation is added
        // before the loop, so picking the same friend again adds no second invitation.
        if (!id.isEmpty() && bareId(id) != bareId(myId()) && !invited.contains(id)) invited << id;
    };
    invite(m_user->userId); // the friend of this conversation first
    for (const auto& f : friends) {
        nicks << f.second;
        invite(f.first);
    }
    auto r = std::make_shared<FMCreatGroupAPI>();
    r->name = FMChatSettings::groupNameFor(FMAccount::get().nickname(), nicks);
    r->desc = QStringLiteral("");
    r->isSecretGroup = false;
    auto groups = m_services.groups;
    r->completion = [invited, groups](const FMAPIResult& result) {
        if (!result.isSuccess() || result.data.typeId() != QMetaType::QVariantMap) return;
        const auto made = FMBaseModel::yy_modelWithDictionary<FMUserModel>(result.data.toMap(), QStringLiteral("room/add"));
        if (!made || made->roomId.isEmpty()) return;
        const QString roomId = made->roomId;
        const QString jid = made->userId;
        auto members = std::make_shared<FMSetGroupMemberAPI>();
        members->apiStyle = FMSetGroupMemberAPI::StyleInvite;
        members->operationType = 2;
        members->roomId = roomId;
        members->userIds = invited;
        // The group exists whatever the invitation's answer: its chat opens.
        // A refused invitation was told by the endpoint's report, as was the
        // server's note on an accepted one.
        members->completion = [groups, roomId, jid](const FMAPIResult&) {
            if (groups) groups->requestGroupMemberList(roomId);
            // The stored row of the new group: its chat opens in the list.
            if (const auto row = FDBModel::FDB_read<FMUserModel>(jid)) FMChatOpening::open(*row);
        };
        members->request()();
    };
    r->request()();
}

// done is called only on success and while the reactor lives, so a caller does not learn of a
// failure through it. An empty reply falls back to the stored members.
void FMChatSettingReactor::loadFollowCandidates(std::function<void(QList<std::shared_ptr<FMUserModel>>)> done) {
    if (!isGroup() || !done) return;
    auto r = std::make_shared<FMGetGroupMemberFollowListAPI>();
    r->roomId = m_user->roomId;
    std::weak_ptr<bool> alive = m_alive;
    r->completion = [this, alive, done](const FMAPIResult& result) {
        if (!result.isSuccess()) return;
        const QVariant& data = result.data;
        if (!alive.lock()) return;
        auto candidates = data.value<QList<std::shared_ptr<FMUserModel>>>();
        if (candidates.isEmpty()) candidates = FDBServer::readGroupMemberList(m_user->roomId);
        done(candidates);
    };
    r->request()();
}

// Drops go first and additions follow only after their success, so a failed drop sends no
// addition. The success notice and hideRequested come once, after the last request; a choice equal
// to the earlier one sends and emits nothing. If the addition fails, the drops already made stay.
void FMChatSettingReactor::applyFollowChoice(const QList<std::shared_ptr<FMUserModel>>& candidates,
                                              const QStringList& chosen) {
    if (!isGroup()) return;
    QList<QPair<QString, QString>> previous;
    for (const auto& c : candidates)
        if (c && c->isFollowMemberForNoPush) previous << qMakePair(c->userId, c->followMemberId);
    const FMChatSettings::FollowDiff diff = FMChatSettings::followDiff(previous, chosen);
    const QString roomId = m_user->roomId;
    auto succeeded = [this]() {
        FMUI::get().hudShowSuccess(L("设置成功"));
        Q_EMIT hideRequested();
    };
    auto add = [this, roomId, diff, succeeded]() {
        auto r = std::make_shared<FMAddGroupMemberFollowAPI>();
        r->roomId = roomId;
        r->userIds = diff.addUserIds;
        run(r, [succeeded](bool ok) {
            if (ok) succeeded();
        });
    };
    if (!diff.dropUserIds.isEmpty()) {
        auto r = std::make_shared<FMDeleteGroupMemberFollowAPI>();
        r->roomId = roomId;
        r->followMemberIds = diff.dropFollowIds;
        r->userIds = diff.dropUserIds;
        run(r, [diff, add, succeeded](bool ok) {
            if (!ok) return;
            if (diff.addUserIds.isEmpty()) succeeded();
            else add();
        });
    } else if (!diff.addUserIds.isEmpty()) {
        add();
    }
}
