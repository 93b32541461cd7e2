#include "presentation/FMConversationRow.h"

#include "foundation/JXConstant.h"
#include "presentation/FMMessagePreview.h"
#include "storage/FMMessageManager.h"
#include "storage/FMUnReadManager.h"
#include "storage/FMUserModel.h"
#include "foundation/TimeUtil.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace FMConversationRows {

namespace {

const QString kFriendRequests = QStringLiteral("LOCAL_10001");
const QString kNeverListed = QStringLiteral("1500");
constexpr qint64 kCreatorAccount = 2;

// Server-side system conversations: they can be pinned and muted, never deleted.
bool isServiceConversation(const QString& id) {
    static const QSet<QString> ids{QStringLiteral("10000"), QStringLiteral("1100"), QStringLiteral("1300"),
                                   QStringLiteral("1400")};
    return ids.contains(id);
}

// Local entries: no menu at all.
bool isLocalEntry(const QString& id) {
    static const QSet<QString> ids{QStringLiteral("LOCAL_10001"), QStringLiteral("LOCAL_10007"),
                                   QStringLiteral("LOCAL_10003"), QStringLiteral("LOCAL_10004"),
                                   QStringLiteral("LOCAL_10005")};
    return ids.contains(id);
}

double secondsOf(const QVariant& time) {
    return time.isValid() && !time.isNull() ? time.toDouble() : 0;
}

QString localized(const char* key) {
    return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key));
}

} // namespace

bool isSystemConversation(const QString& conversationId) {
    return isServiceConversation(conversationId) || isLocalEntry(conversationId);
}

FMConversationRowValue rowValue(const JXMsgAndUserObject& item) {
    FMConversationRowValue v;
    if (!item.user) return v;
    const FMUserModel& user = *item.user;
    v.conversationId = user.userId;
    v.isGroup = user.isGroup();
    v.name = user.showNickName();
    v.unreadCount = user.unReadMsgs;
    v.badgeText = FMUnReadManager::badgeText(v.unreadCount);
    v.muted = user.offlineNoPushMsg;
    v.badgeMuted = user.offlineNoPushMsg;
    v.pinned = user.isOpenTopChat();
    v.systemTag = isSystemConversation(user.userId);
    v.recommended = user.recommendedGroup;

    // The row's own last message when it keeps one, else the list's.
    std::shared_ptr<JXMessageObject> last;
    if (!user.lastMessage.isEmpty()) {
        last = std::make_shared<JXMessageObject>();
        last->setFromJSON(user.lastMessage);
    } else {
        last = item.message;
    }
    if (last) {
        v.preview = FMMessagePreview::getNickAndLastContentAttributedString(*last, user);
        v.previewText = v.preview.string();
    }
    // The time is always the list message's, whichever message gave the preview.
    const double sent = item.message ? secondsOf(item.message->timeSend) : 0;
    if (sent > 0) v.timeText = FMMessageManager::getMsgListFormatTime(qint64(std::floor(sent)));
    return v;
}

FMConversationRowValue rowValue(const FMUserModel& user) {
    FMConversationRowValue v;
    v.conversationId = user.userId;
    v.isGroup = user.isGroup();
    v.name = user.showNickName();
    v.unreadCount = user.unReadMsgs;
    v.badgeText = FMUnReadManager::badgeText(v.unreadCount);
    v.muted = user.offlineNoPushMsg;
    v.badgeMuted = user.offlineNoPushMsg;
    v.pinned = user.openTopChatTime() > 0;
    v.systemTag = isSystemConversation(user.userId);
    v.recommended = user.recommendedGroup;
    if (!user.lastMessage.isEmpty()) {
        JXMessageObject last;
        last.setFromJSON(user.lastMessage);
        v.preview = FMMessagePreview::getNickAndLastContentAttributedString(last, user);
        v.previewText = v.preview.string();
    }
    const double sent = user.timeSend();
    if (sent > 0) v.timeText = TimeUtil::getTimeStrStyle1(qint64(std::floor(sent)));
    return v;
}

bool isListed(const FMUserModel& user) {
    const QString& id = user.userId;
    if (id.isEmpty() || id == kNeverListed || id == kFriendRequests) return false;
    if (user.userType() == kCreatorAccount && !isSystemConversation(id)) return false;
    return true;
}

bool listsBefore(const FMUserModel& a, const FMUserModel& b) {
    if (a.isOpenTopChat() != b.isOpenTopChat()) return a.isOpenTopChat();
    return secondsOf(a.timeSend()) > secondsOf(b.timeSend());
}

void arrange(Items& items) {
    items.removeIf([](const Item& i) { return !i || !i->user || !isListed(*i->user); });
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return listsBefore(*a->user, *b->user); });
}

qint64 unreadTotal(const Items& items, const QString& openConversationId) {
    qint64 total = 0;
    for (const Item& i : items) {
        if (!i || !i->user) continue;
        const FMUserModel& u = *i->user;
        if (u.offlineNoPushMsg || u.userId == kFriendRequests) continue;
        if (!openConversationId.isEmpty() && u.userId == openConversationId) continue;
        total += u.unReadMsgs;
    }
    return std::max<qint64>(total, 0);
}

QList<MenuItem> menuItems(const FMUserModel& user) {
    if (user.userId.isEmpty() || isLocalEntry(user.userId)) return {};
    QList<MenuItem> items{
        {MenuItem::TogglePin, localized(user.isOpenTopChat() ? "取消置顶" : "置顶")},
        {MenuItem::ToggleRead, localized(user.unReadMsgs >= 1 ? "标为已读" : "标为未读")},
        {MenuItem::ToggleMute, localized(user.offlineNoPushMsg ? "新消息提醒" : "消息免打扰")},
    };
    if (!isServiceConversation(user.userId)) items.append({MenuItem::Delete, localized("删除")});
    return items;
}

} // namespace FMConversationRows
