#pragma once

#include "storage/FDBLockWait.h"

#include <functional>

// A write a screen makes for the person (a file's row as it is shared, a
// group's row joined through an invitation): as one transaction now or,
// while another process holds the account's file, once it is free
// (FDBLockWait), in this session, in order with what waits. `done` hears its
// end.
namespace FMKeptWrite {

void write(std::function<bool()> block, FDBLockWait::Done done = {});

} // namespace FMKeptWrite
