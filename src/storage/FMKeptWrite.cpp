/*
 * Passes a block to the store's lock wait, marked as the person's own.
 */
#include "storage/FMKeptWrite.h"

#include "storage/FDBDatabase.h"

void FMKeptWrite::write(std::function<bool()> block, FDBLockWait::Done done) {
    FDBLockWait::Write w{std::move(block), std::move(done)};
    w.person = true;
    FDBDatabase::shared()->lockWait().write(std::move(w));
}
