#include "storage/FMKeptMessage.h"

#include "storage/JXMessageObject.h"

bool FMKeptMessage::insertAnnouncing(JXMessageObject& msg, FDBDatabase::Fault* fault) {
    const auto db = FDBDatabase::shared();
    FDBDatabase::FaultWatch faults;
    // The New it posts inside the transaction waits for its commit.
    const bool kept =
        db->FDB_inTransaction([&] { return msg.insertAnnouncing() && db->transactionFault() == FDBDatabase::Fault::None; });
    if (fault) *fault = faults.fault();
    return kept;
}
