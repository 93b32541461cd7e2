#include "storage/FMKeptWrite.h"

#include "storage/FDBDatabase.h"

void FMKeptWrite::write(std::function<bool()> block, FDBLockWait::Done done) {
    FDBDatabase::shared()->lockWait().write(std::move(block), std::move(done));
}
