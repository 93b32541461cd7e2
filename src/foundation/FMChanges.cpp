#include "foundation/FMChanges.h"

FMChangeHub& FMChangeHub::shared() {
    // Built on first use from any thread (static initialisation is thread-safe)
    // and never destroyed, so late posts during shutdown stay harmless.
    static FMChangeHub* hub = new FMChangeHub;
    return *hub;
}

void FMChangeHub::postMessage(const FMMessageKey& message, int flags, const QVariant& record) {
    if (flags == 0) return;
    shared().m_messages.sendNext(
        FMMessageUpdate{message.conversationId, message.senderId, message.messageId, flags, record});
}

void FMChangeHub::postConversation(const QString& conversationId, int flags) {
    if (flags == 0) return;
    shared().m_conversations.sendNext(FMConversationUpdate{conversationId, flags});
}

void FMChangeHub::postContact(const QString& userId, int flags, const QVariant& record) {
    if (flags == 0) return;
    shared().m_contacts.sendNext(FMContactUpdate{userId, flags, record});
}

void FMChangeHub::postAvatar(const QString& userId) {
    if (userId.isEmpty()) return;
    shared().m_avatars.sendNext(FMAvatarUpdate{userId});
}

void FMChangeHub::postTag(const QString& tagId, int flags) {
    if (flags == 0) return;
    shared().m_tags.sendNext(FMTagUpdate{tagId, flags});
}

void FMChangeHub::postSharedFile(const QString& roomId, const QString& shareId, int flags) {
    if (flags == 0 || roomId.isEmpty()) return;
    shared().m_sharedFiles.sendNext(FMSharedFileUpdate{roomId, shareId, flags});
}

void FMChangeHub::postFavourite(const QString& collectId, int flags) {
    if (flags == 0) return;
    shared().m_favourites.sendNext(FMFavouriteUpdate{collectId, flags});
}

void FMChangeHub::postFriendRequest(const QString& userId, int flags) {
    if (flags == 0 || userId.isEmpty()) return;
    shared().m_friendRequests.sendNext(FMFriendRequestUpdate{userId, flags});
}
