#pragma once

class FMMessageStoreHooks {
public:
    // Plugs the store's operations into the message encryption's hooks
    // (storing, updating and finding messages, the conversation row, wiping
    // a conversation). The application calls it at launch.
    static void installForEncryption();
};
