#pragma once

// A test's look for the row of a message it knows by its id alone: the one
// row of that id in the chat (-1: none). A chat where two senders use the id
// is a test's fault here; such a test names the message whole
// (FMChatHistoryModel::rowOf with an FMMessageKey).
#include "presentation/FMChatHistoryModel.h"
#include "storage/JXMessageObject.h"

#include <gtest/gtest.h>

namespace quibtest {

inline int rowOfId(const FMChatHistoryModel& history, const QString& messageId) {
    int found = -1, count = 0;
    for (int i = 0; i < history.rowCount(); ++i) {
        const auto m = history.messageAt(i);
        if (m && m->messageId == messageId) {
            found = i;
            ++count;
        }
    }
    EXPECT_LE(count, 1) << "more than one row of " << messageId.toStdString();
    return found;
}

} // namespace quibtest
