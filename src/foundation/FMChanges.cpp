#include "foundation/FMChanges.h"

FMChangeHub& FMChangeHub::shared() {
    // Built on first use from any thread (static initialisation is thread-safe)
    // and never destroyed, so late posts during shutdown stay harmless.
    static FMChangeHub* hub = new FMChangeHub;
    return *hub;
}

void FMChangeHub::postMessage(const QString& conversationId, const QString& messageId, int flags) {
    if (flags == 0) return;
    shared().m_messages.sendNext(FMMessageUpdate{conversationId, messageId, flags});
}

void FMChangeHub::postConversation(const QString& conversationId, int flags) {
    if (flags == 0) return;
    shared().m_conversations.sendNext(FMConversationUpdate{conversationId, flags});
}

void FMChangeHub::postContact(const QString& userId, int flags) {
    if (flags == 0) return;
    shared().m_contacts.sendNext(FMContactUpdate{userId, flags});
}
