#include "storage/FMStoreChanges.h"

#include "foundation/FMChanges.h"
#include "foundation/FMNotification.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"

namespace FMStoreChanges {

void messageChanged(const FMMessageKey& message, int flags) {
    FMNotification::sharedInstance()->messageChangeNotify().sendNext(message.messageId);
    FMChangeHub::postMessage(message, flags);
}

void messageDeleted(const FMMessageKey& message) {
    FMNotification::sharedInstance()->messageDidDeleteNotify().sendNext(message.messageId);
    FMChangeHub::postMessage(message, FMMessageUpdate::Deleted);
}

void historyChanged(const QString& conversationId) {
    FMNotification::sharedInstance()->msgHistoryChangeNotify().sendNext(
        conversationId.isEmpty() ? QVariant() : QVariant(conversationId));
    FMChangeHub::postConversation(conversationId, FMConversationUpdate::Reloaded);
}

void historyCleared(const QString& conversationId) {
    FMNotification::sharedInstance()->clearAllMsgHistoryNotify().sendNext(conversationId);
    historyChanged(conversationId);
}

void contactChanged(const QString& userId, const QVariant& value, int flags, int conversationFlags) {
    FMNotification::sharedInstance()->userInfoDidChangeSubject().sendNext(value);
    if (userId.isEmpty()) {
        FMChangeHub::postContact(QString(), FMContactUpdate::Reloaded);
        return;
    }
    // A record rides along (a user id or null is no record).
    const bool isRecord = value.typeId() != QMetaType::QString && !value.isNull();
    FMChangeHub::postContact(userId, flags, isRecord ? value : QVariant());
    FMChangeHub::postConversation(userId, conversationFlags);
}

void friendListChanged(const QString& userId, int flags) {
    FMNotification::sharedInstance()->friendListDidChangeSubject().sendNext(QVariant());
    FMChangeHub::postContact(userId, (userId.isEmpty() ? int(FMContactUpdate::Reloaded) : flags) |
                                         FMContactUpdate::FriendList);
}

void listsRefreshed() {
    FMNotificationCenter::defaultCenter().postNotificationName(FMNotificationNames::kMessageListRefresh);
    FMChangeHub::postConversation(QString(), FMConversationUpdate::Reloaded);
}

void groupListChanged() {
    FMNotification::sharedInstance()->groupListChangeNotify().sendNext(QVariant());
    FMChangeHub::postContact(QString(), FMContactUpdate::Reloaded);
}

void groupMembersChanged(const QString& roomId, const QString& groupId) {
    FMNotification::sharedInstance()->groupMemberListChangeNotify().sendNext(roomId);
    FMChangeHub::postContact(groupId.isEmpty() ? roomId : groupId, FMContactUpdate::Members);
}

void avatarChanged(const QString& userId) {
    FMNotification::sharedInstance()->userProfilePhotoChangeNotify().sendNext(userId);
    FMChangeHub::postAvatar(userId);
}

void tagsChanged(const QVariant& tags) {
    FMNotification::sharedInstance()->friendTagListChangeNotify().sendNext(tags);
    FMChangeHub::postTag(QString(), FMTagUpdate::Reloaded);
}

void sharedFilesChanged(const QString& roomId, const QString& shareId, int flags) {
    FMNotification::sharedInstance()->sharedFileListDidChangeNotify().sendNext(roomId);
    FMChangeHub::postSharedFile(roomId, shareId, flags);
}

void favouritesChanged(const QString& collectId, int flags) {
    FMNotification::sharedInstance()->collectInfoChangeNotify().sendNext(
        collectId.isEmpty() ? QVariant() : QVariant(collectId));
    FMChangeHub::postFavourite(collectId, flags);
}

void syncTaskStored(const QString& conversationId) {
    FMNotificationCenter::defaultCenter().postNotificationName(FMNotificationNames::kUpdateMsgSynTask, conversationId);
}

void friendRequestReceived(const QString& userId, const QVariant& request) {
    FMNotificationCenter::defaultCenter().postNotificationName(FMNotificationNames::xmppNewRequestNotifaction, request);
    FMChangeHub::postFriendRequest(userId, FMFriendRequestUpdate::Received);
}

} // namespace FMStoreChanges
