/*
 * Supplies the default answer, no open conversation, through one shared instance.
 */
#include "storage/FMOpenConversation.h"

QString FMOpenConversation::currentChatUserId() const { return {}; }

FMOpenConversation& FMOpenConversation::fallback() {
    static FMOpenConversation none;
    return none;
}
