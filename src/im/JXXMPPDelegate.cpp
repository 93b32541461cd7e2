/*
 * Gives the delegate its default behaviour, which ignores each message.
 */
#include "im/JXXMPPDelegate.h"

void JXXMPPDelegate::saveFriendRequest(const Msg&) {}

JXXMPPDelegate& JXXMPPDelegate::fallback() {
    // Built on the first call, then shared by later callers.
    static JXXMPPDelegate nothing;
    return nothing;
}
