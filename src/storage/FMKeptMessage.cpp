#include "storage/FMKeptMessage.h"

#include "foundation/FMChanges.h"
#include "storage/JXMessageObject.h"

bool FMKeptMessage::insertAnnouncing(JXMessageObject& msg, FDBDatabase::Fault* fault) {
    const auto db = FDBDatabase::shared();
    FDBDatabase::FaultWatch faults;
    FMChangeHub::Hold changes;
    const bool kept =
        db->FDB_inTransaction([&] { return msg.insertAnnouncing() && db->transactionFault() == FDBDatabase::Fault::None; });
    if (fault) *fault = faults.fault();
    if (kept) changes.release();
    return kept;
}
