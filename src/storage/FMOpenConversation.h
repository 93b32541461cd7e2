#pragma once

#include "foundation/FMWiring.h"

#include <QString>

// The conversation shown on screen at this moment: its messages do not add to
// the unread count. The screens know it (the presentation layer's
// FMDetailPane implements this); the fallback shows none.
class FMOpenConversation {
public:
    virtual ~FMOpenConversation() = default;

    // The shown conversation's key; empty when none.
    virtual QString currentChatUserId() const;

    static FMOpenConversation& fallback();
};

using FMOpenChat = FMWired<FMOpenConversation>;
