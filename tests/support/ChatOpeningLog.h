#pragma once

#include "presentation/FMChatOpening.h"

#include <QStringList>

// Records the conversations the main screen is asked to open while it lives,
// handing each on to the main screen installed before it (if any).
struct ChatOpeningLog : FMChatOpening {
    QStringList opened;
    int times = 0; // how often it was asked
    FMChatOpening* before = FMChatOpening::current();

    ChatOpeningLog() { FMChatOpening::install(this); }
    ~ChatOpeningLog() override {
        FMChatOpening::uninstall(this);
        if (before && !FMChatOpening::current()) FMChatOpening::install(before);
    }
    void openConversation(const QString& conversationId) override {
        opened << conversationId;
        ++times;
        if (before) before->openConversation(conversationId);
    }
};
