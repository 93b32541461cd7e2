/*
 * Sends out what a store write has changed, through two channels: the older subjects or named
 * notifications, and for nearly every kind of write the typed change hub. Each function packs its
 * posts into one step and hands it to announce, which leaves the timing to FMAfterCommit. Within a
 * step the older notification goes first, so its observers run before the typed change is posted.
 */
#include "storage/FMStoreChanges.h"

#include "foundation/FMAfterCommit.h"
#include "foundation/FMChanges.h"
#include "foundation/FMNotification.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"

namespace FMStoreChanges {

namespace {

// What a write made inside a transaction announces goes once that is kept,
// and nothing when it is rolled back: its subjects, named notifications
// and typed changes together, as one step.
void announce(std::function<void()> step) { FMAfterCommit::run(std::move(step)); }

FMNotification& subjects() { return *FMNotification::sharedInstance(); }

} // namespace

void messageChanged(const FMMessageKey& message, int flags) {
    // Steps capture copies, here and below, because one may run after the caller's arguments are
    // gone. Capturing by reference would leave it reading dead objects.
    announce([message, flags] {
        subjects().messageChangeNotify().sendNext(message.messageId);
        FMChangeHub::postMessage(message, flags);
    });
}

void messageDeleted(const FMMessageKey& message) {
    announce([message] {
        subjects().messageDidDeleteNotify().sendNext(message.messageId);
        FMChangeHub::postMessage(message, FMMessageUpdate::Deleted);
    });
}

void historyChanged(const QString& conversationId) {
    announce([conversationId] {
        // Without an id the subject gets a null value, not an empty string, while the typed change
        // below carries the empty id.
        subjects().msgHistoryChangeNotify().sendNext(conversationId.isEmpty() ? QVariant() : QVariant(conversationId));
        FMChangeHub::postConversation(conversationId, FMConversationUpdate::Reloaded);
    });
}

void historyCleared(const QString& conversationId) {
    announce([conversationId] {
        subjects().clearAllMsgHistoryNotify().sendNext(conversationId);
        // Called from inside the step so that the cleared notice is sent before the general
        // history change.
        historyChanged(conversationId);
    });
}

void contactChanged(const QString& userId, const QVariant& value, int flags, int conversationFlags) {
    announce([userId, value, flags, conversationFlags] {
        subjects().userInfoDidChangeSubject().sendNext(value);
        // Without an id there is no single contact to name: `flags` and `conversationFlags` are
        // dropped, and only the subject has received `value`.
        if (userId.isEmpty()) {
            FMChangeHub::postContact(QString(), FMContactUpdate::Reloaded);
            return;
        }
        // A record rides along (a user id or null is no record).
        const bool isRecord = value.typeId() != QMetaType::QString && !value.isNull();
        // With the string "u1" as `value`, the typed change carries an invalid QVariant; with a
        // non-null record it carries that record.
        FMChangeHub::postContact(userId, flags, isRecord ? value : QVariant());
        FMChangeHub::postConversation(userId, conversationFlags);
    });
}

void friendListChanged(const QString& userId, int flags) {
    announce([userId, flags] {
        subjects().friendListDidChangeSubject().sendNext(QVariant());
        // Without an id, Reloaded replaces the caller's flags instead of joining them. The
        // FriendList bit is added in both cases.
        FMChangeHub::postContact(userId, (userId.isEmpty() ? int(FMContactUpdate::Reloaded) : flags) |
                                             FMContactUpdate::FriendList);
    });
}

void listsRefreshed() {
    announce([] {
        FMNotificationCenter::defaultCenter().postNotificationName(FMNotificationNames::kMessageListRefresh);
        // The empty id stands for the conversation list as a whole.
        FMChangeHub::postConversation(QString(), FMConversationUpdate::Reloaded);
    });
}

void groupListChanged() {
    announce([] {
        subjects().groupListChangeNotify().sendNext(QVariant());
        FMChangeHub::postContact(QString(), FMContactUpdate::Reloaded);
    });
}

void groupMembersChanged(const QString& roomId, const QString& groupId) {
    announce([roomId, groupId] {
        subjects().groupMemberListChangeNotify().sendNext(roomId);
        // The two channels may carry different ids: for room "r1" and group "g1" the subject gets
        // "r1" and the typed change "g1". Without a group id both get "r1".
        FMChangeHub::postContact(groupId.isEmpty() ? roomId : groupId, FMContactUpdate::Members);
    });
}

void avatarChanged(const QString& userId) {
    announce([userId] {
        subjects().userProfilePhotoChangeNotify().sendNext(userId);
        FMChangeHub::postAvatar(userId);
    });
}

void tagsChanged(const QVariant& tags) {
    announce([tags] {
        subjects().friendTagListChangeNotify().sendNext(tags);
        // The tags themselves travel only with the subject; the typed change just reports a
        // reload.
        FMChangeHub::postTag(QString(), FMTagUpdate::Reloaded);
    });
}

void sharedFilesChanged(const QString& roomId, const QString& shareId, int flags) {
    announce([roomId, shareId, flags] {
        // Observers of the subject learn only the room; which file changed, and how, is in the
        // typed change alone.
        subjects().sharedFileListDidChangeNotify().sendNext(roomId);
        FMChangeHub::postSharedFile(roomId, shareId, flags);
    });
}

void favouritesChanged(const QString& collectId, int flags) {
    announce([collectId, flags] {
        subjects().collectInfoChangeNotify().sendNext(collectId.isEmpty() ? QVariant() : QVariant(collectId));
        FMChangeHub::postFavourite(collectId, flags);
    });
}

void syncTaskStored(const QString& conversationId) {
    announce([conversationId] {
        // Posts the named notification only, with no typed change beside it.
        FMNotificationCenter::defaultCenter().postNotificationName(FMNotificationNames::kUpdateMsgSynTask,
                                                                   conversationId);
    });
}

void friendRequestReceived(const QString& userId, const QVariant& request) {
    announce([userId, request] {
        FMNotificationCenter::defaultCenter().postNotificationName(FMNotificationNames::xmppNewRequestNotifaction,
                                                                   request);
        // Carries the user id but not the request, which only the named notification delivers.
        FMChangeHub::postFriendRequest(userId, FMFriendRequestUpdate::Received);
    });
}

} // namespace FMStoreChanges
