#pragma once

// A test's look at a stored message it knows by its id alone: the one
// message of that id in the conversation (not deleted), read as the store
// reads it. A conversation where two senders use the id is a test's fault
// here; such a test names the message whole (FMMessageKey).
#include "storage/FDBServer.h"
#include "storage/JXMessageObject.h"

#include <gtest/gtest.h>

#include <memory>

namespace quibtest {

// Read as JXMessageObject::getMsgWithMsgId reads it.
inline std::shared_ptr<JXMessageObject> storedMessage(const QString& conversation, const QString& messageId) {
    const auto all = JXMessageObject().messagesWithId(conversation, messageId);
    EXPECT_LE(all.size(), 1) << "more than one sender's message of " << messageId.toStdString();
    return all.isEmpty() ? nullptr : all.first();
}

// Read as FDBServer::fetchMsgFromUserId reads it.
inline std::shared_ptr<JXMessageObject> fetchedMessage(const QString& conversation, const QString& messageId) {
    const auto one = storedMessage(conversation, messageId);
    return one ? FDBServer::fetchMsgFromUserId({conversation, one->fromUserId(), messageId}) : nullptr;
}

} // namespace quibtest
