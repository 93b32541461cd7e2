/*
 * Routes requests to open a conversation to the one installed main screen, kept as an unowned
 * pointer in a function-local static that install(), uninstall() and current() share.
 */
#include "presentation/FMChatOpening.h"

#include "contacts/FMFriendManager.h"
#include "storage/FMUserModel.h"

namespace {
FMChatOpening*& slot() {
    static FMChatOpening* screen = nullptr; // main thread
    return screen;
}
} // namespace

void FMChatOpening::open(const FMUserModel& user) {
    if (user.userId.isEmpty()) return;
    FMFriendManager::startChatToUser(user);
    if (FMChatOpening* screen = current()) screen->openConversation(user.userId);
}

bool FMChatOpening::isHidden(const QString& conversationId) {
    const auto stored = FMUserModel::FDB_read<FMUserModel>(conversationId);
    // A conversation without a stored record counts as not hidden.
    return stored && stored->hideChatSwitch();
}

FMChatOpening* FMChatOpening::current() { return slot(); }

void FMChatOpening::install(FMChatOpening* screen) { slot() = screen; }

void FMChatOpening::uninstall(FMChatOpening* screen) {
    if (slot() == screen) slot() = nullptr;
}
