#include "foundation/FMChanges.h"

#include "foundation/FMAfterCommit.h"

template <class Update>
void FMChangeHub::send(FMSubjectT<Update>& subject, Update update) {
    // A change tells of what is stored: one written in a transaction goes
    // once that is kept, never when it is rolled back.
    FMAfterCommit::run([&subject, update = std::move(update)] { subject.sendNext(update); });
}

FMChangeHub& FMChangeHub::shared() {
    // Built on first use from any thread (static initialisation is thread-safe)
    // and never destroyed, so late posts during shutdown stay harmless.
    static FMChangeHub* hub = new FMChangeHub;
    return *hub;
}

void FMChangeHub::postMessage(const FMMessageKey& message, int flags, const QVariant& record) {
    if (flags == 0) return;
    send(shared().m_messages,
         FMMessageUpdate{message.conversationId, message.senderId, message.messageId, flags, record});
}

void FMChangeHub::postConversation(const QString& conversationId, int flags) {
    if (flags == 0) return;
    send(shared().m_conversations, FMConversationUpdate{conversationId, flags});
}

void FMChangeHub::postContact(const QString& userId, int flags, const QVariant& record) {
    if (flags == 0) return;
    send(shared().m_contacts, FMContactUpdate{userId, flags, record});
}

void FMChangeHub::postAvatar(const QString& userId) {
    if (userId.isEmpty()) return;
    send(shared().m_avatars, FMAvatarUpdate{userId});
}

void FMChangeHub::postTag(const QString& tagId, int flags) {
    if (flags == 0) return;
    send(shared().m_tags, FMTagUpdate{tagId, flags});
}

void FMChangeHub::postSharedFile(const QString& roomId, const QString& shareId, int flags) {
    if (flags == 0 || roomId.isEmpty()) return;
    send(shared().m_sharedFiles, FMSharedFileUpdate{roomId, shareId, flags});
}

void FMChangeHub::postFavourite(const QString& collectId, int flags) {
    if (flags == 0) return;
    send(shared().m_favourites, FMFavouriteUpdate{collectId, flags});
}

void FMChangeHub::postFriendRequest(const QString& userId, int flags) {
    if (flags == 0 || userId.isEmpty()) return;
    send(shared().m_friendRequests, FMFriendRequestUpdate{userId, flags});
}
