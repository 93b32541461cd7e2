#pragma once

#include "storage/JXMessageObject.h"

#include <memory>

// The send states of a run of records in one transaction (a read's
// receipts): each set on its record at once, as
// JXMessageObject::updateIsSend sets it, and stored as updateIsSend one
// after the other would store them, the rows of a conversation written
// together by one statement at write() in place of one statement per
// record. Rows go one by one until one was stored: a lock another process
// holds stops the run at its first row, as it did. Outside a transaction
// each row is written at once.
class JXSendStateRows {
public:
    JXSendStateRows();
    ~JXSendStateRows();
    JXSendStateRows(const JXSendStateRows&) = delete;
    JXSendStateRows& operator=(const JXSendStateRows&) = delete;
    void add(JXMessageObject& m, int state, double at, JXMessageObject::SendStateWrite write);
    // Writes the rows added since the last write; false when a statement failed.
    bool write();

private:
    struct Row;
    struct State;
    std::shared_ptr<State> d;
};
