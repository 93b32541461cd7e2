#pragma once

#include <memory>

class JXMessageObject;

// Conversation rows brought up to date for a run of stored messages, ending
// as JXMessageObject::updateUserLastMessage(countAsUnread) called for each
// message in turn would leave them, with each row read once and its preview
// written once per flush instead of read and rewritten for every message: a
// history page of thousands of messages of one conversation ends with one
// preview.
//
// A message's own fields are settled when it is added (as the single update
// does); the previews are written at flush(), so the added records stay
// unchanged until then. Anything else that writes conversation rows in the
// meantime must come after a flush().
class JXLastMessageBatch {
public:
    explicit JXLastMessageBatch(uint countAsUnread);
    ~JXLastMessageBatch(); // flushes
    JXLastMessageBatch(const JXLastMessageBatch&) = delete;
    JXLastMessageBatch& operator=(const JXLastMessageBatch&) = delete;

    void add(const std::shared_ptr<JXMessageObject>& message);
    // The same counting the message as given instead of as the batch does.
    void add(const std::shared_ptr<JXMessageObject>& message, uint countAsUnread);
    void flush();
    // Forgets what was added, writing nothing.
    void discard();
    // The preview is then written from a copy of the message taken when it
    // was added, so the record may change in the meantime.
    void setKeepsCopies(bool copies);

    struct State;

private:
    uint m_countAsUnread;
    std::unique_ptr<State> d;
};
