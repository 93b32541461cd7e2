#include "foundation/FMChanges.h"

namespace {
thread_local FMChangeHub::Hold* t_hold = nullptr;
} // namespace

FMChangeHub::Hold::Hold() : m_outer(t_hold) { t_hold = this; }

FMChangeHub::Hold::~Hold() {
    if (m_holding) t_hold = m_outer; // what it held is dropped with it
}

void FMChangeHub::Hold::release() {
    if (!m_holding) return;
    m_holding = false;
    t_hold = m_outer;
    for (auto& held : std::exchange(m_held, {})) deliver(std::move(held));
}

void FMChangeHub::deliver(std::function<void()> send) {
    if (t_hold) t_hold->m_held.push_back(std::move(send));
    else send();
}

template <class Update>
void FMChangeHub::send(FMSubjectT<Update>& subject, Update update) {
    if (!t_hold) {
        subject.sendNext(update);
        return;
    }
    t_hold->m_held.push_back([&subject, update = std::move(update)] { subject.sendNext(update); });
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
