#pragma once

#include <QString>

class FMUserModel;

// Opening a conversation is the main screen's to do: a page, a card or a
// list asks for it here. The main screen in view installs itself while it
// lives; without one (a lone page in a tool or a test) nothing opens.
class FMChatOpening {
public:
    virtual ~FMChatOpening() = default;
    // Shows the conversation in the messages list, opened.
    virtual void openConversation(const QString& conversationId) = 0;

    // Makes sure the conversation's row exists with a preview
    // (FMFriendManager::startChatToUser), then asks the main screen.
    static void open(const FMUserModel& user);
    // Whether the conversation is hidden now (hidden chats not revealed): a
    // screen asked to open it opens nothing.
    static bool isHidden(const QString& conversationId);
    // The main screen asked; null when none is installed.
    static FMChatOpening* current();
    // Installs `screen` as the one asked. A screen that goes uninstalls only
    // itself, so a main screen made before the last one went keeps its slot.
    static void install(FMChatOpening* screen);
    static void uninstall(FMChatOpening* screen);
};
